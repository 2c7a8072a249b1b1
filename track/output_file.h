// A data file written frame by frame: each frame's text is handed to the system before
// writeFrame returns (nothing is held back in the program), so a run that stops at any
// moment leaves a file that is complete up to its last frame. When a write fails part-way, a regular
// file is cut back to the end of the last whole frame.
#pragma once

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
    bool writeFrame(const std::string& text, std::string& error);
    bool closedByReader() const { return closedByReader_; } // the pipe's reader went away

private:
    int fd_ = -1;
    bool ownFd_ = false;
    bool regular_ = false;
    bool failed_ = false;
    bool closedByReader_ = false;
    long long size_ = 0; // bytes of whole frames
    std::string path_;
};
