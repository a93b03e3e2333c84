// Blank text between tags, left out before the HTML5 parse, and plain text there
// stood in for.
//
// Indented markup hands the HTML5 parser a text node for nearly every line break between two
// tags, and the parser spends more on those nodes than on the elements around them; each one
// becomes a skip record, which never stays in a children list. A run of blanks is left out only
// where the parsed tree provably stays the same but for that node: between two tokens that each
// add or close a node at the current place (so the run cannot join the text of a neighbour), and
// while the open elements are known exactly (so the parser neither re-opens formatting elements
// for the run nor reads it in another insertion mode). The open elements are followed by a small
// model that believes only markup it understands completely; at the first token it does not
// (a table, a misnested end tag, an implied end, a doctype, foreign content, script text), the
// rest of the text is handed on as it is. Blanks below `pre`, `listing` and `markdown`, whose text
// is read as written, and the content of `textarea`, `title` and `style` stay untouched.
//
// The same places hold the other text nodes between tags; the parser reads each of their
// characters as a token of its own, so the parse proper hands it a plain text there as a single
// stand-in character and puts the text back into the parsed tree. Quoted attribute values of the
// tags read on the way, which the parser also reads a character at a time, are stood in for too.

#include "ryx_markup/markup_text_runs.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "ryx_markup/followed_markup.h"
#include "ryx_markup/start_tag_scanner.h"

#include <gumbo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ryx_markup {

