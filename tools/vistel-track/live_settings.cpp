/*
 * Holds the settings that may change during a run as a list of option words, and treats each
 * change as a fresh reading of the whole list. set and unset build a candidate list and hand it to
 * take, which replaces the options and the words together or leaves both as they were. The picture
 * size is not part of the list: it is written out from the current options and put in front
 * wherever the words are read or shown.
 */
#include "live_settings.h"

namespace {

std::string sizeText(const Options& o)
{
    return std::to_string(o.width) + "x" + std::to_string(o.height);
}

void appendWord(std::string& line, const OptionWord& w)
{
    line += ' ';
    line += shellWord(w.name);
    if (optionTakesValue(w.name)) {
        line += ' ';
        line += shellWord(w.value);
    }
}

} // namespace

std::string shellWord(const std::string& word)
{
    // An empty word needs quotes too, or the shell would drop it.
    bool plain = !word.empty();
    for (char c : word)
        if (!std::isalnum((unsigned char)c) &&
            std::string("@%+=:,./_-").find(c) == std::string::npos)
            plain = false;
    if (plain) return word;
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again: a'b becomes 'a'\''b'.
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

LiveSettings::LiveSettings(const Options& start)
    : options_(start)
{
    for (const OptionWord& w : start.words) {
        if (isLiveOption(w.name))
            words_ = overrideWords(words_, {w}); // the last of a name wins, as when read
        else if (!isSettingOption(w.name) && w.name != "--config" && w.name != "--web-token")
            runWords_.push_back(w);
    }
}

bool LiveSettings::take(const std::vector<OptionWord>& words, std::string& why)
{
    std::vector<OptionWord> all{{"--size", sizeText(options_)}};
    all.insert(all.end(), words.begin(), words.end());
    // Starts from the defaults, so an option that is no longer in words falls back to its default.
    Options read;
    if (!optionsFromWords(all, read, why)) return false;
    // The source, the outputs and the ignore mask in options_ are not touched by this copy.
    copySettings(read, options_);
    words_ = words;
    return true;
}

bool LiveSettings::set(const std::string& name, const std::string& value, std::string& why)
{
    if (!isOption(name)) {
        why = "unknown option " + name;
        return false;
    }
    if (!isLiveOption(name)) {
        why = name + " cannot be changed while the tracker runs";
        return false;
    }
    if (optionTakesValue(name) && value.empty()) {
        why = name + " needs a value";
        return false;
    }
    if (!optionTakesValue(name) && !value.empty()) {
        why = name + " takes no value";
        return false;
    }
    return take(overrideWords(words_, {{name, value}}), why);
}

bool LiveSettings::unset(const std::string& name, std::string& why)
{
    if (!isLiveOption(name)) {
        why = isOption(name) ? name + " cannot be changed while the tracker runs"
                             : "unknown option " + name;
        return false;
    }
    std::vector<OptionWord> words;
    for (const OptionWord& w : words_)
        if (w.name != name) words.push_back(w);
    // Taking a word away can fail as well: with --min 10 and --max 20, dropping --min brings back
    // its default of 30, which --max must exceed.
    return take(words, why);
}

std::vector<OptionWord> LiveSettings::settingWords() const
{
    std::vector<OptionWord> words{{"--size", sizeText(options_)}};
    words.insert(words.end(), words_.begin(), words_.end());
    return words;
}

std::string LiveSettings::fileText(const std::string& maskName) const
{
    std::string text = "# vistel-track settings, saved by its live page: vistel-track --config "
                       "THIS-FILE\n# One option per line, as on the command line; the command "
                       "line's options win over these.\n";
    for (const OptionWord& w : settingWords()) {
        text += w.name;
        if (optionTakesValue(w.name)) text += ' ' + w.value;
        text += '\n';
    }
    if (!maskName.empty()) text += "--ignore " + maskName + "\n";
    return text;
}

std::string LiveSettings::commandLine(const std::string& maskPath) const
{
    std::string line = "vistel-track";
    for (const OptionWord& w : runWords_) appendWord(line, w);
    for (const OptionWord& w : settingWords()) appendWord(line, w);
    if (!maskPath.empty()) appendWord(line, {"--ignore", maskPath});
    return line;
}
