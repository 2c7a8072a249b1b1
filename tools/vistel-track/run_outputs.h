// The outputs of one vistel-track run: the JSON lines and CSV files (or standard output)
// and every TUIO receiver. The files are checked before anything is opened (no two outputs
// may be one file, and no output may be the source file, also through links), and opened
// (created or emptied) only once the source has started, so that a mistyped source leaves
// earlier files as they were. The run ends with an empty alive list to every receiver.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "output_file.h"
#include "output_frame.h"
#include "tuio.h"

using Say = std::function<void(const std::string& line)>; // one line for the user

//------------------------------------------------------------------------------------------
// Checks before anything opens
//------------------------------------------------------------------------------------------
// The line saying which outputs clash: --jsonl and --csv naming one file, or an output that
// is the source file (a video file, or a device). "" when none do. Files are compared by
// device and inode, so other names and links of a file count as the file.
std::string outputClash(const Options& o);
// The local file a source text names ("every-frame:" and a file:// URI taken off); "" for
// the pattern and other URIs.
std::string sourceFile(const std::string& source);

//------------------------------------------------------------------------------------------
// The outputs
//------------------------------------------------------------------------------------------
class RunOutputs {
public:
    // Every --tuio receiver, resolved; source is the "name@host" of the bundles. Done before
    // the source starts, so that a host that does not resolve stops the run at once.
    bool openTuio(const Options& o, const std::string& source, std::string& error);
    // The --jsonl and --csv files (and the CSV header), once the source has started.
    bool openFiles(const Options& o, std::string& error);

    // The frame to every output. A file that fails ends the run: false, and the run's
    // status is 1 unless the reader went away, or keepTrying (asked while a reader takes
    // no more) said stop before any of the frame was written. A TUIO send that fails is
    // said once per receiver and tried again with the next frame.
    bool write(const OutputFrame& frame, const Say& say, const std::function<bool()>& keepTrying);
    bool failed() const { return failed_; } // the run's status is 1

    // The end: every receiver that had a frame gets an empty alive list, the files close.
    // Says how many frames each receiver missed; a receiver that took none fails the run.
    void finish(const Say& say);

private:
    struct Receiver {
        std::unique_ptr<TuioSender> sender;
        long frames = 0, failures = 0;
    };
    OutputFile jsonl_, csv_;
    bool quads_ = false;
    std::vector<Receiver> tuio_;
    bool failed_ = false;
};