namespace {

bool allHtmlSpace(std::string_view text) {
    for (char c : text) {
        if (!base::isHtmlSpace(c)) return false;
    }
    return true;
}

// What the model knows of an element name. Every name it treats apart is in one table, sorted, so
// a name (most are the markup's own, in none of the sets) is looked up once.
enum NameTrait : unsigned {
    isVoid = 1 << 0,       // inserted and closed at once (`image` is read as `img`)
    isUnmodelled = 1 << 1, // ignored in the body, or read by other rules after it (tables, selects,
                           // ruby, foreign content, templates, frames, script-like text)
    closesP = 1 << 2,      // closes an open `p` first (generous: some only in some versions of the rules)
    isHeading = 1 << 3,
    isVerbatim = 1 << 4,    // text below it is read as written: line breaks and indentation count
    isRawText = 1 << 5,     // its content is text up to its own end tag
    closesOwnKind = 1 << 6, // an open one of its kind makes the parser close or rework elements
    isListItem = 1 << 7,    // `dd` and `dt`, which close each other
    isForm = 1 << 8,
    isParagraph = 1 << 9,
    dropsFirstLinefeed = 1 << 10, // a line feed just after its start tag is not part of its text
};

struct NameTraits {
    std::string_view name;
    unsigned traits;
};

constexpr std::array<NameTraits, 95> kNameTraits = {{
    {"a", closesOwnKind},
    {"address", closesP},
    {"area", isVoid},
    {"article", closesP},
    {"aside", closesP},
    {"base", isVoid},
    {"basefont", isVoid},
    {"bgsound", isVoid},
    {"blockquote", closesP},
    {"body", isUnmodelled},
    {"br", isVoid},
    {"button", closesOwnKind},
    {"caption", isUnmodelled},
    {"center", closesP},
    {"col", isUnmodelled},
    {"colgroup", isUnmodelled},
    {"dd", closesP | isListItem},
    {"details", closesP},
    {"dialog", closesP},
    {"dir", closesP},
    {"div", closesP},
    {"dl", closesP},
    {"dt", closesP | isListItem},
    {"embed", isVoid},
    {"fieldset", closesP},
    {"figcaption", closesP},
    {"figure", closesP},
    {"footer", closesP},
    {"form", closesP | isForm},
    {"frame", isUnmodelled},
    {"frameset", isUnmodelled},
    {"h1", closesP | isHeading},
    {"h2", closesP | isHeading},
    {"h3", closesP | isHeading},
    {"h4", closesP | isHeading},
    {"h5", closesP | isHeading},
    {"h6", closesP | isHeading},
    {"head", isUnmodelled},
    {"header", closesP},
    {"hgroup", closesP},
    {"hr", closesP | isVoid},
    {"html", isUnmodelled},
    {"iframe", isUnmodelled},
    {"image", isVoid},
    {"img", isVoid},
    {"input", isVoid},
    {"isindex", isUnmodelled},
    {"keygen", isVoid},
    {"li", closesP | closesOwnKind},
    {"link", isVoid},
    {"listing", closesP | isVerbatim | dropsFirstLinefeed},
    {"main", closesP},
    {"markdown", isVerbatim},
    {"math", isUnmodelled},
    {"menu", closesP},
    {"menuitem", isUnmodelled},
    {"meta", isVoid},
    {"nav", closesP},
    {"nobr", closesOwnKind},
    {"noembed", isUnmodelled},
    {"noframes", isUnmodelled},
    {"noscript", isUnmodelled},
    {"ol", closesP},
    {"optgroup", isUnmodelled},
    {"option", isUnmodelled},
    {"p", closesP | isParagraph},
    {"param", isVoid},
    {"plaintext", isUnmodelled},
    {"pre", closesP | isVerbatim | dropsFirstLinefeed},
    {"rb", isUnmodelled},
    {"rp", isUnmodelled},
    {"rt", isUnmodelled},
    {"rtc", isUnmodelled},
    {"script", isUnmodelled},
    {"search", closesP},
    {"section", closesP},
    {"select", isUnmodelled},
    {"source", isVoid},
    {"style", isRawText},
    {"summary", closesP},
    {"svg", isUnmodelled},
    {"table", isUnmodelled},
    {"tbody", isUnmodelled},
    {"td", isUnmodelled},
    {"template", isUnmodelled},
    {"textarea", isRawText | dropsFirstLinefeed},
    {"tfoot", isUnmodelled},
    {"th", isUnmodelled},
    {"thead", isUnmodelled},
    {"title", isRawText},
    {"tr", isUnmodelled},
    {"track", isVoid},
    {"ul", closesP},
    {"wbr", isVoid},
    {"xmp", isUnmodelled},
}};

constexpr bool sortedByName() {
    for (std::size_t i = 1; i < kNameTraits.size(); ++i) {
        if (!(kNameTraits[i - 1].name < kNameTraits[i].name)) return false;
    }
    return true;
}
static_assert(sortedByName());

// The longest name of the table; every name there begins with a lower case letter.
constexpr std::size_t kLongestTraitName = 10;

constexpr bool shortLowerNames() {
    for (const NameTraits& entry : kNameTraits) {
        if (entry.name.empty() || entry.name.size() > kLongestTraitName || entry.name.front() < 'a' ||
            entry.name.front() > 'z')
            return false;
    }
    return true;
}
static_assert(shortLowerNames());

// The places of the table's names (plus one; 0 for none) by a hash of the name, open-addressed
// and at most half full: a name of none of them, as most names of a document are, meets an empty
// slot after a probe or two.
constexpr std::size_t kTraitSlots = 256;

constexpr std::size_t traitSlot(std::string_view name) {
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    return (name.size() * 37 + at(0) * 11 + at(name.size() - 1) * 3 + at(name.size() / 2)) & (kTraitSlots - 1);
}

constexpr std::array<std::uint8_t, kTraitSlots> kTraitPlaces = [] {
    std::array<std::uint8_t, kTraitSlots> places{};
    for (std::size_t i = 0; i < kNameTraits.size(); ++i) {
        std::size_t slot = traitSlot(kNameTraits[i].name);
        while (places[slot] != 0) slot = (slot + 1) & (kTraitSlots - 1);
        places[slot] = static_cast<std::uint8_t>(i + 1);
    }
    return places;
}();
static_assert(kNameTraits.size() * 2 <= kTraitSlots && kNameTraits.size() < 255);

unsigned traitsOf(std::string_view name) {
    if (name.empty() || name.size() > kLongestTraitName) return 0;
    for (std::size_t slot = traitSlot(name);; slot = (slot + 1) & (kTraitSlots - 1)) {
        const std::uint8_t place = kTraitPlaces[slot];
        if (place == 0) return 0;
        const NameTraits& entry = kNameTraits[place - 1];
        if (entry.name.size() != name.size()) continue;
        // Names are a few letters long: compared in place.
        std::size_t i = 0;
        while (i < name.size() && entry.name[i] == name[i]) ++i;
        if (i == name.size()) return entry.traits;
    }
}

struct Token {
    enum class Kind {
        text, // a "<" that begins no markup
        startTag,
        endTag,
        node,       // a comment, or markup read as one
        unmodelled, // a doctype, a CDATA section, "</>", a comment the model does not follow
        unfinished, // markup cut off by the end of the text
    };
    Kind kind = Kind::text;
    std::size_t end = 0;          // one past the token
    std::string_view name;        // the tag name, lower case: valid until the next token is read
    std::string_view written;     // the tag name as the text writes it
    unsigned traits = 0;          // of the name, for a start tag
    std::size_t contentStart = 0; // of a comment written "<!--", whose content ends 3 before `end`
    bool bogus = false;           // markup read as a comment, but not written as one
};

// The stand-ins are the private-use characters from `kTextStandIn` on, up to U+FFFFD.
constexpr std::size_t kMaxStandIns = 0xFFFFD - kTextStandIn + 1;

// The stand-in's UTF-8 form: F3, B0 + the place's top four bits, then two six-bit groups.
void appendStandIn(std::string& out, std::size_t place) {
    const char32_t c = kTextStandIn + static_cast<char32_t>(place);
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// Characters the parser reads in text as themselves, one token each, in every state the model
// follows: printable ASCII and the blanks but carriage returns (made line feeds), "<" (markup) and
// "&" (character references). Controls and text beyond ASCII, which the parser may report and
// replace, stay with it.
bool readAsItself(char c) {
    return (c >= 0x20 && c <= 0x7E && c != '<' && c != '&') || c == '\t' || c == '\n' || c == '\f';
}

// Whether the parsed text could hold a stand-in's first byte of its own: written, or made by a
// numeric character reference.
bool holdsStandInLead(std::string_view text) {
    return text.find('\xF3') != std::string_view::npos || text.find("&#") != std::string_view::npos;
}

class BlankRuns {
public:
    /// With `runs`, the cores of the other runs between followed tags are stood in for and kept there.
    explicit BlankRuns(std::string_view text, std::vector<std::string>* runs = nullptr)
        : text_(text), runs_(runs && !holdsStandInLead(text) ? runs : nullptr), scansAttributes_(runs_ != nullptr) {}

    /// The steps of the whole text as `followMarkup` gives them, handed to `sink` in order: `add`
    /// for each node (an opening tag's attributes beside it, read only when `keepAttributes`) and
    /// `close` for each close; false where the model stops.
    template <class Sink>
    bool walkSteps(Sink& sink, std::size_t maxDepth, bool keepAttributes) {
        scansAttributes_ = keepAttributes;
        // Room for the nesting and the attributes of one tag of most documents, made once.
        open_.reserve(32);
        closedNames_.reserve(8);
        attributes_.reserve(16);
        std::size_t previousEnd = 0;              // where the text since the last token begins
        bool runMayGo = false;                    // whether a blank run there is left out
        bool dropLinefeed = false;                // whether a line feed there is not text
        std::optional<MarkupStep::Kind> lastKind; // of the last step handed on
        auto add = [&](const MarkupStep& step) {
            lastKind = step.kind;
            sink.add(step, attributes_);
        };
        auto addText = [&](std::size_t from, std::size_t to) {
            if (dropLinefeed && from < to && text_[from] == '\n') ++from;
            if (from < to) add({MarkupStep::Kind::text, false, from, to});
        };
        Token token;
        for (std::size_t at = 0; nextMarkup(at, token);) {
            if (token.bogus || !follow(token) || open_.size() > maxDepth) return false;
            // `image` is read as `img`.
            if (token.kind == Token::Kind::startTag && token.name == "image") return false;
            if (at > previousEnd &&
                !(runMayGo && allHtmlSpace(std::string_view(text_.data() + previousEnd, at - previousEnd))))
                addText(previousEnd, at);
            // The parser takes a form off the open elements before it adds the text just read, which
            // then follows the form.
            if (token.kind == Token::Kind::endTag && token.name == "form" && lastKind == MarkupStep::Kind::text)
                return false;
            dropLinefeed = false;
            switch (token.kind) {
            case Token::Kind::node: add({MarkupStep::Kind::comment, false, token.contentStart, token.end - 3}); break;
            case Token::Kind::startTag: {
                const std::size_t nameStart = at + 1;
                const bool closedAtOnce = (token.traits & isVoid) != 0;
                add({MarkupStep::Kind::open, closedAtOnce, nameStart, nameStart + token.name.size(), 0,
                     attributes_.size()});
                dropLinefeed = (token.traits & dropsFirstLinefeed) != 0;
                break;
            }
            default:
                for (std::size_t i = 0; i < closed_; ++i) {
                    lastKind = MarkupStep::Kind::close;
                    sink.close();
                }
                break;
            }
            previousEnd = token.end;
            runMayGo = verbatim_ == 0;
            at = token.end;
            if (token.kind == Token::Kind::startTag && (token.traits & isRawText)) {
                std::size_t close = rawTextEnd(at, token.name);
                if (close == std::string_view::npos) return false;
                runMayGo = false;
                at = close;
            }
        }
        addText(previousEnd, text_.size());
        return true;
    }

    std::string result() {
        std::string out;
        out.reserve(text_.size());
        std::size_t copied = 0;
        std::size_t previousEnd = std::string_view::npos; // where the last token that added a node ended
        bool runMayGo = false;                            // whether blanks after that token may be left out
        Token token;
        for (std::size_t at = 0; nextMarkup(at, token);) {
            if (token.kind == Token::Kind::unfinished) break;
            const bool addsNode = follow(token);
            if (addsNode && runMayGo && at > previousEnd) {
                std::string_view run = text_.substr(previousEnd, at - previousEnd);
                if (allHtmlSpace(run)) {
                    out.append(text_.substr(copied, previousEnd - copied));
                    copied = at;
                } else {
                    standIn(previousEnd, at, out, copied);
                }
            }
            // The parser closes the innermost open element of a name it does not know for the end tag
            // of any other such name: the elements the end tag closes inside its own get end tags of
            // their own, so that one parse builds the tree.
            if (addsNode && token.kind == Token::Kind::endTag && closed_ > 1) {
                out.append(text_.substr(copied, at - copied));
                for (std::size_t i = 0; i + 1 < closed_; ++i) out.append("</").append(closedNames_[i]).append(">");
                copied = at;
            }
            // The tag's quoted values, read as the tokenizer reads them, whatever the model makes of
            // the tag.
            for (const ScannedAttribute& attribute : attributes_) {
                if (attribute.quote != ScannedAttribute::Quote::none)
                    standInValue(attribute.valueStart, attribute.valueEnd, out, copied);
            }
            if (!addsNode) break;
            previousEnd = token.end;
            runMayGo = verbatim_ == 0;
            at = token.end;
            if (token.kind == Token::Kind::startTag && (token.traits & isRawText)) {
                // The content is text; the end tag that closes it is the next token.
                std::size_t close = rawTextEnd(at, token.name);
                if (close == std::string_view::npos) break;
                runMayGo = false;
                at = close;
            }
        }
        out.append(text_.substr(copied));
        return out;
    }

private:
    // The text between two tags the model follows, from `from` to `to`, is one text node of the
    // current element whichever characters it holds, so its core may reach the parser as one.
    void standIn(std::size_t from, std::size_t to, std::string& out, std::size_t& copied) {
        if (!runs_ || runs_->size() >= kMaxStandIns) return;
        while (base::isHtmlSpace(text_[from])) ++from;
        while (base::isHtmlSpace(text_[to - 1])) --to;
        replaceWithStandIn(from, to, out, copied);
    }

    // A quoted attribute value, from `from` to `to`, is read one character at a time into the
    // value; one long enough to gain by it reaches the parser as one stand-in.
    void standInValue(std::size_t from, std::size_t to, std::string& out, std::size_t& copied) {
        if (to - from > 4 && runs_->size() < kMaxStandIns) replaceWithStandIn(from, to, out, copied);
    }

    // Writes the text up to `from` and one stand-in for the text from there to `to`, when every
    // character of it is read as itself.
    void replaceWithStandIn(std::size_t from, std::size_t to, std::string& out, std::size_t& copied) {
        std::string_view run = text_.substr(from, to - from);
        if (!std::all_of(run.begin(), run.end(), readAsItself)) return;
        out.append(text_.substr(copied, from - copied));
        appendStandIn(out, runs_->size());
        runs_->emplace_back(run);
        copied = to;
    }

    // ---- Tokens ---------------------------------------------------------------------------

    // The first token at or after `at` that is markup, with `at` moved to it; false past the last.
    bool nextMarkup(std::size_t& at, Token& token) {
        for (at = text_.find('<', at); at != std::string_view::npos; at = text_.find('<', at + 1)) {
            attributes_.clear();
            // Tags, nearly every token, are read into the token in place.
            if (at + 2 < text_.size()) {
                const char next = text_[at + 1];
                if (base::isAsciiLetter(next)) {
                    readTag(at + 1, Token::Kind::startTag, token);
                    return true;
                }
                if (next == '/' && base::isAsciiLetter(text_[at + 2])) {
                    readTag(at + 2, Token::Kind::endTag, token);
                    return true;
                }
            }
            token = read(at);
            if (token.kind != Token::Kind::text) return true;
        }
        return false;
    }

    Token read(std::size_t at) const {
        Token token;
        if (at + 1 >= text_.size()) return token;
        const char next = text_[at + 1];
        if (base::isAsciiLetter(next)) {
            readTag(at + 1, Token::Kind::startTag, token);
            return token;
        }
        if (next == '/') {
            if (at + 2 >= text_.size()) return token;
            if (base::isAsciiLetter(text_[at + 2])) {
                readTag(at + 2, Token::Kind::endTag, token);
                return token;
            }
            if (text_[at + 2] == '>') return {Token::Kind::unmodelled, at + 3, {}};
            return bogusComment(at + 2);
        }
        if (next == '!') {
            std::string_view rest = text_.substr(at);
            if (rest.starts_with("<!--")) return comment(at + 4);
            if (base::startsWithIgnoringAsciiCase(rest, "<!doctype") || rest.starts_with("<![CDATA["))
                return {Token::Kind::unmodelled, at + 2, {}};
            return bogusComment(at + 2);
        }
        if (next == '?') return bogusComment(at + 1);
        return token;
    }

    // A comment that ends at its first "-->", as every version of the rules ends it; one with an
    // abrupt or a "--!>" ending, or one holding "<!--", is left to the parser.
    Token comment(std::size_t contentStart) const {
        std::size_t close = text_.find("-->", contentStart);
        if (close == std::string_view::npos) return {Token::Kind::unfinished, text_.size(), {}};
        std::string_view content = text_.substr(contentStart, close - contentStart);
        if (content.starts_with(">") || content.starts_with("->") || content.find("--!") != std::string_view::npos ||
            content.find("<!--") != std::string_view::npos)
            return {Token::Kind::unmodelled, close + 3, {}};
        Token token{Token::Kind::node, close + 3, {}};
        token.contentStart = contentStart;
        return token;
    }

    Token bogusComment(std::size_t from) const {
        std::size_t close = text_.find('>', from);
        if (close == std::string_view::npos) return {Token::Kind::unfinished, text_.size(), {}};
        Token token{Token::Kind::node, close + 1, {}};
        token.bogus = true;
        return token;
    }

    // A tag whose name begins at `nameStart`, read by the tokenizer's rules for names and attributes.
    void readTag(std::size_t nameStart, Token::Kind kind, Token& token) const {
        std::optional<ScannedTag> tag =
            StartTagScanner::scan(text_, nameStart, scansAttributes_ ? &attributes_ : nullptr);
        if (!tag) {
            token = {Token::Kind::unfinished, text_.size(), {}};
            return;
        }
        token.kind = kind;
        token.end = tag->end;
        token.name = token.written = std::string_view(text_.data() + nameStart, tag->nameEnd - nameStart);
        token.traits = 0;
        token.contentStart = 0;
        token.bogus = false;
        // Names are nearly always written in lower case: only others are lowered, apart.
        if (std::any_of(token.name.begin(), token.name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
            lowered_.assign(token.name);
            for (char& c : lowered_) c = base::toLowerAscii(c);
            token.name = lowered_;
        }
        // An end tag is matched against the innermost open element by name alone.
        if (kind == Token::Kind::startTag) token.traits = traitsOf(token.name);
    }

    // Where the end tag of a raw text element begins ("</name" then a blank, "/" or ">").
    std::size_t rawTextEnd(std::size_t from, std::string_view name) const {
        for (std::size_t at = text_.find("</", from); at != std::string_view::npos; at = text_.find("</", at + 2)) {
            std::size_t after = at + 2 + name.size();
            if (after < text_.size() && base::equalsIgnoringAsciiCase(text_.substr(at + 2, name.size()), name) &&
                (base::isHtmlSpace(text_[after]) || text_[after] == '/' || text_[after] == '>'))
                return at;
        }
        return std::string_view::npos;
    }

    // ---- The open elements ----------------------------------------------------------------

    bool isOpen(std::string_view name) const {
        for (const OpenElement& open : open_) {
            if (base::equalsIgnoringAsciiCase(open.name, name)) return true;
        }
        return false;
    }

    // Follows one token; true when it added or closed a node where the model still knows the open
    // elements exactly, false when the model stops.
    bool follow(const Token& token) {
        switch (token.kind) {
        case Token::Kind::node: return true;
        case Token::Kind::startTag: return start(token);
        case Token::Kind::endTag: return end(token);
        default: return false;
        }
    }

    bool start(const Token& token) {
        const std::string_view name = token.name;
        const unsigned traits = token.traits;
        if (traits & isUnmodelled) return false;
        // Tags that close open elements of their own accord, or that rework formatting elements.
        if ((traits & closesP) && openParagraphs_ > 0) return false;
        if ((traits & isHeading) && !open_.empty() && (open_.back().traits & isHeading)) return false;
        if ((traits & closesOwnKind) && isOpen(name)) return false;
        if ((traits & isListItem) && openListItems_ > 0) return false;
        if ((traits & isForm) && formOpen_) return false;
        if (traits & isVoid) return true;
        // Whether the parser knows the name is asked only of the few elements an end tag of another
        // name meets; a name written in lower case is asked then, as written.
        const Known known = name.data() == token.written.data() ? Known::unasked
                            : unknownToHtml(name)               ? Known::unknown
                                                                : Known::known;
        open_.push_back({token.written, traits, known});
        count(traits, 1);
        return true;
    }

    // An end tag of the innermost open element closes exactly that element. An end tag of a name
    // HTML does not know closes, as HTML5 has it, every element opened after the open element of its
    // name, which is followed where all of those are of names HTML does not know either (none of
    // them special, formatting or implied to end). `closed_` counts the elements it closes.
    bool end(const Token& token) {
        if (open_.empty()) return false;
        std::size_t match = open_.size() - 1;
        if (!base::equalsIgnoringAsciiCase(open_[match].name, token.name)) {
            if (!unknownToHtml(token.name)) return false;
            for (;;) {
                if (match == 0 || !isUnknown(open_[match])) return false;
                --match;
                if (base::equalsIgnoringAsciiCase(open_[match].name, token.name)) break;
            }
        }
        closed_ = open_.size() - match;
        closedNames_.clear();
        while (open_.size() > match) {
            closedNames_.push_back(open_.back().name);
            count(open_.back().traits, -1);
            open_.pop_back();
        }
        return true;
    }

    // Whether the parser knows no element of this lower-case name.
    static bool unknownToHtml(std::string_view name) {
        return gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) == GUMBO_TAG_UNKNOWN;
    }

    struct OpenElement;
    static bool isUnknown(OpenElement& open) {
        if (open.known == Known::unasked) open.known = unknownToHtml(open.name) ? Known::unknown : Known::known;
        return open.known == Known::unknown;
    }

    // Keeps the counts of open elements the model asks about as `by` of them opens or closes.
    void count(unsigned traits, int by) {
        if (traits & isVerbatim) verbatim_ += by;
        if (traits & isParagraph) openParagraphs_ += by;
        if (traits & isListItem) openListItems_ += by;
        if (traits & isForm) formOpen_ = by > 0;
    }

    // Whether the parser knows an element of the name.
    enum class Known : unsigned char { unasked, known, unknown };
    struct OpenElement {
        std::string_view name; // as written, in any case
        unsigned traits;
        Known known;
    };

    std::string_view text_;
    std::vector<std::string>* runs_ = nullptr;         // the runs stood in for, when they are
    bool scansAttributes_ = false;                     // whether tags read keep their attributes
    mutable std::vector<ScannedAttribute> attributes_; // of the tag just read, when they are kept
    mutable std::string lowered_;                      // the name of the tag just read, lowered
    std::vector<OpenElement> open_;                    // innermost last
    std::size_t closed_ = 0;                           // elements the last end tag closed
    std::vector<std::string_view> closedNames_;        // their names as written, innermost first
    int verbatim_ = 0;                                 // open elements whose text is read as written
    int openParagraphs_ = 0;
    int openListItems_ = 0; // open `dd` and `dt` elements
    bool formOpen_ = false;
};

// How many bytes `text` begins with that are printable ASCII but "&" and DEL, or tab, line feed or
// form feed: characters the parser reads as themselves. It may stop short of the first other byte
// (at the last few bytes), never past it.
std::size_t asItselfPrefix(std::string_view text) {
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i linefeed = _mm_set1_epi8('\n');
    const __m128i formfeed = _mm_set1_epi8('\f');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        // Compared as signed bytes, those past ASCII are below a space with the controls.
        const __m128i blanks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, linefeed)),
                                            _mm_cmpeq_epi8(bytes, formfeed));
        const __m128i others = _mm_or_si128(_mm_cmpeq_epi8(bytes, amp), _mm_cmpeq_epi8(bytes, del));
        const __m128i flagged = _mm_or_si128(_mm_andnot_si128(blanks, _mm_cmplt_epi8(bytes, space)), others);
        if (const int mask = _mm_movemask_epi8(flagged); mask != 0) return at + std::countr_zero(unsigned(mask));
    }
