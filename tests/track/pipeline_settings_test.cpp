// The foreground stage, its regions and the pipeline taking other settings while they run,
// as the live page changes them: the learnt background is kept for the same model and
// started again for another; the regions' limits and the tracker's settings hold from the
// next frame; ignored parts of the picture give no region, while the model's mask still
// shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline.h"

namespace {

const int W = 64, H = 48;

// A grey floor with a white square of side `side` at (x, y), or none for side 0.
std::vector<uint8_t> picture(int x, int y, int side)
{
    std::vector<uint8_t> rgb(size_t(W) * H * 3, 60);
    for (int py = y; py < y + side && py < H; ++py)
        for (int px = x; px < x + side && px < W; ++px)
            for (int c = 0; c < 3; ++c) rgb[3 * (size_t(py) * W + px) + c] = 230;
    return rgb;
}

} // namespace

TEST(PipelineSettings, TheBackgroundIsKeptForTheSameModelAndStartedAgainForAnother)
{
    for (BackgroundModel model : {BackgroundModel::Gauss, BackgroundModel::Mog2}) {
        ForegroundSettings s;
        s.model = model;
        Foreground f(s, W, H);
        std::vector<uint8_t> mask(size_t(W) * H);
        const std::vector<uint8_t> floor = picture(0, 0, 0);
        for (int n = 0; n < 20; ++n) f.apply(floor.data(), nullptr, mask.data());
        s.threshold = 25;
        s.history = 50;
        f.setSettings(s);
        EXPECT_EQ(f.frames(), 20) << "the same model learns on";
        EXPECT_EQ(f.settings().threshold, 25.0f);
        const std::vector<uint8_t> square = picture(20, 20, 10);
        f.apply(square.data(), nullptr, mask.data());
        EXPECT_EQ(mask[size_t(25) * W + 25], 255) << "the square is foreground at once";

        s.model = model == BackgroundModel::Gauss ? BackgroundModel::Knn : BackgroundModel::Gauss;
        f.setSettings(s);
        EXPECT_EQ(f.frames(), 0) << "another model starts again";
    }
}

TEST(PipelineSettings, LimitsTrackerAndIgnoredPartsHoldFromTheNextFrame)
{
    PipelineSettings s;
    s.tracker.minHits = 1;
    TrackPipeline p(s, W, H);
    double t = 0;
    for (int n = 0; n < 5; ++n) p.process(picture(0, 0, 0).data(), t += 1.0 / 30);
    p.process(picture(10, 10, 12).data(), t += 1.0 / 30);
    ASSERT_EQ(p.detections().size(), 1u);
    ASSERT_EQ(p.tracker().globs().size(), 1u);
    EXPECT_EQ(p.tracker().lastId(), 1);

    s.regions.minArea = 200; // the square is 144 pixels
    p.setSettings(s);
    p.process(picture(11, 10, 12).data(), t += 1.0 / 30);
    EXPECT_TRUE(p.detections().empty());
    EXPECT_EQ(p.tracker().lastId(), 1) << "the same tracker: no new ids";

    s.regions.minArea = 60;
    s.tracker.keep = 3;
    p.setSettings(s);
    EXPECT_EQ(p.tracker().lastId(), 1) << "the tracker keeps its tracks under other settings";
    EXPECT_EQ(p.tracker().settings().keep, 3);
    p.process(picture(12, 10, 12).data(), t += 1.0 / 30);
    ASSERT_EQ(p.detections().size(), 1u);

    std::vector<uint8_t> ignore(size_t(W) * H, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) ignore[size_t(y) * W + x] = 255;
    p.setIgnore(ignore);
    p.process(picture(13, 10, 12).data(), t += 1.0 / 30);
    EXPECT_TRUE(p.detections().empty());
    EXPECT_EQ(p.mask()[size_t(15) * W + 18], 255) << "the model's mask still shows it";
    p.process(picture(40, 10, 12).data(), t += 1.0 / 30);
    EXPECT_EQ(p.detections().size(), 1u) << "outside the ignored part";
    p.setIgnore({});
    p.process(picture(13, 10, 12).data(), t += 1.0 / 30);
    EXPECT_EQ(p.detections().size(), 1u);
    p.setIgnore(std::vector<uint8_t>(5, 255)); // not the picture's size: ignores nothing
    p.process(picture(13, 10, 12).data(), t += 1.0 / 30);
    EXPECT_EQ(p.detections().size(), 1u);
}
