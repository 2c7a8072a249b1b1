/*
 * Serves the page, its files and two kinds of websocket from a thread of its own that runs a GLib
 * main loop, while the caller's frame loop talks to it through WebServer's public methods. Frames
 * and messages go in by publish and send, which store them under a lock and wake the server
 * thread, where deliver passes them on. Commands come back through a queue that takeCommands
 * empties. A set of wanted flags tells the frame loop what the connected clients can use now, and
 * drops to zero while a frame waits for delivery. The clients and the cached pictures belong to
 * the server thread and take no lock.
 */
#include "web_server.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <libsoup/soup.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "frame_source.h"
#include "grey_png.h"
#include "jpeg_image.h"
#include "settings_file.h"
#include "web_access.h"

namespace {

const int kPictureQuality = 80, kMaskQuality = 90;
const size_t kTextBacklog = 1 << 20; // unsent bytes past which a client misses text messages
const double kCommandRate = 400;     // messages per second a page may send, on average
const double kCommandBurst = 400;

struct PageFile {
    const char* path;    // as requested
    const char* name;    // in the page folder
    const char* type;    // Content-Type
    const char* scripts; // the Content-Security-Policy's script-src
};

const PageFile kFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8", "'self'"},
    {"/page.css", "page.css", "text/css; charset=utf-8", "'self'"},
    {"/page.js", "page.js", "text/javascript; charset=utf-8", "'self'"},
    // The example is one file to copy, script and all.
    {"/example", "example.html", "text/html; charset=utf-8", "'self' 'unsafe-inline'"},
};

// An absent header and an empty one look the same to the callers.
std::string header(SoupServerMessage* msg, const char* name)
{
    const char* v =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
    return v ? v : "";
}

// Bytes written to a socket that its peer has not taken into its window yet.
size_t unsentBytes(GSocket* socket)
{
    int n = 0;
    // A missing socket or a failed query counts as nothing unsent, so the callers then send rather
    // than hold back.
    if (!socket || ioctl(g_socket_get_fd(socket), SIOCOUTQNSD, &n) != 0 || n < 0) return 0;
    return size_t(n);
}

} // namespace

// One open websocket. The map of clients owns it by unique_ptr, so its address stays the same for
// the signal handlers that hold it as a raw pointer.
struct Client {
    ~Client()
    {
        if (connection) {
            // The connection can outlive this object through references held elsewhere, so the
            // handlers go first; a later signal would otherwise reach freed memory.
            g_signal_handlers_disconnect_by_data(connection, this);
            g_object_unref(connection);
        }
        if (socket) g_object_unref(socket);
    }
    WebServer::Impl* server = nullptr;
    int id = 0;
    bool page = false; // /live, else /tracks
    SoupWebsocketConnection* connection = nullptr;
    GSocket* socket = nullptr;
    // Cleared by sendLatest and set again by an Ack that carries lastSent, so at most one frame is
    // on its way to a page.
    bool ready = true;  // a page: the last frame sent was drawn
    long lastSent = -1; // a page: the number of the last frame sent
    int view = 0;       // a page: 0 picture, 1 mask, 2 cleaned
    double allowance = kCommandBurst, allowanceTime = 0;
    bool toldTooMany = false;
    bool closed = false; // removed by the next delivery, not while a loop may hold it
};

struct WebServer::Impl {
    Setup setup;
    std::thread thread;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    GSource* wake = nullptr;
    // Filled by start before the thread exists and read by the server thread afterwards, so it
    // needs no lock.
    std::map<std::string, std::string> files; // request path -> bytes
    int port = 0;
    bool loopback = true;
    std::vector<std::string> loopbackNames;

