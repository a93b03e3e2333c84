#include "ryx_markup/markup_prepasses.h"

#include "base/ascii.h"
#include "base/regex.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ryx_markup {

namespace {

constexpr std::array<std::string_view, 14> kVoidElementNames = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};

const base::Regex& sigilPattern() {
    static const base::Regex regex = base::Regex::compile(R"(<(/?)@([a-zA-Z][\w-]*))").value();
    return regex;
}

const base::Regex& linkPattern() {
    static const base::Regex regex =
        base::Regex::compile(R"(<(/?)link\b((?:"[^"]*"|'[^']*'|[^>"'])*)>)", {.caseInsensitive = true}).value();
    return regex;
}

} // namespace

std::span<const std::string_view> voidElements() { return kVoidElementNames; }

bool isVoidElement(std::string_view tag) {
    // Asked of every tag of a text: most names are longer than any void element's.
    if (tag.size() < 2 || tag.size() > 6) return false;
    return std::any_of(kVoidElementNames.begin(), kVoidElementNames.end(),
                       [&](std::string_view name) { return base::equalsIgnoringAsciiCase(name, tag); });
}

std::string rewriteLinkTags(std::string_view text) {
    struct LinkTag {
        std::size_t start, end;
        bool closing;
        bool selfClosing;
        std::string_view attributes;
    };
    std::vector<LinkTag> tags;
    for (const base::RegexMatch& match : linkPattern().findAll(text)) {
        std::string_view attrs = match.text(text, 2);
        bool closing = !match.text(text, 1).empty();
        std::string_view trimmed = base::trimAsciiRight(attrs);
        tags.push_back({match.start(), match.end(), closing, !closing && trimmed.ends_with('/'), attrs});
    }
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const LinkTag& tag = tags[i];
        out.append(text.substr(copied, tag.start - copied));
        copied = tag.end;
        if (!tag.closing && !tag.selfClosing && i + 1 < tags.size() && tags[i + 1].closing) {
            out.append("<ryx-link").append(tag.attributes).append(">");
            continue;
        }
        if (tag.closing && i > 0 && !tags[i - 1].closing && !tags[i - 1].selfClosing) {
            out.append("</ryx-link>");
            continue;
        }
        out.append(text.substr(tag.start, tag.end - tag.start));
    }
    out.append(text.substr(copied));
    return out;
}

namespace {

// What the sigil rewrite finds to do: sigils, and closed links.
struct SigilWork {
    bool linkClosed = false;
    bool sigils = false;
};

SigilWork sigilWorkIn(std::string_view input) {
    // One look at each "<" finds what either rewrite needs; the link rewrite copies every "<@" and
    // "</@" it meets, so the sigils it leaves are those of the text.
    SigilWork work;
    const std::size_t size = input.size();
    for (std::size_t lt = input.find('<'); lt != std::string_view::npos; lt = input.find('<', lt + 1)) {
        // Read in place: the characters after the "<", as far as the text has them.
        const char first = lt + 1 < size ? input[lt + 1] : '\0';
        if (first == '@') {
            work.sigils = true;
        } else if (first == '/' && lt + 2 < size) {
            if (input[lt + 2] == '@') work.sigils = true;
            else if (lt + 6 <= size && std::memcmp(input.data() + lt + 2, "link", 4) == 0) work.linkClosed = true;
        }
        if (work.sigils && work.linkClosed) break;
    }
    return work;
}

} // namespace

bool mayRewriteSigilTags(std::string_view text) {
    const SigilWork work = sigilWorkIn(text);
    return work.linkClosed || work.sigils;
}

