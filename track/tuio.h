// TUIO 1.1 over OSC/UDP: per frame, a bundle of the /tuio/2Dcur profile (each glob's centre
// as a cursor) and one of the /tuio/2Dblb profile (centre, box size, area), each holding
// source, alive (every id present), a set message per glob that is new or changed, then
// fseq (the frame number). About once a second every glob's set is sent again. The bundles
// are built with liblo and sent on a UDP socket of the target's own family, IPv4 or IPv6.
//
// Packets: no bundle is larger than the packet size. A frame that does not fit one packet
// is split over several bundles with the same fseq, each with a share of the set messages.
// While the alive list takes at most half a packet, every bundle carries all of it; past
// that (above about 130 globs at 1 500 bytes, 6 500 at 65 507) the alive ids are spread over
// the frame's bundles too, each id in exactly one of them, and a receiver takes the union of
// the alive lists of one fseq. So bytes and time per frame grow with the globs, not faster.
//
// Values are output coordinates (0..1 over the picture, or the --corners square), as
// float: velocities per second, motion acceleration per second squared (the change of
// speed), area the glob's filled area as a share of the picture's pixels. Boxes are upright: angle,
// rotation speed and rotation acceleration are 0. A glob missing for a few frames stays in
// alive (so receivers keep it) and gets no set until it is seen again or the resend.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <sys/socket.h>

#include "output_frame.h"

//------------------------------------------------------------------------------------------
// Where to send
//------------------------------------------------------------------------------------------
// "HOST", "HOST:PORT", "[IPV6]:PORT", "IPV6" or ":PORT" (port 3333 when not given, host
// 127.0.0.1 when empty). False for a port outside 1..65535.
bool parseTuioTarget(const std::string& text, std::string& host, int& port);

//------------------------------------------------------------------------------------------
// The sender
//------------------------------------------------------------------------------------------
class TuioSender {
public:
    static const int kMinPacket = 576;   // smallest packet size accepted
    static const int kMaxPacket = 65507; // largest UDP payload

    TuioSender() = default;
    ~TuioSender();
    TuioSender(const TuioSender&) = delete;
    TuioSender& operator=(const TuioSender&) = delete;

    // host: a name, an IPv4 address or an IPv6 address (without brackets); the first of its
    // addresses that a socket can be made for is used. packetBytes: the largest bundle to
    // send (kMinPacket .. kMaxPacket); source: the "name@host" of the source message. False,
    // with a one-line reason, when the host cannot be resolved or no socket made for it.
    bool open(const std::string& host, int port, int packetBytes, const std::string& source,
        std::string& error);
    void close();
    bool isOpen() const { return socket_ >= 0; }
    const std::string& target() const { return target_; } // "HOST:PORT", "[IPV6]:PORT"

    // The frame's bundles. False, with a one-line reason, when one could not be sent; the
    // next frames are still tried.
    bool send(const OutputFrame& frame, std::string& error);
    // The end of the stream: per profile one bundle with an empty alive list and the frame
    // number after the last one sent, so that receivers drop every glob at once. Does
    // nothing before the first frame.
    bool clear(std::string& error);

    int bundlesSent() const { return bundles_; }
    long long bytesSent() const { return bytes_; }

private:
    struct Sent {         // what was last sent for an id
        float cur[5];     // x, y, X, Y, m
        float blb[11];    // x, y, a, w, h, f, X, Y, A, m, r
        double speedTime; // time of the speed below
        double speed;     // output units per second
        bool seenSpeed;
        long frame; // frame it was last alive in
    };
    // One profile's bundles: alive holds every id, sets the argument lists to send.
    bool sendProfile(const char* path, const std::vector<int>& alive,
        const std::vector<const float*>& sets, const std::vector<int>& setIds, int argCount,
        long frame, std::string& error);
    bool sendBundle(void* bundle, std::string& error); // a lo_bundle; false when it failed

    int socket_ = -1;
    sockaddr_storage address_{};
    socklen_t addressLength_ = 0;
    std::string target_;
    int packet_ = 1500;
    std::string source_;
    std::vector<char> datagram_;
    std::unordered_map<int, Sent> sent_;
    double lastFull_ = 0;
    bool anyFrame_ = false;
    long lastFrame_ = 0;
    int bundles_ = 0;
    long long bytes_ = 0;
};
