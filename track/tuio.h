// TUIO 1.1 over OSC/UDP, sent with liblo: per frame, a bundle of the /tuio/2Dcur profile
// (each glob's centre as a cursor) and one of the /tuio/2Dblb profile (centre, box size,
// area), each holding source, alive (every id present), a set message per glob that is new
// or changed, then fseq (the frame number). When a frame's messages would not fit one
// packet, they are split over several bundles, each with the full alive list, a share of
// the set messages and the same fseq. About once a second every glob's set is sent again.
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

#include "output_frame.h"

//------------------------------------------------------------------------------------------
// Where to send
//------------------------------------------------------------------------------------------
// "HOST", "HOST:PORT", "[IPV6]:PORT" or ":PORT" (port 3333 when not given, host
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

    // packetBytes: the largest bundle to send (kMinPacket .. kMaxPacket); source: the
    // "name@host" of the source message. False, with a one-line reason, when the host
    // cannot be resolved.
    bool open(const std::string& host, int port, int packetBytes, const std::string& source,
        std::string& error);
    void close();

    // The frame's bundles. False, with a one-line reason, when one could not be sent; the
    // next frames are still tried. A frame whose alive list alone leaves no room for a set
    // message in a packet is sent in larger bundles (one set each); oversized() says so.
    bool send(const OutputFrame& frame, std::string& error);

    int bundlesSent() const { return bundles_; }
    size_t largestBundle() const { return largest_; } // bytes
    bool oversized() const { return oversized_; }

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

    void* address_ = nullptr; // lo_address
    int packet_ = 1500;
    std::string source_;
    std::unordered_map<int, Sent> sent_;
    double lastFull_ = 0;
    bool anyFrame_ = false;
    int bundles_ = 0;
    size_t largest_ = 0;
    bool oversized_ = false;
};