std::string rewriteSigilTags(std::string_view input) {
    const auto [linkClosed, sigils] = sigilWorkIn(input);
    if (!linkClosed && !sigils) return std::string(input);
    std::string text = linkClosed ? rewriteLinkTags(input) : std::string(input);
    if (!sigils) return text;
    // The pattern's replacement writes "ryx-" for the "@" of each "<@" or "</@" before a letter and
    // keeps the rest: on ASCII text a look at each "<" does the same.
    if (!base::isAscii(text)) return sigilPattern().replaceAll(text, "<$1ryx-$2");
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t copied = 0;
    for (std::size_t lt = text.find('<'); lt != std::string::npos; lt = text.find('<', lt + 1)) {
        std::size_t at = lt + 1;
        if (at < text.size() && text[at] == '/') ++at;
        if (at + 1 >= text.size() || text[at] != '@' || !base::isAsciiLetter(text[at + 1])) continue;
        out.append(text, copied, at - copied).append("ryx-");
        copied = at + 1;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

namespace {

// Longer runs of attribute text in one tag are left to the pattern, whose backtracking limits
// decide those.
constexpr std::size_t kScannedTagLength = 4096;

bool isAsciiWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// The length of the word (a word character, then word characters or dashes) that `text` begins
/// with.
std::size_t wordNameLength(std::string_view text) {
    if (text.empty() || !isAsciiWord(text[0])) return 0;
    std::size_t length = 1;
    while (length < text.size() && (isAsciiWord(text[length]) || text[length] == '-')) ++length;
    return length;
}

void expandedSelfClosing(std::string& out, std::string_view name, std::string_view attributes, std::string_view whole) {
    if (isVoidElement(name)) out.append(whole);
    else writeOpenedAndClosed(out, name, attributes);
}

} // namespace

void writeOpenedAndClosed(std::string& out, std::string_view name, std::string_view attributes, std::string_view) {
    out.append("<").append(name).append(attributes).append("></").append(name).append(">");
}

std::optional<std::string> rewriteSelfClosingTags(
    std::string_view text, std::size_t (*nameLength)(std::string_view), bool spaceBeforeSlashApart,
    void (*rewrite)(std::string& out, std::string_view name, std::string_view attributes, std::string_view whole)) {
    // The characters a tag's attributes are read apart at: "/", ">", quotes and, with white space
    // before "/>" apart, white space.
    static constexpr auto kStops = [](bool withSpace) {
        std::array<bool, 256> table{};
        table['/'] = table['>'] = table['"'] = table['\''] = true;
        if (withSpace) table[' '] = table['\t'] = table['\n'] = table['\v'] = table['\f'] = table['\r'] = true;
        return table;
    };
    static constexpr std::array<bool, 256> kStopsTogether = kStops(false);
    static constexpr std::array<bool, 256> kStopsApart = kStops(true);
    const std::array<bool, 256>* stops = spaceBeforeSlashApart ? &kStopsApart : &kStopsTogether;
    // Where the tag opening at `lt` ends ("/>" at `slash`, its attributes at `attributesEnd`),
    // whether it is not one, or whether it is too long to read.
    enum class Scan { found, none, tooLong };
    // Tested at every character of a tag, so by its two characters rather than a compare.
    auto closesAt = [&](std::size_t at) { return at + 1 < text.size() && text[at] == '/' && text[at + 1] == '>'; };
    auto scan = [&](std::size_t lt, std::size_t& nameEnd, std::size_t& attributesEnd, std::size_t& slash) {
        std::size_t at = lt + 1;
        const std::size_t length = nameLength(std::string_view(text.data() + at, text.size() - at));
        if (length == 0) return Scan::none;
        at += length;
        nameEnd = at;
        if (closesAt(at)) {
            attributesEnd = slash = at;
            return Scan::found;
        }
        if (at >= text.size() || !base::isAsciiSpace(text[at])) return Scan::none;
        if (spaceBeforeSlashApart) {
            while (at < text.size() && base::isAsciiSpace(text[at])) ++at;
        }
        for (std::size_t steps = 0; at < text.size(); ++steps) {
            if (steps > kScannedTagLength) return Scan::tooLong;
            // A run of characters that can neither end the attributes nor open a value takes one
            // step each.
            std::size_t plain = at;
            while (plain < text.size() && !(*stops)[static_cast<unsigned char>(text[plain])]) ++plain;
            if (plain > at) {
                if (steps + (plain - at) - 1 > kScannedTagLength) return Scan::tooLong;
                steps += plain - at - 1;
                at = plain;
                continue;
            }
            // Apart, the attributes end at the first place where white space and "/>" follow;
            // inside a run of white space that fails, every later place of the run fails too.
            std::size_t close = at;
            while (spaceBeforeSlashApart && close < text.size() && base::isAsciiSpace(text[close])) ++close;
            if (closesAt(close)) {
                attributesEnd = at;
                slash = close;
                return Scan::found;
            }
            at = close;
            if (at >= text.size()) break;
            const char c = text[at];
            if (c == '>') return Scan::none;
            if (c == '"' || c == '\'') {
                std::size_t quote = text.find(c, at + 1);
                if (quote == std::string_view::npos) return Scan::none;
                at = quote + 1;
                continue;
            }
            ++at;
        }
        return Scan::none;
    };
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t copied = 0;
    for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
        // End tags, comments and a "<" in text have no name that counts.
        if (lt + 1 >= text.size() || !isAsciiWord(text[lt + 1])) continue;
        std::size_t nameEnd = 0, attributesEnd = 0, slash = 0;
        const Scan found = scan(lt, nameEnd, attributesEnd, slash);
        if (found == Scan::tooLong) return std::nullopt;
        if (found == Scan::none) continue;
        const std::size_t end = slash + 2;
        out.append(text.data() + copied, lt - copied);
        rewrite(out, std::string_view(text.data() + lt + 1, nameEnd - lt - 1),
                std::string_view(text.data() + nameEnd, attributesEnd - nameEnd),
                std::string_view(text.data() + lt, end - lt));
        copied = end;
        lt = end - 1;
    }
    out.append(text.substr(copied));
    return out;
}

bool mayExpandSelfClosingTags(std::string_view text) { return text.find("/>") != std::string_view::npos; }

std::string expandSelfClosingTags(std::string_view text) {
    if (!mayExpandSelfClosingTags(text)) return std::string(text);
    // On ASCII text (nearly every document) a scan of the tags gives what the pattern gives; text
    // beyond ASCII, where word and space characters are Unicode ones, takes the pattern.
    if (base::isAscii(text)) {
        if (std::optional<std::string> scanned =
                rewriteSelfClosingTags(text, wordNameLength, false, expandedSelfClosing))
            return std::move(*scanned);
    }
    static const base::Regex pattern =
        base::Regex::compile(R"re(<(\w[\w-]*)((?:\s+(?:"[^"]*"|'[^']*'|[^>"'])*?)?)/>)re").valueOr({});
    return pattern.replaceAll(text, [](std::string_view subject, const base::RegexMatch& match) {
        std::string out;
        expandedSelfClosing(out, match.text(subject, 1), match.text(subject, 2), match.text(subject));
        return out;
    });
}

} // namespace ryx_markup
