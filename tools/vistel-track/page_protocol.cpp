/*
 * Turns one text message from the page into a checked PageCommand, applies brush strokes to the
 * ignore mask, and builds what is sent back. A command is first checked as a whole (length, UTF-8,
 * control bytes), then split at spaces, and its first word decides how the others are read. The
 * same UTF-8 check serves both directions: a command with a bad byte is refused, while outgoing
 * text has such bytes replaced. The functions share no state.
 */
#include "page_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool wholeNumber(const std::string& s, long lo, long hi, long& out)
{
    // Twelve characters, a minus sign included, are just enough for 999999999999, the largest
    // number ack takes.
    if (s.empty() || s.size() > 12) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// Splits at every single space, so the result is never empty: "" gives one empty word, which makes
// w[0] valid in parsePageCommand.
std::vector<std::string> words(const std::string& s)
{
    std::vector<std::string> out;
    size_t at = 0;
    // The <= lets a trailing space yield a last empty word: "ack 5 " becomes three words and fails
    // ack's count of two.
    while (at <= s.size()) {
        const size_t space = s.find(' ', at);
        out.push_back(s.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    return out;
}

// Bytes of the UTF-8 sequence that starts text[i], or 0 when none does.
size_t utf8Length(const std::string& text, size_t i)
{
    const unsigned char c = text[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
    // inside the string.
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return 0;
    if (n == 2 && c < 0xC2) return 0; // overlong
    return n;
}

} // namespace

// Fills a local command and copies it to out only at the end, so a refused message leaves out as
// it was.
bool parsePageCommand(const std::string& text, PageCommand& out, std::string& why)
{
    if (text.size() > kMaxCommandLength) {
        why = "a command is at most " + std::to_string(kMaxCommandLength) + " bytes";
        return false;
    }
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8Length(text, i);
        if (n == 0 || static_cast<unsigned char>(text[i]) < 32 || text[i] == 127) {
            why = "a command is one line of text";
            return false;
        }
        i += n;
    }
    const std::vector<std::string> w = words(text);
    const std::string& verb = w[0];
    PageCommand c;
    long a = 0, b = 0, r = 0;
    if (verb == "set" || verb == "unset") {
        c.kind = verb == "set" ? PageCommand::Kind::Set : PageCommand::Kind::Unset;
        if (w.size() < 2 || w[1].compare(0, 2, "--") != 0 || w[1].size() < 3) {
            why = verb + " needs an option: " + verb + " --NAME" + (verb == "set" ? " VALUE" : "");
            return false;
        }
        c.name = w[1];
        if (w.size() > 2) {
            if (c.kind == PageCommand::Kind::Unset) {
                why = "unset takes an option only";
                return false;
            }
            // Cut from the text, not joined from the words, so spaces inside the value survive: in
            // "set --a b  c" the value starts at 3+1+3+1 = 8 and is "b  c".
            c.value = text.substr(verb.size() + 1 + c.name.size() + 1);
        }
    } else if (verb == "paint" || verb == "erase") {
        c.kind = verb == "paint" ? PageCommand::Kind::Paint : PageCommand::Kind::Erase;
        // The centre may lie outside the picture, as paintDisc clips the disc.
        if (w.size() != 4 || !wholeNumber(w[1], -100000, 100000, a) ||
            !wholeNumber(w[2], -100000, 100000, b) || !wholeNumber(w[3], 1, kMaxBrush, r)) {
            why = verb + " X Y R: whole numbers, R from 1 to " + std::to_string(kMaxBrush);
            return false;
        }
        c.x = int(a);
        c.y = int(b);
        c.radius = int(r);
    } else if (verb == "view") {
        c.kind = PageCommand::Kind::View;
        if (w.size() != 2 || (w[1] != "picture" && w[1] != "mask" && w[1] != "cleaned")) {
            why = "view picture, view mask or view cleaned";
            return false;
        }
        c.name = w[1];
    } else if (verb == "ack") {
        c.kind = PageCommand::Kind::Ack;
        if (w.size() != 2 || !wholeNumber(w[1], 0, 999999999999L, a)) {
            why = "ack N: a frame number";
            return false;
        }
        c.number = a;
    } else if (verb == "ping") {
        c.kind = PageCommand::Kind::Ping;
        char* end = nullptr;
        errno = 0;
        const double t = w.size() == 2 && !w[1].empty() ? std::strtod(w[1].c_str(), &end) : NAN;
        // With a wrong word count end stays null; "5x" stops at the x; an overflow sets errno;
        // "inf" and "nan", which strtod accepts, fail isfinite.
        if (errno || !end || *end || !std::isfinite(t)) {
            why = "ping T: a number";
            return false;
        }
        c.time = t;
    } else if (w.size() == 1 && (verb == "clear-ignore" || verb == "save" || verb == "hello")) {
        c.kind = verb == "save" ? PageCommand::Kind::Save
            : verb == "hello"   ? PageCommand::Kind::Hello
                                : PageCommand::Kind::ClearIgnore;
    } else {
        why = "unknown command \"" + verb.substr(0, 32) + "\"";
        return false;
    }
    out = c;
    return true;
}

bool paintDisc(
    std::vector<uint8_t>& mask, int width, int height, int x, int y, int radius, uint8_t value)
{
    if (width <= 0 || height <= 0 || mask.size() != size_t(width) * size_t(height)) return false;
    bool changed = false;
    const long r2 = long(radius) * radius;
    const int y0 = std::max(0, y - radius), y1 = std::min(height - 1, y + radius);
    // A disc wholly outside leaves an empty range: x = -5 with radius 3 gives 0 to -2, and the
    // loop does nothing.
    const int x0 = std::max(0, x - radius), x1 = std::min(width - 1, x + radius);
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px) {
            const long dx = px - x, dy = py - y;
            if (dx * dx + dy * dy > r2) continue;
            uint8_t& m = mask[size_t(py) * width + px];
            // Only a differing pixel counts as a change, so painting the same disc twice returns
            // false the second time.
            if (m != value) {
                m = value;
                changed = true;
            }
        }
    return changed;
}

std::string jsonString(const std::string& text)
{
    std::string s = "\"";
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8Length(text, i);
        if (n == 0) {
            s += "\xEF\xBF\xBD";
            // Steps one byte, not a whole sequence, so valid text right after a bad byte is kept;
            // a three-byte character missing its last byte gives two replacement characters.
            ++i;
            continue;
        }
        const unsigned char c = text[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c < 32) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            s += b;
        } else {
            s.append(text, i, n);
        }
        i += n;
    }
    return s + "\"";
}

std::string frameMessage(const std::string& json, const std::string& jpeg)
{
    std::string m;
    m.reserve(4 + json.size() + jpeg.size());
    // A JSON text of 300 bytes is sent as 0, 0, 1, 44; the JPEG needs no length because it runs to
    // the message's end.
    const uint32_t n = uint32_t(json.size());
    m += char(n >> 24);
    m += char(n >> 16);
    m += char(n >> 8);
    m += char(n);
    m += json;
    m += jpeg;
    return m;
}
