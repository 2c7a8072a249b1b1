// A V4L2 camera's own controls, read and set on a file descriptor of our own, so that it
// works while another user (a v4l2src) streams from the same device.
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

//------------------------------------------------------------------------------------------
// Names
//------------------------------------------------------------------------------------------
std::string normaliseControlName(const std::string& label);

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
    // Writable integer, boolean, menu and button controls, in the driver's order; at most
    // kMaxControls, each menu at most 64 items.
    std::vector<V4l2Control> list() const;
    bool set(std::uint32_t id, std::int32_t value) const; // false: refused
private:
    int fd = -1;
};

// The stored form: every listed control that keeps a value (buttons do not).
std::vector<CameraControl> storedControls(const std::vector<V4l2Control>& controls);

} // namespace capture
