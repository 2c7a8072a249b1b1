// The TUIO sender into a liblo server on a loopback port: the bundles' layout, what is
// sent again and when, and frames of hundreds of globs split over packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "osc_receiver.h"
#include "tuio.h"

namespace {

OutputGlob thing(int id, double x, double y, double vx = 0, double vy = 0)
{
    OutputGlob g{};
    g.id = id;
    g.seen = true;
    g.x = x;
    g.y = y;
    g.vx = vx;
    g.vy = vy;
    g.box[0] = x - 0.05;
    g.box[1] = y - 0.1;
    g.box[2] = x + 0.05;
    g.box[3] = y + 0.1;
    g.pixels = 96;
    g.area = 96;
    return g;
}

class Tuio : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rx.ok());
        std::string error;
        ASSERT_TRUE(tx.open("127.0.0.1", rx.port(), packet, "vistel-track@test", error)) << error;
    }
    // Sends one frame and collects its bundles.
    std::vector<OscBundle> send(long number, double time, const std::vector<OutputGlob>& globs)
    {
        OutputFrame f;
        f.number = number;
        f.captureTime = time;
        f.width = 320;
        f.height = 240;
        f.globs = globs;
        std::string error;
        const int before = tx.bundlesSent();
        EXPECT_TRUE(tx.send(f, error)) << error;
        rx.bundles.clear();
        EXPECT_TRUE(rx.receive(size_t(tx.bundlesSent() - before)))
            << "awaited " << tx.bundlesSent() - before << " bundles, got " << rx.bundles.size();
        return rx.bundles;
    }
    static std::set<int> setIds(const std::vector<OscBundle>& bs, const std::string& path)
    {
        std::set<int> ids;
        for (const OscBundle& b : bs)
            if (b.path == path)
                for (const auto& s : b.sets) ids.insert(s.id);
        return ids;
    }

    int packet = 1500;
    OscReceiver rx;
    TuioSender tx;
};

} // namespace

TEST_F(Tuio, BundlesHoldSourceAliveSetsAndFseq)
{
    const auto bs = send(7, 10.0, {thing(3, 0.25, 0.5, 0.1, -0.2), thing(5, 0.75, 0.5)});
    ASSERT_EQ(bs.size(), 2u);
    for (const OscBundle& b : bs) {
        SCOPED_TRACE(b.path);
        EXPECT_FALSE(b.mixed);
        EXPECT_EQ(b.source, "vistel-track@test");
        EXPECT_EQ(b.fseq, 7);
        EXPECT_EQ(b.alive, (std::vector<int>{3, 5}));
        const std::vector<std::string> order{"source", "alive", "set", "set", "fseq"};
        EXPECT_EQ(b.order, order);
        ASSERT_EQ(b.sets.size(), 2u);
        EXPECT_EQ(b.sets[0].id, 3);
    }
    const OscBundle& cur = bs[0].path == "/tuio/2Dcur" ? bs[0] : bs[1];
    const OscBundle& blb = bs[0].path == "/tuio/2Dblb" ? bs[0] : bs[1];
    ASSERT_EQ(cur.path, "/tuio/2Dcur");
    ASSERT_EQ(blb.path, "/tuio/2Dblb");
    // 2Dcur: x, y, X, Y, m.
    EXPECT_EQ(cur.sets[0].args, (std::vector<float>{0.25f, 0.5f, 0.1f, -0.2f, 0.0f}));
    // 2Dblb: x, y, a, w, h, f (an area of 96 of 320 x 240 pixels), X, Y, A, m, r.
    ASSERT_EQ(blb.sets[0].args.size(), 11u);
    EXPECT_FLOAT_EQ(blb.sets[0].args[0], 0.25f);
    EXPECT_FLOAT_EQ(blb.sets[0].args[3], 0.1f);
    EXPECT_FLOAT_EQ(blb.sets[0].args[4], 0.2f);
    EXPECT_FLOAT_EQ(blb.sets[0].args[5], 96.0f / (320 * 240));
    EXPECT_FLOAT_EQ(blb.sets[0].args[6], 0.1f);
    EXPECT_FLOAT_EQ(blb.sets[0].args[7], -0.2f);
}

