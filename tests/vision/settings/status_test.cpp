// The engine's stored settings value: statuses and steps of SaveSettingsPreference and
// GetSettingsPreference on the real preferences file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "settings.h"
#include "prefs_fixture.h"
#include "vistel.h"

using capture::ChannelSettings;

namespace {

// The saving tests start from this value, and the read-back test checks most of its numbers again.
// 1.0, 1.5 and the later -0.5 are exact in binary floating point, so they can be compared with ==
// and need no tolerance.
ChannelSettings bright()
{
    ChannelSettings s;
    s.source = "pattern";
    s.brightness = 1.0;
    s.contrast = 1.5;
    s.controls = {{0x00980900u, "brightness", 200}};
    return s;
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

TEST_F(PrefsFixture, NoObjectAndNoValueAreParamErr)
{
    Vistel v;
    EXPECT_EQ(-50, v.SaveSettingsPreference(nullptr));
    EXPECT_FALSE(fileExists(capture::prefsPath())) << "nothing stored";

    // Address 1 is only compared, never dereferenced. Being neither null nor a real object, it
    // shows up both a reset to null and a new object.
    auto* marker = reinterpret_cast<ChannelSettings*>(0x1);
    ChannelSettings* out = marker;
    EXPECT_EQ(-50, v.GetSettingsPreference(&out));
    EXPECT_EQ(marker, out) << "out is left alone";
    EXPECT_EQ(-50, v.GetSettingsPreference(nullptr));
}

TEST_F(PrefsFixture, SavedSettingsAreReadBack)
{
    Vistel v;
    ChannelSettings s = bright();
    ASSERT_EQ(0, v.SaveSettingsPreference(&s));
    EXPECT_NE(std::string::npos, readText(capture::prefsPath()).find("sgVideoSettings="));

    // Read in another process, as the next start of the program would.
    pid_t pid = fork();
    if (pid == 0) {
        Vistel w;
        ChannelSettings* out = nullptr;
        // The order of the && chain matters: status and pointer are tested before the first
        // dereference, and the number of controls before controls[0].
        bool ok = w.GetSettingsPreference(&out) == 0 && out && out->source == "pattern" &&
            out->brightness == 1.0 && out->contrast == 1.5 && out->controls.size() == 1 &&
            out->controls[0].value == 200;
        capture::disposeSettings(out);
        // The child leaves by _exit so that it does not return into the test framework. Its exit
        // status carries the result, since an expectation that failed here would not be seen by
        // the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so a child that died from a signal fails
    // here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A second save replaces the value.
    s.brightness = -0.5;
    ASSERT_EQ(0, v.SaveSettingsPreference(&s));
    ChannelSettings* out = nullptr;
    ASSERT_EQ(0, v.GetSettingsPreference(&out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(-0.5, out->brightness);
    capture::disposeSettings(out);
}

TEST_F(PrefsFixture, MalformedStoredValueGivesNoObject)
{
    Vistel v;
    for (const char* text : {"[preferences]\nsgVideoSettings=AAAA\n", // three zero bytes
             "[preferences]\nsgVideoSettings=\n",                     // empty
             "[preferences]\nsgVideoSettings=@@@@\n",                 // not base64
             "\x01\x02 not a key file"}) {
        writeText(capture::prefsPath(), text);
        ChannelSettings* out = nullptr;
        EXPECT_NE(0, v.GetSettingsPreference(&out)) << text;
        EXPECT_EQ(nullptr, out) << text;
        // The std::string on one side makes this a comparison of contents, not of pointers.
        EXPECT_EQ(text, readText(capture::prefsPath())) << "reading leaves the file alone";
    }
}

TEST_F(PrefsFixture, SettingsBeyondTheFormatAreNotStored)
{
    Vistel v;
    ChannelSettings s = bright();
    // One byte over the limit is the shortest source that has to be refused.
    s.source.assign(capture::kMaxSourceBytes + 1, 'x');
    EXPECT_NE(0, v.SaveSettingsPreference(&s));
    EXPECT_FALSE(fileExists(capture::prefsPath()));
}

// A write that cannot reach the file is reported, never as success.
TEST_F(PrefsFixture, FailedWriteIsReported)
{
    // A plain file takes the name needed for a directory, so nothing can be created below it.
    // Unlike removed write permission, this also stops a test run as root.
    writeText(config + "/blocked", "a file where the directory should be");
    capture::setPrefsApplication("blocked");
    pid_t pid = fork();
    if (pid == 0) {
        Vistel v;
        ChannelSettings s = bright();
        _exit(v.SaveSettingsPreference(&s) == capture::kPrefsWriteErr ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
