// The camera-free core: start's values, the setters and the per-frame pipeline, driven byte
// for byte through frame injection and a surface in memory, plus injection layouts and
// region averaging. No capture layer is linked: these run with no GStreamer plugin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "start_values.h"
#include "vistel.h"
#include "vistel_core.h"

namespace {

using Bytes = std::vector<unsigned char>;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        vistel_core::allocate(v, w, h);
        surface.assign(vistel_core::surfaceStride(w) * h, 0);
    }
    void TearDown() override { vistel_core::release(v); }
    // One update on the surface (or on the pending injection).
    void update() { vistel_core::process(v, surface.data()); }

    std::size_t n() const { return std::size_t(w) * h; }
    Bytes camera() const { return Bytes(v.cameraImg, v.cameraImg + 3 * n()); }
    Bytes retina() const { return Bytes(v.retinaImg, v.retinaImg + 3 * n()); }
    Bytes difference() const { return Bytes(v.differenceImg, v.differenceImg + 3 * n()); }
    Bytes mask() const { return Bytes(v.globsImg, v.globsImg + n()); }
    Bytes filled(unsigned char r, unsigned char g, unsigned char b) const
    {
        Bytes img(3 * n());
        for (std::size_t p = 0; p < n(); ++p) {
            img[3 * p] = r;
            img[3 * p + 1] = g;
            img[3 * p + 2] = b;
        }
        return img;
    }
    // One update on an injected picture.
    void feed(Bytes img)
    {
        v.hijackRGB(w, h, img.data());
        update();
    }
    // Retina = picture, with the retina step off while it is set up.
    void setRetina(const Bytes& img)
    {
        float rate = v.adaptRate;
        v.adaptivity(0.0f);
        feed(img);
        v.adapt();
        v.adaptivity(rate);
    }

    int w = 8, h = 6;
    Vistel v;
    Bytes surface; // A, R, G, B rows (w + 4) pixels apart
};

TEST_F(Engine, StartGivesEveryFieldItsValue)
{
    EXPECT_EQ(v.width(), 8);
    EXPECT_EQ(v.height(), 6);
    for (const StartValue& f : startValues(v)) EXPECT_EQ(f.value, f.start) << f.field;
    EXPECT_STREQ(v.version(), "BETA 2.0");
    EXPECT_EQ(camera(), Bytes(3 * n(), 0)); // the images start black
    EXPECT_EQ(retina(), Bytes(3 * n(), 0));
    EXPECT_EQ(difference(), Bytes(3 * n(), 0));
    EXPECT_EQ(mask(), Bytes(n(), 0));
    EXPECT_EQ(Bytes(v.hijackImg, v.hijackImg + 3 * n()), Bytes(3 * n(), 0));
    EXPECT_EQ(v.image(), v.cameraImage());
    EXPECT_EQ(v.cameraImage(), v.cameraImg);
    EXPECT_EQ(v.retinaImage(), v.retinaImg);
    EXPECT_EQ(v.differenceImage(), v.differenceImg);
    EXPECT_EQ(v.globsImage(), v.globsImg);
    EXPECT_EQ(v.globBoxes(), v.globBoxesBuf);
    EXPECT_EQ(v.globCenters(), v.globCentersBuf);
    EXPECT_EQ(v.globPixels(), v.globPixelsBuf);
}

TEST_F(Engine, SettersSetTheirFields)
{
    v.findGlobs(0);
    v.sensitivity(3.5f);
    v.minDensity(7);
    v.maxDensity(9);
    v.adaptivity(2.5f);
    EXPECT_EQ(v.doGlobs, 0);
    EXPECT_EQ(v.sensitivityThreshold, 3.5f);
    EXPECT_EQ(v.minDensityPx, 7);
    EXPECT_EQ(v.maxDensityPx, 9);
    EXPECT_EQ(v.adaptRate, 2.5f);
    v.trackNotColor(1, 2, 3, 25);
    EXPECT_EQ(v.trackRed, 1);
    EXPECT_EQ(v.trackGreen, 2);
    EXPECT_EQ(v.trackBlue, 3);
    EXPECT_EQ(v.trackInverted, 1);
    EXPECT_EQ(v.sensitivityThreshold, 25.0f);
    v.trackColor(4, 5, 6, 11);
    EXPECT_EQ(v.trackInverted, 0);
    EXPECT_EQ(v.sensitivityThreshold, 11.0f);
}

