// TUIO's cost per frame as the live globs grow: every glob moves every frame, so each frame
// sends a set message for every glob in both profiles (/tuio/2Dcur and /tuio/2Dblb), as a
// scene of many small moving things does. The bundles go to a UDP socket on a loopback port
// that is never read (the kernel drops what does not fit its buffer; sending costs the same).
//
// Tuio/<globs>/<packet>: globs alive and moving, packet the largest bundle in bytes.
// Counters (per frame unless said):
//   us_per_glob     time in TuioSender::send per glob
//   bytes_per_glob  bytes sent per glob, both profiles
//   datagrams       bundles sent, both profiles
// Linear cost shows as us_per_glob and bytes_per_glob that stay flat as globs grow.
// Run: bench_tuio --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "output_frame.h"
#include "tuio.h"

namespace {

using Clock = std::chrono::steady_clock;

// A UDP socket bound to a free loopback port, never read.
class Sink {
public:
    Sink()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~Sink()
    {
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// count globs on a grid over the unit square, each 1/1000 to the right of frame n - 1.
void moveGlobs(OutputFrame& frame, int count, long n)
{
    frame.globs.resize(size_t(count));
    const int side = 1;
    int columns = 1;
    while (columns * columns < count) ++columns;
    for (int i = 0; i < count; ++i) {
        OutputGlob& g = frame.globs[size_t(i)];
        g = OutputGlob{};
        g.id = i + 1;
        g.seen = true;
        g.x = (i % columns + 0.5) / columns + 1e-3 * double(n % 100);
        g.y = (i / columns + 0.5) / columns;
        g.vx = 0.03;
        g.vy = 0;
        const double half = 0.25 * side / columns;
        g.box[0] = g.x - half;
        g.box[1] = g.y - half;
        g.box[2] = g.x + half;
        g.box[3] = g.y + half;
        g.pixels = 4;
    }
}

void BM_Tuio(benchmark::State& state)
{
    const int count = int(state.range(0)), packet = int(state.range(1));
    Sink sink;
    TuioSender sender;
    std::string error;
    if (sink.port() == 0 ||
        !sender.open("127.0.0.1", sink.port(), packet, "bench@localhost", error)) {
        state.SkipWithError(("no loopback socket: " + error).c_str());
        return;
    }
    OutputFrame frame;
    frame.width = 1280;
    frame.height = 720;
    long n = 0;
    double sending = 0;
    for (auto _ : state) {
        ++n;
        moveGlobs(frame, count, n);
        frame.number = n;
        frame.captureTime = n / 30.0;
        const auto t0 = Clock::now();
        sender.send(frame, error);
        const auto t1 = Clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        sending += s;
        state.SetIterationTime(s);
    }
    if (n == 0) return;
    state.counters["us_per_glob"] = 1e6 * sending / double(n) / count;
    state.counters["bytes_per_glob"] = double(sender.bytesSent()) / double(n) / count;
    state.counters["datagrams"] = double(sender.bundlesSent()) / double(n);
}

} // namespace

BENCHMARK(BM_Tuio)
    ->ArgNames({"globs", "packet"})
    ->ArgsProduct({{450, 2000, 20000}, {576, 1500, 65507}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
