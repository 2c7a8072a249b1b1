// Writing a sketch of one's own, as the README tells it: the steps of its "Your own sketch"
// section run word for word in a temporary folder, against a prefix they install into, and
// the sketch they build runs in the X server. And in the tree: a new folder of examples/
// with only setup() and loop() is picked up by the next build, links and runs.
#include "xsession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace xsession;

namespace {

const int buildTimeoutMs = 400000; // builds under the sanitizers on a loaded machine
const int timeoutMs = 30000;

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The first ```sh block of the README section with this title.
std::string readmeBlock(const std::string& title)
{
    const std::string readme = slurp(std::string(VISTEL_SOURCE_DIR) + "/README.md");
    const size_t section = readme.find("\n## " + title + "\n");
    if (section == std::string::npos) return "";
    const size_t next = readme.find("\n## ", section + 1);
    const size_t open = readme.find("\n```sh\n", section);
    if (open == std::string::npos || open > next) return "";
    const size_t body = open + 7;
    const size_t close = readme.find("\n```", body);
    return readme.substr(body, close - body + 1);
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
bool orangeNear(Window window, int x, int y)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        const Size v = visible(window);
        const std::vector<unsigned char> rgb = grab(window, v.width, v.height);
        for (int yy = std::max(0, y - 12); yy < std::min(v.height, y + 12); ++yy)
            for (int xx = std::max(0, x - 12); xx < std::min(v.width, x + 12); ++xx) {
                const unsigned char* p = &rgb[(size_t(yy) * v.width + xx) * 3];
                if (rgb.size() >= size_t(v.width) * v.height * 3 && p[0] > 200 && p[1] > 100 &&
                    p[1] < 200 && p[2] < 100)
                    return true;
            }
        usleep(50 * 1000);
    }
    return false;
}

// The sanitizer build's libraries need the sanitizer runtimes in programs built on them.
std::vector<std::string> compilerFlags()
{
    const std::string flags = SANITIZE_FLAGS;
    if (flags.empty()) return {};
    return {"CXXFLAGS=" + flags, "LDFLAGS=" + flags};
}

TEST(OwnSketch, TheReadmeStepsBuildASketchThatRuns)
{
    ASSERT_TRUE(haveDisplay());
    const std::string steps = readmeBlock("Your own sketch");
    ASSERT_NE(steps.find("vistel-new-sketch"), std::string::npos) << "README block:\n" << steps;
    Temp tmp;
    ASSERT_FALSE(tmp.path.empty());
    // The steps run from the project's folder, seen through a folder of the build tree that
    // keeps their build folder between runs, with a home of their own.
    const std::string project = VISTEL_INSTALL_PROJECT, home = tmp.path + "/home";
    const std::string source = VISTEL_SOURCE_DIR;
    const std::string mirror = source + "/tests/harness/mirror_source.sh";
    ASSERT_EQ(shell("'" + mirror + "' '" + source + "' '" + project + "'"), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    writeFile(tmp.path + "/steps.sh", steps);

    std::vector<std::string> env = {"HOME=" + home, "CMAKE_PREFIX_PATH=", "PKG_CONFIG_PATH="};
    for (const std::string& f : compilerFlags()) env.push_back(f);
    Program p = start(
        {"/bin/bash", "-c", "cd \"$0\" && exec bash -e \"$1\"", project, tmp.path + "/steps.sh"},
        env);
    // The last step starts the sketch: its window comes once everything is built.
    const Window window = findWindow(p, buildTimeoutMs);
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
