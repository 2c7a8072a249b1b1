// Where a stored camera is now, from its identity (card name and bus info), what answers at
// its stored path and the cameras listed: the pure decision behind finding a renumbered
// camera again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources.h"

using capture::SourceInfo;

namespace {

// Builds a camera whose card name fills both the first and third fields, so a case only has to
// vary path, card and bus.
SourceInfo cam(const std::string& path, const std::string& card, const std::string& bus)
{
    return {card, path, card, bus};
}

} // namespace

TEST(CameraIdentity, StoredCameraIsFoundWhereItIsNow)
{
    const SourceInfo stored = cam("/dev/video2", "Full HD webcam", "usb-1");
    // An empty card and bus mean that nothing answers at the stored path.
    const SourceInfo nothing = cam("/dev/video2", "", "");
    // Only the bus differs in kind from the stored camera. With nothing at video2 and no exact
    // match listed, the card decides: this one at video0 is found, not the other card that now
    // sits on usb-1.
    const SourceInfo twin = cam("/dev/video0", "Full HD webcam", "usb-7"); // same model
    // The rows fix an order of preference. Card and bus together win: with the twin on usb-7 at
    // video2 and usb-1 listed at video6, the answer is video6. Failing that, the same card on
    // another bus will do, but a different card never does, even at the stored path.
    struct Case {
        const char* what;
        SourceInfo stored, atPath;
        // May be empty: in the first row the camera answering at the path is enough.
        std::vector<SourceInfo> listed;
        // Empty when no camera matches.
        std::string found;
    } cases[] = {
        {"still at its path", stored, stored, {}, "/dev/video2"},
        {"renumbered", stored, nothing,
            {cam("/dev/video0", "HD Webcam", "usb-2"),
                cam("/dev/video4", "Full HD webcam", "usb-1")},
            "/dev/video4"},
        {"another camera took its node", stored, cam("/dev/video2", "HD Webcam", "usb-2"),
            {cam("/dev/video2", "HD Webcam", "usb-2"),
                cam("/dev/video0", "Full HD webcam", "usb-1")},
            "/dev/video0"},
        {"its twin at its node, itself elsewhere", stored,
            cam("/dev/video2", "Full HD webcam", "usb-7"),
            {cam("/dev/video2", "Full HD webcam", "usb-7"),
                cam("/dev/video6", "Full HD webcam", "usb-1")},
            "/dev/video6"},
        {"moved to another port, same node", stored, cam("/dev/video2", "Full HD webcam", "usb-3"),
            {cam("/dev/video2", "Full HD webcam", "usb-3")}, "/dev/video2"},
        {"moved to another port and renumbered", stored, nothing,
            {cam("/dev/video8", "HD Webcam", "usb-1"), twin}, "/dev/video0"},
        {"gone", stored, nothing, {cam("/dev/video0", "HD Webcam", "usb-2")}, ""},
        {"gone, another camera at its node", stored, cam("/dev/video2", "HD Webcam", "usb-2"),
            {cam("/dev/video2", "HD Webcam", "usb-2")}, ""},
        {"no identity stored (older settings): the path", cam("/dev/video2", "", ""),
            cam("/dev/video2", "HD Webcam", "usb-2"),
            {cam("/dev/video0", "Full HD webcam", "usb-1")}, "/dev/video2"},
        {"bus alone stored matches no card", cam("/dev/video2", "", "usb-1"), nothing,
            {cam("/dev/video0", "", "usb-1")}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, capture::findStoredCamera(c.stored, c.atPath, c.listed)) << c.what;
}
