// Test side of the camera emulator: a control folder (FAKECAM_DIR) with its "cameras" list,
// one-shot requests and the emulator's log, and child processes run under fakecam-run.
// Header-only; every write is atomic (a temporary file renamed into place).
#pragma once

#include <ftw.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "wait.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fakecam {

class Rig {
public:
    //--------------------------------------------------------------------------------------
    // Folder
    //--------------------------------------------------------------------------------------
    // A new empty folder under TMPDIR (removed by the destructor), or the given one (kept).
    explicit Rig(const std::string& dir = "")
        : dir_(dir)
    {
        if (dir_.empty()) {
            std::string pattern =
                std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                "/fakecam.XXXXXX";
            std::vector<char> buf(pattern.begin(), pattern.end());
            buf.push_back(0);
            if (mkdtemp(buf.data())) dir_ = buf.data();
            owned_ = true;
        }
    }
    // Removed in this process: a test process may carry preloaded libraries that a child
    // such as rm would inherit.
    ~Rig()
    {
        if (owned_ && !dir_.empty())
            nftw(
                dir_.c_str(),
                [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); },
                16, FTW_DEPTH | FTW_PHYS);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    const std::string& dir() const { return dir_; }

    //--------------------------------------------------------------------------------------
    // Cameras and requests
    //--------------------------------------------------------------------------------------
    // Plugs (or replaces) node with a profile: a name in the profiles folder or a path.
    void plug(const std::string& node, const std::string& profile)
    {
        cameras_[node] = profile;
        writeCameras();
    }
    void unplug(const std::string& node)
    {
        cameras_.erase(node);
        writeCameras();
    }
    // The next MJPEG frame of node comes spoilt: "garbage" or "truncated".
    void corrupt(const std::string& node, const std::string& how = "garbage")
    {
        writeFile(dir_ + "/" + node.substr(node.rfind('/') + 1) + ".corrupt", how + "\n");
    }
    bool corruptTaken(const std::string& node) const
    {
        return access((dir_ + "/" + node.substr(node.rfind('/') + 1) + ".corrupt").c_str(), F_OK) !=
            0;
    }

    //--------------------------------------------------------------------------------------
    // Log: "<pid> <node> <what>" lines
    //--------------------------------------------------------------------------------------
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(dir_ + "/log");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Lines holding every one of the given words, in log order.
    std::vector<std::string> logWith(const std::vector<std::string>& words) const
    {
        std::vector<std::string> out;
        for (const std::string& l : log()) {
            bool all = true;
            for (const std::string& w : words) all = all && l.find(w) != std::string::npos;
            if (all) out.push_back(l);
        }
        return out;
    }
    // Polls the log until a line holds every word; false after timeoutMs.
    bool waitForLog(
        const std::vector<std::string>& words, int timeoutMs = harness::kPatienceMs) const
    {
        return harness::pollUntil([&] { return !logWith(words).empty(); }, timeoutMs);
    }

    //--------------------------------------------------------------------------------------
    // Child processes
    //--------------------------------------------------------------------------------------
    // Runs a shell command line under fakecam-run (path given) with this folder; returns
    // its standard output and error, and its exit status in *status.
    std::string run(const std::string& fakecamRun, const std::string& command, int* status) const
    {
        std::string line = "FAKECAM_DIR='" + dir_ + "' '" + fakecamRun + "' " + command + " 2>&1";
        std::string out;
        FILE* p = popen(line.c_str(), "r");
        if (!p) {
            *status = -1;
            return out;
        }
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        int st = pclose(p);
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
        return out;
    }

    static double now()
    {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + t.tv_nsec * 1e-9;
    }

private:
    void writeFile(const std::string& path, const std::string& text) const
    {
        std::string tmp = path + ".tmp";
        {
            std::ofstream out(tmp);
            out << text;
        }
        std::rename(tmp.c_str(), path.c_str());
    }
    void writeCameras() const
    {
        std::string text;
        for (const auto& [node, profile] : cameras_) text += node + " " + profile + "\n";
        writeFile(dir_ + "/cameras", text);
    }

    std::string dir_;
    bool owned_ = false;
    std::map<std::string, std::string> cameras_;
};

} // namespace fakecam
