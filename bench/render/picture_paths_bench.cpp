// The ways of putting a 640 x 480 RGB camera picture into a 640 x 480 window each frame,
// side by side in the same iteration (each way draws one frame in turn, ended with glFinish),
// under the host's GL state: the process's CPU time per frame of each, reported as counters
// (microseconds) and as ratios to glDrawPixels:
//   drawpixels    glDrawPixels of the RGB bytes
//   rgb_quad      an RGB texture given the RGB bytes, drawn as a quad
//   rgba_quad     RGBA expanded four pixels a step, an RGBA texture, a quad
//   bgra_quad     BGRA (expandRgbToBgra), a texture made for BGRA, a quad
//   bgra_pbo_quad the same, expanded straight into a mapped pixel-buffer object
//   rgba_copy     the RGBA texture copied to the window (glBlitFramebuffer)
//   bgra_copy     the BGRA texture copied to the window: what StreamingPicture does
// and the expansions alone (BM_Expand). Quads are sampled nearest, as at scale 1. Needs an X
// server (DISPLAY) and OpenGL 3.0.
#include "gl_window.h"
#include "glstate.h"
#include "picture.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

const int winW = 640, winH = 480;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<unsigned char> cameraLike(int seed)
{
    std::vector<unsigned char> rgb(size_t(winW) * winH * 3);
    for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<unsigned char>(k * 7 + seed);
    return rgb;
}

// RGB to RGBA four pixels a step (little-endian words), with alpha 255; pixels a multiple of
// four. Not inlined, as the library's expansion is not.
__attribute__((noinline)) void expandRgbToRgba(
    const unsigned char* rgb, unsigned char* rgba, size_t pixels)
{
    size_t done = 0;
    for (; done + 4 <= pixels; done += 4) {
        std::uint32_t in[3];
        std::memcpy(in, rgb + 3 * done, sizeof in);
        const std::uint32_t a = 0xff000000u;
        const std::uint32_t out[4] = {(in[0] & 0xffffffu) | a, (in[0] >> 24) | (in[1] << 8) | a,
            (in[1] >> 16) | (in[2] << 16) | a, (in[2] >> 8) | a};
        std::memcpy(rgba + 4 * done, out, sizeof out);
    }
}

// RGB to BGRA one byte at a time.
__attribute__((noinline)) void expandRgbToBgraBytes(
    const unsigned char* rgb, unsigned char* bgra, size_t pixels)
{
    for (size_t p = 0; p < pixels; ++p) {
        bgra[4 * p] = rgb[3 * p + 2];
        bgra[4 * p + 1] = rgb[3 * p + 1];
        bgra[4 * p + 2] = rgb[3 * p];
        bgra[4 * p + 3] = 255;
    }
}

struct Way {
    enum Kind { drawPixels, rgbQuad, rgbaQuad, bgraQuad, bgraPboQuad, rgbaCopy, bgraCopy } kind;
    std::string name;
    GLuint texture = 0, framebuffer = 0, buffer = 0;
    double cpu = 0;

    bool rgba() const { return kind == rgbaQuad || kind == rgbaCopy; }
    bool copies() const { return kind == rgbaCopy || kind == bgraCopy; }

