// The settings that the live page changes while vistel-track runs, kept as the option words
// they are on the command line and read by the same option rules (options.h), so that the
// page, a settings file and the command line mean the same. Pure computation: no file is
// read or written here.
#pragma once

#include <string>
#include <vector>

#include "options.h"

class LiveSettings {
public:
    // start: the run's options, with the words they were read from.
    explicit LiveSettings(const Options& start);

    // One change from the page: an option the page may change (isLiveOption) and its value
    // ("" for a flag). All the settings are read again with it, as from a command line; false
    // with the line saying what is wrong, and then nothing changes. An option that asks for
    // another selection takes the place of the old selection's options (overrideWords).
    bool set(const std::string& name, const std::string& value, std::string& why);
    // That option back to its default; false, changing nothing, as for set.
    bool unset(const std::string& name, std::string& why);

    const Options& options() const { return options_; } // the run's, with the live settings
    // What a settings file holds: --size, then the live settings in order.
    std::vector<OptionWord> settingWords() const;
    // The settings file's text: a comment, then one option per line, and --ignore maskName
    // when that is not empty.
    std::string fileText(const std::string& maskName) const;
    // The command line that runs with these settings: the program, the run's other options
    // as given (not --config, and not --web-token, which is a secret), the settings, and
    // --ignore maskPath when that is not empty. Words are quoted for a POSIX shell.
    std::string commandLine(const std::string& maskPath) const;

private:
    bool take(const std::vector<OptionWord>& words, std::string& why);

    Options options_;
    std::vector<OptionWord> runWords_; // options of the command line only (source, outputs)
    std::vector<OptionWord> words_;    // the live settings
};

// word as one word of a POSIX shell command: as it is when it needs no quotes, else quoted.
std::string shellWord(const std::string& word);
