// The command-line reader the sketch host and the tools share: every word of a table of
// command lines read as the tokens it must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "option_reader.h"

namespace {

using Type = OptionToken::Type;

OptionKind kindOf(const std::string& name)
{
    if (name == "--size" || name == "-d") return OptionKind::Valued;
    if (name == "--loop" || name == "-q") return OptionKind::Flag;
    return OptionKind::Unknown;
}

// A token as one word: "O:--size=4", "A:file", "U:--bogus", "M:--size", "V:--loop".
std::string shown(const OptionToken& t)
{
    const char* types = "OAUMV";
    std::string s = std::string(1, types[int(t.type)]) + ":" + t.name;
    if (t.type == Type::Option && (t.inlineValue || !t.value.empty()))
        s += (t.inlineValue ? "=" : " ") + t.value;
    return s;
}

std::vector<std::string> readAll(const std::vector<std::string>& words)
{
    std::vector<std::string> all{"program"};
    all.insert(all.end(), words.begin(), words.end());
    OptionReader reader(all);
    std::vector<std::string> tokens;
    while (!reader.done()) tokens.push_back(shown(reader.read(kindOf)));
    return tokens;
}

} // namespace

TEST(OptionReader, WordsBecomeOptionsValuesAndArguments)
{
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {{}, {}},
        {{"--loop", "--size", "4", "file"}, {"O:--loop", "O:--size 4", "A:file"}},
        {{"--size=4x3", "--size="}, {"O:--size=4x3", "O:--size="}},
        {{"--size", "-1", "--size", "--loop"}, {"O:--size -1", "O:--size --loop"}},
        {{"--size", "--", "--loop"}, {"O:--size --", "O:--loop"}}, // a value, not the end
        {{"--loop", "--", "--size", "--", "-q"}, {"O:--loop", "A:--size", "A:--", "A:-q"}},
        {{"--"}, {}},
        {{"-", "-q", "-d", "x"}, {"A:-", "O:-q", "O:-d x"}},
        {{"-d=x", "-q=1"}, {"U:-d=x", "U:-q=1"}}, // only "--" words split at '='
        {{"--loop=yes"}, {"V:--loop"}},
        {{"--bogus=3", "--bogus"}, {"U:--bogus", "U:--bogus"}},
        {{"--=x"}, {"U:--"}},
        {{"--size"}, {"M:--size"}},
        {{"-d"}, {"M:-d"}},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& w : c.words) words += w + " ";
        EXPECT_EQ(readAll(c.words), c.tokens) << words;
    }
}

TEST(OptionReader, TheNextWordCanBeLookedAtBeforeItIsRead)
{
    OptionReader reader({"program", "--help=1", "--", "--help"});
    EXPECT_TRUE(reader.nextIsOption());
    EXPECT_EQ(reader.nextWord(), "--help=1");
    EXPECT_EQ(shown(reader.read(kindOf)), "U:--help");
    // After "--" the word is an argument, whatever it looks like.
    EXPECT_FALSE(reader.nextIsOption());
    EXPECT_EQ(reader.nextWord(), "--help");
    EXPECT_EQ(shown(reader.read(kindOf)), "A:--help");
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(reader.nextWord(), "");
    EXPECT_FALSE(reader.nextIsOption());
}