    // Handed over between the threads, under lock.
    std::mutex lock;
    // pending is the newest frame not delivered yet; spare is an old one on its way back to the
    // frame loop, so that its buffers can be used again.
    std::unique_ptr<WebFrame> pending, spare;
    std::deque<WebCommand> commands;
    // Texts for pages, each with a client's id, or -1 for every page.
    std::vector<std::pair<int, std::string>> outbox;
    // The vector is const and replaced as a whole, so a reader can copy the pointer under lock and
    // read the pixels after letting go.
    std::shared_ptr<const std::vector<uint8_t>> ignore;
    bool quit = false;
    // Written under lock but read without it: wanted is a cheap question for the frame loop to
    // ask.
    std::atomic<unsigned> wants{0};
    std::atomic<bool> queued{false};

    // The server thread's own.
    std::map<int, std::unique_ptr<Client>> clients;
    int nextClient = 1;
    // The last frame handed out, and its pictures as JPEG once made: a page that becomes
    // ready gets it at once if it has not had it, so pages that draw at different moments
    // share one frame instead of each asking the frame loop for another.
    std::unique_ptr<WebFrame> latest;
    // Indexed by Client::view. An empty string means not encoded yet for the latest frame.
    std::string latestJpeg[3];
    // The mask that ignorePng was made from. Holding it keeps its address from being used for a
    // newer mask, so comparing the pointers is enough to notice a change.
    std::shared_ptr<const std::vector<uint8_t>> ignoreShown;
    std::string ignorePng;

    bool listen(std::string& error);
    void run(std::promise<std::string>& started);
    void deliver();
    void updateWants();
    bool allowed(SoupServerMessage* msg, bool& tokenInQuery);
    void serve(SoupServerMessage* msg, const char* path);
    void welcome(SoupServerMessage* msg, const char* path, SoupWebsocketConnection* connection);
    void received(Client& c, const std::string& text);
    void sendText(Client& c, const std::string& text);
    void sendLatest(Client& c);
    const std::string& latestView(int view);
    void wakeUp()
    {
        // wake is null before the server listens and after stop, when there is nothing to wake.
        if (wake) g_source_set_ready_time(wake, 0);
    }
};

namespace {

// A source that the frame loop makes ready (g_source_set_ready_time, from any thread) when
// it has handed something over.
struct WakeSource {
    // Must stay the first member: g_source_new allocates the whole struct, and the code casts
    // between the two pointer types.
    GSource source;
    WebServer::Impl* impl;
};

gboolean dispatchWake(GSource* source, GSourceFunc, gpointer)
{
    // Disarmed before deliver runs, not after: a wake that arrives during the delivery then arms
    // the source again instead of being lost.
    g_source_set_ready_time(source, -1);
    reinterpret_cast<WakeSource*>(source)->impl->deliver();
    return G_SOURCE_CONTINUE;
}

// With no prepare or check function, the ready time alone decides when the source is dispatched.
GSourceFuncs kWakeFuncs = {nullptr, nullptr, dispatchWake, nullptr, nullptr, nullptr};

// Runs once the headers are in. A status set here answers the request, and without one it goes on
// to serve.
void onEarly(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self)
{
    const char* method = soup_server_message_get_method(msg);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    // Comparing pointers works because libsoup interns method names, and these constants are
    // interned strings too.
    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
        soup_message_headers_replace(
            soup_server_message_get_response_headers(msg), "Allow", "GET, HEAD");
        soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        return;
    }
    // Nothing here takes a request body: refused before it is read.
    const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
    // A chunked body is refused whatever its size, as that is not known ahead; "Content-Length: 0"
    // passes.
    if (encoding == SOUP_ENCODING_CHUNKED ||
        (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
            soup_message_headers_get_content_length(headers) > 0)) {
        soup_server_message_set_status(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, nullptr);
        return;
    }
    bool tokenInQuery = false;
    // The flag is dropped here: serve asks again and sets the cookie.
    if (!static_cast<WebServer::Impl*>(self)->allowed(msg, tokenInQuery))
        soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
}

void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self)
{
    static_cast<WebServer::Impl*>(self)->serve(msg, path);
}

void onSocket(SoupServer*, SoupServerMessage* msg, const char* path,
    SoupWebsocketConnection* connection, gpointer self)
{
    static_cast<WebServer::Impl*>(self)->welcome(msg, path, connection);
}

