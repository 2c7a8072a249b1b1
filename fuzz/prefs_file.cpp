// The preferences file as a user (or another program) may leave it: any bytes.
//
// Input: one byte choosing the value to store, then the file's bytes. The file is written
// where the store looks (a private XDG_CONFIG_HOME), then:
//  - every key the file names, and the engine's "sgVideoSettings", is read; a stored
//    settings value is parsed as the engine does at start;
//  - one value is stored and synchronised: that must succeed, the value must read back, the
//    file must stay a key file, and every other key of a file that loaded reads as before
//    (values written by others survive).
#include <glib.h>

#include <map>
#include <optional>

#include "input.h"
#include "prefs.h"
#include "settings.h"

namespace {

using Value = std::optional<std::vector<std::uint8_t>>;

Value copyValue(const std::string& key)
{
    std::vector<std::uint8_t> out;
    if (!capture::prefsCopyValue(key, out)) return std::nullopt;
    return out;
}

// Keys of [preferences] in a key file's bytes; false when the bytes are no key file.
bool keysOf(const std::vector<std::uint8_t>& bytes, std::vector<std::string>& keys)
{
    GKeyFile* kf = g_key_file_new();
    bool ok = g_key_file_load_from_data(kf, reinterpret_cast<const char*>(bytes.data()),
        bytes.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    if (ok) {
        gchar** names = g_key_file_get_keys(kf, "preferences", nullptr, nullptr);
        for (gchar** k = names; k && *k; k++) keys.push_back(*k);
        g_strfreev(names);
    }
    g_key_file_free(kf);
    return ok;
}

std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::vector<std::uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("XDG_CONFIG_HOME", fuzz::scratchDir().c_str(), 1);
    capture::setPrefsApplication("vistel-fuzz");
    g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const std::vector<std::uint8_t> file = in.rest();

    const std::string dir = capture::prefsDirectory(), path = capture::prefsPath();
    mkdir(dir.c_str(), 0700);
    fuzz::writeFile(path, file);

    std::vector<std::string> keys;
    const bool loads = file.size() <= capture::kMaxPrefsFileBytes && keysOf(file, keys);
    keys.push_back("sgVideoSettings");
    std::map<std::string, Value> before;
    for (const std::string& k : keys) before[k] = copyValue(k);
    if (const Value& v = before["sgVideoSettings"]) {
        capture::ChannelSettings s;
        capture::settingsFromBytes(v->data(), v->size(), s);
    }
    FUZZ_CHECK(readAll(path) == file, "reading changed the file");

    const std::string key = choice & 1 ? "sgVideoSettings" : "fuzz.value-" + std::to_string(choice);
    std::vector<std::uint8_t> value(choice / 2, std::uint8_t(choice));
    FUZZ_CHECK(capture::prefsSetValue(key, value) == capture::kOk, "key %s refused", key.c_str());
    FUZZ_CHECK(capture::prefsSynchronize() == capture::kOk, "synchronize failed");

    std::vector<std::string> after;
    FUZZ_CHECK(keysOf(readAll(path), after), "the synchronised file is no key file");
    const Value stored = copyValue(key);
    FUZZ_CHECK(stored && *stored == value, "the stored value does not read back");
    if (loads) {
        for (const auto& [k, v] : before) {
            if (k == key) continue;
            FUZZ_CHECK(copyValue(k) == v, "key '%s' changed by storing another", k.c_str());
        }
    }
    return 0;
}