#else
    // Eight bytes at a time while none is past ASCII, below a space, "&" or DEL.
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        const std::uint64_t amps = word ^ (kOnes * '&');
        const std::uint64_t dels = word ^ (kOnes * 0x7F);
        const std::uint64_t flagged =
            word | ((word - kOnes * 0x20) & ~word) | ((amps - kOnes) & ~amps) | ((dels - kOnes) & ~dels);
        if ((flagged & kHighs) != 0) return at;
    }
#endif
    return at;
}

// Whether the parser reads every character of `text` as itself: no character reference, no
// carriage return, no control character but tab, line feed and form feed, valid UTF-8 without C1
// controls, noncharacters or a byte order mark, all of which the parser reports, drops or replaces.
bool readAsWritten(std::string_view text) {
    // The ASCII characters read as themselves, by code; bytes past ASCII are decoded.
    static constexpr std::array<bool, 128> kAsItself = [] {
        std::array<bool, 128> table{};
        for (int c = 0x20; c < 0x7F; ++c) table[c] = c != '&';
        table['\t'] = table['\n'] = table['\f'] = true;
        return table;
    }();
    for (std::size_t at = 0; at < text.size();) {
        // Past the bytes read as themselves, many at a time, to the first that needs a look.
        at += asItselfPrefix(text.substr(at));
        if (at >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if (!kAsItself[c]) return false;
            ++at;
            continue;
        }
        const base::DecodedCodePoint decoded = base::decodeUtf8(text, at);
        const char32_t value = decoded.value;
        if (!decoded.valid || value < 0xA0 || value == 0xFEFF || (value >= 0xFDD0 && value <= 0xFDEF) ||
            (value & 0xFFFE) == 0xFFFE)
            return false;
        at += decoded.length;
    }
    return true;
}

} // namespace