void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data)
{
    Client* c = static_cast<Client*>(data);
    if (!c->page) return; // the feed's clients have nothing to say
    if (type != SOUP_WEBSOCKET_DATA_TEXT) {
        c->server->sendText(*c, "{\"type\":\"refused\",\"message\":\"commands are text\"}");
        return;
    }
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    // The data pointer may be null for an empty message, which std::string must not be given.
    c->server->received(*c, std::string(bytes ? bytes : "", size));
}

// Marks the client and leaves the erasing to deliver, since the signal may come while a loop over
// the clients is running. The wanted flags are worked out at once, so no frame is made for a page
// that has gone.
void onClosed(SoupWebsocketConnection*, gpointer data)
{
    Client* c = static_cast<Client*>(data);
    c->closed = true;
    c->server->updateWants();
    c->server->wakeUp();
}

} // namespace

//------------------------------------------------------------------------------------------
// Access
//------------------------------------------------------------------------------------------
bool WebServer::Impl::allowed(SoupServerMessage* msg, bool& tokenInQuery)
{
    GUri* uri = soup_server_message_get_uri(msg);
    const char* query = uri ? g_uri_get_query(uri) : nullptr;
    const std::string queryText = query ? query : "";
    tokenInQuery = false;
    // Without a token the Host header decides, and a request that has none is let through as well.
    // tokenInQuery stays false, so no cookie is set.
    if (setup.token.empty())
        return hostHeaderAllowed(header(msg, "Host"), port, loopbackNames) ||
            header(msg, "Host").empty();
    // Asked with the query alone, to learn whether the token came that way and the cookie is
    // therefore due.
    const std::string fromQuery = requestToken(queryText, "", "", port);
    tokenInQuery = !fromQuery.empty() && tokensEqual(fromQuery, setup.token);
    // The query comes before the cookie, so a wrong token in the query is refused even when the
    // cookie holds the right one.
    const std::string given =
        requestToken(queryText, header(msg, "Cookie"), header(msg, "Authorization"), port);
    return tokensEqual(given, setup.token);
}

