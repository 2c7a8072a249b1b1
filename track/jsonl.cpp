/*
 * Turns one filled output frame into a line of text by appending to a single string from left to
 * right. Small helpers append the numbers, so every value that may be non-finite passes one check.
 * The globs' edge points and merged ids are read from the frame's shared arrays through each
 * glob's first index and count, so these must belong to the same frame.
 */
#include "jsonl.h"

#include <cmath>
#include <cstdio>

namespace {

// Seven significant digits: 1234.56789 becomes 1234.568, and 12345678 becomes 1.234568e+07, which
// JSON also accepts.
void number(std::string& s, double v)
{
    if (!std::isfinite(v)) {
        s += "null";
        return;
    }
    char b[32];
    std::snprintf(b, sizeof b, "%.7g", v);
    s += b;
}

void integer(std::string& s, long v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%ld", v);
    s += b;
}

// Fixed decimals keep the microseconds of a large clock value: 812.402311 stays whole, where
// number() would give 812.4023.
void time(std::string& s, double v)
{
    if (!std::isfinite(v)) {
        s += "null";
        return;
    }
    char b[40];
    std::snprintf(b, sizeof b, "%.6f", v);
    s += b;
}

void pair(std::string& s, double x, double y)
{
    s += '[';
    number(s, x);
    s += ',';
    number(s, y);
    s += ']';
}

} // namespace

std::string jsonFrame(const OutputFrame& f)
{
    std::string s;
    s.reserve(64 + f.globs.size() * 120);
    s += "{\"frame\":";
    integer(s, f.number);
    s += ",\"capture_time\":";
    time(s, f.captureTime);
    s += ",\"write_time\":";
    time(s, f.writeTime);
    s += ",\"globs\":[";
    // The comma depends on what was written, not on the loop position, because skipped globs may
    // come first.
    bool first = true;
    for (const OutputGlob& g : f.globs) {
        if (!g.seen && !g.inside) continue;
        if (!first) s += ',';
        first = false;
        s += "{\"id\":";
        integer(s, g.id);
        s += ",\"box\":[";
        for (int k = 0; k < 4; ++k) {
            if (k) s += ',';
            number(s, g.box[k]);
        }
        s += "],\"center\":";
        pair(s, g.x, g.y);
        if (f.smoothed) {
            s += ",\"raw_center\":";
            pair(s, g.rawX, g.rawY);
        }
        s += ",\"pixels\":";
        integer(s, g.pixels);
        s += ",\"area\":";
        integer(s, g.area);
        s += ",\"velocity\":";
        pair(s, g.vx, g.vy);
        if (f.quads && g.hasQuad) {
            s += ",\"quad\":[";
            for (int k = 0; k < 4; ++k) {
                if (k) s += ',';
                pair(s, g.quad[2 * k], g.quad[2 * k + 1]);
            }
            s += ']';
        }
        // With edges on, a glob without points still gets an empty array, unlike the quad, which
        // is left out.
        if (f.edges) {
            s += ",\"edges\":[";
            for (int e = 0; e < g.edgeCount; ++e) {
                if (e) s += ',';
                // edgeFirst counts points, not doubles: with edgeFirst 5, point e = 1 starts at
                // index 12.
                const size_t at = 2 * size_t(g.edgeFirst + e);
                pair(s, f.points[at], f.points[at + 1]);
            }
            s += ']';
        }
        if (g.splitFrom) {
            s += ",\"split_from\":";
            integer(s, g.splitFrom);
        }
        if (g.inside) {
            s += ",\"occluded\":true,\"inside\":";
            integer(s, g.inside);
        }
        if (g.mergedCount) {
            s += ",\"merged\":[";
            for (int m = 0; m < g.mergedCount; ++m) {
                if (m) s += ',';
                integer(s, f.merged[g.mergedFirst + m]);
            }
            s += ']';
        }
        s += '}';
    }
    s += "]}\n";
    return s;
}