std::string dropBlankRuns(std::string_view text) { return BlankRuns(text).result(); }

namespace {

// The steps kept in a list, each opening step counting the nodes added inside it.
struct StepList {
    FollowedMarkup& out;
    std::vector<std::size_t> openSteps; // the open steps of the open elements, innermost last

    void add(MarkupStep step, const std::vector<ScannedAttribute>& attributes) {
        ++(openSteps.empty() ? out.topLevelCount : out.steps[openSteps.back()].childCount);
        if (step.kind == MarkupStep::Kind::open) step.firstAttribute = out.attributes.size();
        out.steps.push_back(step);
        if (step.kind != MarkupStep::Kind::open) return;
        if (!step.closedAtOnce) openSteps.push_back(out.steps.size() - 1);
        out.attributes.insert(out.attributes.end(), attributes.begin(), attributes.end());
    }
    void close() {
        out.steps.push_back({MarkupStep::Kind::close});
        openSteps.pop_back();
    }
};

// The steps handed on one at a time.
struct StepVisits {
    const MarkupStepVisitor& visit;

    void add(const MarkupStep& step, const std::vector<ScannedAttribute>&) { visit(step); }
    void close() { visit({MarkupStep::Kind::close}); }
};

} // namespace

std::optional<FollowedMarkup> followMarkup(std::string_view text, std::size_t maxDepth) {
    if (!readAsWritten(text)) return std::nullopt;
    FollowedMarkup followed;
    // Room for the steps of markup of a tag about every twenty characters, sized once.
    followed.steps.reserve(text.size() / 16 + 8);
    followed.attributes.reserve(text.size() / 32 + 4);
    StepList list{followed, {}};
    list.openSteps.reserve(32);
    if (!BlankRuns(text).walkSteps(list, maxDepth, true)) return std::nullopt;
    return followed;
}

bool followMarkupSteps(std::string_view text, std::size_t maxDepth, const MarkupStepVisitor& visit) {
    if (!readAsWritten(text)) return false;
    StepVisits visits{visit};
    return BlankRuns(text).walkSteps(visits, maxDepth, false);
}

ParserText textForParser(std::string_view text) {
    ParserText parserText;
    parserText.text = BlankRuns(text, &parserText.runs).result();
    return parserText;
}

std::string restoreTextRuns(std::string_view text, const std::vector<std::string>& runs) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find('\xF3'); at != std::string_view::npos; at = text.find('\xF3', at + 1)) {
        if (at + 3 >= text.size()) break;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
        if ((byte(1) & 0xF0) != 0xB0) continue;
        const std::size_t place =
            (std::size_t(byte(1) & 0x0F) << 12) | (std::size_t(byte(2) & 0x3F) << 6) | std::size_t(byte(3) & 0x3F);
        if (place >= runs.size()) continue;
        out.append(text.substr(copied, at - copied));
        out += runs[place];
        copied = at + 4;
        at += 3;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

} // namespace ryx_markup
