#include "tuio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <lo/lo.h>
#include <netdb.h>
#include <sys/socket.h>

bool parseTuioTarget(const std::string& text, std::string& host, int& port)
{
    std::string h = text, p;
    bool portGiven = false;
    if (!h.empty() && h[0] == '[') {
        const size_t close = h.find(']');
        if (close == std::string::npos) return false;
        const std::string rest = h.substr(close + 1);
        h = h.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            p = rest.substr(1);
            portGiven = true;
        }
    } else {
        // One colon separates the port; more mean an IPv6 address without a port.
        const size_t colon = h.rfind(':');
        if (colon != std::string::npos && h.find(':') == colon) {
            p = h.substr(colon + 1);
            h = h.substr(0, colon);
            portGiven = true;
        }
    }
    int number = 3333;
    if (portGiven) {
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
            return false;
        number = std::atoi(p.c_str());
        if (number < 1 || number > 65535) return false;
    }
    host = h.empty() ? "127.0.0.1" : h;
    port = number;
    return true;
}

TuioSender::~TuioSender() { close(); }

bool TuioSender::open(const std::string& host, int port, int packetBytes, const std::string& source,
    std::string& error)
{
    close();
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(status);
        return false;
    }
    freeaddrinfo(found);
    address_ = lo_address_new(host.c_str(), service.c_str());
    if (!address_) {
        error = "cannot send to " + host + ":" + service;
        return false;
    }
    packet_ = packetBytes < kMinPacket ? kMinPacket
        : packetBytes > kMaxPacket     ? kMaxPacket
                                       : packetBytes;
    source_ = source;
    sent_.clear();
    anyFrame_ = false;
    bundles_ = 0;
    largest_ = 0;
    oversized_ = false;
    return true;
}

void TuioSender::close()
{
    if (address_) lo_address_free(static_cast<lo_address>(address_));
    address_ = nullptr;
}

namespace {

lo_message textMessage(const char* word, const char* text)
{
    lo_message m = lo_message_new();
    lo_message_add_string(m, word);
    if (text) lo_message_add_string(m, text);
    return m;
}

} // namespace

bool TuioSender::sendProfile(const char* path, const std::vector<int>& alive,
    const std::vector<const float*>& sets, const std::vector<int>& setIds, int argCount, long frame,
    std::string& error)
{
    const auto aliveMessage = [&] {
        lo_message m = textMessage("alive", nullptr);
        for (int id : alive) lo_message_add_int32(m, id);
        return m;
    };
    const auto fseqMessage = [&] {
        lo_message m = textMessage("fseq", nullptr);
        lo_message_add_int32(m, int32_t(frame));
        return m;
    };
    const auto setMessage = [&](size_t k) {
        lo_message m = textMessage("set", nullptr);
        lo_message_add_int32(m, setIds[k]);
        for (int a = 0; a < argCount; ++a) lo_message_add_float(m, sets[k][a]);
        return m;
    };

    // Sizes: a bundle is 16 bytes, then 4 bytes of length before each message.
    lo_message probe = textMessage("source", source_.c_str());
    const size_t sourceBytes = 4 + lo_message_length(probe, path);
    lo_message_free(probe);
    probe = aliveMessage();
    const size_t aliveBytes = 4 + lo_message_length(probe, path);
    lo_message_free(probe);
    probe = fseqMessage();
    const size_t fseqBytes = 4 + lo_message_length(probe, path);
    lo_message_free(probe);
    size_t setBytes = 0;
    if (!sets.empty()) {
        probe = setMessage(0); // every set message of a profile has the same size
        setBytes = 4 + lo_message_length(probe, path);
        lo_message_free(probe);
    }
    const size_t base = 16 + sourceBytes + aliveBytes + fseqBytes;
    size_t perBundle = 0;
    if (!sets.empty()) {
        perBundle = base + setBytes <= size_t(packet_) ? (packet_ - base) / setBytes : 1;
        if (base + setBytes > size_t(packet_)) oversized_ = true;
    }

    bool ok = true;
    size_t next = 0;
    do {
        lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
        lo_bundle_add_message(b, path, textMessage("source", source_.c_str()));
        lo_bundle_add_message(b, path, aliveMessage());
        for (size_t k = 0; k < perBundle && next < sets.size(); ++k)
            lo_bundle_add_message(b, path, setMessage(next++));
        lo_bundle_add_message(b, path, fseqMessage());
        const size_t bytes = lo_bundle_length(b);
        if (lo_send_bundle(static_cast<lo_address>(address_), b) < 0) {
            if (ok)
                error = std::string("sending TUIO (") + std::to_string(bytes) +
                    " bytes): " + lo_address_errstr(static_cast<lo_address>(address_));
            ok = false;
        } else {
            ++bundles_;
            if (bytes > largest_) largest_ = bytes;
        }
        lo_bundle_free_recursive(b);
    } while (next < sets.size());
    return ok;
}