//------------------------------------------------------------------------------------------
// Requests
//------------------------------------------------------------------------------------------
void WebServer::Impl::serve(SoupServerMessage* msg, const char* path)
{
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    const std::string p = path ? path : "";
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    soup_message_headers_replace(out, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(out, "Referrer-Policy", "no-referrer");
    bool tokenInQuery = false;
    if (!allowed(msg, tokenInQuery)) { // also checked before the body is read
        soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
        return;
    }
    if (tokenInQuery) {
        // The page's own files and socket then carry the token without the query.
        const std::string cookie =
            tokenCookieName(port) + "=" + setup.token + "; Path=/; HttpOnly; SameSite=Strict";
        soup_message_headers_append(out, "Set-Cookie", cookie.c_str());
    }
    if (p == "/live" || p == "/tracks") {
        // Closed clients still count until the next delivery erases them.
        if (clients.size() >= WebServer::kMaxClients) {
            soup_server_message_set_status(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
            return;
        }
        // Commands change the settings: only the server's own pages may send them.
        if (p == "/live" && !sameOrigin(header(msg, "Origin"), header(msg, "Host"))) {
            soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
            return;
        }
        GError* error = nullptr;
        // A plain GET of a socket path ends here with 426 and an Upgrade header. When the check
        // passes no status is set, which leaves the request open for the upgrade.
        if (!soup_websocket_server_check_handshake(msg, nullptr, nullptr, nullptr, &error)) {
            g_clear_error(&error);
            soup_server_message_set_status(msg, 426, "Upgrade Required");
            soup_message_headers_replace(out, "Upgrade", "websocket");
        }
        return; // libsoup completes the handshake
    }
    if (p == "/ignore.png") {
        std::shared_ptr<const std::vector<uint8_t>> mask;
        {
            // Held just long enough to copy the pointer, so that encoding the PNG does not keep
            // the frame loop waiting.
            std::lock_guard<std::mutex> hold(lock);
            mask = ignore;
        }
        // The test for an empty PNG covers the first request when no mask was ever set: both
        // pointers are null then and would compare equal.
        if (mask != ignoreShown || ignorePng.empty()) {
            ignoreShown = mask;
            std::vector<uint8_t> none;
            // No mask is shown as a mask of zeros in the configured size, so the address has an
            // image in either case.
            if (!mask) none.assign(size_t(setup.width) * setup.height, 0);
            ignorePng = maskPng(mask ? *mask : none, setup.width, setup.height);
        }
        soup_message_headers_replace(out, "Content-Disposition", "inline; filename=\"ignore.png\"");
        // Copied, because a later request may replace ignorePng while this response is still being
        // written.
        soup_server_message_set_response(
            msg, "image/png", SOUP_MEMORY_COPY, ignorePng.data(), ignorePng.size());
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        return;
    }
    for (const PageFile& f : kFiles) {
        if (p != f.path) continue;
        const std::string policy = std::string("default-src 'self'; script-src ") + f.scripts +
            "; img-src 'self' blob: data:; connect-src 'self'; frame-ancestors 'none'";
        soup_message_headers_replace(out, "Content-Security-Policy", policy.c_str());
        // Says the same as frame-ancestors 'none' above, for browsers that do not know that
        // directive.
        soup_message_headers_replace(out, "X-Frame-Options", "DENY");
        const std::string& bytes = files[f.path];
        soup_server_message_set_response(msg, f.type, SOUP_MEMORY_COPY, bytes.data(), bytes.size());
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        return;
    }
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
}

void WebServer::Impl::welcome(
    SoupServerMessage* msg, const char* path, SoupWebsocketConnection* connection)
{
    auto c = std::make_unique<Client>();
    c->server = this;
    // Ids count up from 1 and are not used again, so a late answer to a page that has left reaches
    // nobody, and -1 stays free to mean every page.
    c->id = nextClient++;
    c->page = std::strcmp(path, "/live") == 0;
    // References of the client's own, for the connection and the socket, given back by its
    // destructor.
    c->connection = static_cast<SoupWebsocketConnection*>(g_object_ref(connection));
    GSocket* socket = soup_server_message_get_socket(msg);
    c->socket = socket ? static_cast<GSocket*>(g_object_ref(socket)) : nullptr;
    c->allowanceTime = monotonicSeconds();
    // libsoup closes the connection when a larger message comes in.
    soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxMessage);
    soup_websocket_connection_set_keepalive_interval(connection, 15);
    g_signal_connect(connection, "message", G_CALLBACK(onMessage), c.get());
    g_signal_connect(connection, "closed", G_CALLBACK(onClosed), c.get());
    // Taken before the move, which leaves c null.
    Client& client = *c;
    clients[client.id] = std::move(c);
    if (client.page) {
        // The block ends before updateWants, which takes the same lock; the mutex is not
        // recursive.
        std::lock_guard<std::mutex> hold(lock);
        commands.push_back({client.id, PageCommand{}}); // Hello: the state, from the frame loop
        queued = true;
    }
    updateWants();
}

// Drops the text without telling the caller when the socket is not open or the client has fallen
// too far behind.
void WebServer::Impl::sendText(Client& c, const std::string& text)
{
    if (soup_websocket_connection_get_state(c.connection) != SOUP_WEBSOCKET_STATE_OPEN) return;
    if (unsentBytes(c.socket) > kTextBacklog) return;
    soup_websocket_connection_send_text(c.connection, text.c_str());
}

void WebServer::Impl::received(Client& c, const std::string& text)
{
    // An allowance of messages that refills at a steady rate: a flood is refused, not queued.
    const double now = monotonicSeconds();
    // 400 messages at once use up a full allowance and the next is refused; 10 ms later 0.01 * 400
    // = 4 more may pass. The cap keeps a long silence from saving up a larger burst.
    c.allowance = std::min(kCommandBurst, c.allowance + (now - c.allowanceTime) * kCommandRate);
    c.allowanceTime = now;
    if (c.allowance < 1) {
        // Told once for each run of refusals, so that a flood of messages is not answered with a
        // flood of texts.
        if (!c.toldTooMany)
            sendText(c,
                "{\"type\":\"refused\",\"message\":\"too many messages: some were "
                "dropped\"}");
        c.toldTooMany = true;
        return;
    }
    c.allowance -= 1;
    c.toldTooMany = false;

    PageCommand command;
    std::string why;
    if (!parsePageCommand(text, command, why)) {
        sendText(c, "{\"type\":\"refused\",\"message\":" + jsonString(why) + "}");
        return;
    }
    switch (command.kind) {
    case PageCommand::Kind::Ack:
        // An Ack for any other number changes nothing: the page has yet to draw the frame sent
        // last.
        if (command.number == c.lastSent) {
            c.ready = true;
            // May clear ready again by sending a frame that came in meanwhile. updateWants must
            // follow, so that a new frame is asked for only if the page is still waiting.
            sendLatest(c);
        }
        updateWants();
        return;
    case PageCommand::Kind::View:
        // The new view shows from the next frame on: sendLatest does not send a frame number
        // twice, even when the picture would differ.
        c.view = command.name == "picture" ? 0 : command.name == "mask" ? 1 : 2;
        if (c.ready) sendLatest(c);
        updateWants();
        return;
    // Answered on this thread without a trip through the frame loop, so the reply does not wait
    // for a frame. Seventeen digits bring the page's time back exactly as a double.
    case PageCommand::Kind::Ping: {
        char b[128];
        std::snprintf(b, sizeof b, "{\"type\":\"pong\",\"time\":%.17g,\"tracker\":%.9f}",
            command.time, monotonicSeconds());
        sendText(c, b);
        return;
    }
    default: break;
    }
    // The remaining kinds are for the frame loop, which collects them with takeCommands.
    std::lock_guard<std::mutex> hold(lock);
    if (commands.size() >= WebServer::kMaxQueued) {
        sendText(c, "{\"type\":\"refused\",\"message\":\"the tracker is busy: try again\"}");
        return;
    }
    commands.push_back({c.id, command});
    queued = true;
}

//------------------------------------------------------------------------------------------
// Frames and messages out
//------------------------------------------------------------------------------------------
void WebServer::Impl::updateWants()
{
    unsigned w = 0;
    for (const auto& [id, c] : clients) {
        if (c->closed) continue;
        if (!c->page) {
            w |= WebServer::kFeed;
        } else if (c->ready) { // and has had the latest frame (sendLatest)
            w |= WebServer::kOverlay |
                (c->view == 0          ? WebServer::kPicture
                        : c->view == 1 ? WebServer::kMask
                                       : WebServer::kCleaned);
        }
    }
    std::lock_guard<std::mutex> hold(lock);
    // A frame that waits for delivery may satisfy these clients, so nothing is asked for until
    // deliver has handed it out and calls this again.
    wants = pending ? 0 : w;
}

void WebServer::Impl::deliver()
{
    std::unique_ptr<WebFrame> frame;
    std::vector<std::pair<int, std::string>> messages;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Checked first: frames and messages still waiting at the stop are not sent.
        if (quit) {
            g_main_loop_quit(loop);
            return;
        }
        frame = std::move(pending);
        // Emptied in one step, so the sending below runs without the lock.
        messages.swap(outbox);
    }
    // Erased before the loops below start. Other code marks a client closed and leaves it in the
    // map, which keeps references to it valid.
    for (auto at = clients.begin(); at != clients.end();)
        at = at->second->closed ? clients.erase(at) : std::next(at);
    // Texts go out before the frame and in the order they were sent; feed clients get none of
    // them.
    for (const auto& [to, text] : messages)
        for (auto& [id, c] : clients)
            if (c->page && !c->closed && (to == -1 || to == id)) sendText(*c, text);
    if (frame) {
        std::unique_ptr<WebFrame> old = std::move(latest);
        latest = std::move(frame);
        // The cached pictures belong to the frame just replaced, so they must go before sendLatest
        // can use them.
        for (std::string& j : latestJpeg) j.clear();
        for (auto& [id, c] : clients) {
            if (c->closed) continue;
            if (!c->page) {
                // Only to a client that has taken the last record off its socket.
                if (!latest->record.empty() && unsentBytes(c->socket) == 0 &&
                    soup_websocket_connection_get_state(c->connection) == SOUP_WEBSOCKET_STATE_OPEN)
                    soup_websocket_connection_send_text(c->connection, latest->record.c_str());
                continue;
            }
            if (c->ready) sendLatest(*c);
        }
        // The replaced frame goes back only now, when nothing refers to it any more. The first
        // frame has none before it.
        if (old) {
            std::lock_guard<std::mutex> hold(lock);
            spare = std::move(old);
        }
    }
    updateWants();
}

