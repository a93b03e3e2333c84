#include "ryx_markup/start_tag_scanner.h"

#include "base/ascii.h"

#include <algorithm>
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

/// Elements whose content the tokenizer reads as text, up to their own end tag.
constexpr std::array<std::string_view, 10> kRawTextTags = {"script", "style",   "textarea", "title",    "xmp",
                                                           "iframe", "noembed", "noframes", "noscript", "plaintext"};

/// Where the text after `from` holds the end tag "</name" of a raw text element (any case), or npos.
std::size_t rawTextEnd(std::string_view text, std::size_t from, std::string_view name) {
    for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
        const std::size_t after = at + 2 + name.size();
        if (after > text.size() || !base::equalsIgnoringAsciiCase(text.substr(at + 2, name.size()), name)) continue;
        if (after == text.size() || base::isHtmlSpace(text[after]) || text[after] == '/' || text[after] == '>')
            return at;
    }
    return std::string_view::npos;
}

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

void StartTagScanner::forEachStartTag(std::string_view text,
                                      base::FunctionRef<void(std::size_t lt, const ScannedTag& tag)> visit) {
    for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt)) {
        std::string_view rest = text.substr(lt);
        std::size_t next = std::string_view::npos;
        if (rest.starts_with("<!--")) {
            next = text.find("-->", lt + 2);
            next = next == std::string_view::npos ? next : next + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            next = text.find("]]>", lt + 9);
            next = next == std::string_view::npos ? next : next + 3;
        } else if (rest.size() > 2 && rest[1] == '/' && base::isAsciiLetter(rest[2])) {
            std::optional<ScannedTag> tag = scan(text, lt + 2);
            if (!tag) return;
            next = tag->end;
        } else if (rest.starts_with("<!") || rest.starts_with("<?") || rest.starts_with("</")) {
            next = text.find('>', lt + 2);
            next = next == std::string_view::npos ? next : next + 1;
        } else if (rest.size() > 1 && base::isAsciiLetter(rest[1])) {
            std::optional<ScannedTag> tag = scan(text, lt + 1);
            if (!tag) return;
            next = tag->end;
            const std::string_view name = text.substr(lt + 1, tag->nameEnd - lt - 1);
            visit(lt, *tag);
            const bool rawText = std::any_of(kRawTextTags.begin(), kRawTextTags.end(), [&](std::string_view raw) {
                return base::equalsIgnoringAsciiCase(name, raw);
            });
            if (rawText && !tag->selfClosing)
                next = base::equalsIgnoringAsciiCase(name, "plaintext") ? std::string_view::npos
                                                                        : rawTextEnd(text, next, name);
        } else {
            next = lt + 1;
        }
        if (next == std::string_view::npos) return;
        lt = next;
    }
}

} // namespace ryx_markup
