// Camera profiles: parsing and checks.
#include "profile.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>

namespace fakecam {

namespace {

// Turns the text of a camera profile into a Profile, or into one error that names the line at
// fault. parseProfile reads line by line into a local Profile, with size lines joining the latest
// format and item and manual-when lines the latest control. Checks that need the whole text, such
// as a menu's default or the control a manual-when names, run after the last line. The table of
// known controls supplies id, kernel name and type, so a profile gives only a key and numbers.
// loadProfile adds the file reading and puts the path in front of the error.
struct KnownControl {
    const char* key;
    std::uint32_t id;
    const char* name; // as the kernel names it
    std::uint32_t type;
};

// The controls a UVC camera maps, with the names a current kernel gives them.
const KnownControl kKnown[] = {
    {"brightness", V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER},
    {"contrast", V4L2_CID_CONTRAST, "Contrast", V4L2_CTRL_TYPE_INTEGER},
    {"saturation", V4L2_CID_SATURATION, "Saturation", V4L2_CTRL_TYPE_INTEGER},
    {"hue", V4L2_CID_HUE, "Hue", V4L2_CTRL_TYPE_INTEGER},
    {"white_balance_automatic", V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic",
        V4L2_CTRL_TYPE_BOOLEAN},
    {"gamma", V4L2_CID_GAMMA, "Gamma", V4L2_CTRL_TYPE_INTEGER},
    {"gain", V4L2_CID_GAIN, "Gain", V4L2_CTRL_TYPE_INTEGER},
    {"gain_automatic", V4L2_CID_AUTOGAIN, "Gain, Automatic", V4L2_CTRL_TYPE_BOOLEAN},
    {"horizontal_flip", V4L2_CID_HFLIP, "Horizontal Flip", V4L2_CTRL_TYPE_BOOLEAN},
    {"vertical_flip", V4L2_CID_VFLIP, "Vertical Flip", V4L2_CTRL_TYPE_BOOLEAN},
    {"power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency",
        V4L2_CTRL_TYPE_MENU},
    {"hue_automatic", V4L2_CID_HUE_AUTO, "Hue, Automatic", V4L2_CTRL_TYPE_BOOLEAN},
    {"white_balance_temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature",
        V4L2_CTRL_TYPE_INTEGER},
    {"sharpness", V4L2_CID_SHARPNESS, "Sharpness", V4L2_CTRL_TYPE_INTEGER},
    {"backlight_compensation", V4L2_CID_BACKLIGHT_COMPENSATION, "Backlight Compensation",
        V4L2_CTRL_TYPE_INTEGER},
    {"auto_exposure", V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", V4L2_CTRL_TYPE_MENU},
    {"exposure_time_absolute", V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute",
        V4L2_CTRL_TYPE_INTEGER},
    {"exposure_dynamic_framerate", V4L2_CID_EXPOSURE_AUTO_PRIORITY, "Exposure, Dynamic Framerate",
        V4L2_CTRL_TYPE_BOOLEAN},
    {"pan_absolute", V4L2_CID_PAN_ABSOLUTE, "Pan, Absolute", V4L2_CTRL_TYPE_INTEGER},
    {"tilt_absolute", V4L2_CID_TILT_ABSOLUTE, "Tilt, Absolute", V4L2_CTRL_TYPE_INTEGER},
    {"focus_absolute", V4L2_CID_FOCUS_ABSOLUTE, "Focus, Absolute", V4L2_CTRL_TYPE_INTEGER},
    {"focus_automatic_continuous", V4L2_CID_FOCUS_AUTO, "Focus, Automatic Continuous",
        V4L2_CTRL_TYPE_BOOLEAN},
    {"zoom_absolute", V4L2_CID_ZOOM_ABSOLUTE, "Zoom, Absolute", V4L2_CTRL_TYPE_INTEGER},
};

// The result points into the constant table, so it stays valid for the whole run; null means the
// key is unknown.
const KnownControl* knownControl(const std::string& key)
{
    for (const KnownControl& k : kKnown)
        if (key == k.key) return &k;
    return nullptr;
}

// Accepts a whole word only and leaves *out alone on failure. Base 0 also takes hexadecimal and
// octal, so "0x10" is 16 and "010" is 8.
bool parseInt(const std::string& word, std::int32_t* out)
{
    if (word.empty()) return false;
    // strtol reports overflow through errno and never clears it, so a leftover value would make a
    // good number fail.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 0);
    // A character left at end means trailing text, as in "12a". The range test matters where long
    // is wider than 32 bits.
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
    *out = std::int32_t(v);
    return true;
}

// "30", "7.5" or "30000/1001" frames per second, as seconds per frame in lowest terms.
bool parseRate(const std::string& word, Interval* out)
{
    std::uint64_t num = 0, den = 1;
    size_t slash = word.find('/'), dot = word.find('.');
    auto digits = [](const std::string& s, std::uint64_t* v) {
        // The limit of nine digits keeps whole * den + part below 10^18, within 64 bits. Signs and
        // blanks are refused too, which strtoull would let through.
        if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
            return false;
        *v = std::strtoull(s.c_str(), nullptr, 10);
        return true;
    };
    // The slash is tested first, so "7.5/2" fails because its left part is not all digits.
    if (slash != std::string::npos) {
        if (!digits(word.substr(0, slash), &num) || !digits(word.substr(slash + 1), &den))
            return false;
    } else if (dot != std::string::npos) {
        std::string frac = word.substr(dot + 1);
        std::uint64_t whole = 0, part = 0;
        if (!digits(word.substr(0, dot), &whole) || !digits(frac, &part)) return false;
        // The denominator grows by ten per decimal, counted on the text so that leading zeros
        // count: "7.5" gives 75/10 and "7.05" gives 705/100.
        for (size_t i = 0; i < frac.size(); i++) den *= 10;
        num = whole * den + part;
    } else if (!digits(word, &num)) {
        return false;
    }
    // Refusing zero here keeps both parts of the interval nonzero and the divisions below defined.
    if (num == 0 || den == 0) return false;
    std::uint64_t g = std::gcd(num, den);
    // The parts change places because a rate becomes a duration: 75/10 fps has the common divisor
    // 5 and is stored as 2/15 of a second.
    out->numerator = std::uint32_t(den / g);
    out->denominator = std::uint32_t(num / g);
    return true;
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The rest of the line after its first word, trimmed.
std::string rest(const std::string& line)
{
    size_t a = line.find_first_not_of(" \t");
    // Searching from npos gives npos again, so a blank line or a lone word falls through to the
    // empty result.
    a = line.find_first_of(" \t", a);
    a = a == std::string::npos ? a : line.find_first_not_of(" \t", a);
    if (a == std::string::npos) return "";
    // The carriage return is trimmed as well, so lines ending in CR LF leave none in a name.
    size_t b = line.find_last_not_of(" \t\r");
    return line.substr(a, b - a + 1);
}

// Gives false so that a caller can report and return in one statement. A null error drops the
// message.
bool lineError(std::string* error, int line, const std::string& what)
{
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

} // namespace

// Takes the lowest byte first, the order in which V4L2 packs the characters.
std::string fourccText(std::uint32_t f)
{
    std::string s;
    for (int i = 0; i < 4; i++) s += char((f >> (8 * i)) & 0xff);
    return s;
}

// The pointer refers into profile.controls and is lost when that vector grows or goes away.
const Control* findControl(const Profile& profile, std::uint32_t id)
{
    for (const Control& c : profile.controls)
        if (c.id == id) return &c;
    return nullptr;
}

// Inverts the interval, so 1001/30000 gives about 29.97. A zero numerator gives 0 rather than a
// division by zero.
double framesPerSecond(const Interval& i)
{
    return i.numerator ? double(i.denominator) / i.numerator : 0.0;
}

// Everything is built in a local Profile and copied to *out at the very end, so a failed parse
// leaves the caller's profile untouched.
bool parseProfile(const std::string& text, Profile* out, std::string* error)
{
    Profile p;
    // Entry i belongs to p.controls[i], so both vectors must grow together. The key stays empty
    // for a control without manual-when.
    std::vector<std::pair<int, std::string>> masters; // (line, key) for each control
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        size_t hash = line.find('#');
        // The cut is made at any '#', even inside a card name, and the line still counts in n.
        if (hash != std::string::npos) line.erase(hash);
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        const std::string& key = w[0];
        if (key == "card" || key == "bus" || key == "driver") {
            std::string value = rest(line);
            // The card and bus_info fields of v4l2_capability hold 32 bytes, which leaves 31
            // characters and the terminator.
            if (value.empty() || value.size() > 31)
                return lineError(error, n, key + " needs 1 to 31 characters");
            (key == "card" ? p.card : key == "bus" ? p.bus : p.driver) = value;
        } else if (key == "metadata-node" && w.size() == 1) {
            p.metadataNode = true;
        } else if (key == "format" && w.size() == 2) {
            Format f;
            if (w[1] == "YUYV")
                f.fourcc = V4L2_PIX_FMT_YUYV;
            else if (w[1] == "MJPG")
                f.fourcc = V4L2_PIX_FMT_MJPEG;
            else
                return lineError(error, n, "format is YUYV or MJPG");
            for (const Format& o : p.formats)
                if (o.fourcc == f.fourcc) return lineError(error, n, "format given twice");
            p.formats.push_back(f);
        } else if (key == "size" && w.size() >= 3) {
            if (p.formats.empty()) return lineError(error, n, "size before any format");
            FrameSize s;
            char tail = 0;
            // The trailing %c catches leftovers: "640x480p" converts three items instead of two
            // and is refused. Width must be even because YUYV shares its colour samples between
            // two neighbouring pixels.
            if (std::sscanf(w[1].c_str(), "%ux%u%c", &s.width, &s.height, &tail) != 2 ||
                s.width < 16 || s.height < 16 || s.width > 8192 || s.height > 8192 || s.width % 2)
                return lineError(error, n, "size is WxH, 16 to 8192, even width");
            for (size_t i = 2; i < w.size(); i++) {
                Interval iv;
                if (!parseRate(w[i], &iv)) return lineError(error, n, "bad frame rate " + w[i]);
                s.intervals.push_back(iv);
            }
            // The profile may list rates in any order: "7.5 30 30000/1001" ends up as 30, 29.97,
            // 7.5.
            std::sort(
                s.intervals.begin(), s.intervals.end(), [](const Interval& a, const Interval& b) {
                    return framesPerSecond(a) > framesPerSecond(b);
                });
            for (const FrameSize& o : p.formats.back().sizes)
                if (o.width == s.width && o.height == s.height)
                    return lineError(error, n, "size given twice");
            p.formats.back().sizes.push_back(s);
        } else if (key == "control" && w.size() >= 3) {
            const KnownControl* k = knownControl(w[1]);
            if (!k) return lineError(error, n, "unknown control " + w[1]);
            // Compared by id, which is also what the emulator's helper looks up, so an id occurs
            // once at most.
            if (findControl(p, k->id)) return lineError(error, n, "control given twice");
            Control c;
            c.id = k->id;
            c.key = k->key;
            c.name = k->name;
            c.type = k->type;
            if (c.type == V4L2_CTRL_TYPE_BOOLEAN) {
                // The minimum of 0 and step of 1 come from the defaults in Control.
                c.maximum = 1;
                if (w.size() != 3 || !parseInt(w[2], &c.defaultValue) || c.defaultValue < 0 ||
                    c.defaultValue > 1)
                    return lineError(error, n, "a boolean control takes its default, 0 or 1");
            } else {
                if (w.size() != 6 || !parseInt(w[2], &c.minimum) || !parseInt(w[3], &c.maximum) ||
                    !parseInt(w[4], &c.step) || !parseInt(w[5], &c.defaultValue))
                    return lineError(error, n, "control takes min max step default");
                if (c.type == V4L2_CTRL_TYPE_MENU && (c.minimum < 0 || c.step != 1))
                    return lineError(error, n, "a menu counts from 0 or more in steps of 1");
                // Testing the step first keeps the remainder from dividing by zero. With "0 10 3
                // 2" the remainder is 2, so the default is off the step; 3 would pass.
                if (c.step < 1 || c.minimum > c.maximum || c.defaultValue < c.minimum ||
                    c.defaultValue > c.maximum || (c.defaultValue - c.minimum) % c.step)
                    return lineError(error, n, "default outside min..max or off the step");
            }
            p.controls.push_back(c);
            // Keeps the list in step with p.controls; a later manual-when line fills in the key.
            masters.push_back({n, ""});
        } else if (key == "item" && w.size() >= 3) {
            // Items join the last control read, so they must follow their menu before another
            // control begins.
            if (p.controls.empty() || p.controls.back().type != V4L2_CTRL_TYPE_MENU)
                return lineError(error, n, "item outside a menu control");
            Control& c = p.controls.back();
            std::int32_t index;
            // Two passes drop two words: "item 3 Manual Mode" becomes "3 Manual Mode" and then
            // "Manual Mode".
            std::string name = rest(rest(line));
            // A menu's minimum is 0 or more, so an index that passes is not negative and the casts
            // below keep its value.
            if (!parseInt(w[1], &index) || index < c.minimum || index > c.maximum)
                return lineError(error, n, "item index outside the menu's range");
            if (name.size() > 31) return lineError(error, n, "item name longer than 31");
            for (const MenuItem& m : c.items)
                if (m.index == std::uint32_t(index)) return lineError(error, n, "item given twice");
            c.items.push_back({std::uint32_t(index), name});
        } else if (key == "manual-when" && w.size() == 3) {
            if (p.controls.empty()) return lineError(error, n, "manual-when outside a control");
            if (!parseInt(w[2], &p.controls.back().manualValue))
                return lineError(error, n, "manual-when takes a control and a value");
            // Only the key is kept for now, because the control it names may come later in the
            // text.
            masters.back().second = w[1];
        } else {
            // Also reached by a known word with the wrong number of arguments, such as "format"
            // alone.
            return lineError(error, n, "cannot read \"" + key + "\" here");
        }
    }
    // These errors concern the whole text, so they carry the number of the last line.
    if (p.card.empty()) return lineError(error, n, "no card name");
    if (p.bus.empty()) return lineError(error, n, "no bus info");
    if (p.formats.empty()) return lineError(error, n, "no format");
    for (const Format& f : p.formats)
        if (f.sizes.empty())
            return lineError(error, n, "format " + fourccText(f.fourcc) + " has no size");
    for (size_t i = 0; i < p.controls.size(); i++) {
        Control& c = p.controls[i];
        if (c.type == V4L2_CTRL_TYPE_MENU) {
            bool hasDefault = false;
            for (const MenuItem& m : c.items)
                hasDefault = hasDefault || m.index == std::uint32_t(c.defaultValue);
            // Menus may have gaps, so a default within min..max can still lack an entry: range 0
            // to 2, default 1 and only item 0 is refused.
            if (!hasDefault)
                return lineError(error, masters[i].first, "the menu has no item for its default");
            std::sort(c.items.begin(), c.items.end(),
                [](const MenuItem& a, const MenuItem& b) { return a.index < b.index; });
        }
        if (masters[i].second.empty()) continue;
        const KnownControl* k = knownControl(masters[i].second);
        const Control* m = k ? findControl(p, k->id) : nullptr;
        // Covers three cases: a key not in the table, a control this profile does not have, and a
        // control that names itself.
        if (!m || m == &c)
            return lineError(error, masters[i].first, "manual-when names no other control");
        // m points into p.controls, which no longer grows in this loop, so the pointer holds.
        if (c.manualValue < m->minimum || c.manualValue > m->maximum)
            return lineError(
                error, masters[i].first, "manual-when value outside its control's range");
        c.masterId = m->id;
    }
    *out = p;
    return true;
}

bool loadProfile(const std::string& path, Profile* out, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        if (error) *error = path + ": cannot read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (parseProfile(text.str(), out, error)) return true;
    if (error) *error = path + ": " + *error;
    return false;
}

} // namespace fakecam
