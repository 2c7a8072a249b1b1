// The TUIO sender into a liblo server on a loopback port: the bundles' layout, what is
// sent again and when, the end of a stream, frames of up to thousands of globs split over
// packets, and IPv6 targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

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
        // The receiver must have its port before the sender can be opened on it; a failed
        // assertion here also keeps the test body from running.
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
        // bundlesSent() counts over the sender's whole life, so the difference across the call is
        // what this frame added.
        const int before = tx.bundlesSent();
        EXPECT_TRUE(tx.send(f, error)) << error;
        rx.bundles.clear();
        EXPECT_TRUE(rx.receive(size_t(tx.bundlesSent() - before)))
            << "awaited " << tx.bundlesSent() - before << " bundles, got " << rx.bundles.size();
        return rx.bundles;
    }
    // Merges the ids over all bundles of one path. A std::set hides duplicates, so this shows
    // which things were set, not how often.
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
    // Fatal, because bs[0] and bs[1] are indexed below.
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
    // Either order of the two profiles is accepted; the path assertions below fail if both bundles
    // have the same one.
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
            // Speed rose from 0.3 to 0.4 between times 0.1 and 0.2, so m is about 1.0.
            EXPECT_NEAR(b.sets[0].args[4], (0.4 - 0.3) / 0.1, 1e-4);
        }
    // Thing 4 goes missing: it stays alive without a set.
    OutputGlob missing = thing(4, 0.9, 0.1);
    missing.seen = false;
    // Thing 2 keeps its place and speed here, yet is set again because m drops from 1 to 0; at
    // time 0.5 the general resend is not yet due.
    bs = send(4, 0.5, {thing(1, 0.2, 0.2), thing(2, 0.67, 0.6, 0.4, 0), missing});
    for (const OscBundle& b : bs) EXPECT_EQ(b.alive, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(setIds(bs, "/tuio/2Dcur"), (std::set<int>{2})); // its acceleration fell to 0
    // A second after the first frame every thing alive is set again, the missing one with
    // what was last sent for it.
    bs = send(5, 1.05, {thing(1, 0.2, 0.2), thing(2, 0.67, 0.6, 0.4, 0), missing});
    // Thing 2 was last set at 0.5, only 0.55 seconds ago, so the resend does not wait a full
    // second for each thing separately.
    EXPECT_EQ(setIds(bs, "/tuio/2Dcur"), (std::set<int>{1, 2, 4}));
    EXPECT_EQ(setIds(bs, "/tuio/2Dblb"), (std::set<int>{1, 2, 4}));
    bs = send(6, 1.1, {thing(1, 0.2, 0.2)});
    // Things 2 and 4 are absent from the frame altogether, which ends them, unlike a glob passed
    // with seen false. Thing 1 is unchanged and was resent 0.05 seconds ago.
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

TEST_F(Tuio, TheEndClearsTheAliveListOfBothProfiles)
{
    std::string error;
    ASSERT_TRUE(tx.clear(error)) << error;
    EXPECT_EQ(tx.bundlesSent(), 0) << "nothing to clear before the first frame";
    send(8, 1.0, {thing(3, 0.25, 0.5), thing(5, 0.75, 0.5)});
    const int before = tx.bundlesSent();
    ASSERT_TRUE(tx.clear(error)) << error;
    rx.bundles.clear();
    ASSERT_TRUE(rx.receive(2));
    EXPECT_EQ(tx.bundlesSent() - before, 2);
    std::set<std::string> paths;
    for (const OscBundle& b : rx.bundles) {
        SCOPED_TRACE(b.path);
        paths.insert(b.path);
        EXPECT_TRUE(b.alive.empty());
        EXPECT_EQ(b.fseq, 9) << "after the last frame, so no receiver takes it as late";
        EXPECT_EQ(b.order, (std::vector<std::string>{"source", "alive", "fseq"}));
    }
    EXPECT_EQ(paths, (std::set<std::string>{"/tuio/2Dcur", "/tuio/2Dblb"}));
}

TEST(TuioScale, FramesOfManyThingsFitThePacketAndCarryEveryThingOnce)
{
    struct Case {
        int packet, things;
        bool wholeAlive; // every bundle carries the whole alive list
        bool receive;    // check the datagrams (else only what the sender counted)
    };
    const Case cases[] = {
        {1500, 100, true, true},
        {1500, 200, false, true},
        {4096, 450, false, true},
        {576, 300, false, true},
        {1500, 2000, false, true},
        {65507, 3000, true, true},
        {1500, 20000, false, false},
        {65507, 20000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.things << " things in " << c.packet << " bytes");
        OscReceiver r;
        ASSERT_TRUE(r.ok());
        TuioSender s;
        std::string error;
        ASSERT_TRUE(s.open("127.0.0.1", r.port(), c.packet, "vistel-track@test", error));
        OutputFrame f;
        f.number = 42;
        f.width = 320;
        f.height = 240;
        for (int i = 0; i < c.things; ++i)
            f.globs.push_back(thing(1000 + 3 * i, (i % 50) / 50.0, (i / 50) / 60.0));
        // Sent on a thread of its own while this one takes the datagrams off the socket.
        std::atomic<bool> done{false};
        bool sent = false;
        std::thread sender([&] {
            sent = s.send(f, error);
            done = true;
        });
        while (!done)
            if (c.receive) r.drain(10);
        sender.join();
        ASSERT_TRUE(sent) << error;

        // Bytes grow with the things: at most twice what their set messages and alive ids
        // take (about 150 bytes a thing for both profiles).
        EXPECT_LE(double(s.bytesSent()) / c.things, 300.0);
        if (!c.receive) continue;
        ASSERT_TRUE(r.receive(size_t(s.bundlesSent())))
            << "awaited " << s.bundlesSent() << " bundles, got " << r.bundles.size();
        r.drain(0);
        ASSERT_EQ(int(r.bundles.size()), s.bundlesSent());
        std::vector<int> all;
        for (const OutputGlob& g : f.globs) all.push_back(g.id);
        std::map<std::string, std::vector<int>> sets, alive;
        for (const OscBundle& b : r.bundles) {
            EXPECT_LE(b.bytes, size_t(c.packet));
            EXPECT_FALSE(b.mixed);
            EXPECT_EQ(b.fseq, 42);
            EXPECT_EQ(b.order.front(), "source");
            EXPECT_EQ(b.order.at(1), "alive");
            EXPECT_EQ(b.order.back(), "fseq");
            if (c.wholeAlive) {
                EXPECT_EQ(b.alive, all);
            } else {
                EXPECT_FALSE(b.alive.empty()) << "every bundle carries a share of the ids";
                alive[b.path].insert(alive[b.path].end(), b.alive.begin(), b.alive.end());
            }
            for (const auto& st : b.sets) sets[b.path].push_back(st.id);
        }
        EXPECT_GT(s.bundlesSent(), 2);
        for (const char* path : {"/tuio/2Dcur", "/tuio/2Dblb"}) {
            std::vector<int>& ids = sets[path];
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, all) << path << ": every thing's set exactly once";
            if (!c.wholeAlive) {
                std::vector<int>& a = alive[path];
                std::sort(a.begin(), a.end());
                EXPECT_EQ(a, all) << path << ": every id alive in exactly one bundle";
            }
        }
    }
}

