// A data file written frame by frame: each frame's text is handed to the system before
// writeFrame returns (nothing is held back in the program), so a run that stops at any
// moment leaves a file that is complete up to its last frame. When a write fails part-way,
// a regular file is cut back to the end of the last whole frame. A pipe, socket or terminal
// whose reader takes nothing never holds the program: the write waits in slices, asking
// the caller whether to go on.
#pragma once

#include <functional>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    //--------------------------------------------------------------------------------------
    // Opening and closing
    //--------------------------------------------------------------------------------------
    // path "-" is standard output; any other path is created or emptied. False, with a
    // one-line reason in error, when it cannot be opened.
    bool open(const std::string& path, std::string& error);
    void close(); // standard output stays open
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    //--------------------------------------------------------------------------------------
    // Writing
    //--------------------------------------------------------------------------------------
    // Writes all of text. False, with a one-line reason in error, when it could not; then
    // the file ends with the last whole frame (a regular file) and nothing more is written.
    // keepTrying is asked while a reader takes no more (every tenth of a second, and when
    // a signal arrives); false gives the frame up, and then gaveUp() is true.
    bool writeFrame(
        const std::string& text, std::string& error, const std::function<bool()>& keepTrying = {});
    bool closedByReader() const { return closedByReader_; } // the pipe's reader went away
    bool gaveUp() const { return gaveUp_; }                 // keepTrying said no
    bool cutShort() const { return cutShort_; }             // a frame was given up part-way

private:
    int fd_ = -1;
    bool ownFd_ = false;
    bool regular_ = false;
    bool failed_ = false;
    bool closedByReader_ = false;
    bool gaveUp_ = false, cutShort_ = false;
    long long size_ = 0; // bytes of whole frames
    std::string path_;
};