    void make()
    {
        if (kind == drawPixels) return;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const GLenum format = kind == rgbQuad ? GL_RGB : rgba() ? GL_RGBA : GL_BGRA;
        glTexImage2D(GL_TEXTURE_2D, 0, kind == rgbQuad ? GL_RGB : GL_RGBA, winW, winH, 0, format,
            GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (kind == bgraPboQuad) glGenBuffers(1, &buffer);
        if (copies()) {
            glGenFramebuffers(1, &framebuffer);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(
                GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        }
    }
    void free()
    {
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (buffer) glDeleteBuffers(1, &buffer);
        if (texture) glDeleteTextures(1, &texture);
    }

    // One picture, its top row at the window's top.
    void draw(const unsigned char* rgb, unsigned char* staging)
    {
        const size_t pixels = size_t(winW) * winH;
        glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (kind == drawPixels) {
            glRasterPos3f(0, 0, 0);
            glPixelZoom(1, -1);
            glDrawPixels(winW, winH, GL_RGB, GL_UNSIGNED_BYTE, rgb);
            glPixelZoom(1, 1);
        } else {
            glBindTexture(GL_TEXTURE_2D, texture);
            const void* upload = staging;
            if (kind == rgbQuad) {
                upload = rgb;
            } else if (kind == bgraPboQuad) {
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
                glBufferData(
                    GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(pixels * 4), nullptr, GL_STREAM_DRAW);
                void* mapped = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(pixels * 4),
                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
                if (mapped) expandRgbToBgra(rgb, static_cast<unsigned char*>(mapped), pixels);
                glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
                upload = nullptr;
            } else if (rgba()) {
                expandRgbToRgba(rgb, staging, pixels);
            } else {
                expandRgbToBgra(rgb, staging, pixels);
            }
            const GLenum format = kind == rgbQuad ? GL_RGB : rgba() ? GL_RGBA : GL_BGRA;
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, winW, winH, format, GL_UNSIGNED_BYTE, upload);
            if (kind == bgraPboQuad) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            if (copies()) {
                glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
                glBlitFramebuffer(
                    0, 0, winW, winH, 0, winH, winW, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            } else {
                glEnable(GL_TEXTURE_2D);
                glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
                glBegin(GL_QUADS);
                glTexCoord2f(0, 0);
                glVertex3f(0, 0, 0);
                glTexCoord2f(1, 0);
                glVertex3f(winW, 0, 0);
                glTexCoord2f(1, 1);
                glVertex3f(winW, winH, 0);
                glTexCoord2f(0, 1);
                glVertex3f(0, winH, 0);
                glEnd();
            }
        }
        glPopClientAttrib();
        glPopAttrib();
    }
};

void BM_PicturePaths(benchmark::State& state)
{
    const std::vector<unsigned char> pictures[2] = {cameraLike(0), cameraLike(91)};
    std::vector<unsigned char> staging(size_t(winW) * winH * 4);
    std::vector<Way> ways = {{Way::drawPixels, "drawpixels"}, {Way::rgbQuad, "rgb_quad"},
        {Way::rgbaQuad, "rgba_quad"}, {Way::bgraQuad, "bgra_quad"},
        {Way::bgraPboQuad, "bgra_pbo_quad"}, {Way::rgbaCopy, "rgba_copy"},
        {Way::bgraCopy, "bgra_copy"}};
    for (Way& way : ways) way.make();
    long long n = 0;
    for (auto _ : state) {
        for (Way& way : ways) {
            const unsigned char* rgb = pictures[n % 2].data();
            const double cpu0 = cpuSeconds();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glPushMatrix();
            applyPixelView(winW, winH);
            way.draw(rgb, staging.data());
            glPopMatrix();
            glFinish();
            way.cpu += cpuSeconds() - cpu0;
        }
        ++n;
    }
    for (Way& way : ways) way.free();
    if (n == 0 || glGetError() != GL_NO_ERROR) {
        state.SkipWithError("GL error");
        return;
    }
    for (const Way& way : ways) {
        state.counters[way.name + "_us"] = way.cpu * 1e6 / double(n);
        state.counters[way.name + "_vs_drawpixels"] = way.cpu / ways[0].cpu;
    }
}
BENCHMARK(BM_PicturePaths)->Unit(benchmark::kMillisecond);

void BM_Expand(benchmark::State& state)
{
    const std::vector<unsigned char> rgb = cameraLike(0);
    std::vector<unsigned char> out(size_t(winW) * winH * 4);
    const size_t pixels = size_t(winW) * winH;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: expandRgbToBgraBytes(rgb.data(), out.data(), pixels); break;
        case 1: expandRgbToRgba(rgb.data(), out.data(), pixels); break;
        default: expandRgbToBgra(rgb.data(), out.data(), pixels); break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    static const char* const names[] = {"bytes", "rgba_words", "bgra"};
    state.SetLabel(names[state.range(0)]);
}
// 0: BGRA a byte at a time, 1: RGBA four pixels a step, 2: expandRgbToBgra
BENCHMARK(BM_Expand)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY") || !glwindow::open(winW, winH)) {
        std::printf("bench_picture_paths: needs an X server (DISPLAY) with a 640x480 screen\n");
        return 0;
    }
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || std::atoi(version) < 3) {
        std::printf("bench_picture_paths: needs OpenGL 3.0 (has %s)\n", version ? version : "none");
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
