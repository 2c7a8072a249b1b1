/*
 * Compares the paths of a run by device and inode, then feeds each frame to the files and TUIO
 * senders and counts what fails. outputClash reduces paths with keyOf, and the source text with
 * sourceFile first, and creates nothing, so it belongs before openFiles. openTuio fills tuio_ and
 * openFiles opens jsonl_ and csv_; write passes over them, and finish turns the counts kept by
 * write into messages and closes everything. Both can set failed_, which nothing here clears.
 */
#include "run_outputs.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "csv.h"
#include "jsonl.h"

namespace {

// What a path names on disk: an existing file's device and inode; for a file not made yet,
// the folder it would be made in and its name there (after any dangling links).
struct FileKey {
    // With both false the key matches nothing, not even itself.
    bool exists = false, folderExists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name; // of a file not made yet
};

// Two files not made yet are the same when folder and name both agree: a.csv and ./a.csv both give
// the inode of "." and the name a.csv. The device is compared too because inode numbers repeat
// across file systems.
bool sameKey(const FileKey& a, const FileKey& b)
{
    if (a.exists != b.exists) return false;
    if (!a.exists && !(a.folderExists && b.folderExists && a.name == b.name)) return false;
    return a.device == b.device && a.inode == b.inode;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

FileKey keyOf(const std::string& given)
{
    FileKey k;
    struct stat st;
    // Standard output is keyed by what it is connected to, so "--jsonl -" redirected to a.csv and
    // "--csv a.csv" count as one file.
    if (given == "-") {
        if (fstat(STDOUT_FILENO, &st) != 0) return k;
        k.exists = true;
        k.device = st.st_dev;
        k.inode = st.st_ino;
        return k;
    }
    std::string path = given;
    // A link to a file not made yet: opening it for writing makes its target.
    for (int hops = 0; hops < 40 && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
        // A link that resolves needs no walking, since the stat after the loop follows it. Only
        // dangling links are taken step by step, at most 40 times so that the walk ends.
        if (stat(path.c_str(), &st) == 0) break;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        const std::string to(target, size_t(n));
        // A relative target counts from the link's own folder: logs/out.csv pointing to new.csv
        // becomes logs/new.csv.
        path = to[0] == '/' ? to : folderOf(path) + "/" + to;
    }
    if (stat(path.c_str(), &st) == 0) {
        k.exists = true;
        k.device = st.st_dev;
        k.inode = st.st_ino;
        return k;
    }
    if (stat(folderOf(path).c_str(), &st) == 0) {
        k.folderExists = true;
        k.device = st.st_dev;
        k.inode = st.st_ino;
    }
    k.name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    return k;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string shown(const std::string& path)
{
    return path == "-" ? std::string("- (standard output)") : path;
}

} // namespace

std::string sourceFile(const std::string& source)
{
    std::string s = source;
    for (const char* prefix : {"every-frame:", "every-frame,loop:"})
        if (s.rfind(prefix, 0) == 0) s = s.substr(std::string(prefix).size());
    if (s.empty() || s == "pattern" || s.rfind("pattern:", 0) == 0) return {};
    const size_t scheme = s.find("://");
    if (scheme == std::string::npos) return s;
    if (s.compare(0, scheme, "file") != 0) return {};
    std::string path;
    const std::string rest = s.substr(scheme + 3);
    const size_t root = rest.find('/');
    if (root == std::string::npos) return {};
    for (size_t i = root; i < rest.size(); ++i) {
        // -1 also stands for an escape the text is too short to hold; a '%' without two hex digits
        // after it is kept as it is.
        const int hi = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hexDigit(rest[i + 2]) : -1;
        if (rest[i] == '%' && hi >= 0 && lo >= 0) {
            path += char(hi * 16 + lo);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string outputClash(const Options& o)
{
    if (!o.jsonl.empty() && !o.csv.empty() && sameKey(keyOf(o.jsonl), keyOf(o.csv)))
        return "--jsonl " + shown(o.jsonl) + " and --csv " + shown(o.csv) +
            " are the same file; give each its own";
    const std::string source = sourceFile(o.source);
    if (source.empty()) return {};
    const FileKey input = keyOf(source);
    if (!input.exists) return {};
    for (const auto& [option, path] : {std::pair{"--jsonl", &o.jsonl}, {"--csv", &o.csv}})
        if (!path->empty() && sameKey(keyOf(*path), input))
            return std::string(option) + " " + shown(*path) + " is the source " + source +
                "; writing it would destroy the source";
    return {};
}

bool RunOutputs::openTuio(const Options& o, const std::string& source, std::string& error)
{
    for (const TuioTarget& t : o.tuio) {
        Receiver r;
        r.sender = std::make_unique<TuioSender>();
        if (!r.sender->open(t.host, t.port, o.tuioPacket, source, error)) {
            error = "--tuio: " + error;
            return false;
        }
        tuio_.push_back(std::move(r));
    }
    return true;
}

bool RunOutputs::openFiles(const Options& o, std::string& error)
{
    quads_ = o.quads;
    if (!o.jsonl.empty() && !jsonl_.open(o.jsonl, error)) return false;
    if (!o.csv.empty() && !csv_.open(o.csv, error)) return false;
    return !csv_.isOpen() || csv_.writeFrame(csvHeader(o.quads), error);
}

bool RunOutputs::write(
    const OutputFrame& frame, const Say& say, const std::function<bool()>& keepTrying)
{
    bool ok = true;
    std::string error;
    // A file that fails does not cut the pass short: the other file and the receivers still get
    // this frame.
    for (OutputFile* f : {&jsonl_, &csv_}) {
        if (!f->isOpen()) continue;
        const std::string text = f == &jsonl_ ? jsonFrame(frame) : csvRows(frame);
        if (text.empty() || f->writeFrame(text, error, keepTrying)) continue;
        // A reader that went away ends the run quietly, as for any pipe; so does a stop
        // while a reader takes nothing, as long as no frame is cut short.
        if (!f->closedByReader() && !(f->gaveUp() && !f->cutShort())) {
            say(error);
            failed_ = true;
        }
        // Set for the quiet endings too, so the caller learns that the run is over while failed_
        // stays as it was.
        ok = false;
    }
    for (Receiver& r : tuio_) {
        ++r.frames;
        if (!r.sender->send(frame, error) && r.failures++ == 0) say(error);
    }
    return ok;
}

void RunOutputs::finish(const Say& say)
{
    std::string error;
    for (Receiver& r : tuio_) {
        if (!r.sender->clear(error) && r.failures == 0) say(error);
        const std::string target = r.sender->target();
        // The test on frames keeps a receiver that was never sent one, 0 of 0, from failing the
        // run. With 10 frames, 10 failures fail it and 3 are reported as "3 of 10".
        if (r.frames > 0 && r.failures == r.frames) {
            say("no frame reached " + target + " over TUIO");
            failed_ = true;
        } else if (r.failures > 0) {
            say(std::to_string(r.failures) + " of " + std::to_string(r.frames) +
                " frames could not be sent to " + target + " over TUIO");
        }
        r.sender->close();
    }
    jsonl_.close();
    csv_.close();
}