// Encodes a view when the first page needs it and shares the result with the others. latest must
// not be null; sendLatest checks that.
const std::string& WebServer::Impl::latestView(int v)
{
    std::string& jpeg = latestJpeg[v];
    const WebFrame& f = *latest;
    if (jpeg.empty()) {
        const std::vector<uint8_t>& pixels = v == 0 ? f.picture : v == 1 ? f.mask : f.cleaned;
        const int channels = v == 0 ? 3 : v == 1 ? f.maskChannels : 1;
        // Guards the encoder against a buffer of another size: a 640 by 480 picture needs 640 *
        // 480 * 3 = 921600 bytes. On a mismatch the result stays empty.
        if (pixels.size() == size_t(f.width) * f.height * channels)
            jpeg = encodeJpeg(pixels.data(), f.width, f.height, channels,
                v == 0 ? kPictureQuality : kMaskQuality);
    }
    return jpeg;
}

// The latest frame to a ready page that has not had it, when it has the page's picture.
void WebServer::Impl::sendLatest(Client& c)
{
    if (!latest || latest->overlay.empty() || latest->number == c.lastSent || c.closed) return;
    if (soup_websocket_connection_get_state(c.connection) != SOUP_WEBSOCKET_STATE_OPEN) return;
    const std::vector<uint8_t>& pixels = c.view == 0 ? latest->picture
        : c.view == 1                                ? latest->mask
                                                     : latest->cleaned;
    // The frame was made without this view. The page stays ready, so updateWants goes on asking
    // for the view.
    if (pixels.empty()) return;
    // Only to a page that has taken the last message off its socket.
    if (unsentBytes(c.socket) > 0) return;
    const std::string message = frameMessage(latest->overlay, latestView(c.view));
    soup_websocket_connection_send_binary(c.connection, message.data(), message.size());
    // No other frame goes to this page until it acknowledges this number.
    c.ready = false;
    c.lastSent = latest->number;
}

