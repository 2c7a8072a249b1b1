/*
 * Sits between the frame loop and the web server: commands from the pages go in through poll(),
 * which changes the settings and the ignore mask, and frames go out through frame(), which fills a
 * WebFrame with the parts clients want and publishes it. start() must succeed before either has a
 * client to serve. Settings, mask and frame counters are plain members without a lock, so these
 * methods belong on one thread; the server gets copies or owned objects. stateJson() is the full
 * picture a page works from, sent on hello, after a batch that changed something and after a save.
 */
#include "web_session.h"

#include <cmath>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "frame_source.h"
#include "grey_png.h"
#include "jsonl.h"
#include "page_protocol.h"
#include "settings_file.h"
#include "web_access.h"

namespace {

// JSON has no NaN or infinity, so those become null. The default format keeps six significant
// digits: 0.12345678 is written as 0.123457.
void number(std::string& s, double v, const char* format = "%.6g")
{
    if (!std::isfinite(v)) {
        s += "null";
        return;
    }
    char b[40];
    std::snprintf(b, sizeof b, format, v);
    s += b;
}

// These names go into both the state and the overlay JSON, so a change here changes what the pages
// receive.
const char* selectionName(Selection s)
{
    switch (s) {
    case Selection::Background: return "background";
    case Selection::Motion: return "motion";
    case Selection::Color: return "color";
    case Selection::NotColor: return "not-color";
    }
    return "?";
}

// "a/b/mask.png" gives "mask.png", and a path without a slash comes back whole. save() uses it to
// name the mask in the settings file without its folder.
std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows symbolic links, so a link to a regular file counts; a folder or a missing path does
// not.
bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The address as it goes into a URL: IPv6 in brackets.
std::string urlHost(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

// The search starts from the running program's own path, so the working directory plays no part. A
// folder counts as found when it holds index.html; the other page files are not checked here.
std::string findPageFolder()
{
    char exe[4096];
    // readlink does not end the string with a zero, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = 0;
    const std::string folder = folderOfPath(exe);
    for (const std::string& candidate : {folder + "/page", folder + "/../share/vistel/page"})
        if (isFile(candidate + "/index.html")) return candidate;
    return {};
}

WebSession::WebSession(const Options& start)
    : live_(start)
    , config_(start.config)
    , ignorePath_(start.ignorePath)
    , ignore_(start.ignore)
    , token_(start.webToken)
{
}

WebSession::~WebSession() { stop(); }

// Tries to listen with the token as given, and makes a token for a second and last try when the
// server refuses for want of one.
bool WebSession::start(const Say& say, std::string& error)
{
    const Options& o = live_.options();
    WebServer::Setup setup;
    setup.host = o.webHost;
    setup.port = o.webPort;
    setup.width = o.width;
    setup.height = o.height;
    setup.pageFolder = findPageFolder();
    if (setup.pageFolder.empty()) {
        error = "--web: the page's files are not installed beside the program";
        return false;
    }
    // Loopback needs no token unless one was given; any other address gets a new one when
    // none was given. The server refuses to listen there without one.
    setup.token = token_;
    if (!server_.start(setup, error)) {
        // The case is recognised by the words of the server's error message: if "needs a token" is
        // reworded there, no token is made and start() fails instead. With a token already given,
        // a failure is final.
        if (!token_.empty() || error.find("needs a token") == std::string::npos) return false;
        token_ = randomToken();
        if (token_.empty()) {
            error = "--web: no random token could be made; give one with --web-token";
            return false;
        }
        // Remembered so that the line below prints a token made here, while one given by the user
        // is not echoed.
        tokenMade_ = true;
        setup.token = token_;
        error.clear();
        if (!server_.start(setup, error)) return false;
    }
    // The server gets a copy, because poll() goes on painting in ignore_ while the server's thread
    // may be reading its own.
    if (!ignore_.empty()) server_.setIgnore(std::make_shared<std::vector<uint8_t>>(ignore_));
    // An address of every interface is reached through this machine's name.
    std::string host = o.webHost;
    if (host == "0.0.0.0" || host == "::") {
        char name[256] = "localhost";
        // gethostname may leave a cut name without its ending zero, hence the explicit one after
        // it.
        gethostname(name, sizeof name - 1);
        name[sizeof name - 1] = 0;
        host = name;
    }
    // The port comes from the server, not the options, where 0 stands for any free port.
    std::string line =
        "the live page is at http://" + urlHost(host) + ":" + std::to_string(server_.port()) + "/";
    if (tokenMade_)
        line += "?token=" + token_ + " (a token made for this run: every request needs it)";
    else if (!token_.empty())
        line += " (open it with ?token= and the --web-token)";
    say(line);
    return true;
}

void WebSession::stop() { server_.stop(); }

//------------------------------------------------------------------------------------------
// Commands
//------------------------------------------------------------------------------------------
WebSession::Changes WebSession::poll()
{
    Changes changes;
    if (!server_.hasCommands()) return changes;
    bool settingsChanged = false, ignoreTouched = false;
    const Options& o = live_.options();
    // Commands beyond the limit stay queued for the next call, so a burst from the pages cannot
    // hold up a frame for long.
    for (const WebCommand& wc : server_.takeCommands(kPerPoll)) {
        const PageCommand& c = wc.command;
        std::string why;
        switch (c.kind) {
        case PageCommand::Kind::Hello: server_.send(wc.client, stateJson()); break;
        case PageCommand::Kind::Set:
        case PageCommand::Kind::Unset: {
            const std::string said = (c.kind == PageCommand::Kind::Set ? "set " : "unset ") +
                c.name + (c.value.empty() ? "" : " " + c.value);
            const bool ok = c.kind == PageCommand::Kind::Set ? live_.set(c.name, c.value, why)
                                                             : live_.unset(c.name, why);
            // The answer goes to the sender alone. The new state goes to every page once after the
            // loop, so 64 changes in one batch cost one broadcast.
            if (ok) {
                settingsChanged = true;
                server_.send(wc.client,
                    "{\"type\":\"applied\",\"command\":" + jsonString(said) +
                        ",\"frame\":" + std::to_string(lastFrame_) + "}");
            } else {
                server_.send(wc.client,
                    "{\"type\":\"refused\",\"command\":" + jsonString(said) +
                        ",\"message\":" + jsonString(why) + "}");
            }
            break;
        }
        case PageCommand::Kind::Paint:
        case PageCommand::Kind::Erase:
            // The mask gets its storage with the first paint; erasing from an empty mask has
            // nothing to change.
            if (ignore_.empty()) {
                if (c.kind == PageCommand::Kind::Erase) break;
                ignore_.assign(size_t(o.width) * o.height, 0);
            }
            if (paintDisc(ignore_, o.width, o.height, c.x, c.y, c.radius,
                    c.kind == PageCommand::Kind::Paint ? 255 : 0))
                ignoreTouched = true;
            break;
        case PageCommand::Kind::ClearIgnore:
            if (!ignore_.empty()) ignoreTouched = true;
            ignore_.clear();
            break;
        case PageCommand::Kind::Save: save(wc.client); break;
        default: break; // the server answers the others itself
        }
    }
    // This comes before the state is sent, since it may drop the mask and raises the version that
    // the state reports.
    if (ignoreTouched) {
        ignoreChanged();
        changes.ignore = true;
    }
    if (settingsChanged || ignoreTouched) server_.send(-1, stateJson());
    changes.settings = settingsChanged;
    return changes;
}

void WebSession::ignoreChanged()
{
    bool any = false;
    // A mask erased back to all zeros becomes empty, the form that the rest of the class reads as
    // nothing ignored.
    for (uint8_t v : ignore_) any = any || v;
    if (!any) ignore_.clear();
    // The mask no longer matches the file it came from, so that path must not be shown or reused
    // until a save.
    ignorePath_.clear();
    ++ignoreVersion_;
    // A new copy replaces the old one rather than changing it, so a reader still holding the
    // earlier pointer keeps a whole mask.
    server_.setIgnore(ignore_.empty() ? nullptr : std::make_shared<std::vector<uint8_t>>(ignore_));
}

// Writes the mask before the settings file that names it: if the mask fails, the settings file is
// left as it was. Each failure is answered to the asking page and ends the save.
void WebSession::save(int client)
{
    const auto refuse = [&](const std::string& why) {
        server_.send(client,
            "{\"type\":\"refused\",\"command\":\"save\",\"message\":" + jsonString(why) + "}");
    };
    if (config_.empty()) {
        refuse("nowhere to save: start vistel-track with --config FILE to save to FILE (the "
               "command line below runs with these settings)");
        return;
    }
    const Options& o = live_.options();
    const std::string maskPath = maskPathBeside(config_);
    std::string why;
    if (!ignore_.empty()) {
        const std::string png = maskPng(ignore_, o.width, o.height);
        if (png.empty()) return refuse("the mask could not be made into a PNG");
        if (!writeFileWhole(maskPath, png, why)) return refuse(why);
    }
    if (!writeFileWhole(config_, live_.fileText(ignore_.empty() ? "" : baseName(maskPath)), why))
        return refuse(why);
    // Set after both writes succeeded; from here the command line in the state names the saved
    // mask.
    if (!ignore_.empty()) ignorePath_ = maskPath;
    std::string reply = "{\"type\":\"saved\",\"file\":" + jsonString(config_) +
        ",\"mask\":" + (ignore_.empty() ? std::string("null") : jsonString(maskPath)) + "}";
    server_.send(client, reply);
    server_.send(-1, stateJson());
}

// The path for the command line: none without a mask, the mask's own file while it is unchanged or
// saved, else where a save would put it. Without a settings file that is the bare name
// "ignore.png".
std::string WebSession::maskPathShown() const
{
    if (ignore_.empty()) return {};
    if (!ignorePath_.empty()) return ignorePath_;
    return config_.empty() ? "ignore.png" : maskPathBeside(config_);
}

std::string WebSession::stateJson() const
{
    const Options& o = live_.options();
    const PipelineSettings& p = o.pipeline;
    // frame: the last frame made before these settings; every later one has them.
    std::string s = "{\"type\":\"state\",\"frame\":" + std::to_string(lastFrame_) +
        ",\"width\":" + std::to_string(o.width) + ",\"height\":" + std::to_string(o.height) +
        ",\"selection\":\"" + selectionName(o.selection) + "\",\"settings\":{";
    s += "\"background\":\"" + std::string(backgroundModelName(p.foreground.model)) + "\"";
    s += ",\"history\":" + std::to_string(p.foreground.history);
    s += ",\"threshold\":";
    number(s, p.foreground.threshold);
    s += std::string(",\"shadows\":") + (p.foreground.shadows ? "true" : "false");
    s += ",\"open\":" + std::to_string(p.regions.open);
    s += ",\"close\":" + std::to_string(p.regions.close);
    s += ",\"min-area\":" + std::to_string(p.regions.minArea);
    s += ",\"max-area\":" + std::to_string(p.regions.maxArea);
    s += ",\"join\":" + std::to_string(p.regions.join);
    s += ",\"stay\":";
    number(s, p.stay);
    s += ",\"color\":[" + std::to_string(o.red) + "," + std::to_string(o.green) + "," +
        std::to_string(o.blue) + "]";
    // The tolerance in effect is sent, which need not be the stored option.
    s += ",\"tolerance\":" + std::to_string(o.effectiveTolerance());
    s += ",\"adapt\":";
    number(s, o.adapt);
    s += ",\"min\":" + std::to_string(o.minPixels);
    s += ",\"max\":" + std::to_string(o.maxPixels);
    s += ",\"max-jump\":";
    number(s, o.tracker.maxJump);
    s += ",\"min-hits\":" + std::to_string(o.tracker.minHits);
    s += ",\"keep\":" + std::to_string(o.tracker.keep);
    s += ",\"smooth\":[";
    number(s, o.tracker.smoothCutoff);
    s += ",";
    number(s, o.tracker.smoothBeta);
    s += "]},\"corners\":";
    if (o.corners) {
        s += "[";
        for (int k = 0; k < 8; ++k) {
            if (k) s += ",";
            // Nine digits keep fractions of a pixel in large coordinates: 1234.56789 would shrink
            // to 1234.57 with the default format.
            number(s, o.corner[k], "%.9g");
        }
        s += "]";
    } else {
        s += "null";
    }
    s += ",\"command\":" + jsonString(live_.commandLine(maskPathShown()));
    s += ",\"config\":" + (config_.empty() ? std::string("null") : jsonString(config_));
    // 0 means no mask; otherwise the number changes with each change of the mask. A mask given at
    // the start is 1, after one painted batch it is 2, and when cleared it is 0.
    s += ",\"ignore\":" + std::to_string(ignore_.empty() ? 0 : ignoreVersion_ + 1);
    s += "}";
    return s;
}

//------------------------------------------------------------------------------------------
// Frames
//------------------------------------------------------------------------------------------
void WebSession::frame(const FrameReport& r)
{
    const double now = monotonicSeconds();
    // Counted before asking what is wanted, so the frame rate is already right when a page
    // connects.
    frameTimes_.push_back(now);
    while (frameTimes_.size() > 1 && now - frameTimes_.front() > 1.0) frameTimes_.pop_front();
    if (r.output) lastFrame_ = r.output->number;
    unsigned want = server_.wanted();
    // Pages get at most a display's frames per second: more would only cost decoding.
    const unsigned forPages =
        WebServer::kOverlay | WebServer::kPicture | WebServer::kMask | WebServer::kCleaned;
    // Drops the page parts but leaves the feed's bit, so the feed is not held to this rate. The
    // interval is a little under 1/60 s, so a steady 60 frames per second source passes whole,
    // while at 120 every second frame goes to the pages.
    if ((want & forPages) && now - lastPageFrame_ < kPageInterval) want &= ~forPages;
    if (!want || !r.output) return;
    // Set after the checks above, so a frame that is not sent does not use up the interval.
    if (want & forPages) lastPageFrame_ = now;

    const Options& o = live_.options();
    const size_t pixels = size_t(o.width) * o.height;
    // The spare frame comes empty, so a part that is not filled below reaches the clients as
    // absent.
    std::unique_ptr<WebFrame> f = server_.spareFrame();
    f->number = r.output->number;
    f->width = o.width;
    f->height = o.height;
    if (want & WebServer::kFeed) {
        f->record = jsonFrame(*r.output);
        // Each record is a message of its own, so the line end is not needed.
        if (!f->record.empty() && f->record.back() == '\n') f->record.pop_back();
    }
    if (want & WebServer::kOverlay) {
        std::string& s = f->overlay;
        // Times bound intervals, so there is one interval fewer: 31 times spread over one second
        // give 30. Should all times be equal, the division gives infinity, which number() writes
        // as null.
        const double fps = frameTimes_.size() > 1
            ? (frameTimes_.size() - 1) / (frameTimes_.back() - frameTimes_.front())
            : 0.0;
        s = "{\"frame\":" + std::to_string(r.output->number) +
            ",\"width\":" + std::to_string(o.width) + ",\"height\":" + std::to_string(o.height) +
            ",\"selection\":\"" + selectionName(o.selection) + "\",\"origin\":";
        // Fixed decimals keep microseconds; six significant digits would turn 12345.678901 into
        // 12345.7.
        number(s, r.origin, "%.6f");
        s += ",\"fps\":";
        number(s, fps, "%.2f");
        s += ",\"stages\":[";
        for (int k = 0; k < 5; ++k) {
            if (k) s += ",";
            // Seconds become milliseconds: 0.0042 is written as 4.200.
            number(s, 1e3 * r.stages[k], "%.3f");
        }
        s += "],\"tracks\":[";
        bool first = true;
        const std::vector<OutputGlob>& globs = r.output->globs;
        // Globs and tracks are paired by index, so the loop ends with the shorter list; without
        // tracks the array stays empty.
        for (size_t i = 0; i < globs.size() && r.tracks && i < r.tracks->size(); ++i) {
            const OutputGlob& g = globs[i];
            if (!g.seen && !g.inside) continue; // as the JSON lines
            const TrackedGlob& t = (*r.tracks)[i];
            const bool smoothed = r.output->smoothed;
            s += first ? "{" : ",{";
            // The comma depends on what was written, not on i, because the first globs may have
            // been skipped.
            first = false;
            s += "\"id\":" + std::to_string(g.id) + ",\"x\":";
            // Half a pixel moves the position from counting at pixel centres to counting from the
            // picture's edge: the middle of pixel 10 is 10.5.
            number(s, (smoothed ? t.sx : t.x) + 0.5);
            s += ",\"y\":";
            number(s, (smoothed ? t.sy : t.y) + 0.5);
            // The track's maximum is its last pixel, the page's box ends after it: 10 to 19
            // becomes 10 to 20, a width of 10.
            s += ",\"box\":[" + std::to_string(t.minX) + "," + std::to_string(t.minY) + "," +
                std::to_string(t.maxX + 1) + "," + std::to_string(t.maxY + 1) + "]";
            if (g.inside) s += ",\"inside\":" + std::to_string(g.inside);
            s += "}";
        }
        s += "]}";
    }
    // The pixels are copied because the report's pointers end with this call, while the server's
    // thread uses the frame later.
    if ((want & WebServer::kPicture) && r.picture)
        f->picture.assign(r.picture, r.picture + 3 * pixels);
    if ((want & WebServer::kMask) && r.mask) {
        f->mask.assign(r.mask, r.mask + size_t(r.maskChannels) * pixels);
        f->maskChannels = r.maskChannels;
    }
    if ((want & WebServer::kCleaned) && r.cleaned) f->cleaned.assign(r.cleaned, r.cleaned + pixels);
    // Ownership passes to the server here, so f must not be touched afterwards.
    server_.publish(std::move(f));
}