// Camera byte over retina byte at a rate gives the stored retina byte and the difference.
TEST_F(Engine, RetinaStepAndDifference)
{
    struct Case {
        float rate;
        unsigned char cam, ret, newRet, diff;
    };
    const Case cases[] = {
        {0.0f, 200, 100, 100, 100},  // retina fixed
        {-0.0f, 200, 100, 100, 100}, // -0.0 is 0.0
        {1.0f, 200, 100, 200, 0},    // retina becomes the camera image
        {1.0f, 3, 250, 3, 0}, {5.0f, 200, 100, 120, 80},
        {5.0f, 100, 104, 104, 4},   // step -0.8 truncates to 0
        {5.0f, 0, 255, 204, 204},   // step -51
        {0.5f, 200, 100, 44, 156},  // step 200, sum 300 wraps to 44
        {-3.0f, 200, 100, 67, 133}, // step -33
        {0.3f, 200, 100, 177, 23},  // step 333, sum 433 wraps to 177
        {255.0f, 255, 0, 1, 254}, {255.0f, 200, 100, 100, 100},
        {256.0f, 255, 0, 0, 255},     // step 0.996 truncates to 0
        {kNaN, 200, 100, 100, 100},   // NaN quotient: no step
        {1e-30f, 200, 100, 100, 100}, // quotient 1e32: a multiple of 256, so no change
        {1e-45f, 200, 100, 100, 100}, // quotient infinite: no step
        {1e-45f, 100, 100, 100, 0},   // 0 / tiny is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << "rate " << c.rate << " camera " << int(c.cam) << " retina " << int(c.ret));
        v.adaptivity(c.rate);
        setRetina(filled(c.ret, c.ret, c.ret));
        feed(filled(c.cam, c.cam, c.cam));
        EXPECT_EQ(retina(), filled(c.newRet, c.newRet, c.newRet));
        EXPECT_EQ(difference(), filled(c.diff, c.diff, c.diff));
        EXPECT_EQ(camera(), filled(c.cam, c.cam, c.cam));
    }
}

// Glob detection is off wherever a test reads the mask: it would clear small globs.
TEST_F(Engine, RateOneMakesEveryMaskByteHit)
{
    v.findGlobs(0);
    v.adaptivity(1.0f);
    Bytes img(3 * n());
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = (unsigned char)(i * 37 + 11);
    setRetina(filled(9, 99, 199));
    feed(img);
    EXPECT_EQ(retina(), img);
    EXPECT_EQ(difference(), Bytes(3 * n(), 0));
    EXPECT_EQ(mask(), Bytes(n(), 255));
}

TEST_F(Engine, RateChangesBetweenUpdatesTakeEffect)
{
    v.adaptivity(5.0f);
    setRetina(filled(100, 100, 100));
    feed(filled(200, 200, 200));
    EXPECT_EQ(retina(), filled(120, 120, 120));
    v.adaptivity(2.0f);
    feed(filled(200, 200, 200));
    EXPECT_EQ(retina(), filled(160, 160, 160));
    v.adaptivity(5.0f);
    feed(filled(200, 200, 200));
    EXPECT_EQ(retina(), filled(168, 168, 168));
}