//------------------------------------------------------------------------------------------
// Start and stop
//------------------------------------------------------------------------------------------
bool WebServer::Impl::listen(std::string& error)
{
    GError* e = nullptr;
    GResolver* resolver = g_resolver_get_default();
    GList* found = g_resolver_lookup_by_name(resolver, setup.host.c_str(), nullptr, &e);
    g_object_unref(resolver);
    if (!found) {
        error = "--web: cannot find " + setup.host + (e ? std::string(": ") + e->message : "");
        g_clear_error(&e);
        return false;
    }
    // Every address of the name, once; the token rule is decided before any is listened on.
    std::vector<GInetAddress*> addresses;
    std::vector<std::string> names;
    loopback = true;
    for (GList* a = found; a; a = a->next) {
        // Borrowed from the found list, which is therefore freed after the listening loop.
        GInetAddress* address = G_INET_ADDRESS(a->data);
        gchar* text = g_inet_address_to_string(address);
        const std::string name = text;
        g_free(text);
        // A repeated address would fail the second time it is listened on.
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
        addresses.push_back(address);
        // One address beyond loopback is enough to make the token compulsory.
        if (!g_inet_address_get_is_loopback(address)) loopback = false;
    }
    bool ok = true;
    if (!loopback && setup.token.empty()) {
        error = "--web: an address other than loopback needs a token";
        ok = false;
    }
    port = setup.port;
    for (size_t i = 0; i < addresses.size() && ok; ++i) {
        GSocketAddress* at = g_inet_socket_address_new(addresses[i], guint16(port));
        if (!soup_server_listen(server, at, SoupServerListenOptions(0), &e)) {
            error = "--web: cannot listen on " + names[i] + " port " + std::to_string(port) + ": " +
                (e ? e->message : "");
            g_clear_error(&e);
            ok = false;
        }
        g_object_unref(at);
        // The port chosen for the first address is the port of every other.
        if (ok && port == 0) {
            // With port 0 the system picks one. It is read back here, so the next addresses, the
            // Host check and the cookie's name all use the real number.
            GSList* uris = soup_server_get_uris(server);
            if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        }
    }
    g_resolver_free_addresses(found);
    // Without a token, requests must name this machine's loopback.
    loopbackNames.clear();
    if (ok && loopback) {
        loopbackNames = names;
        for (const char* n : {"localhost", "127.0.0.1", "::1"}) loopbackNames.push_back(n);
        // The name as the user gave it, since a browser sends that in its Host header and not the
        // address it resolves to.
        loopbackNames.push_back(setup.host);
    }
    return ok;
}