TEST(TuioScale, Ipv6TargetsReceiveTheBundles)
{
    OscReceiver r(AF_INET6);
    if (!r.ok()) GTEST_SKIP() << "no IPv6 loopback address here";
    TuioSender s;
    std::string error, host;
    int port = 0;
    ASSERT_TRUE(parseTuioTarget("[::1]:" + std::to_string(r.port()), host, port));
    ASSERT_TRUE(s.open(host, port, 1500, "vistel-track@test", error)) << error;
    EXPECT_EQ(s.target(), "[::1]:" + std::to_string(r.port()));
    OutputFrame f;
    f.number = 1;
    f.width = 320;
    f.height = 240;
    f.globs = {thing(1, 0.5, 0.5)};
    ASSERT_TRUE(s.send(f, error)) << error;
    ASSERT_TRUE(r.receive(2)) << "got " << r.bundles.size() << " bundles";
    for (const OscBundle& b : r.bundles) EXPECT_EQ(b.alive, std::vector<int>{1});

    // A link-local address on an interface that does not exist takes no datagram: the
    // send says so, naming the target.
    TuioSender nowhere;
    if (nowhere.open("fe80::1%4000000000", 3333, 1500, "vistel-track@test", error)) {
        EXPECT_FALSE(nowhere.send(f, error));
        EXPECT_NE(error.find("[fe80::1%4000000000]:3333"), std::string::npos) << error;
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
    // A missing port becomes 3333 and an empty host becomes 127.0.0.1. Brackets part an IPv6
    // address from its port, while a bare ::1 is taken whole as the host. Ports 0 and 65536 lie
    // just outside the accepted range.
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
        // Host and port are compared only after a successful parse; what a refused text leaves in
        // them is not pinned down.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}
