// The live page's commands and the settings file's text, as any bytes: what the page's
// socket and a --config file give vistel-track (page_protocol.h, settings_file.h).
//
// Input: a byte of modes (bit 0: the rest is a settings file, else one command; bit 1: a
// paint or erase that is read is applied to a mask), then the text.
//
// Checks: a command read has a known kind, an option name that starts with "--" and a value
// with no control character; a disc stays within its mask and within its radius; the JSON
// string of any text is quoted, escapes every control character and is UTF-8. Settings
// lines are in order, each an option with a value that has no surrounding spaces.
#include <string>
#include <vector>

#include "input.h"
#include "page_protocol.h"
#include "settings_file.h"

namespace {

bool validUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const size_t n = c < 0x80 ? 1
            : (c >> 5) == 6       ? 2
            : (c >> 4) == 14      ? 3
            : (c >> 3) == 30      ? 4
                                  : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t modes = in.byte();
    const std::vector<std::uint8_t> bytes = in.rest();
    const std::string text(bytes.begin(), bytes.end());

    const std::string quoted = jsonString(text);
    FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "quotes");
    for (char c : quoted)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 32, "a raw control character");
    FUZZ_CHECK(validUtf8(quoted), "the JSON string is not UTF-8");

    if (modes & 1) {
        std::vector<SettingsLine> lines;
        std::string why;
        if (!splitSettings(text, lines, why)) {
            FUZZ_CHECK(!why.empty(), "a refusal without a reason");
            return 0;
        }
        int last = 0;
        for (const SettingsLine& l : lines) {
            FUZZ_CHECK(l.line > last, "lines out of order");
            last = l.line;
            FUZZ_CHECK(
                l.name.size() >= 3 && l.name.compare(0, 2, "--") == 0, "name %s", l.name.c_str());
            FUZZ_CHECK(l.value.empty() || (l.value.front() != ' ' && l.value.back() != ' '),
                "value with spaces around it");
        }
        return 0;
    }

    PageCommand c;
    std::string why;
    if (!parsePageCommand(text, c, why)) {
        FUZZ_CHECK(!why.empty(), "a refusal without a reason");
        return 0;
    }
    FUZZ_CHECK(text.size() <= kMaxCommandLength, "a command longer than the limit");
    if (c.kind == PageCommand::Kind::Set || c.kind == PageCommand::Kind::Unset)
        FUZZ_CHECK(
            c.name.compare(0, 2, "--") == 0 && c.name.size() >= 3, "option %s", c.name.c_str());
    for (char ch : c.value) FUZZ_CHECK(static_cast<unsigned char>(ch) >= 32, "control in value");
    if ((modes & 2) && (c.kind == PageCommand::Kind::Paint || c.kind == PageCommand::Kind::Erase)) {
        FUZZ_CHECK(c.radius >= 1 && c.radius <= kMaxBrush, "radius %d", c.radius);
        const int w = 37, h = 23;
        std::vector<std::uint8_t> mask(size_t(w) * h, 0);
        paintDisc(mask, w, h, c.x, c.y, c.radius, 255);
        FUZZ_CHECK(mask.size() == size_t(w) * h, "the mask changed size");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const long dx = x - c.x, dy = y - c.y;
                const bool covered = dx * dx + dy * dy <= long(c.radius) * c.radius;
                FUZZ_CHECK((mask[size_t(y) * w + x] == 255) == covered, "pixel %d,%d", x, y);
            }
    }
    return 0;
}
