/*
 * Picks a folder and an unused name for a new file, and later moves the finished file to that
 * name. newSavePath joins the steps: the environment or user-dirs.dirs gives the folder, the
 * folder is created, and names are tried until one is free. The caller then writes to partPath of
 * the result and calls finishSaving. No state is kept between calls, so a returned path is not
 * reserved until its part file exists.
 */
#include "save_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

const char* nonEmpty(const char* value) { return value && *value ? value : nullptr; }

// mkdir -p with the usual permissions (the umask applies).
bool makeFolders(const std::string& path, std::string* error)
{
    // Cuts the path at each slash and at its end: "/a/b" makes "/a", then "/a/b". Starting at 1
    // passes over the leading slash.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
        *error = "cannot create the folder " + part + ": " + std::strerror(errno);
        return false;
    }
    // mkdir also reports EEXIST when a plain file has the name, so the whole path is checked at
    // the end. stat follows symbolic links, so a link to a folder is accepted.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + " is not a folder";
        return false;
    }
    return true;
}

} // namespace

std::string picturesDirFromUserDirs(const std::string& text, const std::string& home)
{
    std::istringstream in(text);
    // A later usable line replaces an earlier one, as when a shell reads the file.
    std::string found;
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const std::string key = "XDG_PICTURES_DIR=";
        if (line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (
            !value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Drops the five characters of "$HOME": with home "/home/u", "$HOME/Pics" becomes
        // "/home/u/Pics".
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        // Only absolute paths and paths under $HOME are meaningful in this file.
        if (!value.empty() && value[0] == '/') found = value;
    }
    return found;
}

std::string readSmallFile(const std::string& path, size_t maxBytes)
{
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return "";
    struct stat st {};
    // Refuses a file that is too large before reading it; the loop checks again, since the file
    // may grow meanwhile.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= maxBytes;
    std::string text;
    char buffer[4096];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only end of file counts as success; a read error gives empty text rather than the
            // part read so far.
            ok = n == 0;
            break;
        }
        text.append(buffer, size_t(n));
        ok = text.size() <= maxBytes;
    }
    close(fd);
    return ok ? text : "";
}

std::string saveFolder(const std::function<const char*(const char*)>& env,
    const std::function<std::string()>& readUserDirs)
{
    if (const char* dir = nonEmpty(env("VISTEL_SAVE_DIR"))) return dir;
    if (const char* dir = nonEmpty(env("XDG_PICTURES_DIR"))) return dir;
    // Without HOME, "/tmp" takes its place, both for "$HOME" inside user-dirs.dirs and for the
    // last fallback.
    const char* home = nonEmpty(env("HOME"));
    const std::string homeDir = home ? home : "/tmp";
    const std::string fromFile = picturesDirFromUserDirs(readUserDirs(), homeDir);
    if (!fromFile.empty()) return fromFile;
    return homeDir + "/Pictures";
}

std::string saveFileName(
    const std::string& program, const std::tm& t, int n, const std::string& ext)
{
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03.
    std::snprintf(stamp, sizeof stamp, "-%04d-%02d-%02d-%02d%02d%02d", t.tm_year + 1900,
        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string name = program + stamp;
    if (n > 1) name += "-" + std::to_string(n);
    return name + "." + ext;
}

std::string newSavePath(const std::string& program, const std::string& ext, std::string* error)
{
    auto env = [](const char* name) -> const char* { return std::getenv(name); };
    auto readUserDirs = []() {
        const char* config = nonEmpty(std::getenv("XDG_CONFIG_HOME"));
        const char* home = nonEmpty(std::getenv("HOME"));
        const std::string configDir =
            config ? config : std::string(home ? home : "/tmp") + "/.config";
        return readSmallFile(configDir + "/user-dirs.dirs");
    };
    std::string folder = saveFolder(env, readUserDirs);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!makeFolders(folder, error)) return "";

    // The time is read once, so only n changes between the names tried.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    for (int n = 1;; ++n) {
        const std::string path = folder + "/" + saveFileName(program, local, n, ext);
        struct stat st {};
        // The part name is checked too, so that a file still being written keeps its final name
        // from being handed out again.
        if (stat(path.c_str(), &st) != 0 && stat(partPath(path).c_str(), &st) != 0) return path;
    }
}

std::string partPath(const std::string& path) { return path + ".part"; }

bool finishSaving(const std::string& path, std::string* error)
{
    const std::string part = partPath(path);
    // link() fails rather than replace a file that appeared meanwhile; on file systems
    // without hard links a rename after a check does the same for one writer.
    if (link(part.c_str(), path.c_str()) == 0) {
        // Both names now belong to one file; removing the part name leaves the data under path.
        unlink(part.c_str());
        return true;
    }
    int err = errno;
    struct stat st {};
    // EEXIST means that path is taken, and a rename would replace that file.
    if (err != EEXIST && stat(path.c_str(), &st) != 0) {
        if (std::rename(part.c_str(), path.c_str()) == 0) return true;
        err = errno;
    }
    *error = "cannot save " + path + ": " + std::strerror(err);
    unlink(part.c_str());
    return false;
}
