// Camera profiles: what one emulated camera offers, read from a short text file.
//
// A profile is a list of lines; '#' starts a comment. Words are separated by blanks.
//   card <text>                 the card name QUERYCAP gives (rest of the line)
//   bus <text>                  the bus info QUERYCAP gives
//   driver <text>               default "uvcvideo"
//   metadata-node               the camera also registers a metadata-only node, numbered
//                               one above its capture node (/dev/video42 -> /dev/video43)
//   format <FOURCC>             YUYV or MJPG; the sizes below belong to it
//   size <W>x<H> <fps> ...      one frame size and its frame rates, fastest first
//                               (an integer, a decimal such as 7.5, or a fraction 30000/1001)
//   control <key> <min> <max> <step> <default>   an integer or menu control
//   control <key> <default>     a boolean control
//   item <index> <text>         a menu entry of the menu control above; missing indices
//                               are skipped as a UVC camera skips unsupported modes
//   manual-when <key> <value>   the control above is active (and may be set) only while the
//                               control <key> has this value, as a UVC camera's manual
//                               exposure or white-balance temperature under its auto mode
// Control keys are the normalised V4L2 names (brightness, auto_exposure, ...); the table
// in profile.cpp gives each its id, its kernel name and its type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fakecam {

//------------------------------------------------------------------------------------------
// Profile data
//------------------------------------------------------------------------------------------
struct Interval {
    std::uint32_t numerator = 1, denominator = 30; // seconds per frame
};

struct FrameSize {
    std::uint32_t width = 0, height = 0;
    std::vector<Interval> intervals; // shortest first
};

struct Format {
    std::uint32_t fourcc = 0; // V4L2_PIX_FMT_YUYV or V4L2_PIX_FMT_MJPEG
    std::vector<FrameSize> sizes;
};

struct MenuItem {
    std::uint32_t index = 0;
    std::string name;
};

struct Control {
    std::uint32_t id = 0;
    std::string key;        // normalised name, as in the profile
    std::string name;       // the kernel's name
    std::uint32_t type = 0; // V4L2_CTRL_TYPE_INTEGER, _BOOLEAN or _MENU
    std::int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    std::vector<MenuItem> items;  // menu controls
    std::uint32_t masterId = 0;   // 0: always active
    std::int32_t manualValue = 0; // the master's value that makes this control active
};

struct Profile {
    std::string card, bus, driver = "uvcvideo";
    bool metadataNode = false;
    std::vector<Format> formats;
    std::vector<Control> controls;
};

//------------------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------------------
// False with "line N: what is wrong" in *error for a profile that a camera could not have.
bool parseProfile(const std::string& text, Profile* out, std::string* error);
// Reads the file and parses it; the error names the file.
bool loadProfile(const std::string& path, Profile* out, std::string* error);

//------------------------------------------------------------------------------------------
// Helpers shared with the emulator
//------------------------------------------------------------------------------------------
std::string fourccText(std::uint32_t fourcc);                         // "YUYV"
const Control* findControl(const Profile& profile, std::uint32_t id); // null when absent
double framesPerSecond(const Interval& interval);

} // namespace fakecam
