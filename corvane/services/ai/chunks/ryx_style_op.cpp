/*
 * Rewrites the style words of chosen opening tags and copies all other text byte for byte.
 * ryxOpenTags lists the tags as views into the caller's text, so that text must outlive them.
 * applyStyleOp picks its targets from that list by text tag, by class word or by shown text, with
 * ShownTexts answering what an element shows. Each target goes through restyle, after textColour
 * has prefixed bare colours on text tags, or through restyleIcon, which edits the words of an
 * icon's name attribute. Unless the operation covers all text, exactly one target must remain or
 * there is no result.
 */
#include "corvane/services/ai/chunks/ryx_style_op.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/services/ai/markup/ryx_style_repairs.h"
#include "talvo_core/src/language/ryx_vocabulary.h"

#include <algorithm>
#include <map>

namespace corvane {

namespace {

const base::Regex& styleAttributePattern() {
    static const base::Regex pattern = ryxPattern(R"re(\bstyle="([^"]*)")re");
    return pattern;
}

const base::Regex& nameAttributePattern() {
    static const base::Regex pattern = ryxPattern(R"re(\bname="([^"]*)")re");
    return pattern;
}

/// `text` split at runs of ECMAScript white space; a leading run gives an empty first piece.
std::vector<std::string> splitAtBlanks(std::string_view text) {
    static const base::Regex blanks = ryxPattern(R"re(\s+)re");
    // An empty value has no words at all, so it yields no pieces rather than depending on how the
    // split treats it.
    if (text.empty()) return {};
    return blanks.split(text);
}

std::vector<std::string> nonEmptyWords(std::string_view text) {
    std::vector<std::string> words = splitAtBlanks(text);
    std::erase_if(words, [](const std::string& word) { return word.empty(); });
    return words;
}

bool isTextTag(std::string_view name) {
    return std::find(kRyxTextTags.begin(), kRyxTextTags.end(), name) != kRyxTextTags.end();
}

/// `word` without a trailing shade (`-\d{2,3}$`).
std::string_view withoutShade(std::string_view word) {
    // Counts the digits at the end, then looks for the hyphen before them: "blue-500" gives "blue"
    // and "gray-50" gives "gray", while "p-4" keeps its single digit and comes back whole. "-500"
    // gives an empty view, which isShadedFamily refuses.
    std::size_t digits = 0;
    while (digits < word.size() && base::isAsciiDigit(word[word.size() - 1 - digits])) ++digits;
    if ((digits == 2 || digits == 3) && word.size() > digits && word[word.size() - 1 - digits] == '-')
        return word.substr(0, word.size() - 1 - digits);
    return word;
}

std::string replacedFirst(std::string_view text, std::string_view from, std::string_view to) {
    std::string out(text);
    if (const std::size_t at = out.find(from); at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

/// The text an opening tag shows up to the first closing tag of its name, searched without regard
/// to nesting. The closing tags of each name are listed once, so every lookup is a binary search.
class ShownTexts {
public:
    explicit ShownTexts(std::string_view text) : text_(text) {}

    // Takes the first closing tag at or after the end of the opening tag. With an element nested
    // in one of the same name, the outer one is therefore cut off at the inner closing tag;
    // plain() is not affected, as such a text holds a "<".
    std::optional<std::string_view> of(const RyxOpenTag& tag) {
        if (tag.selfClosing) return std::nullopt;
        const std::vector<std::size_t>& closings = closingsOf(tag.name);
        const auto found = std::lower_bound(closings.begin(), closings.end(), tag.end);
        if (found == closings.end()) return std::nullopt;
        return text_.substr(tag.end, *found - tag.end);
    }

    /// The shown text when it is plain (holds no "<").
    std::optional<std::string_view> plain(const RyxOpenTag& tag) {
        const auto shown = of(tag);
        if (!shown || shown->find('<') != std::string_view::npos) return std::nullopt;
        return shown;
    }

private:
    const std::vector<std::size_t>& closingsOf(std::string_view name) {
        auto found = closings_.find(name);
        if (found != closings_.end()) return found->second;
        const std::string needle = "</" + std::string(name) + ">";
        std::vector<std::size_t> at;
        for (std::size_t p = text_.find(needle); p != std::string_view::npos; p = text_.find(needle, p + 1))
            at.push_back(p);
        // Map entries stay where they are when others are added, so the returned reference holds
        // across later lookups of other names.
        return closings_.emplace(std::string(name), std::move(at)).first->second;
    }

    std::string_view text_;
    std::map<std::string, std::vector<std::size_t>, std::less<>> closings_;
};

/// `^[a-z]+-\d{2,3}$`: a colour family and its shade.
bool isShadedFamily(std::string_view word) {
    // "blue-500" passes; "blue" has no shade to lose, and "text-blue-500" fails because its family
    // "text-blue" holds a hyphen.
    const std::string_view family = withoutShade(word);
    return family.size() < word.size() && !family.empty() &&
           std::all_of(family.begin(), family.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Turns a bare colour meant for a text tag into a text colour, so "blue-500" becomes
// "text-blue-500" if the vocabulary knows it. Words that already carry a prefix, hex colours and
// unknown words stay as given, and so does the whole operation on other tags. Only the added words
// change, not the removed ones.
StyleOp textColour(std::string_view tag, const StyleOp& op) {
    if (!isTextTag(tag)) return op;
    StyleOp out = op;
    for (std::string& word : out.add) {
        const bool shape = word.find('-') == std::string::npos || isShadedFamily(word);
        if (shape && !word.starts_with('#') && talvo_core::colorKnown(word)) word = "text-" + word;
    }
    return out;
}

std::string restyle(std::string_view attributes, const StyleOp& op) {
    const auto style = styleAttributePattern().search(attributes);
    const std::string_view oldValue = style ? style->text(attributes, 1) : std::string_view();
    std::vector<std::string> words = splitAtBlanks(oldValue);
    // The colour kinds being added, "text" or "bg". An old colour of the same kind has to go, or
    // the element would hold two: adding "bg-blue-500" to "p-4 bg-red-500" leaves "p-4
    // bg-blue-500" when both colours are known.
    std::vector<std::string> kinds;
    for (const std::string& word : op.add) {
        if (auto kind = ryxColourKind(word)) kinds.push_back(*kind);
    }
    std::vector<std::string> kept;
    for (std::string& word : words) {
        if (word.empty() || listHolds(op.remove, word)) continue;
        // An old word with a colon, such as "dark:bg-red-500", belongs to a variant and is not
        // displaced by a new colour; only naming it in op.remove drops it here.
        if (word.find(':') == std::string::npos) {
            const auto kind = ryxColourKind(word);
            if (kind && listHolds(kinds, *kind)) continue;
        }
        kept.push_back(std::move(word));
    }
    const bool newGradient = std::any_of(op.add.begin(), op.add.end(), [](const std::string& word) {
        return isLinearGradient(word) && isWholeGradient(word);
    });
    // The old gradients must go before the added words are appended, or the new gradient would be
    // erased with them.
    if (newGradient) std::erase_if(kept, [](const std::string& word) { return isLinearGradient(word); });
    for (const std::string& word : op.add) {
        if (!listHolds(kept, word)) kept.push_back(word);
    }
    const std::string value = joinTexts(fixStyleTokens(kept), " ");
    if (!style) {
        if (value.empty()) return std::string(attributes);
        return std::string(attributes) + " style=\"" + value + "\"";
    }
    // With no words left the attribute goes together with the blanks before it, so no empty
    // style="" and no double blank stays behind.
    if (value.empty()) {
        static const base::Regex withBlanks = ryxPattern(R"re(\s*\bstyle="[^"]*")re");
        const auto match = withBlanks.search(attributes);
        if (!match) return std::string(attributes);
        std::string out(attributes);
        out.erase(match->start(), match->end() - match->start());
        return out;
    }
    return replacedFirst(attributes, "style=\"" + std::string(oldValue) + "\"", "style=\"" + value + "\"");
}

std::string restyleIcon(std::string_view attributes, const StyleOp& op) {
    // The attributes are wrapped into a complete tag for foldIconTag and unwrapped again below. A
    // self-closing slash is not part of them; applyStyleOp writes it back.
    std::string folded = foldIconTag("<icon" + std::string(attributes) + ">", nullptr);
    if (folded.starts_with("<icon")) folded.erase(0, 5);
    if (folded.ends_with('>')) folded.pop_back();
    const auto name = nameAttributePattern().search(folded);
    if (!name) return restyle(folded, op);
    const std::string oldValue(name->text(folded, 1));
    std::vector<std::string> words = nonEmptyWords(oldValue);
    const std::string first = words.empty() ? std::string() : words.front();
    std::vector<std::string> iconAdd;
    const auto stripPrefix = [](std::string word) {
        if (word.starts_with("text-")) return word.substr(5);
        if (word.starts_with("bg-")) return word.substr(3);
        return word;
    };
    for (const std::string& word : op.add) iconAdd.push_back(stripPrefix(word));
    std::vector<std::string> removed;
    for (const std::string& word : op.remove) removed.push_back(stripPrefix(word));
    const auto knownColour = [](std::string_view word) { return talvo_core::colorKnown(withoutShade(word)); };
    const bool addsColour = std::any_of(iconAdd.begin(), iconAdd.end(), knownColour);
    std::vector<std::string> kept;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (listHolds(removed, words[i])) continue;
        // One new colour displaces each old colour word, since a name makes no difference between
        // text and background.
        if (addsColour && knownColour(words[i])) continue;
        kept.push_back(words[i]);
    }
    std::vector<std::string> added;
    for (const std::string& word : iconAdd) {
        if (!listHolds(kept, word) && !listHolds(added, word)) added.push_back(word);
    }
    std::string value = first;
    for (const std::string& word : kept) value += " " + word;
    for (const std::string& word : added) value += " " + word;
    return replacedFirst(folded, "name=\"" + oldValue + "\"", "name=\"" + value + "\"");
}

} // namespace

std::vector<RyxOpenTag> ryxOpenTags(std::string_view text) {
    std::vector<RyxOpenTag> tags;
    std::size_t nextGt = text.find('>');
    for (std::size_t at = text.find('<'); at != std::string_view::npos && nextGt != std::string_view::npos;
         at = text.find('<', at + 1)) {
        // Only a lowercase letter after "<" opens a tag here, which leaves out closing tags and
        // comments.
        if (at + 1 >= text.size() || text[at + 1] < 'a' || text[at + 1] > 'z') continue;
        std::size_t nameEnd = at + 2;
        while (nameEnd < text.size() && (base::isAsciiWordChar(text[nameEnd]) || text[nameEnd] == '-')) ++nameEnd;
        while (text[nameEnd - 1] == '-') --nameEnd; // the name ends at a word boundary
        // nextGt only moves forward and is searched again just when it lies before the name's end,
        // which keeps the whole scan to one pass. The first ">" ends the tag, even inside a quoted
        // value.
        if (nextGt < nameEnd) nextGt = text.find('>', nameEnd);
        if (nextGt == std::string_view::npos) break;
        const bool selfClosing = nextGt > nameEnd && text[nextGt - 1] == '/';
        RyxOpenTag tag;
        tag.start = at;
        tag.end = nextGt + 1;
        tag.name = text.substr(at + 1, nameEnd - at - 1);
        // The attributes keep their leading blank, so "<", name and attributes can be joined again
        // without adding one.
        tag.attributes = text.substr(nameEnd, (selfClosing ? nextGt - 1 : nextGt) - nameEnd);
        tag.selfClosing = selfClosing;
        tags.push_back(tag);
        at = nextGt;
    }
    return tags;
}

std::vector<std::string> ryxClassesOf(const RyxOpenTag& tag) {
    std::vector<std::string> words;
    if (const auto style = styleAttributePattern().search(tag.attributes))
        words = splitAtBlanks(style->text(tag.attributes, 1));
    // The icon's first name word is included, which lets applyStyleOp find an icon by that word.
    if (tag.name == "icon") {
        if (const auto name = nameAttributePattern().search(tag.attributes)) {
            for (std::string& word : splitAtBlanks(name->text(tag.attributes, 1))) words.push_back(std::move(word));
        }
    }
    return words;
}

std::optional<std::string> ryxColourKind(std::string_view word) {
    // Any variant prefixes are skipped: "dark:bg-blue-500" gives "bg" if "blue" is known. A word
    // like "text-lg" counts only if its rest is a known colour or starts with "#".
    static const base::Regex pattern = ryxPattern(R"re(^(?:[a-z]+:)*(text|bg)-(.+)$)re");
    const auto match = pattern.search(word);
    if (!match) return std::nullopt;
    const std::string_view rest = match->text(word, 2);
    if (rest.starts_with('#') || talvo_core::colorKnown(withoutShade(rest))) return std::string(match->text(word, 1));
    return std::nullopt;
}

std::optional<std::string> applyStyleOp(std::string_view text, const StyleOp& op) {
    const std::string wanted(base::trimAscii(op.text.value_or("")));
    const std::string hasClass = op.hasClass.value_or("");
    const std::vector<RyxOpenTag> tags = ryxOpenTags(text);
    ShownTexts shown(text);
    std::vector<const RyxOpenTag*> taken;
    // The selectors have a fixed order: all text first, then the class, then the text. When a
    // class is given, the text serves only for the icon lookup and the tie-break below.
    if (op.allText) {
        for (const RyxOpenTag& tag : tags) {
            if (!isTextTag(tag.name) || tag.selfClosing) continue;
            const auto plain = shown.plain(tag);
            if (plain && !base::trimAscii(*plain).empty()) taken.push_back(&tag);
        }
    } else if (!hasClass.empty()) {
        for (const RyxOpenTag& tag : tags) {
            if (listHolds(ryxClassesOf(tag), hasClass)) taken.push_back(&tag);
        }
    } else if (!wanted.empty()) {
        for (const RyxOpenTag& tag : tags) {
            const auto plain = shown.plain(tag);
            if (plain && plain->find(wanted) != std::string_view::npos) taken.push_back(&tag);
        }
    }
    // Nothing found so far: the wanted text may be a word of an icon, which shows no text of its
    // own.
    if (taken.empty() && !op.allText && !wanted.empty()) {
        for (const RyxOpenTag& tag : tags) {
            if (tag.name == "icon" && listHolds(ryxClassesOf(tag), wanted)) taken.push_back(&tag);
        }
    }
    // Several matches are narrowed to the one whose trimmed text equals the wanted text. For
    // "Save", an element showing "Save" wins over one showing "Save all"; two exact matches settle
    // nothing and the operation gives none.
    if (!op.allText && taken.size() >= 2 && !wanted.empty()) {
        std::vector<const RyxOpenTag*> exact;
        for (const RyxOpenTag* tag : taken) {
            const auto shownText = shown.of(*tag);
            if (shownText && base::trimAscii(*shownText) == wanted) exact.push_back(tag);
        }
        if (exact.size() == 1) taken = exact;
    }
    if (taken.empty() || (!op.allText && taken.size() != 1)) return std::nullopt;

    std::string out;
    out.reserve(text.size() + 64);
    std::size_t copied = 0;
    // The targets are in document order and do not overlap, so copied only moves forward.
    for (const RyxOpenTag* tag : taken) {
        out.append(text, copied, tag->start - copied);
        const std::string attributes = tag->name == "icon" ? restyleIcon(tag->attributes, op)
                                                           : restyle(tag->attributes, textColour(tag->name, op));
        out += "<";
        out += tag->name;
        out += attributes;
        if (tag->selfClosing) out += "/";
        out += ">";
        copied = tag->end;
    }
    out.append(text, copied, std::string_view::npos);
    return out;
}

} // namespace corvane
