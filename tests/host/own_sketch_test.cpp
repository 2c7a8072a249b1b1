// Writing a sketch of one's own, as the README tells it: the steps of its "Your own sketch"
// section run word for word in a temporary folder, against a prefix they install into, and
// the sketches they build (the template's and the camera sketch, with CMake and with
// pkg-config) run in the X server. And in the tree: a new folder of examples/
// with only setup() and loop() is picked up by the next build, links and runs.
#include "xsession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace xsession;

namespace {

const int timeoutMs = harness::kPatienceMs;
// The README's steps build the libraries and a sketch before the window comes, which takes
// minutes under the sanitizers on two busy cores: their window is waited for as long as
// their output grows, and given up on once it has not grown for this long.
const int buildStallMs = 300000;

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The ```sh blocks of the README section with this title, in order.
std::vector<std::string> readmeBlocks(const std::string& title)
{
    const std::string readme = slurp(std::string(VISTEL_SOURCE_DIR) + "/README.md");
    std::vector<std::string> blocks;
    const size_t section = readme.find("\n## " + title + "\n");
    if (section == std::string::npos) return blocks;
    const size_t next = readme.find("\n## ", section + 1);
    for (size_t open = readme.find("\n```sh\n", section); open < next;
         open = readme.find("\n```sh\n", open + 1)) {
        const size_t body = open + 7;
        const size_t close = readme.find("\n```", body);
        if (close == std::string::npos) break;
        blocks.push_back(readme.substr(body, close - body + 1));
    }
    return blocks;
}

