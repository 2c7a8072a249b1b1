/*
 * Turns glob frames into OSC bundles sized in advance to fit a packet, and sends them over one UDP
 * socket. open() resolves the target and resets the stream state. send() then compares the globs
 * with the values remembered per id in sent_, collects pointers to those that need a set, and
 * hands them to sendProfile() once per profile. sendProfile() asks splitFrame() how to cut the
 * frame, builds the bundles and passes them to sendBundle(), which serialises and sends. clear()
 * ends a stream by the same route with empty lists, so it has to come before close().
 */
#include "tuio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <lo/lo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Works on a local copy and writes host and port only on success, so a refused text leaves the
// caller's values as they were. "[::1]:3334" gives "::1" and 3334; "host:" is refused, because a
// colon promises a port.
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
        // The first and last colon are the same one in "localhost:3334", but not in "::1", which
        // stays whole as a host.
        if (colon != std::string::npos && h.find(':') == colon) {
            p = h.substr(colon + 1);
            h = h.substr(0, colon);
            portGiven = true;
        }
    }
    int number = 3333;
    if (portGiven) {
        // At most five digits keep atoi within int: the largest value, 99999, is then refused by
        // the range check.
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
            return false;
        number = std::atoi(p.c_str());
        if (number < 1 || number > 65535) return false;
    }
    host = h.empty() ? "127.0.0.1" : h;
    port = number;
    return true;
}

// Closes the socket without sending anything; receivers get the final empty alive lists only from
// an earlier clear().
TuioSender::~TuioSender() { close(); }

bool TuioSender::open(const std::string& host, int port, int packetBytes, const std::string& source,
    std::string& error)
{
    close();
    const std::string service = std::to_string(port);
    target_ = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + service;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(status);
        return false;
    }
    int reason = 0;
    // Stops at the first address that yields a socket. Otherwise reason keeps the errno of the
    // last attempt, or stays 0 when no attempt was made, which is reported as EAFNOSUPPORT.
    for (const addrinfo* a = found; a && socket_ < 0; a = a->ai_next) {
        if (a->ai_addrlen > sizeof address_) continue;
        socket_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (socket_ < 0) {
            reason = errno;
            continue;
        }
        // Copied because freeaddrinfo() below releases the list the address lives in.
        std::memcpy(&address_, a->ai_addr, a->ai_addrlen);
        addressLength_ = socklen_t(a->ai_addrlen);
    }
    freeaddrinfo(found);
    if (socket_ < 0) {
        error = "cannot send to " + target_ + ": " + std::strerror(reason ? reason : EAFNOSUPPORT);
        return false;
    }
    // A broadcast address reaches every receiver of a network, as an OSC sender allows.
    const int on = 1;
    if (address_.ss_family == AF_INET)
        setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // The int() casts make temporaries: std::clamp takes references, and binding them to the
    // static members directly would need definitions outside the class.
    packet_ = std::clamp(packetBytes, int(kMinPacket), int(kMaxPacket));
    source_ = source;
    // With no remembered ids, the first frame treats all its globs as new.
    sent_.clear();
    anyFrame_ = false;
    lastFrame_ = 0;
    bundles_ = 0;
    bytes_ = 0;
    return true;
}

