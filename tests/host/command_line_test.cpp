// The host's additions that are pure rules: the command line, the saving keys, the
// frame-rate cap and readout.
#include "command_line.h"
#include "rules.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

// The second field decides the parsing: with "N" the option needs a value, and the error text
// shows it as "(N)"; left empty, the option is a flag that refuses one.
const std::vector<DeclaredOption> sketchOptions = {
    {"--count", "N", "how many"},
    {"--mirror", "", "a flag"},
};

CommandLine parse(const std::vector<std::string>& words)
{
    // Word 0 is the program's path, as in a real argv, so the cases below list just what a user
    // types after it.
    std::vector<std::string> argv = {"/some/where/relief"};
    argv.insert(argv.end(), words.begin(), words.end());
    return parseCommandLine(argv, sketchOptions);
}

TEST(CommandLine, NoArgumentsRunAsBefore)
{
    const CommandLine line = parse({});
    EXPECT_EQ(line.action, Action::Run);
    // The program's path stays in the GLUT words even with no options, because glutInit expects an
    // argv that starts with it.
    EXPECT_EQ(line.glutArgs, std::vector<std::string>{"/some/where/relief"});
    EXPECT_TRUE(line.display.empty());
    EXPECT_FALSE(line.geometry);
    EXPECT_TRUE(line.fps.empty());
    EXPECT_FALSE(line.showFps);
    EXPECT_TRUE(line.options.empty());
    EXPECT_TRUE(line.arguments.empty());
}

TEST(CommandLine, ActionsAndErrors)
{
    struct Case {
        std::vector<std::string> words;
        Action action;
        std::string error; // for Error
    };
    // The error is compared in every case, so actions other than Error must leave it empty. An
    // unknown option is named without its "=value" part, while a value after "=" may itself start
    // with a dash ("--fps=-1" fails on its range, not as an option). A lone "-" and whatever
    // follows "--" count as arguments, so both run.
    const Case cases[] = {
        {{"--help"}, Action::Help, ""},
        {{"-h"}, Action::Help, ""},
        {{"--version"}, Action::Version, ""},
        {{"file", "--version", "--bogus"}, Action::Version, ""}, // the first decides
        {{"--bogus"}, Action::Error, "unknown option '--bogus'"},
        {{"--bogus=3"}, Action::Error, "unknown option '--bogus'"},
        {{"-x"}, Action::Error, "unknown option '-x'"},
        {{"--mirror", "--help"}, Action::Help, ""},
        {{"--bogus", "--help"}, Action::Error, "unknown option '--bogus'"},
        {{"--fps"}, Action::Error, "option '--fps' needs a value (N)"},
        {{"--fps", "abc"}, Action::Error,
            "option '--fps' needs a number of frames per second from 0 to 1000, not 'abc'"},
        {{"--fps=-1"}, Action::Error,
            "option '--fps' needs a number of frames per second from 0 to 1000, not '-1'"},
        {{"--show-fps=yes"}, Action::Error, "option '--show-fps' takes no value"},
        {{"--mirror=1"}, Action::Error, "option '--mirror' takes no value"},
        {{"--count"}, Action::Error, "option '--count' needs a value (N)"},
        {{"-geometry"}, Action::Error, "option '-geometry' needs a value"},
        {{"--", "--bogus"}, Action::Run, ""},
        {{"-"}, Action::Run, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.words);
        std::string words;
        for (const std::string& w : c.words) words += w + " ";
        EXPECT_EQ(line.action, c.action) << words;
        EXPECT_EQ(line.error, c.error) << words;
    }
}