// The retina is black, so the difference image equals the injected picture.
TEST_F(Engine, ColourTest)
{
    struct Case {
        const char* what;
        std::function<void(Vistel&)> setup;
        unsigned char r, g, b;
        unsigned char mark;
    };
    const Case cases[] = {
        {"sum 9 below 10", [](Vistel&) {}, 3, 3, 3, 255},
        {"sum 10 not below 10", [](Vistel&) {}, 4, 3, 3, 0},
        {"inverted sum 10", [](Vistel& e) { e.trackNotColor(0, 0, 0, 10); }, 4, 3, 3, 255},
        {"inverted sum 9", [](Vistel& e) { e.trackNotColor(0, 0, 0, 10); }, 3, 3, 3, 0},
        {"fractional 9.5, sum 9", [](Vistel& e) { e.sensitivity(9.5f); }, 3, 3, 3, 255},
        {"fractional 9.5, sum 10", [](Vistel& e) { e.sensitivity(9.5f); }, 4, 3, 3, 0},
        {"red 300 tracks 44", [](Vistel& e) { e.trackColor(300, 0, 0, 10); }, 44, 0, 0, 255},
        {"red 300 is not 0", [](Vistel& e) { e.trackColor(300, 0, 0, 10); }, 0, 0, 0, 0},
        {"red -1 tracks 255", [](Vistel& e) { e.trackColor(-1, 0, 0, 10); }, 255, 0, 0, 255},
        {"distance per channel", [](Vistel& e) { e.trackColor(10, 20, 30, 10); }, 13, 17, 32, 255},
        {"distance per channel, 10", [](Vistel& e) { e.trackColor(10, 20, 30, 10); }, 15, 17, 32,
            0},
        {"tolerance replaces sensitivity",
            [](Vistel& e) {
                e.sensitivity(5.0f);
                e.trackColor(0, 0, 0, 25);
            },
            8, 8, 8, 255},
        {"NaN threshold: no hit", [](Vistel& e) { e.sensitivity(kNaN); }, 0, 0, 0, 0},
        {"NaN threshold inverted",
            [](Vistel& e) {
                e.trackNotColor(0, 0, 0, 0);
                e.sensitivity(kNaN);
            },
            0, 0, 0, 255},
        {"threshold 0: no hit", [](Vistel& e) { e.sensitivity(0.0f); }, 0, 0, 0, 0},
        {"threshold above 765", [](Vistel& e) { e.sensitivity(766.0f); }, 255, 255, 255, 255},
        {"threshold 765", [](Vistel& e) { e.sensitivity(765.0f); }, 255, 255, 255, 0},
        {"inverted any non-zero",
            [](Vistel& e) {
                e.trackColor(0, 0, 0, 10);
                e.trackInverted = 7;
            },
            3, 3, 3, 0},
    };
    v.findGlobs(0);
    setRetina(filled(0, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        v.trackColor(0, 0, 0, 10);
        c.setup(v);
        feed(filled(c.r, c.g, c.b));
        EXPECT_EQ(mask(), Bytes(n(), c.mark));
    }
}

TEST_F(Engine, DetectionOffLeavesGlobResultsAndStillWritesTheMask)
{
    v.findGlobs(2);
    v.globTotal = 3;
    v.globPixelTotal = 5;
    setRetina(filled(0, 0, 0));
    feed(filled(1, 1, 1));
    EXPECT_EQ(mask(), Bytes(n(), 255));
    feed(filled(9, 9, 9));
    EXPECT_EQ(mask(), Bytes(n(), 0));
    EXPECT_EQ(v.globCount(), 3);
    EXPECT_EQ(v.globPixelsCount(), 5);
}

TEST_F(Engine, AdaptCopiesTheCameraImage)
{
    Bytes img(3 * n());
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = (unsigned char)(i * 7);
    feed(img);
    v.adapt();
    EXPECT_EQ(retina(), img);
}

// Fills the surface with a known picture (padding columns and alpha hold other values).
static void paintSurface(Bytes& surface, int seed)
{
    for (std::size_t i = 0; i < surface.size(); ++i) surface[i] = (unsigned char)(i * 13 + seed);
}

static Bytes surfaceAsRgb(const Bytes& s, int w, int h)
{
    Bytes rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 1; c <= 3; ++c) rgb.push_back(s[(y * (w + 4) + x) * 4 + c]);
    return rgb;
}

TEST_F(Engine, UpdateConvertsTheSurface)
{
    paintSurface(surface, 1);
    update();
    EXPECT_EQ(camera(), surfaceAsRgb(surface, w, h));
}

TEST_F(Engine, InjectedFrameIsUsedOnce)
{
    Bytes img = filled(1, 2, 3);
    paintSurface(surface, 5);
    v.hijackRGB(w, h, img.data());
    EXPECT_EQ(v.hijackPending, 1);
    update();
    EXPECT_EQ(v.hijackPending, 0);
    EXPECT_EQ(camera(), img);
    // The next update converts the surface again.
    update();
    EXPECT_EQ(camera(), surfaceAsRgb(surface, w, h));
    EXPECT_NE(camera(), img);
}

