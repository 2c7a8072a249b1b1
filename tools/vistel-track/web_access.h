// Who may use vistel-track's web server: the token, the Host header and the Origin of a
// request, as plain checks on strings (the server applies them to every request).
//
// Without a token (the server on loopback only), a request must name this machine's
// loopback in its Host header, so that a web page of another site cannot reach the server
// through a name of its own that resolves to 127.0.0.1; with a token, every request must
// carry it (a "token" query parameter, a cookie the page gets with it, or an
// "Authorization: Bearer" header). The page's socket also refuses pages of other origins.
#pragma once

#include <string>
#include <vector>

// Whether given equals token, in a time that depends on the token's length only.
bool tokensEqual(const std::string& given, const std::string& token);
// 128 random bits as 32 hexadecimal digits, from the system's random source; "" when it gave
// none.
std::string randomToken();

// The name of the cookie that carries the token for a server on port.
std::string tokenCookieName(int port);
// The token a request carries: the query's "token" (query is the raw query text, without
// '?'), else the cookie, else a bearer token; "" for none.
std::string requestToken(const std::string& query, const std::string& cookieHeader,
    const std::string& authorization, int port);

// Whether a Host header names one of names (host names or addresses, IPv6 ones without
// brackets) with port, compared without case; a header without a port means port 80.
bool hostHeaderAllowed(const std::string& host, int port, const std::vector<std::string>& names);
// Whether an Origin header is the server's own: "http://" and the request's Host header.
// An absent origin (a program, not a browser page) counts as the server's own.
bool sameOrigin(const std::string& origin, const std::string& host);
