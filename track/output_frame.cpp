/*
 * Joins the tracker's tracks with the detections and shapes of the same frame and maps the result
 * to output coordinates. Each track points at its detection by index, and that index also selects
 * the box, quadrilateral and outline, so all inputs must come from one frame and in one order.
 * Variable-length data goes into the frame's shared arrays, with each glob keeping a first index
 * and a count. Engine edge points carry no glob index, so their blocks are first matched to globs
 * by position.
 */
#include "output_frame.h"

#include <algorithm>
#include <cmath>

#include "vistel.h"

void edgeBlocksByGlob(const GlobPixel* pixels, int pixelCount, int globCount,
    const EdgePoint* edges, int edgeCount, std::vector<int>& first, std::vector<int>& count)
{
    first.assign(globCount > 0 ? globCount : 0, 0);
    count.assign(globCount > 0 ? globCount : 0, 0);
    if (globCount <= 0 || !pixels || !edges) return;
    // Pixel runs of the globs, as the engine marks them.
    std::vector<int> runStart(globCount, 0), runEnd(globCount, 0);
    // Bit 1 opens a run and bit 2 closes it, so marker 3 is a glob of one pixel. Markers 1, 0, 2,
    // 3 give the runs [0, 3) and [3, 4).
    int g = 0;
    for (int i = 0; i < pixelCount && g < globCount; ++i) {
        if (pixels[i].marker & 1) runStart[g] = i;
        if (pixels[i].marker & 2) runEnd[g++] = i + 1;
    }
    const int runs = g;
    // The search moves only forward, so blocks must come in glob order and a glob gets at most
    // one. A block that matches no run is dropped and leaves the start where it was.
    int at = 0; // globs before this one hold no later block
    for (int e = 0; e < edgeCount;) {
        // One block: from a marker 1 to the next marker 2, or a lone marker 2.
        int end = e;
        if (edges[e].marker == 1)
            while (end < edgeCount && edges[end].marker != 2) ++end;
        // end becomes one past the block, so e always advances. Markers 1, 0, 2, 2 give the blocks
        // [0, 3) and [3, 4); a block without a closing marker runs to the end of the list.
        end = end < edgeCount ? end + 1 : edgeCount;
        const int x = edges[e].x, y = edges[e].y;
        for (int h = at; h < runs; ++h) {
            bool holds = false;
            for (int i = runStart[h]; i < runEnd[h] && !holds; ++i)
                holds = pixels[i].x == x && pixels[i].y == y;
            if (holds) {
                first[h] = e;
                count[h] = end - e;
                at = h + 1;
                break;
            }
        }
        e = end;
    }
}

