// Reading a program's command line as options and arguments, one grammar for the sketch
// host and the tools: "--name value" or "--name=value" for an option with a value, "--name"
// (or "-x") for a flag, a word that does not start with '-' (or is "-" alone) for an
// argument, and "--" before words that are arguments whatever they look like. Which names
// exist and which take a value is the program's, told through a lookup; so are the
// messages: the reader only says what it found.
#pragma once

#include <functional>
#include <string>
#include <vector>

//------------------------------------------------------------------------------------------
// What was read
//------------------------------------------------------------------------------------------
enum class OptionKind { Unknown, Flag, Valued }; // the program's answer for a name

struct OptionToken {
    enum class Type {
        Option,        // name (and value, for a Valued option)
        Argument,      // name holds the word
        Unknown,       // name is no option of the program
        MissingValue,  // a Valued option was the last word
        ValueNotTaken, // a Flag given as "--name=value"
    };
    Type type = Type::Argument;
    std::string name;         // "--size" of "--size=4" and of "--size 4"
    std::string value;        // a Valued option's value
    bool inlineValue = false; // the value came after '='
};

//------------------------------------------------------------------------------------------
// The reader
//------------------------------------------------------------------------------------------
class OptionReader {
public:
    // words as main gets them: words[0], the program, is skipped.
    explicit OptionReader(std::vector<std::string> words);

    bool done() const { return start() >= words_.size(); }
    const std::string& nextWord() const; // the next word as given; "" when done
    bool nextIsOption() const;           // it reads as an option, not as an argument

    // Reads the next option, with the word after it as its value (whatever that word looks
    // like) when kindOf says Valued and no '=' gave one; or the next argument. Only words
    // starting with "--" split at '='.
    OptionToken read(const std::function<OptionKind(const std::string& name)>& kindOf);

private:
    bool separatorAt(size_t i) const; // the first "--": every later word is an argument
    size_t start() const;             // where the next token's word is

    std::vector<std::string> words_;
    size_t next_ = 1;
    bool onlyArguments_ = false;
};
