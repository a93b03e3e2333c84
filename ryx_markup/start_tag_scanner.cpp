#include "ryx_markup/start_tag_scanner.h"

#include "base/ascii.h"

#include <array>

namespace ryx_markup {

namespace {

// The characters the tokenizer's tag states tell apart, by bit.
enum CharClass : unsigned char { kSpace = 1, kSlash = 2, kGreater = 4, kEquals = 8 };

constexpr std::array<unsigned char, 256> kClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (char c : {' ', '\t', '\n', '\f', '\r'}) classes[static_cast<unsigned char>(c)] = kSpace;
    classes['/'] = kSlash;
    classes['>'] = kGreater;
    classes['='] = kEquals;
    return classes;
}();

static_assert([] {
    for (int c = 0; c < 256; ++c) {
        if (((kClasses[c] & kSpace) != 0) != base::isHtmlSpace(static_cast<char>(c))) return false;
    }
    return true;
}());

unsigned char classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

} // namespace

std::optional<ScannedTag> StartTagScanner::scan(std::string_view text, std::size_t nameStart,
                                                std::vector<ScannedAttribute>* attributes) {
    // The tokenizer's states from the tag name on; `attributeName`, `afterName`, `beforeValue` and
    // `unquoted` hold an attribute still being read.
    enum class State { name, beforeName, attributeName, afterName, beforeValue, afterQuoted, unquoted };
    ScannedTag tag;
    ScannedAttribute current;
    State state = State::name;
    auto open = [&](std::size_t at) {
        ++tag.attributeCount;
        current = ScannedAttribute{};
        current.nameStart = at;
        state = State::attributeName;
    };
    auto close = [&] {
        if (attributes) attributes->push_back(current);
    };
    // Ends what is being read at `at`, a "/" or ">" outside a value.
    auto endAt = [&](std::size_t at) {
        switch (state) {
        case State::name: tag.nameEnd = at; break;
        case State::attributeName:
            current.nameEnd = at;
            close();
            break;
        case State::afterName: close(); break;
        case State::beforeValue:
        case State::unquoted:
            if (state == State::beforeValue) current.valueStart = at;
            current.valueEnd = at;
            close();
            break;
        case State::beforeName:
        case State::afterQuoted: break;
        }
    };

    // Characters that change nothing in a state are passed over in one run: up to the last one
    // before a character `stops` holds, which the loop then reads.
    std::size_t i = nameStart;
    auto passOver = [&](unsigned stops) {
        while (i + 1 < text.size() && (classOf(text[i + 1]) & stops) == 0) ++i;
    };
    constexpr unsigned kEndsName = kSpace | kSlash | kGreater;
    while (i < text.size()) {
        const char c = text[i];
        const unsigned charClass = classOf(c);
        // Most characters are neither ">" nor "/": one test passes them on.
        if ((charClass & (kGreater | kSlash)) != 0) {
            if (c == '>') {
                endAt(i);
                tag.end = i + 1;
                return tag;
            }
            // "/" outside a value ends the tag when ">" follows it, and is passed over otherwise.
            if (state != State::unquoted && state != State::beforeValue) {
                endAt(i);
                if (i + 1 < text.size() && text[i + 1] == '>') {
                    tag.end = i + 2;
                    tag.selfClosing = true;
                    return tag;
                }
                state = State::beforeName;
                ++i;
                continue;
            }
        }
        const bool space = (charClass & kSpace) != 0;
        switch (state) {
        case State::name:
            if (space) {
                tag.nameEnd = i;
                state = State::beforeName;
                break;
            }
            passOver(kEndsName);
            break;
        case State::beforeName:
            if (!space) open(i);
            break;
        case State::attributeName:
            if (space || c == '=') {
                current.nameEnd = i;
                state = State::afterName;
            }
            if (c == '=') {
                current.hasValue = true;
                state = State::beforeValue;
            }
            if (state == State::attributeName) passOver(kEndsName | kEquals);
            break;
        case State::afterName:
            if (c == '=') {
                current.hasValue = true;
                state = State::beforeValue;
            } else if (!space) {
                close();
                open(i);
            }
            break;
        case State::beforeValue:
            if (c == '"' || c == '\'') {
                const std::size_t quote = text.find(c, i + 1);
                if (quote == std::string_view::npos) return std::nullopt;
                current.quote = c == '"' ? ScannedAttribute::Quote::twice : ScannedAttribute::Quote::single;
                current.valueStart = i + 1;
                current.valueEnd = quote;
                close();
                state = State::afterQuoted;
                i = quote;
            } else if (!space) {
                current.valueStart = i;
                state = State::unquoted;
                passOver(kSpace | kGreater);
            }
            break;
        case State::unquoted:
            if (space) {
                current.valueEnd = i;
                close();
                state = State::beforeName;
            }
            break;
        case State::afterQuoted:
            // Anything but white space begins the next attribute at once.
            if (space) state = State::beforeName;
            else open(i);
            break;
        }
        ++i;
    }
    return std::nullopt;
}

} // namespace ryx_markup