TEST_F(Engine, LastOfSeveralInjectionsWins)
{
    Bytes a = filled(1, 1, 1), b = filled(2, 2, 2);
    v.hijackRGB(w, h, a.data());
    v.hijackRGB(w, h, b.data());
    update();
    EXPECT_EQ(camera(), b);
}

// At a width that the vector loops cover (two blocks of 16 and a tail), update's bytes
// follow the rules, from the surface and from an injected frame.
class WideEngine : public Engine {
protected:
    WideEngine()
    {
        w = 37;
        h = 5;
    }
};

TEST_F(WideEngine, UpdateFollowsTheRules)
{
    struct Case {
        float rate;
        int red, green, blue, tolerance;
        bool inverted;
        bool inject;
    };
    const Case cases[] = {
        {5.0f, 0, 0, 0, 10, false, false},
        {5.0f, 0, 0, 0, 10, false, true},
        {1.0f, 20, 40, 60, 90, true, false},
        {0.3f, 0, 0, 0, 200, false, false},
        {-3.0f, 300, -1, 7, 60, false, true},
        {0.0f, 0, 0, 0, 30, true, false},
    };
    v.findGlobs(0);
    unsigned seed = 1;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (unsigned char)(seed >> 16);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "rate " << c.rate << (c.inject ? " injected" : " surface"));
        Bytes background(3 * n());
        for (auto& b : background) b = next();
        setRetina(background);
        Bytes picture(3 * n());
        for (auto& b : picture) b = next();
        if (c.inverted)
            v.trackNotColor(c.red, c.green, c.blue, c.tolerance);
        else
            v.trackColor(c.red, c.green, c.blue, c.tolerance);
        v.adaptivity(c.rate);
        if (c.inject) {
            v.hijackRGB(w, h, picture.data());
        } else {
            paintSurface(surface, next());
        }
        update();
        Bytes cam = c.inject ? picture : surfaceAsRgb(surface, w, h);
        Bytes ret = background, dif(3 * n()), msk(n());
        for (std::size_t i = 0; i < 3 * n(); ++i) {
            if (c.rate != 0.0f) {
                float q = float(int(cam[i]) - int(ret[i])) / c.rate;
                long long step =
                    std::isfinite(q) && std::fabs(q) < 2147483648.0f ? (long long)q : 0;
                ret[i] = (unsigned char)(((ret[i] + step) % 256 + 256) % 256);
            }
            dif[i] = (unsigned char)std::abs(int(cam[i]) - int(ret[i]));
        }
        const int track[3] = {c.red & 255, c.green & 255, c.blue & 255};
        for (std::size_t p = 0; p < n(); ++p) {
            int sum = 0;
            for (int k = 0; k < 3; ++k) sum += std::abs(track[k] - dif[3 * p + k]);
            bool hit = float(sum) < float(c.tolerance);
            msk[p] = (hit != c.inverted) ? 255 : 0;
        }
        EXPECT_EQ(camera(), cam);
        EXPECT_EQ(retina(), ret);
        EXPECT_EQ(difference(), dif);
        EXPECT_EQ(mask(), msk);
    }
}

//------------------------------------------------------------------------------------------
// Injection layouts, checked against a truth function
//------------------------------------------------------------------------------------------
enum class Layout { RGB, ARGB, ARGBInvert };

// What engine pixel (x, y) must hold after injecting this source.
static void truthPixel(
    Layout layout, const Bytes& src, int sw, int sh, int h, int x, int y, unsigned char out[3])
{
    out[0] = out[1] = out[2] = 0;
    int row = layout == Layout::ARGBInvert ? h - 1 - y : y;
    if (x >= sw || row < 0 || row >= sh) return;
    int bpp = layout == Layout::RGB ? 3 : 4;
    std::size_t at = std::size_t(bpp) * (std::size_t(row) * sw + x);
    static const int offsets[3][3] = {{0, 1, 2}, {1, 2, 3}, {2, 1, 0}};
    for (int c = 0; c < 3; ++c) out[c] = src[at + offsets[int(layout)][c]];
}

