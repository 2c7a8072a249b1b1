// Runs a script of engine calls through the C++ interface and writes what the engine hands
// out as .npy files, so the Python tests compare the module's arrays with the C++ results.
//
// usage: python_reference <script> <output dir>
// Script lines (the names of the module's methods):
//   start W H | update | adapt | adaptivity F | sensitivity F | find_globs 0|1
//   min_density N | max_density N | track_color R G B T | track_not_color R G B T
//   inject rgb|argb|bgra_bottom_up H W <raw file of H*W*3 or H*W*4 bytes>
//   images TAG          -> TAG_camera, TAG_retina, TAG_difference (h, w, 3), TAG_mask (h, w)
//   globs TAG           -> TAG_boxes (n, 4), TAG_centers (n, 2), TAG_pixels (n, 3: x, y, marker)
//   edge_points TAG S   -> TAG_edges (n, 3: marker, x, y)
//   quads TAG MIN MAX   -> TAG_quads (n, 8)
//   average TAG X1 Y1 X2 Y2 -> TAG_average (3)
// Exits 1 with a message on a line it does not understand.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "vistel.h"

namespace {

std::string outDir;

// One .npy file (format 1.0): a header naming the dtype and shape, then the raw data.
void writeNpy(const std::string& tag, const std::string& name, const char* descr,
    const std::vector<long>& shape, const void* data, std::size_t bytes)
{
    std::string dims;
    for (long d : shape) dims += std::to_string(d) + ", ";
    std::string header = "{'descr': '" + std::string(descr) +
        "', 'fortran_order': False, 'shape': (" + dims + "), }";
    std::size_t total = 10 + header.size() + 1;
    header += std::string((64 - total % 64) % 64, ' ') + "\n";
    std::ofstream out(outDir + "/" + tag + "_" + name + ".npy", std::ios::binary);
    out.write("\x93NUMPY\x01\x00", 8);
    unsigned short len = (unsigned short)header.size();
    out.put(char(len & 255)).put(char(len >> 8));
    out << header;
    out.write(static_cast<const char*>(data), std::streamsize(bytes));
}

// Records of packed 32-bit ints, as a shape of ints.
void writeInts(
    const std::string& tag, const std::string& name, const void* records, std::vector<long> shape)
{
    std::size_t ints = 1;
    for (long d : shape) ints *= std::size_t(d);
    writeNpy(tag, name, "<i4", shape, records, ints * 4);
}

bool fail(const std::string& line)
{
    std::cerr << "python_reference: cannot run \"" << line << "\"\n";
    return false;
}

bool run(Vistel& v, bool& started, const std::string& line)
{
    std::istringstream in(line);
    std::string op, tag;
    in >> op;
    const long w = started ? v.width() : 0, h = started ? v.height() : 0;
    if (op.empty()) return true;
    if (op == "start") {
        int width, height;
        if (!(in >> width >> height)) return fail(line);
        v.start(width, height);
        started = true;
    } else if (op == "update") {
        v.update();
    } else if (op == "adapt") {
        v.adapt();
    } else if (op == "adaptivity" || op == "sensitivity") {
        float f;
        if (!(in >> f)) return fail(line);
        op == "adaptivity" ? v.adaptivity(f) : v.sensitivity(f);
    } else if (op == "find_globs" || op == "min_density" || op == "max_density") {
        int n;
        if (!(in >> n)) return fail(line);
        op == "find_globs"        ? v.findGlobs(n)
            : op == "min_density" ? v.minDensity(n)
                                  : v.maxDensity(n);
    } else if (op == "track_color" || op == "track_not_color") {
        int r, g, b, t;
        if (!(in >> r >> g >> b >> t)) return fail(line);
        op == "track_color" ? v.trackColor(r, g, b, t) : v.trackNotColor(r, g, b, t);
    } else if (op == "inject") {
        std::string layout, path;
        int sh, sw;
        if (!(in >> layout >> sh >> sw >> path)) return fail(line);
        std::ifstream file(path, std::ios::binary);
        std::vector<unsigned char> src(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::size_t bytes = std::size_t(sh) * sw * (layout == "rgb" ? 3 : 4);
        if (src.size() != bytes) return fail(line + " (file size)");
        if (layout == "rgb")
            v.hijackRGB(sw, sh, src.data());
        else if (layout == "argb")
            v.hijackARGB(sw, sh, src.data());
        else if (layout == "bgra_bottom_up")
            v.hijackARGBInvert(sw, sh, src.data());
        else
            return fail(line);
    } else if (op == "images") {
        if (!(in >> tag)) return fail(line);
        std::size_t n = std::size_t(w * h);
        writeNpy(tag, "camera", "|u1", {h, w, 3}, v.cameraImage(), 3 * n);
        writeNpy(tag, "retina", "|u1", {h, w, 3}, v.retinaImage(), 3 * n);
        writeNpy(tag, "difference", "|u1", {h, w, 3}, v.differenceImage(), 3 * n);
        writeNpy(tag, "mask", "|u1", {h, w}, v.globsImage(), n);
    } else if (op == "globs") {
        if (!(in >> tag)) return fail(line);
        long n = v.globCount(), p = v.globPixelsCount();
        writeInts(tag, "boxes", v.globBoxes(), {n, 4});
        writeInts(tag, "centers", v.globCenters(), {n, 2});
        writeInts(tag, "pixels", v.globPixels(), {p, 3});
    } else if (op == "edge_points") {
        int step;
        if (!(in >> tag >> step)) return fail(line);
        long n = v.globEdgePoints(step);
        writeInts(tag, "edges", v.globEdgePointsResult(), {n, 3});
    } else if (op == "quads") {
        float lo, hi;
        if (!(in >> tag >> lo >> hi)) return fail(line);
        long n = v.globCount();
        writeInts(tag, "quads", v.globQuads(lo, hi), {n, 8});
    } else if (op == "average") {
        int x1, y1, x2, y2;
        if (!(in >> tag >> x1 >> y1 >> x2 >> y2)) return fail(line);
        unsigned char out[3];
        v.average(x1, y1, x2, y2, out);
        writeNpy(tag, "average", "|u1", {3}, out, 3);
    } else {
        return fail(line);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: python_reference <script> <output dir>\n";
        return 2;
    }
    outDir = argv[2];
    std::ifstream script(argv[1]);
    Vistel v;
    bool started = false;
    std::string line;
    while (std::getline(script, line))
        if (!run(v, started, line)) return 1;
    if (started) v.stop();
    return 0;
}