TEST_F(Tuio, OnlyChangedThingsAreSetUntilTheResendOnceASecond)
{
    send(1, 0.0, {thing(1, 0.2, 0.2), thing(2, 0.6, 0.6, 0.3, 0)});
    // Thing 1 stands still; thing 2 moves on at the same speed; thing 4 is new.
    auto bs = send(2, 0.1, {thing(1, 0.2, 0.2), thing(2, 0.63, 0.6, 0.3, 0), thing(4, 0.9, 0.1)});
    EXPECT_EQ(setIds(bs, "/tuio/2Dcur"), (std::set<int>{2, 4}));
    EXPECT_EQ(setIds(bs, "/tuio/2Dblb"), (std::set<int>{2, 4}));
    // Thing 2 speeds up: the motion acceleration is the change of speed per second.
    bs = send(3, 0.2, {thing(1, 0.2, 0.2), thing(2, 0.67, 0.6, 0.4, 0), thing(4, 0.9, 0.1)});
    for (const OscBundle& b : bs)
        if (b.path == "/tuio/2Dcur") {
            ASSERT_EQ(b.sets.size(), 1u);
            EXPECT_NEAR(b.sets[0].args[4], (0.4 - 0.3) / 0.1, 1e-4);
        }
    // Thing 4 goes missing: it stays alive without a set.
    OutputGlob missing = thing(4, 0.9, 0.1);
    missing.seen = false;
    bs = send(4, 0.5, {thing(1, 0.2, 0.2), thing(2, 0.67, 0.6, 0.4, 0), missing});
    for (const OscBundle& b : bs) EXPECT_EQ(b.alive, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(setIds(bs, "/tuio/2Dcur"), (std::set<int>{2})); // its acceleration fell to 0
    // A second after the first frame every thing alive is set again, the missing one with
    // what was last sent for it.
    bs = send(5, 1.05, {thing(1, 0.2, 0.2), thing(2, 0.67, 0.6, 0.4, 0), missing});
    EXPECT_EQ(setIds(bs, "/tuio/2Dcur"), (std::set<int>{1, 2, 4}));
    EXPECT_EQ(setIds(bs, "/tuio/2Dblb"), (std::set<int>{1, 2, 4}));
    bs = send(6, 1.1, {thing(1, 0.2, 0.2)});
    EXPECT_TRUE(setIds(bs, "/tuio/2Dcur").empty());
    for (const OscBundle& b : bs) EXPECT_EQ(b.alive, (std::vector<int>{1}));
    // No thing at all: alive is empty and fseq still counts.
    bs = send(7, 1.2, {});
    for (const OscBundle& b : bs) {
        EXPECT_TRUE(b.alive.empty());
        EXPECT_EQ(b.fseq, 7);
        EXPECT_EQ(b.order, (std::vector<std::string>{"source", "alive", "fseq"}));
    }
}

TEST_F(Tuio, HundredsOfThingsAreSplitOverPacketsThatFit)
{
    struct Case {
        int packet, things;
        bool fits;
    };
    for (const Case c : {Case{1500, 200, true}, Case{4096, 450, true}, Case{65507, 3000, true},
             Case{576, 300, false}}) {
        SCOPED_TRACE(testing::Message() << c.things << " things in " << c.packet << " bytes");
        OscReceiver r;
        TuioSender s;
        std::string error;
        ASSERT_TRUE(s.open("127.0.0.1", r.port(), c.packet, "vistel-track@test", error));
        std::vector<OutputGlob> globs;
        for (int i = 0; i < c.things; ++i)
            globs.push_back(thing(1000 + 3 * i, (i % 50) / 50.0, (i / 50) / 60.0));
        OutputFrame f;
        f.number = 42;
        f.width = 320;
        f.height = 240;
        f.globs = globs;
        ASSERT_TRUE(s.send(f, error)) << error;
        ASSERT_TRUE(r.receive(size_t(s.bundlesSent())))
            << "awaited " << s.bundlesSent() << " bundles, got " << r.bundles.size();
        r.drain(0);
        ASSERT_EQ(int(r.bundles.size()), s.bundlesSent());
        std::vector<int> all;
        for (const OutputGlob& g : globs) all.push_back(g.id);
        std::map<std::string, std::vector<int>> sets;
        for (const OscBundle& b : r.bundles) {
            if (c.fits) {
                EXPECT_LE(b.bytes, size_t(c.packet));
            } else {
                EXPECT_EQ(b.sets.size(), 1u) << "one set per oversized bundle";
            }
            EXPECT_EQ(b.alive, all);
            EXPECT_EQ(b.fseq, 42);
            EXPECT_EQ(b.order.front(), "source");
            EXPECT_EQ(b.order.back(), "fseq");
            for (const auto& st : b.sets) sets[b.path].push_back(st.id);
        }
        EXPECT_EQ(s.oversized(), !c.fits);
        for (const char* path : {"/tuio/2Dcur", "/tuio/2Dblb"}) {
            std::vector<int>& ids = sets[path];
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, all) << path << ": every thing exactly once";
        }
        if (c.fits && c.things > 100) {
            EXPECT_GT(s.bundlesSent(), 2);
        }
    }
}

TEST(TuioTarget, HostAndPort)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:4444", true, "127.0.0.1", 4444},
        {"localhost", true, "localhost", 3333},
        {":5000", true, "127.0.0.1", 5000},
        {"[::1]:3334", true, "::1", 3334},
        {"::1", true, "::1", 3333},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:", false, "", 0},
        {"host:12x", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = -1;
        EXPECT_EQ(parseTuioTarget(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}