void TuioSender::close()
{
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

namespace {

lo_message textMessage(const char* word, const char* text)
{
    lo_message m = lo_message_new();
    lo_message_add_string(m, word);
    if (text) lo_message_add_string(m, text);
    return m;
}

size_t padded(size_t bytes) { return (bytes + 3) & ~size_t(3); }

// The bytes a message takes in a bundle: its length (4 bytes), then the address, the type
// tags (',' and one per argument) and the arguments, each padded to a multiple of 4.
size_t messageBytes(const char* path, size_t arguments, size_t argumentBytes)
{
    // The 2 added to the arguments is the comma and the terminating zero of the tag string. A
    // 2Dcur set has 7 arguments: 4 + 12 + 12 + 28 = 56 bytes.
    return 4 + padded(std::strlen(path) + 1) + padded(arguments + 2) + argumentBytes;
}

size_t aliveBytes(const char* path, size_t ids) { return messageBytes(path, 1 + ids, 8 + 4 * ids); }

// How one profile's frame is cut into bundles: count bundles, the first `larger` of them
// with aliveEach + 1 alive ids and the others with aliveEach, sets filled in order.
struct Split {
    size_t count = 1;
    size_t aliveEach = 0, larger = 0;
    // Ten ids over three bundles give aliveEach 3 and larger 1, so 4, 3 and 3.
    size_t aliveIn(size_t bundle) const { return aliveEach + (bundle < larger ? 1 : 0); }
};

// room: the bytes of a packet left for alive and set messages. Every bundle carries the
// whole alive list while it takes at most half of that; else the ids are spread evenly over
// the fewest bundles that also hold every set.
Split splitFrame(const char* path, size_t room, size_t ids, size_t sets, size_t setBytes)
{
    Split s;
    if (aliveBytes(path, ids) <= room / 2) {
        // With room 1400, 100 ids and 100 sets of 56 bytes, the alive message takes 528, 15 sets
        // fit beside it, and rounding up gives 7 bundles. Without sets the count is still 1, which
        // is how an empty alive list gets sent.
        const size_t perBundle = std::max<size_t>(1, (room - aliveBytes(path, ids)) / setBytes);
        s.count = std::max<size_t>(1, (sets + perBundle - 1) / perBundle);
        s.aliveEach = ids;
        return s;
    }
    // How many sets fit into count bundles once the ids are spread over them; a bundle whose alive
    // message passes half the room counts as holding none.
    const auto capacity = [&](size_t count) {
        const size_t each = ids / count, larger = ids % count;
        const auto fits = [&](size_t alive) {
            const size_t a = aliveBytes(path, alive);
            return a <= room / 2 ? (room - a) / setBytes : 0;
        };
        return larger * fits(each + 1) + (count - larger) * fits(each);
    };
    // A lower bound, then up to the first count that fits (a few steps at most).
    const size_t perId = 5 + (sets > 0 ? setBytes * sets / ids + 1 : 0);
    s.count = std::max<size_t>(1, ids * perId / room);
    // The second test is needed when there are no sets, as the first is then false at once. For
    // room 1400 with 300 ids and 300 sets of 56 bytes, the search starts at 13, which holds 286
    // sets, and ends at 14, which holds 308: six bundles of 22 ids and eight of 21.
    while (capacity(s.count) < sets || aliveBytes(path, (ids + s.count - 1) / s.count) > room / 2)
        ++s.count;
    s.aliveEach = ids / s.count;
    s.larger = ids % s.count;
    return s;
}

} // namespace

bool TuioSender::sendBundle(void* bundle, std::string& error)
{
    lo_bundle b = static_cast<lo_bundle>(bundle);
    size_t bytes = lo_bundle_length(b);
    datagram_.resize(bytes);
    lo_bundle_serialise(b, datagram_.data(), &bytes);
    ssize_t n;
    // A signal may interrupt the call before anything is sent, so it is repeated.
    do {
        n = ::sendto(socket_, datagram_.data(), bytes, 0,
            reinterpret_cast<const sockaddr*>(&address_), addressLength_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Keeps the first failure of a frame; send() and clear() empty the text beforehand.
        if (error.empty())
            error = "sending TUIO to " + target_ + " (" + std::to_string(bytes) +
                " bytes): " + std::strerror(errno);
        return false;
    }
    ++bundles_;
    bytes_ += (long long)bytes;
    return true;
}

bool TuioSender::sendProfile(const char* path, const std::vector<int>& alive,
    const std::vector<const float*>& sets, const std::vector<int>& setIds, int argCount, long frame,
    std::string& error)
{
    // The fixed part of every bundle: its header (16 bytes), source and fseq.
    const size_t fixed =
        16 + messageBytes(path, 2, 8 + padded(source_.size() + 1)) + messageBytes(path, 2, 8 + 4);
    const size_t setBytes = messageBytes(path, 2 + size_t(argCount), 8 + 4 * size_t(argCount));
    const Split split =
        splitFrame(path, size_t(packet_) - fixed, alive.size(), sets.size(), setBytes);

    bool ok = true;
    // Tells the two kinds of split apart: spreading uses at least two bundles, so aliveEach is
    // then below the full count.
    const bool wholeList = split.aliveEach == alive.size();
    size_t nextId = 0, nextSet = 0;
    // Goes on past the planned count while sets remain; in a spread frame such a bundle has an
    // empty alive list.
    for (size_t k = 0; k < split.count || nextSet < sets.size(); ++k) {
        const size_t ids = wholeList ? alive.size() : k < split.count ? split.aliveIn(k) : 0;
        lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
        lo_bundle_add_message(b, path, textMessage("source", source_.c_str()));
        lo_message m = textMessage("alive", nullptr);
        if (wholeList) nextId = 0;
        for (size_t i = 0; i < ids; ++i) lo_message_add_int32(m, alive[nextId++]);
        lo_bundle_add_message(b, path, m);
        const size_t room = size_t(packet_) - fixed - aliveBytes(path, ids);
        // Sets are taken in order, independently of the ids above, so in a spread frame a set may
        // travel in another bundle than its id.
        for (size_t n = room / setBytes; n > 0 && nextSet < sets.size(); --n, ++nextSet) {
            m = textMessage("set", nullptr);
            lo_message_add_int32(m, setIds[nextSet]);
            for (int a = 0; a < argCount; ++a) lo_message_add_float(m, sets[nextSet][a]);
            lo_bundle_add_message(b, path, m);
        }
        m = textMessage("fseq", nullptr);
        lo_message_add_int32(m, int32_t(frame));
        lo_bundle_add_message(b, path, m);
        // sendBundle() stands before && so that one failure does not keep the remaining bundles
        // from being tried.
        ok = sendBundle(b, error) && ok;
        // Frees the messages along with the bundle.
        lo_bundle_free_recursive(b);
    }
    return ok;
}

bool TuioSender::send(const OutputFrame& frame, std::string& error)
{
    if (socket_ < 0) {
        error = "TUIO is not open";
        return false;
    }
    error.clear();
    const double t = frame.captureTime;
    bool full = false;
    if (!anyFrame_) {
        anyFrame_ = true;
        lastFull_ = t;
    } else if (!(t - lastFull_ < 1.0) || t < lastFull_) {
        // The negated comparison also catches a NaN time. A clock that jumps back, say from 10.0
        // to 3.0, resends at once instead of waiting to pass 11.0.
        full = true;
        lastFull_ = t;
    }
    lastFrame_ = frame.number;
    const double pixels = double(frame.width) * frame.height;

    std::vector<int> alive;
    std::vector<const float*> curSets, blbSets;
    std::vector<int> curIds, blbIds;
    alive.reserve(frame.globs.size());
    for (const OutputGlob& g : frame.globs) {
        alive.push_back(g.id);
        // Looked up before operator[], which inserts a missing id and would make it look known.
        auto found = sent_.find(g.id);
        const bool known = found != sent_.end();
        Sent& s = sent_[g.id];
        if (!known) s = Sent{};
        s.frame = frame.number;
        // A known glob that is not seen now keeps these values, so a full resend repeats its
        // stored numbers.
        bool changedCur = full, changedBlb = full;
        if (g.seen) {
            const double speed = std::hypot(g.vx, g.vy);
            double accel = 0;
            // Needs a later time than the stored one, which also avoids dividing by zero. Speed
            // 0.2 at 1.0 s and 0.3 at 1.1 s give 1.0.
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
            // Compares the floats as bytes, after narrowing, so changes too small for a float
            // cause no set and an unchanged NaN counts as equal.
            if (!known || std::memcmp(cur, s.cur, sizeof cur) != 0) changedCur = true;
            if (!known || std::memcmp(blb, s.blb, sizeof blb) != 0) changedBlb = true;
            std::memcpy(s.cur, cur, sizeof cur);
            std::memcpy(s.blb, blb, sizeof blb);
        } else if (!known) {
            changedCur = changedBlb = false; // nothing known to send
        }
        if (changedCur) {
            // Points into the map entry; unordered_map keeps its elements in place when later ids
            // cause a rehash.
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
    ok = sendProfile("/tuio/2Dblb", alive, blbSets, blbIds, 11, frame.number, error) && ok;
    // Drops ids absent from this frame, so one that returns counts as new. This waits until both
    // profiles are sent, since their sets point into these entries.
    for (auto it = sent_.begin(); it != sent_.end();)
        it = it->second.frame == frame.number ? std::next(it) : sent_.erase(it);
    return ok;
}

bool TuioSender::clear(std::string& error)
{
    if (socket_ < 0 || !anyFrame_) return true;
    error.clear();
    // Advances the number once, so both profiles end with the same fseq.
    ++lastFrame_;
    bool ok = true;
    for (const char* path : {"/tuio/2Dcur", "/tuio/2Dblb"})
        ok = sendProfile(path, {}, {}, {}, 0, lastFrame_, error) && ok;
    // Forgetting the ids makes a following frame start afresh, and a second clear() in a row does
    // nothing.
    sent_.clear();
    anyFrame_ = false;
    return ok;
}
