/*
 * Splits settings text into option lines, reads files up to a size limit and replaces files
 * through a temporary one, all with plain POSIX calls. The functions that can fail return false
 * with a sentence in why, and those that fill out swap it in only at the end, so a failure leaves
 * the caller's out untouched. No state is kept between calls.
 */
#include "settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// write may take fewer bytes than asked, so the loop goes on from done. A call interrupted by a
// signal is repeated; a result of 0 counts as failure, or the loop could spin forever.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

bool splitSettings(const std::string& text, std::vector<SettingsLine>& out, std::string& why)
{
    std::vector<SettingsLine> lines;
    size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(at, end - at);
        at = end + 1;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (raw.size() > kMaxSettingsLine) {
            why = where + "longer than " + std::to_string(kMaxSettingsLine) + " characters";
            return false;
        }
        // The cast keeps UTF-8 bytes, negative where char is signed, from counting as control
        // characters. A '\r' passes so that CRLF line ends are accepted; trimmed takes it off.
        for (char c : raw)
            if ((unsigned char)c < 32 && c != '\t' && c != '\r') {
                why = where + "a control character";
                return false;
            }
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        SettingsLine s;
        s.line = number;
        const size_t space = line.find_first_of(" \t");
        const size_t equals = line.find('=');
        // npos is the largest size_t, so min takes the separator that comes first, or npos when
        // there is none: "--threshold=20" splits at 11, "--shadows" stays whole and unvalued.
        const size_t split = std::min(space, equals);
        s.name = line.substr(0, split);
        if (split != std::string::npos) {
            s.valued = true;
            s.value = trimmed(line.substr(split + 1));
        }
        if (s.name.size() < 3 || s.name.compare(0, 2, "--") != 0) {
            why = where + "\"" + s.name + "\" is not an option (options start with --)";
            return false;
        }
        lines.push_back(s);
    }
    out.swap(lines);
    return true;
}

bool readFileCapped(
    const std::string& path, size_t most, std::string& out, std::string& why, bool* missing)
{
    if (missing) *missing = false;
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the fstat below then
    // refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = path + " is not a regular file";
        return false;
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
        // Checked after each read and not from the size in st, so a file that grows meanwhile is
        // held to the limit as well.
        if (bytes.size() > most) {
            close(fd);
            why = path + " is longer than " + std::to_string(most / 1024) + " KB";
            return false;
        }
    }
    close(fd);
    out.swap(bytes);
    return true;
}

bool writeFileWhole(const std::string& path, const std::string& bytes, std::string& why)
{
    const std::string folder = folderOfPath(path);
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        why = path + " names a folder, not a file";
        return false;
    }
    struct stat st;
    mode_t mode = 0644;
    // lstat sees a link and not its target, so replacing a link gives the new file 0644, whatever
    // the target's mode.
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = path + " is a folder";
            return false;
        }
        if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    }
    // The same folder means the same file system, which rename needs to swap the file in one step.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        why = "cannot write in " + folder + ": " + std::strerror(errno);
        return false;
    }
    // mkostemp makes the file 0600, hence the fchmod. fsync comes before the rename, or a crash
    // could leave path naming a file whose bytes never reached the disk.
    bool ok = writeAll(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    const int saved = errno;
    if (close(fd) != 0) ok = false;
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        why = "cannot replace " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    if (!ok) {
        why = "cannot write " + path + ": " + std::strerror(saved ? saved : EIO);
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a failure from here on is not reported.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

std::string folderOfPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string maskPathBeside(const std::string& settingsPath)
{
    const size_t slash = settingsPath.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // This dot may sit in a folder name, which is why it is compared with start: "conf.d/hall" has
    // no extension and gives "conf.d/hall-ignore.png".
    const size_t dot = settingsPath.find_last_of('.');
    // A leading dot (".tracker") is part of the name, not an extension.
    const size_t end = dot != std::string::npos && dot > start ? dot : settingsPath.size();
    return settingsPath.substr(0, end) + "-ignore.png";
}