TEST_F(Engine, InjectionLayouts)
{
    struct Case {
        Layout layout;
        int sw, sh;
    };
    const Case cases[] = {
        {Layout::RGB, 8, 6},
        {Layout::RGB, 4, 3},
        {Layout::RGB, 11, 9},
        {Layout::RGB, 3, 9},
        {Layout::RGB, 11, 2},
        {Layout::RGB, 1, 1},
        {Layout::RGB, 0, 6},
        {Layout::RGB, -2, 6},
        {Layout::RGB, 8, -1},
        {Layout::ARGB, 8, 6},
        {Layout::ARGB, 4, 3},
        {Layout::ARGB, 11, 9},
        {Layout::ARGB, -5, -5},
        {Layout::ARGBInvert, 8, 6}, // last row to engine row 0
        {Layout::ARGBInvert, 8, 9}, // first 6 rows, the first at the bottom
        {Layout::ARGBInvert, 4, 3}, // fewer rows: the bottom 3 rows, the top black
        {Layout::ARGBInvert, 12, 1},
        {Layout::ARGBInvert, -1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "layout " << int(c.layout) << " " << c.sw << " x " << c.sh);
        int bpp = c.layout == Layout::RGB ? 3 : 4;
        std::size_t count = c.sw > 0 && c.sh > 0 ? std::size_t(c.sw) * c.sh * bpp : 0;
        Bytes src(count);
        for (std::size_t i = 0; i < count; ++i) src[i] = (unsigned char)(i * 29 + 3);
        unsigned char* p = count ? src.data() : nullptr;
        Bytes stale = filled(77, 77, 77);
        std::memcpy(v.hijackImg, stale.data(), stale.size()); // every byte is rewritten
        if (c.layout == Layout::RGB) v.hijackRGB(c.sw, c.sh, p);
        if (c.layout == Layout::ARGB) v.hijackARGB(c.sw, c.sh, p);
        if (c.layout == Layout::ARGBInvert) v.hijackARGBInvert(c.sw, c.sh, p);
        update();
        Bytes want;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char px[3];
                truthPixel(c.layout, src, c.sw, c.sh, h, x, y, px);
                want.insert(want.end(), px, px + 3);
            }
        EXPECT_EQ(camera(), want);
    }
}

TEST_F(Engine, InjectionPixelByteOrder)
{
    unsigned char argb[4] = {9, 10, 20, 30}, bgra[4] = {30, 20, 10, 9};
    v.hijackARGB(1, 1, argb);
    update();
    EXPECT_EQ(Bytes(v.cameraImg, v.cameraImg + 3), (Bytes{10, 20, 30}));
    EXPECT_EQ(Bytes(v.cameraImg + 3, v.cameraImg + 6), (Bytes{0, 0, 0}));
    // The inverted source's one row is its bottom row: it lands in engine row h - 1.
    v.hijackARGBInvert(1, 1, bgra);
    update();
    std::size_t last = 3 * std::size_t(w) * (h - 1);
    EXPECT_EQ(Bytes(v.cameraImg + last, v.cameraImg + last + 3), (Bytes{10, 20, 30}));
    EXPECT_EQ(Bytes(v.cameraImg, v.cameraImg + 3), (Bytes{0, 0, 0}));
}

// A source as wide as an int reads only the columns the engine uses of its one row.
TEST_F(Engine, HugeSourceWidthReadsOnlyWhatItUses)
{
    Bytes src(4 * w, 200);
    v.hijackARGB(std::numeric_limits<int>::max(), 1, src.data());
    update();
    Bytes want = filled(0, 0, 0);
    for (int x = 0; x < w; ++x) want[3 * x] = want[3 * x + 1] = want[3 * x + 2] = 200;
    EXPECT_EQ(camera(), want);
    v.hijackARGBInvert(std::numeric_limits<int>::max(), 1, src.data());
    update();
    want = filled(0, 0, 0);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) want[3 * (w * (h - 1) + x) + c] = 200;
    EXPECT_EQ(camera(), want);
}

