// vistel-track's web server (libsoup 3): the live page's files, the page's WebSocket
// (/live: frames with their tracks out, commands in; see page_protocol.h) and the feed of
// JSON lines records (/tracks: one text message per frame), under the rules of
// web_access.h. Files are the page folder's index.html, page.css, page.js and example.html,
// read at the start and served from memory: no request names a path on disk.
//
// Threading: start() makes a thread of its own, on which every libsoup and GLib call of the
// server happens, on a GLib main context of its own. The calls of the frame loop (wanted,
// publish, takeCommands, send, setIgnore) only hand data over under a mutex and wake that
// thread: they never wait for a client. A frame goes to a client only once the client has
// taken the one before (a page says so with "ack", the feed's client by having read it off
// its socket); otherwise that client misses the frame, so a slow or stalled client costs
// the tracker nothing and holds no more than one frame in this process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "page_protocol.h"

// One frame for the clients, made by the frame loop.
struct WebFrame {
    long number = 0;
    int width = 0, height = 0;
    std::string record;  // the JSON lines record, for /tracks ("" when no feed client wants it)
    std::string overlay; // the page's JSON: tracks, times (web_session.h)
    std::vector<uint8_t> picture; // RGB, or empty when no page shows it
    std::vector<uint8_t> mask;    // maskChannels bytes per pixel, or empty
    std::vector<uint8_t> cleaned; // grey, or empty
    int maskChannels = 1;
};

struct WebCommand {
    int client; // the page that sent it
    PageCommand command;
};

class WebServer {
public:
    struct Setup {
        std::string host;          // name or address to listen on (IPv6 without brackets)
        int port = 0;              // 0: any free port
        std::string token;         // every request must carry it; "" on loopback: none needed
        std::string pageFolder;    // where the page's files are
        int width = 0, height = 0; // the picture's size (for the ignore mask's PNG)
    };
    enum Want : unsigned { kFeed = 1, kPicture = 2, kMask = 4, kCleaned = 8, kOverlay = 16 };
    static const size_t kMaxClients = 100;  // sockets at once; more are refused (503)
    static const size_t kMaxQueued = 256;   // commands waiting for the frame loop
    static const size_t kMaxMessage = 8192; // bytes of one message from a client

    WebServer();
    ~WebServer(); // stops
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens on every address of setup.host and starts the thread. False with the reason.
    bool start(const Setup& setup, std::string& error);
    void stop();               // closes every socket and ends the thread
    int port() const;          // the port listened on
    bool loopbackOnly() const; // every address listened on is a loopback one

    // The frame loop's side.
    // What the next frame should carry (Want bits), 0 when no client would take one now or
    // the last frame published has not been handed out yet.
    unsigned wanted() const;
    void publish(std::unique_ptr<WebFrame> frame);
    std::unique_ptr<WebFrame> spareFrame(); // an empty frame, with storage of an earlier one
    // Commands from the pages, oldest first, at most `most`.
    std::vector<WebCommand> takeCommands(size_t most);
    bool hasCommands() const;
    // A text message to one page, or with client -1 to every page. A page that has not
    // read what it was sent before misses it.
    void send(int client, const std::string& text);
    // The ignore mask that GET /ignore.png serves (width x height, 255 ignored), or null for
    // none.
    void setIgnore(std::shared_ptr<const std::vector<uint8_t>> mask);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