bool TuioSender::send(const OutputFrame& frame, std::string& error)
{
    if (!address_) {
        error = "TUIO is not open";
        return false;
    }
    const double t = frame.captureTime;
    bool full = false;
    if (!anyFrame_) {
        anyFrame_ = true;
        lastFull_ = t;
    } else if (!(t - lastFull_ < 1.0) || t < lastFull_) {
        full = true;
        lastFull_ = t;
    }
    const double pixels = double(frame.width) * frame.height;

    std::vector<int> alive;
    std::vector<const float*> curSets, blbSets;
    std::vector<int> curIds, blbIds;
    alive.reserve(frame.globs.size());
    for (const OutputGlob& g : frame.globs) {
        alive.push_back(g.id);
        auto found = sent_.find(g.id);
        const bool known = found != sent_.end();
        Sent& s = sent_[g.id];
        if (!known) s = Sent{};
        s.frame = frame.number;
        bool changedCur = full, changedBlb = full;
        if (g.seen) {
            const double speed = std::hypot(g.vx, g.vy);
            double accel = 0;
            if (s.seenSpeed && t > s.speedTime) accel = (speed - s.speed) / (t - s.speedTime);
            if (!s.seenSpeed || t > s.speedTime) {
                s.speed = speed;
                s.speedTime = t;
                s.seenSpeed = true;
            }
            const float cur[5] = {float(g.x), float(g.y), float(g.vx), float(g.vy), float(accel)};
            const float blb[11] = {float(g.x), float(g.y), 0.0f, float(g.box[2] - g.box[0]),
                float(g.box[3] - g.box[1]), float(pixels > 0 ? g.area / pixels : 0.0), float(g.vx),
                float(g.vy), 0.0f, float(accel), 0.0f};
            if (!known || std::memcmp(cur, s.cur, sizeof cur) != 0) changedCur = true;
            if (!known || std::memcmp(blb, s.blb, sizeof blb) != 0) changedBlb = true;
            std::memcpy(s.cur, cur, sizeof cur);
            std::memcpy(s.blb, blb, sizeof blb);
        } else if (!known) {
            changedCur = changedBlb = false; // nothing known to send
        }
        if (changedCur) {
            curSets.push_back(s.cur);
            curIds.push_back(g.id);
        }
        if (changedBlb) {
            blbSets.push_back(s.blb);
            blbIds.push_back(g.id);
        }
    }
    // Pointers into sent_ stay valid: no entry is added or removed from here on.
    bool ok = sendProfile("/tuio/2Dcur", alive, curSets, curIds, 5, frame.number, error);
    std::string second;
    if (!sendProfile("/tuio/2Dblb", alive, blbSets, blbIds, 11, frame.number, second)) {
        if (ok) error = second;
        ok = false;
    }
    for (auto it = sent_.begin(); it != sent_.end();)
        it = it->second.frame == frame.number ? std::next(it) : sent_.erase(it);
    return ok;
}
