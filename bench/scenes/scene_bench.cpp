// The scene bench: vistel-track against ground truth on generated scenes, and against the
// forty-line Python script (baseline.py) on the same files.
//
// It writes each scene as a lossless video file (raw RGB in AVI) into a temporary folder,
// runs vistel-track on it (a child process per run, as a user runs it, reading every frame
// once) with its defaults, with each background model, and with the engine's motion
// selection under the tracker's old defaults, and the script; then scores every output
// (track/score.h, match radius three quarters of a walker's width) and prints
//   per variant, over the walker scenes: ids per walker, switches and fragmentations per
//   scene, coverage, false tracks; the head-on discs (do the ids survive?) and the pause
//   (does the walker keep its id?); and the time per frame of the loop, pinned to one
//   core, the median of --repetitions runs, against the script's.
// Options: --scenes N (walker scenes, seeds 1..N, default 4), --repetitions N (default 3),
// --core N (the core to pin to, default the last one), --keep (leave the files); Google
// Benchmark's options (./run bench passes a filter to every bench) are ignored.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "clips.h"
#include "scene.h"
#include "score.h"

namespace {

struct Variant {
    const char* name;
    std::vector<std::string> args; // vistel-track's options; empty name "script" for baseline
    bool script = false;
};

struct SceneFile {
    std::string name, video;
    Scene scene;
    std::vector<std::vector<TrueObject>> truth;
};

// Runs a command line (words, no shell), pinned to a core; its standard output and error go
// to files. Returns the exit status.
int runPinned(
    int core, const std::vector<std::string>& words, const std::string& out, const std::string& err)
{
    std::vector<std::string> all = {"taskset", "-c", std::to_string(core)};
    all.insert(all.end(), words.begin(), words.end());
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        std::vector<char*> argv;
        for (std::string& w : all) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Tracks per frame from vistel-track's CSV (normalised coordinates) or the script's
// (frame,id,x,y in pixels).
std::map<int, std::vector<TrueObject>> readTracks(
    const std::string& path, bool script, int w, int h)
{
    std::map<int, std::vector<TrueObject>> frames;
    std::ifstream in(path);
    std::string line;
    if (!script) std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
        if (script && f.size() >= 4) {
            frames[std::atoi(f[0].c_str())].push_back(
                {std::atoi(f[1].c_str()), std::stof(f[2]), std::stof(f[3])});
        } else if (!script && f.size() >= 10 && !f[8].empty() && !f[9].empty()) {
            frames[std::atoi(f[0].c_str())].push_back(
                {std::atoi(f[3].c_str()), std::stof(f[8]) * w - 0.5f, std::stof(f[9]) * h - 0.5f});
        }
    }
    return frames;
}

SceneScore score(const SceneFile& s, const std::map<int, std::vector<TrueObject>>& tracks)
{
    Scorer scorer(0.75f * s.scene.objectSize());
    const std::vector<TrueObject> none;
    for (int n = 0; n < s.scene.frames(); ++n) {
        const auto it = tracks.find(n + 1); // output frames count from 1
        scorer.frame(s.truth[size_t(n)], it == tracks.end() ? none : it->second);
    }
    return scorer.score();
}

// Seconds per frame of the loop: vistel-track's --stats line "N frames in S s", or the
// script's own figure.
double loopSeconds(const std::string& text, bool script)
{
    if (script) return std::atof(text.c_str());
    const size_t at = text.find(" frames in ");
    if (at == std::string::npos) return NAN;
    size_t start = text.rfind(' ', at - 1);
    start = start == std::string::npos ? 0 : start + 1;
    const long frames = std::atol(text.c_str() + start);
    const double span = std::atof(text.c_str() + at + 11);
    return frames > 1 ? span / double(frames - 1) : NAN;
}

double median(std::vector<double> v)
{
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int walkerScenes = 4, repetitions = 3;
    int core = int(sysconf(_SC_NPROCESSORS_ONLN)) - 1;
    bool keepFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scenes" && i + 1 < argc)
            walkerScenes = std::max(1, std::atoi(argv[++i]));
        else if (a == "--repetitions" && i + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++i]));
        else if (a == "--core" && i + 1 < argc)
            core = std::atoi(argv[++i]);
        else if (a == "--keep")
            keepFiles = true;
        else {
            std::fprintf(
                stderr, "usage: bench_scenes [--scenes N] [--repetitions N] [--core N] [--keep]\n");
            return 2;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    char dirTemplate[512];
    std::snprintf(
        dirTemplate, sizeof dirTemplate, "%s/vistel-scenes-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(dirTemplate)) return std::perror("mkdtemp"), 1;
    const std::string dir = dirTemplate;

    // The scenes and their files.
    std::vector<SceneFile> scenes;
    const auto add = [&](const std::string& name, SceneSettings settings) {
        SceneFile f{name, dir + "/" + name + ".avi", Scene(settings), {}};
        for (int n = 0; n < f.scene.frames(); ++n) {
            f.truth.emplace_back();
            f.scene.truth(n, f.truth.back());
        }
        std::string why;
        const Scene& scene = f.scene;
        if (!clips::writeClip(
                f.video, scene.width(), scene.height(), int(scene.fps()), scene.frames(),
                [&](long n) {
                    std::vector<uint8_t> rgb;
                    scene.render(int(n - 1), rgb);
                    return rgb;
                },
                &why)) {
            std::fprintf(stderr, "bench_scenes: %s: %s\n", f.video.c_str(), why.c_str());
            std::exit(1);
        }
        scenes.push_back(std::move(f));
    };
    for (int s = 1; s <= walkerScenes; ++s) {
        SceneSettings w;
        w.seed = unsigned(s);
        add("walkers-" + std::to_string(s), w);
    }
    SceneSettings headOn;
    headOn.kind = SceneKind::HeadOn;
    headOn.frames = 360; // the discs enter and leave at the edges
    add("head-on", headOn);
    SceneSettings pause;
    pause.kind = SceneKind::Pause;
    pause.pauseSeconds = 2.0f;
    add("pause-2s", pause);

    const std::vector<Variant> variants = {
        {"defaults (gauss)", {}},
        {"--background mog2", {"--background", "mog2"}},
        {"--background knn", {"--background", "knn"}},
        {"--motion, old defaults",
            {"--motion", "--min-hits", "1", "--keep", "5", "--max-jump", "64"}},
        {"--motion, new defaults", {"--motion"}},
        {"Python script", {}, true},
    };

    std::printf("Scenes: %d of eight walkers (320 x 240, 240 frames at 30 fps), two discs "
                "meeting head-on, one walker pausing 2 s; pinned to core %d, %d repetitions\n\n",
        walkerScenes, core, repetitions);
    std::printf(
        "| Variant | ids per walker | switches per scene (worst) | fragmentations per scene "
        "| coverage | false tracks per scene | head-on: ids per disc, switches | pause: ids "
        "| ms per frame |\n|---|---|---|---|---|---|---|---|---|\n");
    double defaultTime = NAN, scriptTime = NAN;
    for (const Variant& v : variants) {
        double ids = 0, switches = 0, worstSwitches = 0, fragments = 0, falseTracks = 0;
        long objectFrames = 0, paired = 0;
        SceneScore headOnScore, pauseScore;
        std::vector<double> times;
        for (const SceneFile& s : scenes) {
            const std::string out = dir + "/" + s.name + ".out", log = dir + "/" + s.name + ".log";
            for (int r = 0; r < repetitions; ++r) {
                std::vector<std::string> words;
                if (v.script) {
                    words = {"/usr/bin/python3", VISTEL_BASELINE, s.video, out};
                } else {
                    words = {VISTEL_TRACK, "--source", s.video, "--csv", out, "--stats"};
                    words.insert(words.end(), v.args.begin(), v.args.end());
                }
                const std::string stdoutFile = dir + "/stdout";
                if (runPinned(core, words, stdoutFile, log) != 0) {
                    std::fprintf(stderr, "bench_scenes: %s on %s failed:\n%s", v.name,
                        s.name.c_str(), readAll(log).c_str());
                    return 1;
                }
                if (s.name.rfind("walkers", 0) == 0)
                    times.push_back(loopSeconds(readAll(v.script ? stdoutFile : log), v.script));
            }
            const SceneScore sc =
                score(s, readTracks(out, v.script, s.scene.width(), s.scene.height()));
            if (s.name == "head-on")
                headOnScore = sc;
            else if (s.name == "pause-2s")
                pauseScore = sc;
            else {
                ids += sc.idsPerObject;
                switches += sc.switches;
                worstSwitches = std::max(worstSwitches, double(sc.switches));
                fragments += sc.fragmentations;
                falseTracks += sc.falseTracks;
                objectFrames += sc.objectFrames;
                paired += sc.paired;
            }
        }
        const double n = walkerScenes, ms = 1e3 * median(times);
        if (v.args.empty() && !v.script) defaultTime = ms;
        if (v.script) scriptTime = ms;
        std::printf(
            "| %s | %.2f | %.1f (%.0f) | %.1f | %.1f %% | %.1f | %.1f, %d | %.0f | %.2f |\n",
            v.name, ids / n, switches / n, worstSwitches, fragments / n,
            100.0 * double(paired) / double(std::max(1L, objectFrames)), falseTracks / n,
            headOnScore.idsPerObject, headOnScore.switches, pauseScore.idsPerObject, ms);
        std::fflush(stdout);
    }
    std::printf(
        "\nDefault pipeline / Python script, time per frame: %.2f\n", defaultTime / scriptTime);
    if (!keepFiles) {
        for (const SceneFile& s : scenes) {
            std::remove(s.video.c_str());
            std::remove((dir + "/" + s.name + ".out").c_str());
            std::remove((dir + "/" + s.name + ".log").c_str());
        }
        std::remove((dir + "/stdout").c_str());
        rmdir(dir.c_str());
    } else {
        std::printf("files in %s\n", dir.c_str());
    }
    return 0;
}