void buildOutputFrame(const Tracker& tracker, const std::vector<Detection>& globs,
    const PlaneMap& map, const GlobShapes& shapes, OutputFrame& frame)
{
    frame.globs.clear();
    frame.merged.clear();
    frame.points.clear();
    const int count = int(globs.size());
    std::vector<int> edgeFirst, edgeCount;
    // Without engine edges both vectors stay empty, so they may only be indexed after shapes.edges
    // has been tested, as below.
    if (shapes.edges)
        edgeBlocksByGlob(shapes.pixels, shapes.pixelCount, count, shapes.edges, shapes.edgeCount,
            edgeFirst, edgeCount);
    const auto mapPixel = [&](int x, int y, double* out) {
        mapPoint(map, x + 0.5, y + 0.5, out[0], out[1]);
    };

    std::vector<Merge> merges = tracker.merges();
    // Sorting by into puts the ids merged into one track next to each other, which the binary
    // search below needs; the order by id makes the output stable.
    std::sort(merges.begin(), merges.end(), [](const Merge& a, const Merge& b) {
        return a.into != b.into ? a.into < b.into : a.id < b.id;
    });

    for (const TrackedGlob& t : tracker.globs()) {
        OutputGlob o{};
        o.id = t.id;
        o.seen = t.detection >= 0 && t.detection < count;
        o.splitFrom = t.splitFrom;
        const float cx = frame.smoothed ? t.sx : t.x, cy = frame.smoothed ? t.sy : t.y;
        mapPoint(map, cx + 0.5, cy + 0.5, o.x, o.y);
        mapPoint(map, t.x + 0.5, t.y + 0.5, o.rawX, o.rawY);
        // Velocity is mapped at the unsmoothed centre, even when the smoothed one is written.
        mapVelocity(map, t.x + 0.5, t.y + 0.5, t.vx, t.vy, o.vx, o.vy);
        if (t.occludedIn >= 0 && t.occludedIn < count) {
            // occludedIn is a detection index, while the output wants a track id, so the track
            // that owns this detection is looked up. inside stays 0 if none does.
            for (const TrackedGlob& owner : tracker.globs())
                if (owner.detection == t.occludedIn) o.inside = owner.id;
            const Detection& d = globs[t.occludedIn];
            // minX and maxX are both pixels of the box, so the far edge is one further: 10 to 12
            // spans 10.0 to 13.0, whose middle is 11.5, the centre of pixel 11.
            mapBox(map, d.minX, d.minY, d.maxX + 1.0, d.maxY + 1.0, o.box);
        }
        if (o.seen) {
            const Detection& d = globs[t.detection];
            o.pixels = d.pixels;
            o.area = d.area;
            mapBox(map, d.minX, d.minY, d.maxX + 1.0, d.maxY + 1.0, o.box);
            // Region shapes take precedence over the engine's, here and for the outlines.
            if (shapes.regionQuads) {
                const int* xy = shapes.regionQuads + 8 * size_t(t.detection);
                for (int k = 0; k < 4; ++k) mapPixel(xy[2 * k], xy[2 * k + 1], o.quad + 2 * k);
                o.hasQuad = true;
            } else if (shapes.quads) {
                const GlobQuad& q = shapes.quads[t.detection];
                const int xy[8] = {q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4};
                for (int k = 0; k < 4; ++k) mapPixel(xy[2 * k], xy[2 * k + 1], o.quad + 2 * k);
                o.hasQuad = true;
            }
            if (shapes.regionOutlineStart) {
                // The start table needs one entry more than there are detections, since the last
                // one reads its end from the next entry.
                const int k0 = shapes.regionOutlineStart[t.detection],
                          k1 = shapes.regionOutlineStart[t.detection + 1];
                // Counted in points: with 10 doubles stored, the next point is number 5. An index
                // also stays valid when the vector reallocates.
                o.edgeFirst = int(frame.points.size() / 2);
                o.edgeCount = k1 - k0;
                for (int k = k0; k < k1; ++k) {
                    double xy[2];
                    mapPixel(shapes.regionOutline[2 * k], shapes.regionOutline[2 * k + 1], xy);
                    frame.points.push_back(xy[0]);
                    frame.points.push_back(xy[1]);
                }
            } else if (shapes.edges && edgeCount[t.detection] > 0) {
                o.edgeFirst = int(frame.points.size() / 2);
                o.edgeCount = edgeCount[t.detection];
                for (int e = 0; e < o.edgeCount; ++e) {
                    const EdgePoint& p = shapes.edges[edgeFirst[t.detection] + e];
                    double xy[2];
                    mapPixel(p.x, p.y, xy);
                    frame.points.push_back(xy[0]);
                    frame.points.push_back(xy[1]);
                }
            }
        } else if (!o.inside) {
            o.box[0] = o.box[2] = o.x;
            o.box[1] = o.box[3] = o.y;
        }
        o.mergedFirst = int(frame.merged.size());
        // Finds the first merge into this track: 7 into 2 and 4 into 2 were sorted to 4, 7, and
        // track 2 takes both. Without merges the count is 0.
        auto m = std::lower_bound(
            merges.begin(), merges.end(), t.id, [](const Merge& a, int id) { return a.into < id; });
        for (; m != merges.end() && m->into == t.id; ++m) frame.merged.push_back(m->id);
        o.mergedCount = int(frame.merged.size()) - o.mergedFirst;
        frame.globs.push_back(o);
    }
}
