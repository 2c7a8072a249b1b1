// A camera picture drawn each frame with StreamingPicture (one texture, updated in place)
// against glDrawPixels of the same picture at the same place and scale, in the same
// iteration, under the host's GL state. Each frame ends with glFinish. The figure is CPU
// time per frame (the process's, which includes the GL driver's threads: on Mesa's
// software rasteriser that is all of the drawing), reported as counters:
//   picture_cpu_us, drawpixels_cpu_us  CPU time per frame of each way
//   cpu_vs_drawpixels                  their ratio (below 1: the picture costs less)
//   picture_thread_us, drawpixels_thread_us  the drawing thread's share of it (what a GPU
//                                      would leave on the processor)
// The pictures change every frame (two pictures in turn), as a camera's do. Cases: RGB at
// its own size (copied to the window), doubled (each pixel a square) and at 4/3 (filtered),
// and grey at its own size and doubled. Needs an X server (DISPLAY).
#include "gl_window.h"
#include "glstate.h"
#include "picture.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

const int winW = 640, winH = 480;

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct FrameCost {
    double cpu = 0, thread = 0, wall = 0; // seconds: the process's, this thread's, elapsed
    FrameCost& operator+=(const FrameCost& o)
    {
        cpu += o.cpu;
        thread += o.thread;
        wall += o.wall;
        return *this;
    }
};

std::vector<unsigned char> cameraLike(int w, int h, int channels, int seed)
{
    std::vector<unsigned char> pixels(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &pixels[(size_t(y) * w + x) * channels];
            p[0] = static_cast<unsigned char>(x + seed);
            if (channels == 1) continue;
            p[1] = static_cast<unsigned char>(y * 2 + seed);
            p[2] = static_cast<unsigned char>((x ^ y) + seed * 7);
        }
    return pixels;
}

// One frame as the host runs it, with draw() in loop(), and what it cost.
template <typename Draw> FrameCost frame(Draw draw)
{
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    applyPixelView(winW, winH);
    draw();
    glPopMatrix();
    glFinish();
    FrameCost cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cost.cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    cost.thread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    return cost;
}

// glDrawPixels of the picture with its top row at (0, 0), the state as the picture's call
// sets it (no depth test, no blending, packed rows).
void drawPixels(const unsigned char* pixels, int w, int h, PictureLayout layout, float scale)
{
    glPushAttrib(GL_ENABLE_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos3f(0, 0, 0);
    glPixelZoom(scale, -scale); // rows go down the window, the top row first
    glDrawPixels(
        w, h, layout == PictureLayout::rgb ? GL_RGB : GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
    glPopClientAttrib();
    glPopAttrib();
}

void BM_CameraPicture(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const PictureLayout layout = state.range(2) ? PictureLayout::grey : PictureLayout::rgb;
    const int channels = layout == PictureLayout::rgb ? 3 : 1;
    const float scale = float(winW) / float(w);
    const std::vector<unsigned char> pictures[2] = {
        cameraLike(w, h, channels, 0), cameraLike(w, h, channels, 91)};
    StreamingPicture picture;
    FrameCost pictureCost, drawPixelsCost;
    long long n = 0;
    for (auto _ : state) {
        const unsigned char* pixels = pictures[n % 2].data();
        const FrameCost p = frame([&] { picture.draw(pixels, w, h, layout, 0, 0, scale); });
        drawPixelsCost += frame([&] { drawPixels(pixels, w, h, layout, scale); });
        state.SetIterationTime(p.wall);
        pictureCost += p;
        ++n;
    }
    picture.release();
    if (n == 0) return;
    const double us = 1e6 / double(n);
    state.counters["picture_cpu_us"] = pictureCost.cpu * us;
    state.counters["drawpixels_cpu_us"] = drawPixelsCost.cpu * us;
    state.counters["cpu_vs_drawpixels"] =
        drawPixelsCost.cpu > 0 ? pictureCost.cpu / drawPixelsCost.cpu : 0;
    state.counters["picture_thread_us"] = pictureCost.thread * us;
    state.counters["drawpixels_thread_us"] = drawPixelsCost.thread * us;
}

// Width, height, grey (0 or 1); each scaled to the 640 x 480 window.
BENCHMARK(BM_CameraPicture)
    ->Args({640, 480, 0})
    ->Args({320, 240, 0})
    ->Args({480, 360, 0})
    ->Args({640, 480, 1})
    ->Args({320, 240, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY") || !glwindow::open(winW, winH)) {
        std::printf("bench_picture: needs an X server (DISPLAY) with a 640x480 screen\n");
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
