// A small JSON reader for the tests: parses one value and says whether the text was
// exactly one well-formed value.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Turns JSON text into a tree of values that a test looks into by key or index. JsonReader::parse
// is the way in: value() calls itself for the members of objects and arrays, and each step moves
// the shared position at_ past what it has accepted. The first refusal returns false through all
// levels without moving back, and the output may then be partly filled, so use it only after true.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    bool has(const std::string& k) const { return fields.count(k) != 0; }
    // at() throws for a missing key, and for a value that is not an object, so a wrong lookup
    // cannot pass for a null.
    const Json& operator[](const std::string& k) const { return fields.at(k); }
    const Json& operator[](size_t i) const { return items.at(i); }
    // Strings, numbers and the other plain values give 0, as their fields are empty.
    size_t size() const { return kind == Array ? items.size() : fields.size(); }
};

class JsonReader {
public:
    // False when text is not exactly one JSON value (surrounding spaces allowed).
    static bool parse(const std::string& text, Json& out)
    {
        // A Json used for an earlier parse must be emptied first, or its old keys would be refused
        // as duplicates.
        out = Json();
        JsonReader r(text);
        r.space();
        if (!r.value(out)) return false;
        r.space();
        // Text left over is an error: "1 2" stops at position 2 of 3 and gives false.
        return r.at_ == text.size();
    }

private:
    explicit JsonReader(const std::string& t)
        : s_(t)
    {
    }
    void space()
    {
        while (at_ < s_.size() && std::isspace((unsigned char)s_[at_])) ++at_;
    }
    bool word(const char* w)
    {
        const std::string ws = w;
        if (s_.compare(at_, ws.size(), ws) != 0) return false;
        at_ += ws.size();
        return true;
    }
    // Starts on the opening quote and, on success, leaves at_ just past the closing one.
    bool string(std::string& out)
    {
        if (at_ >= s_.size() || s_[at_] != '"') return false;
        for (++at_; at_ < s_.size(); ++at_) {
            const char c = s_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            // JSON requires control characters in a string to be escaped.
            if ((unsigned char)c < 0x20) return false;
            if (c == '\\') {
                if (++at_ >= s_.size()) return false;
                const char e = s_[at_];
                if (e == 'u') {
                    if (at_ + 4 >= s_.size()) return false;
                    out += '?';
                    // Stops on the fourth digit; the loop's own ++at_ steps past it.
                    at_ += 4;
                } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
                    out += e;
                } else {
                    return false;
                }
                continue;
            }
            out += c;
        }
        return false;
    }
    bool value(Json& v)
    {
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{') {
            v.kind = Json::Object;
            ++at_;
            space();
            if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
            // After a comma the loop demands another key, so {"a":1,} is refused when string()
            // meets the brace.
            for (;;) {
                std::string key;
                space();
                if (!string(key)) return false;
                space();
                if (at_ >= s_.size() || s_[at_++] != ':') return false;
                space();
                Json item;
                // Refusing a repeated key exposes a writer that puts out the same field twice.
                if (!value(item) || v.fields.count(key)) return false;
                v.fields[key] = std::move(item);
                space();
                if (at_ >= s_.size()) return false;
                if (s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return s_[at_++] == '}';
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++at_;
            space();
            if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
            for (;;) {
                space();
                Json item;
                if (!value(item)) return false;
                v.items.push_back(std::move(item));
                space();
                if (at_ >= s_.size()) return false;
                if (s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return s_[at_++] == ']';
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            return string(v.text);
        }
        // word() does not look at what follows: for "nullx" it accepts four characters, and the
        // caller then refuses the x.
        if (word("null")) return v.kind = Json::Null, true;
        if (word("true")) return v.kind = Json::Bool, v.boolean = true, true;
        if (word("false")) return v.kind = Json::Bool, v.boolean = false, true;
        // Numbers: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const size_t start = at_;
        if (s_[at_] == '-') ++at_;
        // A lone minus sign ends here, and so do nan and -inf, which a writer could print for a
        // number that is not finite.
        if (at_ >= s_.size() || !std::isdigit((unsigned char)s_[at_])) return false;
        // A leading zero stands alone: "012" is read as 0, and the caller refuses the remaining
        // "12".
        if (s_[at_] == '0')
            ++at_;
        else
            while (at_ < s_.size() && std::isdigit((unsigned char)s_[at_])) ++at_;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (at_ >= s_.size() || !std::isdigit((unsigned char)s_[at_])) return false;
            while (at_ < s_.size() && std::isdigit((unsigned char)s_[at_])) ++at_;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (at_ >= s_.size() || !std::isdigit((unsigned char)s_[at_])) return false;
            while (at_ < s_.size() && std::isdigit((unsigned char)s_[at_])) ++at_;
        }
        v.kind = Json::Number;
        // Only the checked characters are handed over, so strtod cannot accept forms that JSON
        // lacks, such as hexadecimal.
        v.number = std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
        return true;
    }

    // Refers to the caller's text, which must outlive the reader; parse uses it only within its
    // own call.
    const std::string& s_;
    size_t at_ = 0;
};
