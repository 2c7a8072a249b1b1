// Where the host saves what a sketch shows, and how the files are named. Files are written
// under a temporary ".part" name beside their final one and renamed when complete, so a
// folder never holds a half-written picture or video under its real name.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

//------------------------------------------------------------------------------------------
// Folder
//------------------------------------------------------------------------------------------
// The folder for saved files: VISTEL_SAVE_DIR, else XDG_PICTURES_DIR, else the pictures
// folder named in user-dirs.dirs, else $HOME/Pictures. env looks up one environment variable
// (nullptr when unset); empty values count as unset. readUserDirs gives the text of
// user-dirs.dirs and is called only when neither variable names a folder.
std::string saveFolder(const std::function<const char*(const char*)>& env,
    const std::function<std::string()>& readUserDirs);
// XDG_PICTURES_DIR from the text of a user-dirs.dirs file, "$HOME" expanded; empty when the
// text names none.
std::string picturesDirFromUserDirs(const std::string& text, const std::string& home);
// The text of a small regular file such as user-dirs.dirs; empty when it is missing, larger
// than maxBytes or unreadable, and for anything that is not a regular file: a named pipe or
// a device there reads as empty at once, never waiting for a writer.
std::string readSmallFile(const std::string& path, size_t maxBytes = 64 * 1024);

//------------------------------------------------------------------------------------------
// Names
//------------------------------------------------------------------------------------------
// "<program>-YYYY-MM-DD-HHMMSS.<ext>", with "-<n>" before the dot for n above 1.
std::string saveFileName(
    const std::string& program, const std::tm& localTime, int n, const std::string& ext);
// A path for a new file in the folder of this process's environment (created when missing),
// named by program and the current local time and not taken yet; empty with *error set
// when the folder cannot be made.
std::string newSavePath(const std::string& program, const std::string& ext, std::string* error);
// The temporary name a file is written under before it is renamed to path.
std::string partPath(const std::string& path);
// Renames partPath(path) to path; false with *error set (and the part removed) on failure.
bool finishSaving(const std::string& path, std::string* error);