TEST(CommandLine, OptionsOfTheHostGlutAndTheSketch)
{
    // Mixes the three kinds of option with plain words. "-display" takes ":3" along into glutArgs,
    // "--count" is given once with "=" and once as two words, and after "--" even "--mirror" is an
    // argument.
    const CommandLine line = parse({"-display", ":3", "--fps", "30", "in.mkv", "--count=7",
        "-iconic", "--mirror", "--show-fps", "--count", "8", "--", "-5", "--mirror"});
    ASSERT_EQ(line.action, Action::Run) << line.error;
    EXPECT_EQ(line.glutArgs,
        (std::vector<std::string>{"/some/where/relief", "-display", ":3", "-iconic"}));
    EXPECT_EQ(line.display, ":3");
    EXPECT_FALSE(line.geometry);
    EXPECT_TRUE(parse({"-geometry", "320x200+0+0"}).geometry);
    EXPECT_EQ(line.fps, "30");
    EXPECT_TRUE(line.showFps);
    // Three entries, not two: a repeated option is kept each time in the order given (7, then 8),
    // not merged. The "--mirror" after "--" adds none. ASSERT stops here on a wrong size, before
    // the indexing below.
    ASSERT_EQ(line.options.size(), 3u);
    EXPECT_EQ(line.options[0].name, "--count");
    EXPECT_EQ(line.options[0].value, "7");
    EXPECT_EQ(line.options[1].name, "--mirror");
    EXPECT_EQ(line.options[1].value, "");
    EXPECT_EQ(line.options[2].value, "8");
    EXPECT_EQ(line.arguments, (std::vector<std::string>{"in.mkv", "-5", "--mirror"}));
    EXPECT_EQ(parse({"--fps=12.5"}).fps, "12.5");
}

