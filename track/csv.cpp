/*
 * Builds the CSV text in memory and returns it. Header and rows must list the columns in the same
 * order, and the header's quads flag must match the frame's, or the columns shift.
 */
#include "csv.h"

#include <cmath>
#include <cstdio>

namespace {

// The comma comes first, so a row's first field is written without this function; a non-finite v
// still gets its comma, which keeps later columns in place.
void field(std::string& s, double v, const char* format)
{
    s += ',';
    if (!std::isfinite(v)) return;
    char b[40];
    std::snprintf(b, sizeof b, format, v);
    s += b;
}

} // namespace

std::string csvHeader(bool quads)
{
    std::string s =
        "frame,capture_time,write_time,id,x0,y0,x1,y1,x,y,pixels,vx,vy,split_from,merged";
    if (quads) s += ",qx1,qy1,qx2,qy2,qx3,qy3,qx4,qy4";
    return s + ",area,inside\n";
}

std::string csvRows(const OutputFrame& f)
{
    std::string s;
    char head[96];
    std::snprintf(head, sizeof head, "%ld", f.number);
    // Shared by the frame's rows, so formatted once.
    std::string start = head;
    field(start, f.captureTime, "%.6f");
    field(start, f.writeTime, "%.6f");
    for (const OutputGlob& g : f.globs) {
        if (!g.seen && !g.inside) continue;
        s += start;
        std::snprintf(head, sizeof head, ",%d", g.id);
        s += head;
        for (double v : g.box) field(s, v, "%.7g");
        field(s, g.x, "%.7g");
        field(s, g.y, "%.7g");
        std::snprintf(head, sizeof head, ",%d", g.pixels);
        s += head;
        field(s, g.vx, "%.7g");
        field(s, g.vy, "%.7g");
        s += ',';
        if (g.splitFrom) s += std::to_string(g.splitFrom);
        s += ',';
        for (int m = 0; m < g.mergedCount; ++m) {
            if (m) s += ' ';
            s += std::to_string(f.merged[g.mergedFirst + m]);
        }
        if (f.quads) {
            // A glob without corners gets eight bare commas, keeping area and inside under their
            // headings.
            for (int k = 0; k < 8; ++k) field(s, g.hasQuad ? g.quad[k] : NAN, "%.7g");
        }
        std::snprintf(head, sizeof head, ",%d,", g.area);
        s += head;
        // Zero means none: the row then ends in the comma above.
        if (g.inside) s += std::to_string(g.inside);
        s += '\n';
    }
    return s;
}
