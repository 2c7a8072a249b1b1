// One relief frame per render mode at 1280 x 720, as the viewer draws it (depth smoothing,
// array filling, drawing), against the same primitives drawn from ready vertex arrays in
// the same iteration. The counter vs_arrays is relief time / arrays time. The plain
// per-pixel immediate form is measured the same way for comparison. glFinish ends every
// frame, so the times include the rasteriser's work. Needs an X server (DISPLAY).
#include "gl_window.h"
#include "glstate.h"
#include "relief_draw.h"
#include "relief_math.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The window size is given to glwindow::open() in main and to every frame's view and transform,
// and main's message spells it out again, so the three have to change together.
const int camw = 160, camh = 120, winW = 1280, winH = 720;
const float rotx = 40.0f, roty = 30.0f;

// The picture is computed, so every run draws the same one. Red spans the full range across a row:
// j = 159 gives 159 * 255 / 159 = 255.
std::vector<unsigned char> picture()
{
    std::vector<unsigned char> rgb(3 * camw * camh);
    for (int i = 0; i < camh; ++i)
        for (int j = 0; j < camw; ++j) {
            unsigned char* p = &rgb[3 * (i * camw + j)];
            p[0] = static_cast<unsigned char>(j * 255 / (camw - 1));
            p[1] = static_cast<unsigned char>(i * 255 / (camh - 1));
            p[2] = static_cast<unsigned char>((i * 31 + j * 17) % 256);
        }
    return rgb;
}

// The baseline: the mode's primitives from arrays that are already filled.
struct Arrays {
    std::vector<float> xyz, rgb, squareXyz, squareRgb;
    Arrays(const std::vector<unsigned char>& image)
    {
        const int n = camw * camh;
        std::vector<float> depth(n, 0.0f);
        // Vertex 0 is kept for the fan's centre, so the elements start at float 3. Its colour
        // stays at the zeros that resize() writes.
        xyz.resize(3 * (n + 1));
        rgb.resize(3 * (n + 1));
        // The passes share one depth buffer, so each starts from the depths the previous one left.
        // The arrays keep the last pass.
        for (int k = 0; k < 30; ++k)
            reliefElements(image.data(), depth.data(), camw, camh, xyz.data() + 3, rgb.data() + 3);
        xyz[0] = winW / 2;
        xyz[1] = winH / 2;
        xyz[2] = 10.0f;
        for (int k = 0; k < n; ++k)
            for (int c = 0; c < 4; ++c) {
                // Corners 0 to 3 are offset by (0,0), (1,0), (1,1) and (0,1): the order runs
                // around the square, as GL_QUADS needs; a row-by-row order would cross its edges.
                const float dx = (c == 1 || c == 2) ? 1.0f : 0.0f;
                const float dy = (c >= 2) ? 1.0f : 0.0f;
                squareXyz.insert(
                    squareXyz.end(), {xyz[3 + 3 * k] + dx, xyz[4 + 3 * k] + dy, xyz[5 + 3 * k]});
                squareRgb.insert(squareRgb.end(), {rgb[3 + 3 * k], rgb[4 + 3 * k], rgb[5 + 3 * k]});
            }
    }
    void draw(int mode) const
    {
        // Indexed by the relief mode, so the order must follow the mode numbers. Squares and fan
        // take their own branches below, and their entries only hold the places.
        static const GLenum primitive[] = {GL_QUADS, GL_LINES, GL_LINE_LOOP, GL_POINTS, GL_POLYGON,
            GL_QUAD_STRIP, GL_TRIANGLE_FAN};
        const int n = camw * camh;
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        if (mode == reliefSquares) {
            glVertexPointer(3, GL_FLOAT, 0, squareXyz.data());
            glColorPointer(3, GL_FLOAT, 0, squareRgb.data());
            glDrawArrays(GL_QUADS, 0, 4 * n);
        } else if (mode == reliefFan) {
            glVertexPointer(3, GL_FLOAT, 0, xyz.data());
            glColorPointer(3, GL_FLOAT, 0, rgb.data());
            // Blending is off for the fan alone and is on again when draw() returns.
            glDisable(GL_BLEND);
            glDrawArrays(GL_TRIANGLE_FAN, 0, n + 1);
            glEnable(GL_BLEND);
        } else {
            // Skips the fan's centre, which is not part of the other shapes.
            glVertexPointer(3, GL_FLOAT, 0, xyz.data() + 3);
            glColorPointer(3, GL_FLOAT, 0, rgb.data() + 3);
            glDrawArrays(primitive[mode], 0, n);
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
};

// The clear and the transforms are timed for both contenders, so they add the same work to each
// side of the ratio. The matrix is pushed and popped so that one frame's rotation does not add to
// the next.
template <typename Draw> double timeFrame(Draw draw)
{
    const auto start = std::chrono::steady_clock::now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    applyPixelView(winW, winH);
    reliefTransform(winW, winH, rotx, roty);
    draw();
    glPopMatrix();
    // GL calls may return before their work is done; the clock is read only after this wait.
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// way 0: the viewer's batched drawing; way 1: the plain immediate form.
void relief(benchmark::State& state, int way)
{
    const int mode = static_cast<int>(state.range(0));
    const auto image = picture();
    const Arrays arrays(image);
    // Depth and batch outlive the iterations, so smoothing carries on from frame to frame and
    // init() stays out of the timing.
    std::vector<float> depth(camw * camh, 0.0f);
    ReliefBatch batch;
    batch.init(camw, camh);
    double reliefTime = 0.0, arraysTime = 0.0;
    for (auto _ : state) {
        const double t = timeFrame([&] {
            if (way == 0)
                batch.draw(mode, image.data(), depth.data(), winW, winH);
            else
                drawReliefImmediate(mode, image.data(), depth.data(), camw, camh, winW, winH);
        });
        // Only the relief frame counts as the benchmark's time; the arrays frame shows up in the
        // counters alone.
        state.SetIterationTime(t);
        reliefTime += t;
        arraysTime += timeFrame([&] { arrays.draw(mode); });
    }
    // A ratio of sums, not a mean of ratios: relief frames of 4 and 6 ms against arrays frames of
    // 2 and 3 ms give 10 / 5 = 2.
    state.counters["vs_arrays"] = arraysTime > 0.0 ? reliefTime / arraysTime : 0.0;
    state.counters["arrays_ms"] =
        state.iterations() ? 1000.0 * arraysTime / static_cast<double>(state.iterations()) : 0.0;
}

void BM_ReliefFrame(benchmark::State& state) { relief(state, 0); }
void BM_ImmediateFrame(benchmark::State& state) { relief(state, 1); }

// DenseRange includes both ends: modes 0 to 6, one for each entry of the primitive table in
// Arrays::draw().
BENCHMARK(BM_ReliefFrame)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImmediateFrame)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The benchmarks issue GL calls, so the window has to be open before they run. Without one the
    // program exits with 0, so a machine with no display does not count as a failure.
    if (!std::getenv("DISPLAY") || !glwindow::open(winW, winH)) {
        std::printf("bench_render: needs an X server (DISPLAY) with a 1280x720 screen\n");
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
