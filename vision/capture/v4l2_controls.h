// A V4L2 camera's own controls and its identity, read and set on a file descriptor of our
// own, so that it works while another user (a v4l2src) streams from the same device.
//
// Names are normalised the way v4l2src's extra-controls expects them: lower case, each run
// of other characters one '_', none at either end ("White Balance, Auto" becomes
// "white_balance_auto"). Names changed between kernels, so the numeric id is kept beside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"

namespace capture {

enum class ControlKind { Integer, Boolean, Menu, Button };

struct MenuItem {
    std::int64_t value; // the control value that selects it
    std::string label;
};

struct V4l2Control {
    std::uint32_t id;
    std::string name;  // normalised
    std::string label; // as the driver gives it
    ControlKind kind;
    std::int64_t minimum, maximum, step, defaultValue;
    std::int32_t value;         // current value when listed
    bool inactive;              // e.g. manual exposure while auto exposure is on
    std::vector<MenuItem> menu; // Menu only
};

// What QUERYCAP says of a node. Card and bus together identify a camera across renumbering.
struct CameraIdentity {
    std::string card;     // card name, control characters replaced by spaces
    std::string bus;      // bus info, the same
    bool capture = false; // a video capture node (not metadata only, not memory to memory)
};

// The order in which setStored writes (see there).
enum class ControlOrder { ModesFirst, ValuesFirst };

//------------------------------------------------------------------------------------------
// Names and kinds
//------------------------------------------------------------------------------------------
std::string normaliseControlName(const std::string& label);
// The automatic modes that make other controls inactive while on: white balance, gain,
// hue, brightness, exposure, focus, preset white balance.
bool isAutomaticMode(std::uint32_t id);

//------------------------------------------------------------------------------------------
// Device access (nothing listed, nothing set, when the device is missing or no V4L2 device)
//------------------------------------------------------------------------------------------
class ControlDevice {
public:
    explicit ControlDevice(const std::string& path); // opens the device for its controls
    ~ControlDevice();
    ControlDevice(const ControlDevice&) = delete;
    ControlDevice& operator=(const ControlDevice&) = delete;
    bool isOpen() const;
    const CameraIdentity& identity() const; // as QUERYCAP gave it when the device opened
    // Writable integer, boolean, menu and button controls, in the driver's order; at most
    // kMaxControls, each menu at most 64 items.
    std::vector<V4l2Control> list() const;
    bool set(std::uint32_t id, std::int32_t value) const; // false: refused
    // Writes stored values, each matched to the device's control by id, else by name
    // (buttons never), so that none is written while its automatic mode keeps it inactive
    // (a camera refuses it then). ModesFirst, for a start: the automatic modes, then the
    // values the device shows active. ValuesFirst, for putting values back: the values
    // active now, then the modes, then the values the modes made active. Returns how many
    // writes the device took.
    int setStored(const std::vector<CameraControl>& values, ControlOrder order) const;

private:
    bool active(std::uint32_t id) const; // listed and not flagged inactive
    int fd = -1;
    CameraIdentity id_;
};

// The stored form: every listed control that keeps a value (buttons do not).
std::vector<CameraControl> storedControls(const std::vector<V4l2Control>& controls);

} // namespace capture