//------------------------------------------------------------------------------------------
// Region averaging
//------------------------------------------------------------------------------------------
TEST_F(Engine, Average)
{
    // Red difference of pixel (x, y) is x + 10 y, green 2, blue 200 + x.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = v.differenceImg + 3 * (y * w + x);
            p[0] = (unsigned char)(x + 10 * y);
            p[1] = 2;
            p[2] = (unsigned char)(200 + x);
        }
    struct Case {
        int x1, y1, x2, y2;
        unsigned char r, g, b;
    };
    const Case cases[] = {
        {0, 0, 8, 6, 28, 2, 203},     // mean of x + 10y: 3.5 + 25 = 28.5, truncated
        {-5, -5, 18, 16, 28, 2, 203}, // clamped to the image
        {0, 0, 2, 1, 0, 2, 200},      // reds 0 and 1 average to 0
        {1, 0, 3, 1, 1, 2, 201},      // reds 1 and 2 average to 1
        {3, 2, 4, 3, 23, 2, 203},     // one pixel
        {4, 0, 4, 6, 0, 0, 0},        // x2 == x1
        {5, 0, 2, 6, 0, 0, 0},        // x2 < x1
        {0, 3, 8, 3, 0, 0, 0},        // y2 == y1
        {9, 0, 20, 6, 0, 0, 0},       // right of the image
        {-20, -20, -1, -1, 0, 0, 0},  // above and left of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        unsigned char out[3] = {99, 99, 99};
        v.average(c.x1, c.y1, c.x2, c.y2, out);
        EXPECT_EQ(Bytes(out, out + 3), (Bytes{c.r, c.g, c.b}));
    }
}

//------------------------------------------------------------------------------------------
// Sizes without pixels, restarts and frames without a surface
//------------------------------------------------------------------------------------------
TEST(EngineSize, SizesWithoutPixelsGiveAnEmptyEngine)
{
    const int sizes[][2] = {{0, 5}, {5, 0}, {-3, 4}, {4, -3}, {std::numeric_limits<int>::max(), 2},
        {65536, 65536}, {8193, 8192}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        Vistel v;
        vistel_core::allocate(v, s[0], s[1]);
        EXPECT_EQ(v.width(), 0);
        EXPECT_EQ(v.height(), 0);
        unsigned char px[3] = {1, 2, 3};
        v.hijackRGB(1, 1, px);
        vistel_core::process(v, nullptr);
        v.adaptivity(5.0f);
        vistel_core::process(v, nullptr);
        v.adapt();
        unsigned char out[3] = {9, 9, 9};
        v.average(0, 0, 10, 10, out);
        EXPECT_EQ(Bytes(out, out + 3), (Bytes{0, 0, 0}));
        vistel_core::release(v);
    }
}

TEST(EngineSize, RestartTakesTheNewSize)
{
    Vistel v;
    vistel_core::allocate(v, 4, 4);
    vistel_core::release(v);
    vistel_core::allocate(v, 6, 2);
    EXPECT_EQ(v.width(), 6);
    EXPECT_EQ(v.height(), 2);
    Bytes img(36, 5);
    v.hijackRGB(6, 2, img.data());
    vistel_core::process(v, nullptr);
    EXPECT_EQ(Bytes(v.cameraImg, v.cameraImg + 36), img);
    vistel_core::release(v);
}

// No surface is a black frame, at a width the vector loops cover and a very wide one.
TEST(EngineSize, NoSurfaceIsABlackFrame)
{
    const int sizes[][2] = {{37, 5}, {20000, 2}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        const std::size_t bytes = 3 * std::size_t(s[0]) * s[1];
        Vistel v;
        vistel_core::allocate(v, s[0], s[1]);
        ASSERT_EQ(v.width(), s[0]);
        std::memset(v.cameraImg, 7, bytes);
        std::memset(v.retinaImg, 20, bytes);
        v.findGlobs(0);
        vistel_core::process(v, nullptr);
        EXPECT_EQ(Bytes(v.cameraImg, v.cameraImg + bytes), Bytes(bytes, 0));
        EXPECT_EQ(Bytes(v.differenceImg, v.differenceImg + bytes), Bytes(bytes, 20));
        vistel_core::release(v);
    }
}

} // namespace
