// Preferences store of the running application: binary values under keys, kept in one
// GLib key file, $XDG_CONFIG_HOME/<application>/preferences.ini (XDG_CONFIG_HOME unset
// or relative: ~/.config). Values are base64 in the group [preferences].
//
// setValue only records the value in this process; synchronize merges the recorded
// values into what the file holds now (so keys written by others survive) and replaces
// the file atomically: a temporary file in the same directory, written, flushed to disk,
// renamed over the old one. Directory 0700, file 0600. A missing, unreadable or corrupt
// file reads as "no value" and is never written by a read; the next synchronize
// replaces a corrupt file with the recorded values. Nothing found at the path (a named
// pipe, a device) blocks a read; a symbolic link there is replaced, never written
// through. An existing directory is closed to group and others but never opened up: a
// directory its owner made read-only stays so, and the write fails. Single thread, like
// the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"

namespace capture {

constexpr Status kPrefsWriteErr = -203;             // the preferences file could not be written
constexpr std::size_t kMaxPrefsFileBytes = 1 << 20; // a larger file reads as corrupt

//------------------------------------------------------------------------------------------
// Application name and file
//------------------------------------------------------------------------------------------
// The name is the basename of /proc/self/exe, else GLib's program name, else "vistel".
// A test may set its own; an empty name or one with '/' or a leading '.' restores the default.
void setPrefsApplication(const std::string& name);
std::string prefsApplication();
std::string prefsDirectory(); // where the file lives
std::string prefsPath();      // the file itself

//------------------------------------------------------------------------------------------
// Values (keys: 1..64 of [A-Za-z0-9_.-])
//------------------------------------------------------------------------------------------
Status prefsSetValue(
    const std::string& key, const std::vector<std::uint8_t>& bytes); // kParamErr: bad key
bool prefsCopyValue(
    const std::string& key, std::vector<std::uint8_t>& out); // false: no value, out unchanged
Status prefsSynchronize(); // kOk, or kPrefsWriteErr (nothing recorded is lost)
// Why the last synchronize failed: the path and the system's reason ("" after a success).
std::string prefsLastError();

} // namespace capture
