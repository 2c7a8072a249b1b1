// Every program's command line as a user meets it: --help and --version answer and exit,
// an unknown option gets one line naming it and status 2, and a sketch without a usable X
// display says what to set, with status 1, before any window opens. None needs an X server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program with extra arguments in this environment, minus `without`, plus `with`.
Result runProgram(const std::string& program, const std::vector<std::string>& args,
    const std::string& without = "", const std::vector<std::string>& with = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!without.empty() && entry.rfind(without + "=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.insert(env.end(), with.begin(), with.end());
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    char outName[] = "/tmp/vistel-cl-out.XXXXXX", errName[] = "/tmp/vistel-cl-err.XXXXXX";
    const int out = mkstemp(outName), err = mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    close(err);
    r.out = slurp(outName);
    r.err = slurp(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

int lines(const std::string& text)
{
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

struct ProgramCase {
    const char* name;
    const char* path;
    bool sketch; // opens a window, so it needs a display
};
const ProgramCase programs[] = {
    {"relief", RELIEF, true},
    {"globs", GLOBS, true},
    {"text", TEXT, true},
    {"circles", CIRCLES, true},
    {"make-bitmapfont", MAKE_BITMAPFONT, false},
    {"vistel-new-sketch", NEW_SKETCH, false},
};

TEST(CommandLines, HelpVersionAndBadOptionForEveryProgram)
{
    const std::string version = std::string(" (Vistel ") + VISTEL_VERSION + ")\n";
    for (const ProgramCase& p : programs) {
        SCOPED_TRACE(p.name);
        for (const char* help : {"--help", "-h"}) {
            const Result r = runProgram(p.path, {help});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.rfind(std::string("usage: ") + p.name, 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
        const Result v = runProgram(p.path, {"--version"});
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(v.out, p.name + version);

        for (const char* bad : {"--bogus", "-q"}) {
            const Result b = runProgram(p.path, {bad});
            EXPECT_EQ(b.status, 2) << bad;
            EXPECT_EQ(lines(b.err), 1) << b.err;
            EXPECT_NE(b.err.find(std::string("unknown option '") + bad + "'"), std::string::npos)
                << b.err;
            EXPECT_EQ(b.err.rfind(std::string(p.name) + ": ", 0), 0u) << b.err;
            EXPECT_EQ(b.out, "");
        }
    }
}

TEST(CommandLines, SketchesSayWhenThereIsNoDisplay)
{
    for (const ProgramCase& p : programs) {
        if (!p.sketch) continue;
        SCOPED_TRACE(p.name);
        const Result unset = runProgram(p.path, {}, "DISPLAY");
        EXPECT_EQ(unset.status, 1);
        EXPECT_EQ(lines(unset.err), 1) << unset.err;
        EXPECT_NE(unset.err.find("DISPLAY is not set"), std::string::npos) << unset.err;

        // A display that does not exist; -display wins over DISPLAY, as GLUT would take it.
        const Result gone = runProgram(p.path, {}, "DISPLAY", {"DISPLAY=:4093"});
        EXPECT_EQ(gone.status, 1);
        EXPECT_EQ(lines(gone.err), 1) << gone.err;
        EXPECT_NE(gone.err.find("cannot open the X display ':4093'"), std::string::npos)
            << gone.err;
        const Result option = runProgram(p.path, {"-display", ":4094"});
        EXPECT_EQ(option.status, 1);
        EXPECT_NE(option.err.find("':4094'"), std::string::npos) << option.err;

        // The command line is checked before the display: a bad option is still status 2.
        EXPECT_EQ(runProgram(p.path, {"--bogus"}, "DISPLAY").status, 2);
        // A frame-rate cap that is no number, from the option or the variable.
        EXPECT_EQ(runProgram(p.path, {"--fps", "fast"}).status, 2);
        const Result variable = runProgram(p.path, {}, "", {"VISTEL_FPS=fast"});
        EXPECT_EQ(variable.status, 2);
        EXPECT_NE(variable.err.find("VISTEL_FPS"), std::string::npos) << variable.err;
    }
}

} // namespace