struct Temp {
    std::string path;
    Temp()
    {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vistel-own.XXXXXX";
        if (!mkdtemp(&path[0])) path.clear();
    }
    ~Temp()
    {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
};

// The part of a window that lies on the screen, from its top-left corner.
xsession::Size visible(Window window)
{
    const Geometry g = geometry(window);
    const Size screen = screenSize();
    return {std::min(g.width, screen.width - std::max(g.x, 0)),
        std::min(g.height, screen.height - std::max(g.y, 0))};
}

// Waits until the window shows orange (the template's disc) within 12 pixels of (x, y).
testing::AssertionResult orangeNear(Window window, int x, int y)
{
    return waitUntil("the orange disc near " + std::to_string(x) + "," + std::to_string(y),
        [&](std::string* seen) {
            const Size v = visible(window);
            const std::vector<unsigned char> rgb = grab(window, v.width, v.height);
            *seen = "no orange within 12 pixels";
            if (rgb.size() < size_t(v.width) * v.height * 3) return false;
            for (int yy = std::max(0, y - 12); yy < std::min(v.height, y + 12); ++yy)
                for (int xx = std::max(0, x - 12); xx < std::min(v.width, x + 12); ++xx) {
                    const unsigned char* p = &rgb[(size_t(yy) * v.width + xx) * 3];
                    if (p[0] > 200 && p[1] > 100 && p[1] < 200 && p[2] < 100) return true;
                }
            return false;
        });
}

// The window of steps that build before they start a sketch: 0 once they end without one,
// or once their log has not grown for buildStallMs.
Window windowAfterBuild(const Program& steps)
{
    using Clock = std::chrono::steady_clock;
    size_t logSize = 0;
    Clock::time_point grew = Clock::now();
    for (;;) {
        const Window window = findWindow(steps, timeoutMs);
        if (window || !running(steps)) return window;
        const size_t size = log(steps).size();
        if (size != logSize) {
            logSize = size;
            grew = Clock::now();
        } else if (Clock::now() - grew > std::chrono::milliseconds(buildStallMs)) {
            std::fprintf(stderr, "the steps' output has not grown for %d s\n", buildStallMs / 1000);
            return 0;
        }
    }
}

// The environment of the README's steps. The sanitizer build's libraries need the sanitizer
// runtimes in programs built on them. The libraries' build folder is shared with the install
// test, so its compilers are named, whatever c++ comes first on the PATH.
std::vector<std::string> compilerFlags()
{
    std::vector<std::string> env = {"CC=" C_COMPILER, "CXX=" CXX_COMPILER};
    const std::string flags = SANITIZE_FLAGS;
    if (!flags.empty()) env.insert(env.end(), {"CXXFLAGS=" + flags, "LDFLAGS=" + flags});
    return env;
}

// The project's folder as the README's steps see it: a folder of the build tree that shows
// the source tree and keeps the steps' build folder (build-install) between runs.
std::string projectFolder()
{
    const std::string source = VISTEL_SOURCE_DIR;
    const std::string mirror = source + "/tests/harness/mirror_source.sh";
    if (shell("'" + mirror + "' '" + source + "' '" VISTEL_INSTALL_PROJECT "'") != 0) return "";
    return VISTEL_INSTALL_PROJECT;
}

TEST(OwnSketch, TheReadmeStepsBuildASketchThatRuns)
{
    ASSERT_TRUE(haveDisplay());
    // The install, then the new sketch.
    const std::vector<std::string> blocks = readmeBlocks("Your own sketch");
    ASSERT_GE(blocks.size(), 2u);
    const std::string steps = blocks[0] + blocks[1];
    ASSERT_NE(blocks[0].find("cmake --install"), std::string::npos) << "README:\n" << steps;
    ASSERT_NE(blocks[1].find("vistel-new-sketch"), std::string::npos) << "README:\n" << steps;
    Temp tmp;
    ASSERT_FALSE(tmp.path.empty());
    // The steps run from the project's folder with a home of their own.
    const std::string project = projectFolder(), home = tmp.path + "/home";
    ASSERT_NE(project, "");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    writeFile(tmp.path + "/steps.sh", steps);

    std::vector<std::string> env = {"HOME=" + home, "CMAKE_PREFIX_PATH=", "PKG_CONFIG_PATH="};
    for (const std::string& f : compilerFlags()) env.push_back(f);
    Program p = start(
        {"/bin/bash", "-c", "cd \"$0\" && exec bash -e \"$1\"", project, tmp.path + "/steps.sh"},
        env);
    // The last step starts the sketch: its window comes once everything is built.
    const Window window = windowAfterBuild(p);
    ASSERT_NE(window, 0u) << "the steps ended with " << waitExit(p, 1000) << ":\n" << log(p);

    // The template's disc follows the pointer.
    ASSERT_TRUE(movePointer(window, 150, 120));
    EXPECT_TRUE(orangeNear(window, 150, 120)) << log(p);
    ASSERT_TRUE(movePointer(window, 60, 200));
    EXPECT_TRUE(orangeNear(window, 60, 200)) << log(p);
    requestClose(window);
    EXPECT_EQ(waitExit(p, timeoutMs), 0) << log(p);
    struct stat st {};
    EXPECT_EQ(stat((home + "/.local/lib/pkgconfig/vistel-sketchhost.pc").c_str(), &st), 0);
}

// The first block of the list that holds text; empty when none does.
std::string blockWith(const std::vector<std::string>& blocks, const std::string& text)
{
    for (const std::string& b : blocks)
        if (b.find(text) != std::string::npos) return b;
    return "";
}

// Waits until the window shows the camera picture (the test pattern: grey, mostly lit) with
// green box lines over it, a colour the pattern never has.
testing::AssertionResult showsPictureWithBoxes(Window window)
{
    return waitUntil("the camera picture with green boxes over it", [&](std::string* seen) {
        const Shot shot = screenshot(window);
        int lit = 0, green = 0;
        for (size_t k = 0; k + 2 < shot.rgb.size(); k += 3) {
            const int r = shot.rgb[k], g = shot.rgb[k + 1], b = shot.rgb[k + 2];
            lit += std::max({r, g, b}) > 40;
            green += g > 200 && r < 120 && b < 120;
        }
        const int all = shot.width * shot.height;
        *seen = std::to_string(lit) + " of " + std::to_string(all) + " pixels lit, " +
            std::to_string(green) + " green";
        return all > 0 && lit > all / 3 && green >= 20;
    });
}

// The README's camera sketch, its lines run word for word against a prefix they install
// into: made and built with CMake, then built again with the pkg-config line, which finds
// the library without LD_LIBRARY_PATH. Each build runs on the test pattern and shows the
// picture with the globs' boxes over it.
TEST(OwnSketch, TheReadmeCameraSketchRunsWithCMakeAndWithPkgConfig)
{
    ASSERT_TRUE(haveDisplay());
    const std::vector<std::string> blocks = readmeBlocks("Your own sketch");
    ASSERT_GE(blocks.size(), 4u);
    const std::string install = blocks[0], withCMake = blockWith(blocks, "--camera"),
                      withPkgConfig = blockWith(blocks, "pkg-config --cflags");
    ASSERT_NE(install.find("cmake --install"), std::string::npos) << install;
    ASSERT_NE(withCMake, "");
    ASSERT_NE(withPkgConfig, "");

    Temp tmp;
    ASSERT_FALSE(tmp.path.empty());
    const std::string project = projectFolder(), home = tmp.path + "/home",
                      tools = tmp.path + "/tools";
    ASSERT_NE(project, "");
    for (const std::string& dir : {home, tools}) ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // The sanitizer build's library needs its runtime in the program: a c++ that adds it.
    const std::string flags = SANITIZE_FLAGS;
    if (!flags.empty()) {
        writeFile(tools + "/c++", "#!/bin/sh\nexec /usr/bin/c++ " + flags + " \"$@\"\n");
        ASSERT_EQ(chmod((tools + "/c++").c_str(), 0755), 0);
    }
    unsetenv("LD_LIBRARY_PATH");
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {"HOME=" + home,
        "CMAKE_PREFIX_PATH=", "PKG_CONFIG_PATH=", "VISTEL_SOURCE=pattern",
        "PATH=" + tools + ":" + (path ? path : "/usr/bin:/bin")};
    for (const std::string& f : compilerFlags()) env.push_back(f);

    for (const std::string& steps : {install + withCMake, install + withPkgConfig}) {
        SCOPED_TRACE(steps);
        writeFile(tmp.path + "/steps.sh", steps);
        Program p = start({"/bin/bash", "-c", "cd \"$0\" && exec bash -e \"$1\"", project,
                              tmp.path + "/steps.sh"},
            env);
        const Window window = windowAfterBuild(p);
        ASSERT_NE(window, 0u) << "the steps ended with " << waitExit(p, 1000) << ":\n" << log(p);
        ASSERT_TRUE(moveOnScreen(window));
        EXPECT_TRUE(showsPictureWithBoxes(window)) << log(p);
        requestClose(window);
        EXPECT_EQ(waitExit(p, timeoutMs), 0) << log(p);
    }
    struct stat st {};
    EXPECT_EQ(stat((home + "/eyes/eyes").c_str(), &st), 0) << "the pkg-config build's program";
}

TEST(OwnSketch, ANewExampleFolderIsPickedUpByTheNextBuild)
{
    ASSERT_TRUE(haveDisplay());
    Temp tmp;
    ASSERT_FALSE(tmp.path.empty());
    const std::string prefix = tmp.path + "/prefix", examples = tmp.path + "/examples",
                      build = tmp.path + "/build", out = tmp.path + "/out.log";
    const std::string cmake = std::string("'") + CMAKE_COMMAND + "'";
    auto sh = [&](const std::string& command) { return shell(command + " >>'" + out + "' 2>&1"); };
    ASSERT_EQ(sh(cmake + " --install '" VISTEL_BINARY_DIR "' --prefix '" + prefix + "'"), 0)
        << slurp(out);

    // A tree of examples the way examples/CMakeLists.txt makes them, on the installed host.
    ASSERT_EQ(mkdir(examples.c_str(), 0755), 0);
    writeFile(examples + "/CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(examples CXX)\n"
        "find_package(Vistel 2 REQUIRED)\n"
        "set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})\n"
        "include(" VISTEL_SOURCE_DIR "/cmake/VistelSketchFolders.cmake)\n"
        "vistel_sketch_folders(LIBS Vistel::sketchhost Vistel::support Vistel::vistel)\n");
    const std::string onlySetupAndLoop =
        "#include \"sketch.h\"\n"
        "#include <cstdio>\n"
        "void setup() { std::printf(\"setup\\n\"); std::fflush(stdout); }\n"
        "void loop() {}\n";
    ASSERT_EQ(mkdir((examples + "/first").c_str(), 0755), 0);
    writeFile(examples + "/first/first.cpp", onlySetupAndLoop);
    const std::string flags = SANITIZE_FLAGS;
    ASSERT_EQ(
        sh(cmake + " -S '" + examples + "' -B '" + build + "' -G Ninja -DCMAKE_PREFIX_PATH='" +
            prefix + "' -DCMAKE_CXX_FLAGS='" + flags + "'"),
        0)
        << slurp(out);
    ASSERT_EQ(sh(cmake + " --build '" + build + "'"), 0) << slurp(out);

    // A new folder: the next build knows its target without cmake being run by hand.
    ASSERT_EQ(mkdir((examples + "/mine").c_str(), 0755), 0);
    writeFile(examples + "/mine/mine.cpp", onlySetupAndLoop);
    ASSERT_EQ(sh(cmake + " --build '" + build + "' --target mine"), 0) << slurp(out);
    ASSERT_EQ(sh("'" + build + "/mine' --version"), 0) << slurp(out);
    EXPECT_NE(slurp(out).find("mine (Vistel "), std::string::npos) << slurp(out);

    // It runs: setup, frames, the host's empty hooks for the rest, stop() on close.
    Program p = start({build + "/mine"});
    const Window window = findWindow(p, timeoutMs);
    ASSERT_NE(window, 0u) << log(p);
    EXPECT_TRUE(waitLog(p, "setup", timeoutMs)) << log(p);
    ASSERT_TRUE(movePointer(window, 30, 30));
    ASSERT_TRUE(click(1));
    ASSERT_TRUE(key(window, "a"));
    requestClose(window);
    EXPECT_EQ(waitExit(p, timeoutMs), 0) << log(p);
}

} // namespace
