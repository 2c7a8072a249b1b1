// A TUIO receiver for the tests: a UDP socket on a loopback port, whose datagrams a liblo
// server (a Unix-socket one, so it opens no network port of its own) parses into bundles.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wait.h"

struct OscBundle {
    size_t bytes = 0;               // the datagram's size
    std::string path;               // the profile of its messages ("" if they differ)
    bool mixed = false;             // messages of more than one profile
    std::vector<std::string> order; // first argument of each message: source, alive, set, fseq
    std::string source;
    std::vector<int> alive;
    struct Set {
        int id;
        std::vector<float> args;
    };
    std::vector<Set> sets;
    int fseq = -1;
};

class OscReceiver {
public:
    // family: AF_INET (127.0.0.1) or AF_INET6 (::1); ok() is false when that loopback
    // address cannot be bound.
    explicit OscReceiver(int family = AF_INET)
    {
        fd_ = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_storage a{};
        socklen_t len = 0;
        if (family == AF_INET6) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
            a6->sin6_family = AF_INET6;
            a6->sin6_addr = in6addr_loopback;
            len = sizeof *a6;
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
            a4->sin_family = AF_INET;
            a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a4;
        }
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0) {
            close(fd_);
            fd_ = -1;
        }
        int size = 8 << 20; // the kernel caps it; one frame's datagrams fit
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (fd_ >= 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&a)->sin_port);

        char dir[] = "/tmp/vistel-osc-XXXXXX";
        dir_ = mkdtemp(dir) ? dir : "";
        unixPath_ = dir_ + "/server";
        server_ = lo_server_new_with_proto(unixPath_.c_str(), LO_UNIX, nullptr);
        lo_server_add_bundle_handlers(
            server_, &OscReceiver::bundleStart, &OscReceiver::bundleEnd, this);
        lo_server_add_method(server_, nullptr, nullptr, &OscReceiver::message, this);
    }
    ~OscReceiver()
    {
        if (server_) lo_server_free(server_);
        if (!unixPath_.empty()) unlink(unixPath_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0 && port_ > 0 && server_; }
    int port() const { return port_; }

    // Reads every datagram that has arrived, waiting up to timeoutMs for the first one, then
    // parses them (after reading, so that a burst is taken off the socket quickly).
    // Returns how many were read.
    int drain(int timeoutMs)
    {
        std::vector<std::vector<char>> datagrams;
        std::vector<char> buf(70000);
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, datagrams.empty() ? timeoutMs : 0) <= 0) break;
            const ssize_t got = recv(fd_, buf.data(), buf.size(), 0);
            if (got <= 0) break;
            datagrams.emplace_back(buf.begin(), buf.begin() + got);
        }
        for (std::vector<char>& d : datagrams) {
            current_ = nullptr;
            const size_t before = bundles.size();
            lo_server_dispatch_data(server_, d.data(), d.size());
            for (size_t i = before; i < bundles.size(); ++i) bundles[i].bytes = d.size();
            current_ = nullptr;
        }
        return int(datagrams.size());
    }

    // Reads until bundles holds count bundles: false at the deadline.
    bool receive(size_t count)
    {
        return harness::pollUntil(
            [&] {
                drain(100);
                return bundles.size() >= count;
            },
            harness::kPatienceMs, 0);
    }

    std::vector<OscBundle> bundles;

private:
    static int bundleStart(lo_timetag, void* self)
    {
        auto* r = static_cast<OscReceiver*>(self);
        r->bundles.emplace_back();
        r->current_ = &r->bundles.back();
        return 0;
    }
    static int bundleEnd(void* self)
    {
        static_cast<OscReceiver*>(self)->current_ = nullptr;
        return 0;
    }
    static int message(
        const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self)
    {
        auto* r = static_cast<OscReceiver*>(self);
        if (!r->current_) { // a message outside a bundle: kept as a bundle of its own
            r->bundles.emplace_back();
            r->current_ = &r->bundles.back();
        }
        OscBundle& b = *r->current_;
        if (b.path.empty() && b.order.empty()) b.path = path;
        if (b.path != path) b.mixed = true;
        if (argc < 1 || types[0] != 's') {
            b.order.push_back("?");
            return 0;
        }
        // Arguments lie 4 bytes apart in the packet: read them by bytes, not through lo_arg.
        const auto text = [&](int i) {
            return std::string(reinterpret_cast<const char*>(argv[i]));
        };
        const auto int32 = [&](int i) {
            std::int32_t v;
            std::memcpy(&v, argv[i], 4);
            return int(v);
        };
        const auto float32 = [&](int i) {
            float v;
            std::memcpy(&v, argv[i], 4);
            return v;
        };
        const std::string word = text(0);
        b.order.push_back(word);
        if (word == "source" && argc == 2 && types[1] == 's') b.source = text(1);
        if (word == "alive")
            for (int i = 1; i < argc; ++i) b.alive.push_back(types[i] == 'i' ? int32(i) : -999);
        if (word == "fseq" && argc == 2 && types[1] == 'i') b.fseq = int32(1);
        if (word == "set" && argc >= 2 && types[1] == 'i') {
            OscBundle::Set s{int32(1), {}};
            for (int i = 2; i < argc; ++i) s.args.push_back(types[i] == 'f' ? float32(i) : NAN);
            b.sets.push_back(s);
        }
        return 0;
    }

    int fd_ = -1;
    int port_ = 0;
    std::string dir_, unixPath_;
    lo_server server_ = nullptr;
    OscBundle* current_ = nullptr;
};