TEST(CommandLine, Texts)
{
    EXPECT_EQ(programNameFrom("/usr/local/bin/relief"), "relief");
    EXPECT_EQ(programNameFrom("globs"), "globs");
    // An empty path still needs a name to print, so a fixed one stands in.
    EXPECT_EQ(programNameFrom(""), "sketch");
    EXPECT_EQ(versionText("relief", "2.0.0"), "relief (Vistel 2.0.0)");

    const std::string usage = usageText("relief", "Shows a relief.", sketchOptions);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test.
    EXPECT_EQ(usage.rfind("usage: relief [options]\nShows a relief.\n", 0), 0u) << usage;
    for (const char* part : {"--fps N", "--show-fps", "--version", "--count N", "how many",
             "--mirror", "-display", "F12", "Shift-F12", "Ctrl-P", "VISTEL_SAVE_DIR"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    // With no declared options the heading for them is left out too.
    EXPECT_EQ(usageText("x", "", {}).find("Options of"), std::string::npos);

    EXPECT_NE(noDisplayMessage("relief", "").find("DISPLAY is not set"), std::string::npos);
    EXPECT_NE(noDisplayMessage("relief", ":7").find("':7'"), std::string::npos);
    // The message carries no newline of its own.
    EXPECT_EQ(noDisplayMessage("relief", ":7").find('\n'), std::string::npos);
}

TEST(CommandLine, FrameRateValues)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Both ends of 0 to 1000 are allowed, and the text must be a number from its first character
    // to its last: a sign, a space or a unit around it is refused. "1e400" is too large for a
    // double, and "nan" needs care because every ordered comparison with it is false.
    const Case cases[] = {
        {"30", true, 30},
        {"0", true, 0},
        {"12.5", true, 12.5},
        {"1000", true, 1000},
        {"1000.5", false, 0},
        {"-1", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"30fps", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1e400", false, 0},
    };
    for (const Case& c : cases) {
        // A refused text must leave the caller's value alone. -7 lies outside the accepted range,
        // so it can't be mistaken for a parsed result.
        double value = -7;
        EXPECT_EQ(parseFps(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -7) << c.text;
    }
}

TEST(HostKeys, SavingKeysAndTheOldOnesWithShift)
{
    struct Case {
        int key, special;
        bool shift;
        HostKey action;
    };
    // `special` tells GLUT's codes for special keys from characters, which share the same small
    // numbers. Ctrl with a letter arrives as the letter's place in the alphabet: 6 for Ctrl-F, 16
    // for Ctrl-P. Escape is 27. Shift matters for F12, where it picks recording instead of a
    // screenshot; the other actions here are the same with it.
    const Case cases[] = {
        {GLUT_KEY_F12, 1, false, HostKey::Screenshot},
        {GLUT_KEY_F12, 1, true, HostKey::ToggleRecording},
        {16, 0, false, HostKey::VectorExport}, // Ctrl-P
        {16, 0, true, HostKey::VectorExport},
        {16, 1, false, HostKey::None},  // GLUT_KEY_F16 does not exist; no export
        {12, 0, false, HostKey::None},  // Ctrl-L is character 12, not F12
        {'p', 0, false, HostKey::None}, // plain p
        {27, 0, true, HostKey::Quit},
        {6, 0, true, HostKey::ToggleFullScreen},
        {GLUT_KEY_F11, 1, true, HostKey::ToggleFullScreen},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostKeyAction(static_cast<unsigned char>(c.key), c.special, c.shift), c.action)
            << c.key << " " << c.special << " " << c.shift;
}

TEST(FrameCap, StartsFramesOnAFixedSchedule)
{
    // Without a period there is no cap: the wait is 0 even in the millisecond a frame has just
    // started.
    FrameCap none;
    EXPECT_EQ(none.wait(12345), 0);
    none.started(12345);
    EXPECT_EQ(none.wait(12345), 0);

    FrameCap cap;
    cap.periodMs = 40; // 25 fps
    EXPECT_EQ(cap.wait(1000), 0);
    cap.started(1000); // the first frame starts a schedule: 1040, 1080, ...
    EXPECT_EQ(cap.wait(1000), 40);
    EXPECT_EQ(cap.wait(1039), 1);
    EXPECT_EQ(cap.wait(1040), 0);
    // The next start stays due at 1080, so the wait is 1080 - 1043 = 37. Counting from the late
    // start would give 40 and let each delay add up.
    cap.started(1043); // a late start keeps the schedule
    EXPECT_EQ(cap.wait(1043), 37);
    cap.started(1080);
    // A frame more than a period late starts a new schedule instead of a burst of frames.
    EXPECT_EQ(cap.wait(1250), 0);
    // The frame due at 1120 starts 130 ms late, more than the 40 ms period, so the next is due at
    // 1250 + 40 = 1290.
    cap.started(1250);
    EXPECT_EQ(cap.wait(1250), 40);

    // Over many frames with a millisecond clock the average stays 1000 / periodMs.
    FrameCap sixty;
    // The period is 16.67 ms but the clock ticks in whole milliseconds. Waiting a full 17 ms after
    // each start would give 589 frames in these ten seconds; keeping the fractional schedule gives
    // 600, within the one allowed below.
    sixty.periodMs = 1000.0 / 60;
    int frames = 0;
    for (int ms = 0; ms < 10000; ++ms)
        if (sixty.wait(ms) == 0) {
            sixty.started(ms);
            ++frames;
        }
    EXPECT_NEAR(frames, 600, 1);
}

TEST(FpsMeter, CountsFramesOverHalfSeconds)
{
    FpsMeter meter;
    EXPECT_EQ(meter.rate, 0);
    // Frames at 1000 to 1300 ms: less than half a second has passed, so the rate keeps its initial
    // 0.
    for (int k = 0; k <= 15; ++k) meter.frame(1000 + 20.0 * k); // 50 fps for 300 ms
    EXPECT_EQ(meter.rate, 0);
    // The frame at 1500 completes the half second. 26 frames have come, but the first just opens
    // the span, so 25 intervals in 0.5 s make 50.
    for (int k = 16; k <= 25; ++k) meter.frame(1000 + 20.0 * k); // half a second reached
    EXPECT_DOUBLE_EQ(meter.rate, 50);
    // Starts at 1600, as the frame at 1500 was already given and also opens the next span. Five
    // intervals up to 2000 make 10 per second, with nothing left over from the faster frames
    // before.
    for (int k = 1; k <= 10; ++k) meter.frame(1500 + 100.0 * k); // 10 fps for a second
    EXPECT_DOUBLE_EQ(meter.rate, 10);
}

} // namespace
