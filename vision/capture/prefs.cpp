// Preferences store on a GLib key file, replaced atomically on every synchronize.
#include "prefs.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace capture {

namespace {

constexpr const char* kGroup = "preferences";
constexpr const char* kFileName = "preferences.ini";

std::string& applicationOverride()
{
    static std::string name;
    return name;
}

// Values set in this process and not yet synchronised.
std::map<std::string, std::vector<std::uint8_t>>& pending()
{
    static std::map<std::string, std::vector<std::uint8_t>> values;
    return values;
}

bool applicationNameOk(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
        name.size() <= NAME_MAX;
}

bool keyOk(const std::string& key)
{
    if (key.empty() || key.size() > 64) return false;
    for (unsigned char c : key)
        if (!g_ascii_isalnum(c) && c != '_' && c != '.' && c != '-') return false;
    return true;
}

bool base64Ok(const char* text)
{
    std::size_t n = std::strlen(text);
    if (n % 4 != 0) return false;
    for (std::size_t i = 0; i < n; i++) {
        char c = text[i];
        bool pad = c == '=' && i + 2 >= n && (i + 1 == n || text[i + 1] == '=');
        if (!g_ascii_isalnum(c) && c != '+' && c != '/' && !pad) return false;
    }
    return true;
}

std::string defaultApplication()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        std::string path(buf, std::size_t(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        std::string base = path.substr(path.rfind('/') + 1);
        if (applicationNameOk(base)) return base;
    }
    const char* prgname = g_get_prgname();
    if (prgname) {
        gchar* base = g_path_get_basename(prgname);
        std::string name = base;
        g_free(base);
        if (applicationNameOk(name)) return name;
    }
    return "vistel";
}

std::string configHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string base = (home && home[0] == '/') ? home : g_get_home_dir();
    return base + "/.config";
}

// The whole file, or false when it is missing, not a regular file, too large or unreadable.
// Opened without waiting: a named pipe at the path would block a plain open for good.
bool readFile(const std::string& path, std::string& out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t(kMaxPrefsFileBytes);
    std::string data;
    char buf[8192];
    while (ok) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        data.append(buf, std::size_t(n));
        if (data.size() > kMaxPrefsFileBytes) ok = false;
    }
    close(fd);
    if (ok) out = std::move(data);
    return ok;
}

// The file's key file, or null when it is missing or corrupt.
GKeyFile* loadKeyFile()
{
    std::string data;
    if (!readFile(prefsPath(), data)) return nullptr;
    // GLib reads each line only up to a zero byte and keeps the rest of the file, so a file
    // with one would load changed (groups lost, values altered) and be saved so: corrupt.
    if (data.find('\0') != std::string::npos) return nullptr;
    // A last line without its line end reads as the same line saved with one (GLib keeps a
    // final '\r' in the value only when no '\n' follows it).
    if (!data.empty() && data.back() != '\n') data += '\n';
    // GLib takes one '\r' off a line's end, so a value that ends in more of them would read
    // with one less each time it is saved: every '\r' before a line's end goes.
    std::string lines;
    lines.reserve(data.size());
    for (char c : data) {
        if (c == '\n')
            while (!lines.empty() && lines.back() == '\r') lines.pop_back();
        lines += c;
    }
    data = std::move(lines);
    GKeyFile* kf = g_key_file_new();
    if (!g_key_file_load_from_data(
            kf, data.data(), data.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
        g_key_file_free(kf);
        return nullptr;
    }
    return kf;
}

// Why the last synchronize failed.
std::string& lastError()
{
    static std::string why;
    return why;
}

// False, with what failed and the system's reason (errno) as the last error.
bool failed(const std::string& what)
{
    lastError() = what + ": " + std::strerror(errno);
    return false;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Directory made 0700 with its parents when missing. An existing one is closed to group and
// others, and otherwise left as its owner made it: one made read-only stays read-only.
bool makeDirectory(const std::string& dir)
{
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return failed(dir);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return failed(dir);
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return failed(dir);
    }
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), st.st_mode & 0700) != 0) return failed(dir);
    return true;
}

// Writes data next to the file and renames it over the file.
bool replaceFile(const std::string& dir, const std::string& path, const std::string& data)
{
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = g_mkstemp_full(name.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return failed(dir);
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (!ok) failed(name.data());
    if (ok && rename(name.data(), path.c_str()) != 0) ok = failed(path);
    if (!ok) {
        unlink(name.data());
        return false;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

} // namespace

void setPrefsApplication(const std::string& name)
{
    applicationOverride() = applicationNameOk(name) ? name : std::string();
}

std::string prefsApplication()
{
    const std::string& name = applicationOverride();
    return name.empty() ? defaultApplication() : name;
}

std::string prefsDirectory() { return configHome() + "/" + prefsApplication(); }

std::string prefsPath() { return prefsDirectory() + "/" + kFileName; }

Status prefsSetValue(const std::string& key, const std::vector<std::uint8_t>& bytes)
{
    if (!keyOk(key)) return kParamErr;
    pending()[key] = bytes;
    return kOk;
}

bool prefsCopyValue(const std::string& key, std::vector<std::uint8_t>& out)
{
    if (!keyOk(key)) return false;
    auto it = pending().find(key);
    if (it != pending().end()) {
        out = it->second;
        return true;
    }
    GKeyFile* kf = loadKeyFile();
    if (!kf) return false;
    gchar* text = g_key_file_get_value(kf, kGroup, key.c_str(), nullptr);
    g_key_file_free(kf);
    if (!text) return false;
    bool ok = base64Ok(text);
    if (ok && text[0] == '\0') {
        out.clear();
    } else if (ok) {
        gsize n = 0;
        guchar* raw = g_base64_decode(text, &n);
        ok = raw != nullptr;
        if (ok) out.assign(raw, raw + n);
        g_free(raw);
    }
    g_free(text);
    return ok;
}

Status prefsSynchronize()
{
    if (pending().empty()) return kOk;
    std::string dir = prefsDirectory();
    if (!makeDirectory(dir)) return kPrefsWriteErr;

    // One writer at a time: the merge below reads, changes and replaces the file.
    int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0) {
        failed(dir);
        return kPrefsWriteErr;
    }
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {}

    GKeyFile* kf = loadKeyFile();
    if (!kf) kf = g_key_file_new();
    for (const auto& [key, bytes] : pending()) {
        gchar* text = g_base64_encode(bytes.data(), bytes.size());
        g_key_file_set_value(kf, kGroup, key.c_str(), text);
        g_free(text);
    }
    gsize size = 0;
    gchar* data = g_key_file_to_data(kf, &size, nullptr);
    g_key_file_free(kf);
    bool ok = data && replaceFile(dir, prefsPath(), std::string(data, size));
    g_free(data);
    close(lock);
    if (!ok) return kPrefsWriteErr;
    pending().clear();
    lastError().clear();
    return kOk;
}

std::string prefsLastError() { return lastError(); }

} // namespace capture
