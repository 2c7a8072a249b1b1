// A fresh configuration home for each test, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "prefs.h"

// Gives each test a temporary directory tree of its own, points the preferences store at it
// through XDG_CONFIG_HOME and the application name "test", and deletes it afterwards. readText and
// writeText go to the file directly, past the store; a missing file reads as empty text. A derived
// fixture calls this SetUp first and this TearDown last, because root is gone after it.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes text to path, making the missing directories on the way.
inline void writeText(const std::string& path, const std::string& text)
{
    // Starting at 1 skips the leading slash: "/a/b/c.ini" makes /a, then /a/b. For a directory
    // that exists mkdir just fails, which is ignored.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
    std::ofstream(path, std::ios::binary) << text;
}

class PrefsFixture : public ::testing::Test {
protected:
    std::string root, config, home;

    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vistel-prefs.XXXXXX";
        // mkdtemp fills in the X's in place, so root can be taken from tmpl only after this call.
        ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
        root = tmpl;
        config = root + "/config";
        home = root + "/home";
        mkdir(config.c_str(), 0700);
        mkdir(home.c_str(), 0700);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        capture::setPrefsApplication("test");
    }

    void TearDown() override
    {
        capture::setPrefsApplication("");
        // FTW_DEPTH visits a directory after its contents, since remove() fails on one that is not
        // empty; FTW_PHYS keeps the walk from following links out of the tree.
        nftw(
            root.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
};
