/*
 * Picks the token out of a request's query, cookie or bearer header, compares it with the expected
 * one, and matches Host and Origin headers. requestToken reads both the query and the cookie
 * header through field, which undoes percent escapes for the query but takes cookie values as they
 * stand. Nothing here keeps state, and a failure shows as an empty string or false.
 */
#include "web_access.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

#include <sys/random.h>

namespace {

std::string lower(std::string s)
{
    // The cast matters for bytes above 127: tolower is undefined for a negative char other than
    // EOF.
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescaped(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign without two hexadecimal digits after it stays as it is. "%2B" gives 2 *
        // 16 + 11 = 43, a plus sign, while a bare '+' becomes a space.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// The value of key in "a=1&b=2" (sep '&') or "a=1; b=2" (sep ';'); "" when absent.
std::string field(const std::string& text, char sep, const std::string& key, bool escaped)
{
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(sep, at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        while (!part.empty() && part[0] == ' ') part.erase(0, 1);
        // A part without '=' is skipped, and the first part with the key wins, even when its value
        // is empty.
        const size_t eq = part.find('=');
        if (eq != std::string::npos && part.compare(0, eq, key) == 0 && eq == key.size())
            return escaped ? unescaped(part.substr(eq + 1)) : part.substr(eq + 1);
        at = end + 1;
    }
    return {};
}

} // namespace

bool tokensEqual(const std::string& given, const std::string& token)
{
    unsigned difference = given.size() == token.size() ? 0u : 1u;
    for (size_t i = 0; i < token.size(); ++i) {
        const unsigned char g = i < given.size() ? (unsigned char)given[i] : 0;
        difference |= unsigned(g ^ (unsigned char)token[i]);
    }
    // An empty expected token matches nothing, not even an empty given one.
    return difference == 0 && !token.empty();
}

std::string randomToken()
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += size_t(n);
    }
    std::string token;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

std::string tokenCookieName(int port) { return "vistel-token-" + std::to_string(port); }

std::string requestToken(const std::string& query, const std::string& cookieHeader,
    const std::string& authorization, int port)
{
    std::string token = field(query, '&', "token", true);
    if (token.empty()) token = field(cookieHeader, ';', tokenCookieName(port), false);
    // For a header shorter than seven characters compare gives nonzero, so substr(7) cannot start
    // past the end.
    if (token.empty() && authorization.compare(0, 7, "Bearer ") == 0)
        token = authorization.substr(7);
    return token;
}

bool hostHeaderAllowed(const std::string& host, int port, const std::vector<std::string>& names)
{
    std::string name = lower(host), portText = "80";
    // "[::1]:8080" has its bracket closed at 4, which leaves "::1" as the name and "8080" as the
    // port.
    if (!name.empty() && name[0] == '[') {
        const size_t close = name.find(']');
        if (close == std::string::npos) return false;
        const std::string rest = name.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            portText = rest.substr(1);
        }
        name = name.substr(1, close - 1);
    } else {
        const size_t colon = name.find(':');
        if (colon != std::string::npos) {
            // A second colon means an IPv6 address without brackets, whose port could not be told
            // from its last group.
            if (name.find(':', colon + 1) != std::string::npos) return false;
            portText = name.substr(colon + 1);
            name = name.substr(0, colon);
        }
    }
    // Compared as text, so "08080" does not match port 8080.
    if (portText != std::to_string(port)) return false;
    for (const std::string& n : names)
        if (lower(n) == name) return true;
    return false;
}

bool sameOrigin(const std::string& origin, const std::string& host)
{
    return origin.empty() || lower(origin) == "http://" + lower(host);
}
