/*
 * Turns the requests of the host keys into files at frame boundaries. A request sets a flag in the
 * one shared State; beginFrame or endFrame acts on it at the next frame that allows it. beginFrame
 * must come before the drawing, since gl2ps captures what is drawn after its page starts, while
 * screenshots and recordings read the back buffer in endFrame. A vector frame leaves no pixels, so
 * endFrame completes its file and does nothing else in that frame.
 */
#include "saving.h"
#include "png_file.h"
#include "save_files.h"
#include "stop_signals.h"
#include "webm_recorder.h"

#include <GL/gl.h>
#include <gl2ps.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace saving {

namespace {

using Clock = std::chrono::steady_clock;

// Feedback buffer of the vector export, in floats: 4M holds a 160 x 120 relief in any style;
// a frame that needs more is tried again on the next frame with twice the room.
const GLint firstVectorBuffer = 1 << 22;
const GLint largestVectorBuffer = 1 << 26;

// What requests, frame hooks and exits share. A non-null vectorFile means that a gl2ps page is
// open: beginVectorPage sets it, and endVectorPage closes it and clears it.
struct State {
    std::string program = "sketch";
    bool screenshotPending = false;
    bool recordPending = false;
    bool vectorPending = false;
    double recordingRate = 30; // frames per second of the recordings
    GLint vectorBuffer = firstVectorBuffer;
    FILE* vectorFile = nullptr; // the vector file of the frame being drawn
    std::string vectorPath;
    WebmRecorder recorder;
    Clock::time_point recordStart;
    // Kept between frames, so that recording at a steady size does not allocate for each frame.
    std::vector<unsigned char> pixels;
};

// Lives to the process's end: the host leaves with _exit, and no destructor may run then.
State& state()
{
    static State* s = new State;
    return *s;
}

// While a recording runs, SIGINT and SIGTERM are caught, so that the host completes the
// file before the signal ends the process.
void catchSignalsWhileRecording()
{
    if (state().recorder.recording())
        catchStopSignals();
    else
        releaseStopSignals();
}

void saved(const std::string& path, const std::string& detail)
{
    std::printf("saved %s%s\n", path.c_str(), detail.c_str());
    // Flushed so that the line appears at once even when standard output is a pipe or a file.
    std::fflush(stdout);
}

void failed(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

// The back buffer as RGBA, bottom row first.
const unsigned char* readBackBuffer(int width, int height)
{
    State& s = state();
    // The cast comes first so that the product is computed in size_t, not in int.
    s.pixels.resize(static_cast<size_t>(width) * height * 4);
    // The pack settings are client state, which this stack restores. The read buffer is not part
    // of it and is saved and restored by hand below.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    GLint readBuffer = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, s.pixels.data());
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glPopClientAttrib();
    return s.pixels.data();
}

void endRecording()
{
    State& s = state();
    // Path and size are read before finish(), after which the recorder answers with an empty path
    // and zeros.
    const std::string path = s.recorder.path();
    const std::string size =
        std::to_string(s.recorder.width()) + "x" + std::to_string(s.recorder.height());
    std::string error;
    int frames = 0;
    if (s.recorder.finish(&error, &frames))
        saved(path, " (" + std::to_string(frames) + " frames, " + size + ")");
    else
        failed(error);
    // The recorder has stopped on success and on failure alike, so this gives the signals back
    // their former handling.
    catchSignalsWhileRecording();
}

void startRecording(int width, int height)
{
    State& s = state();
    std::string error;
    const std::string path = newSavePath(s.program, "webm", &error);
    if (path.empty() || !s.recorder.start(path, width, height, s.recordingRate, &error)) {
        failed(error);
        return;
    }
    // Taken after the pipeline has started, so its start-up time does not count into the frame
    // times.
    s.recordStart = Clock::now();
    catchSignalsWhileRecording();
    std::printf("recording %s (Shift-F12 ends it)\n", path.c_str());
    std::fflush(stdout);
}

void writeScreenshot(const unsigned char* rgba, int width, int height)
{
    std::string error;
    const std::string path = newSavePath(state().program, "png", &error);
    if (!path.empty() && writePngFromBottomUpRgba(path, rgba, width, height, &error))
        saved(path, "");
    else
        failed(error);
}

// Opens the part file and starts gl2ps's page; the frame's drawing then goes into it.
void beginVectorPage(int width, int height)
{
    State& s = state();
    const std::string format = vectorFormat(std::getenv("VISTEL_VECTOR_FORMAT"));
    if (format.empty()) {
        // beginFrame has already cleared the request, so a wrong setting is reported once and not
        // on every frame.
        failed("cannot export: VISTEL_VECTOR_FORMAT must be pdf or svg");
        return;
    }
    std::string error;
    s.vectorPath = newSavePath(s.program, format, &error);
    if (s.vectorPath.empty()) {
        failed(error);
        return;
    }
    const std::string part = partPath(s.vectorPath);
    // The "x" makes fopen fail when the file exists, so another writer's part file is not
    // overwritten.
    s.vectorFile = std::fopen(part.c_str(), "wbx");
    if (!s.vectorFile) {
        failed("cannot write " + part + ": " + std::strerror(errno));
        return;
    }
    GLint viewport[4] = {0, 0, width, height};
    const GLint status = gl2psBeginPage(s.program.c_str(), "Vistel", viewport,
        format == "svg" ? GL2PS_SVG : GL2PS_PDF, GL2PS_SIMPLE_SORT,
        GL2PS_DRAW_BACKGROUND | GL2PS_USE_CURRENT_VIEWPORT | GL2PS_SILENT, GL_RGBA, 0, nullptr, 0,
        0, 0, s.vectorBuffer, s.vectorFile, part.c_str());
    if (status != GL2PS_SUCCESS) {
        std::fclose(s.vectorFile);
        // With no file set, endFrame treats this frame as an ordinary one and lets it be shown.
        s.vectorFile = nullptr;
        unlink(part.c_str());
        failed("cannot export: gl2ps does not start a page");
    }
}

void endVectorPage()
{
    State& s = state();
    // gl2ps writes the page through stdio and reports no write error: a full disk shows only
    // in the stream's error flag, and the errno of the write that failed.
    errno = 0;
    const GLint status = gl2psEndPage();
    // Copied at once, before later calls can change errno.
    const int pageErrno = errno;
    const std::string part = partPath(s.vectorPath);
    // GL2PS_NO_FEEDBACK means that nothing was drawn; the empty page still counts as complete.
    const bool complete = status == GL2PS_SUCCESS || status == GL2PS_NO_FEEDBACK;
    const bool streamFailed = std::ferror(s.vectorFile) != 0;
    // fflush hands the data to the system and fsync brings it to the disk, in that order, before
    // the file gets its real name. The chain stops at the first failure, so errno belongs to that
    // step.
    const bool written = complete && !streamFailed && std::fflush(s.vectorFile) == 0 &&
        fsync(fileno(s.vectorFile)) == 0;
    int err = streamFailed ? (pageErrno ? pageErrno : EIO) : errno;
    // The file is closed in every case, but the error of closing matters only when all earlier
    // steps succeeded.
    const bool closed = std::fclose(s.vectorFile) == 0;
    if (written && !closed) err = errno;
    s.vectorFile = nullptr;
    if (written && closed) {
        std::string error;
        if (finishSaving(s.vectorPath, &error))
            saved(s.vectorPath, "");
        else
            failed(error);
        s.vectorBuffer = firstVectorBuffer;
        return;
    }
    unlink(part.c_str());
    // The buffer can double four times, from 1 << 22 to 1 << 26 floats; an overflow at the largest
    // size is reported as a failure. Each new try goes through beginVectorPage again and gets a
    // fresh path.
    if (status == GL2PS_OVERFLOW && !streamFailed && s.vectorBuffer < largestVectorBuffer) {
        s.vectorBuffer *= 2;
        s.vectorPending = true; // the next frame, with more room
        return;
    }
    // Success and final failure both return to the first size, so one crowded frame does not keep
    // later exports large.
    s.vectorBuffer = firstVectorBuffer;
    if (status == GL2PS_OVERFLOW && !streamFailed)
        failed("cannot export: the frame holds too many primitives for a vector file");
    else if (!complete && !streamFailed)
        failed("cannot export: gl2ps could not complete the page");
    else
        failed("cannot write " + part + ": " + std::strerror(err));
}

} // namespace

void setProgram(const std::string& name) { state().program = name; }
void setRecordingRate(double framesPerSecond) { state().recordingRate = framesPerSecond; }
void requestScreenshot() { state().screenshotPending = true; }
void requestVectorExport() { state().vectorPending = true; }

void toggleRecording()
{
    State& s = state();
    // A running recording ends here, without waiting for a frame. Otherwise the request is
    // flipped, so a second press before the next frame cancels the first.
    if (s.recorder.recording())
        endRecording();
    else
        s.recordPending = !s.recordPending;
}

void beginFrame(int width, int height)
{
    State& s = state();
    // While the window has no pixels the request stays pending.
    if (!s.vectorPending || width <= 0 || height <= 0) return;
    s.vectorPending = false;
    beginVectorPage(width, height);
}

bool endFrame(int width, int height)
{
    State& s = state();
    // A screenshot or recording request made meanwhile stays pending for the next frame.
    if (s.vectorFile) {
        endVectorPage();
        return false;
    }
    // The recorder's size is fixed at its start, and addFrame reads rows of that size from the
    // pixels, so a frame of another size must not reach it.
    if (s.recorder.recording() && (s.recorder.width() != width || s.recorder.height() != height)) {
        failed("recording ended: the window changed size");
        endRecording();
    }
    if (s.recordPending) {
        s.recordPending = false;
        startRecording(width, height);
    }
    if (!s.screenshotPending && !s.recorder.recording()) return true;
    // A screenshot request outlives frames without pixels.
    if (width <= 0 || height <= 0) return true;
    // One read of the back buffer serves both the screenshot and the recording.
    const unsigned char* rgba = readBackBuffer(width, height);
    if (s.screenshotPending) {
        s.screenshotPending = false;
        writeScreenshot(rgba, width, height);
    }
    if (s.recorder.recording()) {
        const auto time =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - s.recordStart);
        std::string error;
        if (!s.recorder.addFrame(rgba, time.count(), &error)) {
            failed(error);
            // A failed addFrame has already dropped the recording, so this releases the signals.
            catchSignalsWhileRecording();
        }
    }
    return true;
}

void finishAll()
{
    State& s = state();
    if (s.recorder.recording()) endRecording();
}

std::string vectorFormat(const char* variable)
{
    if (!variable || !*variable) return "pdf";
    const std::string v = variable;
    if (v == "pdf" || v == "PDF") return "pdf";
    if (v == "svg" || v == "SVG") return "svg";
    return "";
}

} // namespace saving
