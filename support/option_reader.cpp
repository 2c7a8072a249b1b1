/*
 * Walks a word list with one index and turns each read into a token that says what was found.
 * Peeking leaves the index alone; read moves it past a separator, the word and, where needed, the
 * value after it. Passing the separator sets a flag that makes the remaining words arguments.
 */
#include "option_reader.h"

OptionReader::OptionReader(std::vector<std::string> words)
    : words_(std::move(words))
{
}

bool OptionReader::separatorAt(size_t i) const
{
    return !onlyArguments_ && i < words_.size() && words_[i] == "--";
}

size_t OptionReader::start() const { return separatorAt(next_) ? next_ + 1 : next_; }

const std::string& OptionReader::nextWord() const
{
    static const std::string none;
    return done() ? none : words_[start()];
}

bool OptionReader::nextIsOption() const
{
    if (done() || onlyArguments_ || separatorAt(next_)) return false;
    const std::string& word = words_[next_];
    return word.size() >= 2 && word[0] == '-';
}

OptionToken OptionReader::read(const std::function<OptionKind(const std::string& name)>& kindOf)
{
    OptionToken t;
    const bool option = nextIsOption();
    if (separatorAt(next_)) {
        onlyArguments_ = true;
        ++next_;
    }
    if (done()) return t;
    const std::string& word = words_[next_++];
    if (!option) {
        t.name = word;
        return t;
    }
    // npos makes substr take the whole word, so "-x=4" stays one name, while "--size=4" splits at
    // 6 into "--size" and "4".
    const size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
    t.name = word.substr(0, equals);
    t.inlineValue = equals != std::string::npos;
    if (t.inlineValue) t.value = word.substr(equals + 1);
    switch (kindOf(t.name)) {
    case OptionKind::Unknown: t.type = OptionToken::Type::Unknown; break;
    case OptionKind::Flag:
        t.type = t.inlineValue ? OptionToken::Type::ValueNotTaken : OptionToken::Type::Option;
        break;
    case OptionKind::Valued:
        t.type = OptionToken::Type::Option;
        // Tested before the value is taken: the next line advances next_, after which a value in
        // last place would look missing.
        if (!t.inlineValue && next_ >= words_.size()) t.type = OptionToken::Type::MissingValue;
        if (!t.inlineValue && next_ < words_.size()) t.value = words_[next_++];
        break;
    }
    return t;
}
