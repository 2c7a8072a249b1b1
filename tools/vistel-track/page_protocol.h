// What the live page and vistel-track say to each other over the page's WebSocket (/live):
// the page's commands, one text message each, and what they do to the ignore mask.
//
// Commands (words separated by one space; picture coordinates in pixels, 0,0 the top-left):
//   set --NAME [VALUE]   change an option the page may change (the rest of the line is VALUE)
//   unset --NAME         that option back to its default
//   paint X Y R          ignore the disc of radius R at (X, Y); erase X Y R tracks it again
//   clear-ignore         ignore nothing
//   save                 write the settings file and the mask beside it
//   hello                the state again
//   view picture|mask|cleaned   which picture this page is sent
//   ack N                frame N is drawn: the next one may come
//   ping T               answered at once with T and the tracker's clock (for latency)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

//------------------------------------------------------------------------------------------
// Commands
//------------------------------------------------------------------------------------------
struct PageCommand {
    enum class Kind { Set, Unset, Paint, Erase, ClearIgnore, Save, Hello, View, Ack, Ping };
    Kind kind = Kind::Hello;
    std::string name, value;      // Set, Unset: the option and its value; View: the picture
    int x = 0, y = 0, radius = 0; // Paint, Erase
    long number = 0;              // Ack: the frame number
    double time = 0;              // Ping: the page's clock
};

const size_t kMaxCommandLength = 1024; // bytes; a longer message is refused
const int kMaxBrush = 200;             // largest radius of paint and erase, pixels

// False, with what is wrong, for a message that is not one command.
bool parsePageCommand(const std::string& text, PageCommand& out, std::string& why);

//------------------------------------------------------------------------------------------
// The ignore mask (width x height bytes, 255 ignored)
//------------------------------------------------------------------------------------------
// Sets the pixels whose centres lie within radius of (x, y) to value; the part outside the
// picture is left out. Returns whether a pixel changed.
bool paintDisc(
    std::vector<uint8_t>& mask, int width, int height, int x, int y, int radius, uint8_t value);

//------------------------------------------------------------------------------------------
// Messages to the page
//------------------------------------------------------------------------------------------
// text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(const std::string& text);
// A frame for the page as one binary message: the JSON's length (4 bytes, big-endian), the
// JSON, then the picture's JPEG.
std::string frameMessage(const std::string& json, const std::string& jpeg);