void WebServer::Impl::run(std::promise<std::string>& started)
{
    // Must come before the server is made: libsoup attaches its sources to the thread's default
    // context, which is what puts the callbacks on this thread.
    g_main_context_push_thread_default(context);
    server = soup_server_new("server-header", "vistel-track", nullptr);
    // Frames are JPEG already, and compression on the way in could be a bomb.
    soup_server_remove_websocket_extension(server, SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
    soup_server_add_early_handler(server, nullptr, onEarly, this, nullptr);
    soup_server_add_handler(server, nullptr, onRequest, this, nullptr);
    // Handlers go by path, the early one too: each path has both.
    for (const char* path : {"/live", "/tracks"}) {
        soup_server_add_early_handler(server, path, onEarly, this, nullptr);
        soup_server_add_handler(server, path, onRequest, this, nullptr);
        soup_server_add_websocket_handler(server, path, nullptr, nullptr, onSocket, this, nullptr);
    }
    std::string error;
    if (!listen(error)) {
        soup_server_disconnect(server);
        g_object_unref(server);
        server = nullptr;
        g_main_context_pop_thread_default(context);
        // An empty string means success, so a failure must carry a text. start joins the thread
        // after reading it.
        started.set_value(error);
        return;
    }
    // Made before started is fulfilled, as the frame loop may publish as soon as start returns.
    wake = g_source_new(&kWakeFuncs, sizeof(WakeSource));
    reinterpret_cast<WakeSource*>(wake)->impl = this;
    g_source_attach(wake, context);
    // The promise is a local of start, which may return from here on, so it must not be touched
    // again.
    started.set_value("");

    // Returns once deliver has seen quit.
    g_main_loop_run(loop);

    // Every socket closed, and the closes sent before the server goes.
    for (auto& [id, c] : clients)
        if (soup_websocket_connection_get_state(c->connection) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(
                c->connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    // Turns that do not block, and at most 100 of them, so a peer that does not answer cannot hold
    // up the stop. The clients must still exist here, as their closed signals may arrive; a wake
    // does no more than see quit again.
    for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {}
    clients.clear();
    soup_server_disconnect(server);
    g_object_unref(server);
    server = nullptr;
    latest.reset();
    // The wake source stays until the thread is joined: the frame loop may still wake it.
    for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {}
    g_main_context_pop_thread_default(context);
}

WebServer::WebServer()
    : impl_(new Impl)
{
}

// The thread uses the Impl, so it must be joined before that goes away.
WebServer::~WebServer() { stop(); }

// Returns when the server listens or has failed, and leaves no thread behind on failure.
bool WebServer::start(const Setup& setup, std::string& error)
{
    Impl& m = *impl_;
    m.setup = setup;
    for (const PageFile& f : kFiles) {
        std::string why;
        const std::string path = setup.pageFolder + "/" + f.name;
        // Each file may have up to 4 MiB and is read once, so a change on disk shows after the
        // next start. A failure here comes before the thread and the context exist, so there is
        // nothing to undo.
        if (!readFileCapped(path, 4u << 20, m.files[f.path], why)) {
            error = "--web: the page's files are missing: " + why;
            return false;
        }
    }
    m.context = g_main_context_new();
    m.loop = g_main_loop_new(m.context, FALSE);
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    m.thread = std::thread([&m, &started] { m.run(started); });
    // Waits for run to report. This also makes the port and the loopback flag it wrote visible to
    // this thread.
    error = result.get();
    if (!error.empty()) {
        m.thread.join();
        g_main_loop_unref(m.loop);
        g_main_context_unref(m.context);
        m.loop = nullptr;
        m.context = nullptr;
        return false;
    }
    return true;
}

void WebServer::stop()
{
    Impl& m = *impl_;
    // Makes a second stop, or one after a failed start, do nothing.
    if (!m.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        m.quit = true;
    }
    m.wakeUp();
    m.thread.join();
    // Released after the join, when run no longer uses the context. publish and send read wake
    // without a lock, so they must not run at the same time as stop.
    g_source_destroy(m.wake);
    g_source_unref(m.wake);
    m.wake = nullptr;
    g_main_loop_unref(m.loop);
    g_main_context_unref(m.context);
    m.loop = nullptr;
    m.context = nullptr;
}

int WebServer::port() const { return impl_->port; }
bool WebServer::loopbackOnly() const { return impl_->loopback; }

// Relaxed is enough, as the frame itself changes hands under the lock.
unsigned WebServer::wanted() const { return impl_->wants.load(std::memory_order_relaxed); }

void WebServer::publish(std::unique_ptr<WebFrame> frame)
{
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        // Replaces a frame that was not delivered yet: clients get the newest one, not a queue.
        impl_->pending = std::move(frame);
        // Cleared at once, so the frame loop does not make another frame before deliver has worked
        // out the needs again.
        impl_->wants = 0;
    }
    impl_->wakeUp();
}

std::unique_ptr<WebFrame> WebServer::spareFrame()
{
    std::unique_ptr<WebFrame> f;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        f = std::move(impl_->spare);
    }
    if (!f) return std::make_unique<WebFrame>();
    // Clearing keeps the vectors' memory for the next frame. It is also needed because an empty
    // part means "not made" to deliver and sendLatest. The number and the size keep their old
    // values, so the caller must set them.
    f->record.clear();
    f->overlay.clear();
    f->picture.clear();
    f->mask.clear();
    f->cleaned.clear();
    return f;
}

std::vector<WebCommand> WebServer::takeCommands(size_t most)
{
    std::vector<WebCommand> out;
    // Saves taking the lock for each frame when nothing has come. A flag seen late only puts the
    // command off to the next call.
    if (!impl_->queued.load(std::memory_order_relaxed)) return out;
    std::lock_guard<std::mutex> hold(impl_->lock);
    while (!impl_->commands.empty() && out.size() < most) {
        out.push_back(std::move(impl_->commands.front()));
        impl_->commands.pop_front();
    }
    // Stays true when most cut the batch short: with three queued and most at 2, one is left for
    // the next call.
    impl_->queued = !impl_->commands.empty();
    return out;
}

bool WebServer::hasCommands() const { return impl_->queued.load(std::memory_order_relaxed); }

void WebServer::send(int client, const std::string& text)
{
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        impl_->outbox.emplace_back(client, text);
    }
    impl_->wakeUp();
}

// Wakes nobody, as the mask is fetched by request. serve notices a change by the pointer, so a
// changed mask must come as a new vector.
void WebServer::setIgnore(std::shared_ptr<const std::vector<uint8_t>> mask)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->ignore = std::move(mask);
}
