// vistel-track's settings file (--config FILE): one option per line as on the command line
// ("--threshold 20", "--threshold=20", "--shadows"), '#' starting a comment line, blank
// lines ignored. This module splits the text into options and writes files whole; which
// names exist and what their values mean is the option table's (options.h).
#pragma once

#include <string>
#include <vector>

//------------------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------------------
struct SettingsLine {
    int line = 0;        // from 1
    std::string name;    // "--threshold"
    std::string value;   // "" for none
    bool valued = false; // a value was given (after a space or '=')
};

const size_t kMaxSettingsFile = 64 * 1024; // bytes; a longer file is refused
const size_t kMaxSettingsLine = 4096;

// False, with "line N: what is wrong", for a line that is not an option: a word that does not
// start with "--", a control character, a line longer than kMaxSettingsLine.
bool splitSettings(const std::string& text, std::vector<SettingsLine>& out, std::string& why);

// The file's bytes, at most `most`. False with the reason when it cannot be read or is longer;
// missing is set when the file does not exist (the reason is then set too).
bool readFileCapped(const std::string& path, size_t most, std::string& out, std::string& why,
    bool* missing = nullptr);

//------------------------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------------------------
// Replaces path with bytes, whole or not at all: a temporary file in the same folder, written,
// flushed to disk and renamed over path. A link at path is replaced, not followed. The file
// keeps the mode of the one it replaces (0644 for a new one). False with the reason; path is
// then as it was and no temporary is left.
bool writeFileWhole(const std::string& path, const std::string& bytes, std::string& why);

// Paths of the settings file's own files: the folder of path ("." when it names none), and
// the ignore mask beside it ("hall.conf" -> "hall-ignore.png").
std::string folderOfPath(const std::string& path);
std::string maskPathBeside(const std::string& settingsPath);
