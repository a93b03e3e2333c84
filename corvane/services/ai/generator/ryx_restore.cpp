/*
 * Undoes changes that an edit made to a markup text without being asked to: altered seed rows and
 * altered styles. The two restore functions each take the old text, the new text and the
 * instruction, split both texts into blocks or elements, pair them up, and weigh each difference
 * against the wording of the instruction. The result is the new text copied piece by piece, with
 * old parts spliced in where a change looks unrequested. The blocks and elements are views into
 * the texts passed in, so those texts must outlive them.
 */
#include "corvane/services/ai/generator/ryx_restore.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/utf16.h"
#include "corvane/services/ai/markup/ryx_patterns.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace corvane {

namespace {

// Has no ">" because the opening tag may carry attributes; the end of the name is tested
// separately.
constexpr std::string_view kSeedOpen = "<seed";
constexpr std::string_view kSeedClose = "</seed>";

// Words that announce a change to the whole text. One match switches style restoring off
// altogether, because then any element may rightly have changed.
const base::Regex& globalIntent() {
    static const base::Regex pattern =
        ryxPattern(R"(\b(all|every|everything|each|whole|entire|throughout|theme|dark mode|light mode)\b)", true);
    return pattern;
}

// Words that hint at a change to the data. A match is needed before new rows are accepted, but it
// is not enough: restoreSeeds also wants a name that came or went.
const base::Regex& dataRequest() {
    static const base::Regex pattern =
        ryxPattern(R"(\b(seed|data|database|row|rows|add|remove|delete|rename|change)\b)", true);
    return pattern;
}

// Group 1 is a quoted stretch of 2 to 40 characters, group 2 a run of capitalised words. A
// capitalised verb at the start of a sentence, such as "Rename", is taken as a name too; it has an
// effect just when it occurs in one version of the rows and not in the other.
const base::Regex& requestNames() {
    static const base::Regex pattern = ryxPattern(R"re("([^"]{2,40})"|\b([A-Z][a-z]{2,}(?:\s[A-Z][a-z]+)*)\b)re");
    return pattern;
}

// Two-character words such as "to" or "in" are left out, since they would match nearly any
// instruction. The colon keeps a time such as 18:30 in one piece.
const base::Regex& mentionWords() {
    static const base::Regex pattern = ryxPattern(R"([\w°:]{3,})");
    return pattern;
}

// Decides whether content counts as text. Letters and digits are ASCII ones; the degree sign is
// recognised by its two UTF-8 bytes, C2 B0. Content made of other symbols alone gives false, so
// its element is not listed.
bool hasLetterDigitOrDegree(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (base::isAsciiLetter(c) || base::isAsciiDigit(c)) return true;
        if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xB0') return true;
    }
    return false;
}

// The value of the first `\bstyle="([^"]*)"` in an attribute text, with where the whole match sits.
struct StyleValue {
    // Offsets into the attribute text, from the "s" of style to one past the closing quote, so the
    // pair can be used directly to erase or replace the attribute.
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view value;
};

std::optional<StyleValue> styleValueOf(std::string_view attributes) {
    constexpr std::string_view kStyle = "style=\"";
    for (std::size_t at = attributes.find(kStyle); at != std::string_view::npos; at = attributes.find(kStyle, at + 1)) {
        // Passes over names that merely end in these letters, such as "mystyle".
        if (!wordBoundaryAt(attributes, at)) continue;
        const std::size_t valueStart = at + kStyle.size();
        const std::size_t close = attributes.find('"', valueStart);
        // No closing quote here means none for any later "style=" either.
        if (close == std::string_view::npos) return std::nullopt;
        return StyleValue{at, close + 1, attributes.substr(valueStart, close - valueStart)};
    }
    return std::nullopt;
}

// The words come back sorted because std::set_difference requires it. It also means that moving
// words around in a style yields no added and no removed words.
std::vector<std::string_view> styleWordsOf(std::string_view value) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && base::isAsciiSpace(value[at])) ++at;
        const std::size_t start = at;
        while (at < value.size() && !base::isAsciiSpace(value[at])) ++at;
        if (at > start) words.push_back(value.substr(start, at - start));
    }
    std::sort(words.begin(), words.end());
    return words;
}

// With sorted input, equal sets of words give equal strings, which lets the result serve as part
// of a map key.
std::string joined(const std::vector<std::string_view>& words) {
    std::string out;
    for (std::string_view word : words) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

} // namespace

// Finds seed blocks from left to right, without overlap. For a bare opening tag at 0 followed by
// [] and the closing tag, gt is 5, the content runs from 6 to 8 and the block ends at 15.
std::vector<RyxSeedBlock> ryxSeedBlocks(std::string_view text) {
    std::vector<RyxSeedBlock> blocks;
    std::size_t at = 0;
    while ((at = text.find(kSeedOpen, at)) != std::string_view::npos) {
        const std::size_t start = at;
        at += kSeedOpen.size();
        // A longer name such as "seeds" is no seed block. The cursor has already moved past the
        // match, so the search goes on from there.
        if (!wordBoundaryAt(text, at)) continue;
        const std::size_t gt = text.find('>', at);
        // With no ">" or no "</seed>" further on, no later block can close either.
        if (gt == std::string_view::npos) break;
        const std::size_t close = text.find(kSeedClose, gt + 1);
        if (close == std::string_view::npos) break;
        blocks.push_back({start, close + kSeedClose.size(), text.substr(start, gt + 1 - start),
                          text.substr(gt + 1, close - gt - 1), text.substr(close, kSeedClose.size())});
        at = close + kSeedClose.size();
    }
    return blocks;
}

// Lists the elements whose content is plain text: an opening tag, text without any "<", then the
// closing tag of the same name. An element that holds other tags is not listed itself, but the
// scan goes into it and finds the ones inside.
std::vector<RyxTextElement> ryxTextElements(std::string_view text) {
    std::vector<RyxTextElement> elements;
    // Tags are met left to right, so the next ">" and the content after it are looked up once per ">".
    bool gtKnown = false;
    std::size_t gtFrom = 0;
    std::size_t gt = std::string_view::npos;
    std::size_t contentGt = std::string_view::npos;
    std::size_t contentEnd = std::string_view::npos;
    bool contentHasText = false;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::size_t start = at++;
        // Closing tags, comments and names with a capital first letter stop here.
        if (at >= text.size() || !(text[at] >= 'a' && text[at] <= 'z')) continue;
        std::size_t nameEnd = at + 1;
        while (nameEnd < text.size() && (base::isAsciiWordChar(text[nameEnd]) || text[nameEnd] == '-')) ++nameEnd;
        // The known ">" still serves while it lies at or after nameEnd, and a search that found
        // none stays true for later positions. This avoids scanning the same stretch again for
        // each "<" before one far ">".
        if (!gtKnown || gtFrom > nameEnd || (gt != std::string_view::npos && gt < nameEnd)) {
            gt = text.find('>', nameEnd);
            gtFrom = nameEnd;
            gtKnown = true;
        }
        if (gt == std::string_view::npos) break;
        if (gt != contentGt) {
            contentGt = gt;
            contentEnd = text.find('<', gt + 1);
            contentHasText = contentEnd != std::string_view::npos &&
                             hasLetterDigitOrDegree(text.substr(gt + 1, contentEnd - gt - 1));
        }
        // Past this point contentEnd is a real position, which the comparisons below rely on.
        if (!contentHasText) continue;
        // The longest name first, as the pattern's greedy name tries it; shorter ones where \b holds.
        for (std::size_t end = nameEnd; end > at; --end) {
            if (!wordBoundaryAt(text, end)) continue;
            const std::string_view name = text.substr(at, end - at);
            // Two characters for the "</", the name, and one for the ">". It is compared with the
            // text size first, so that reading text[closeEnd - 1] stays within the text.
            const std::size_t closeEnd = contentEnd + 2 + name.size() + 1;
            if (closeEnd > text.size() || text.compare(contentEnd, 2, "</") != 0 ||
                text.compare(contentEnd + 2, name.size(), name) != 0 || text[closeEnd - 1] != '>') {
                continue;
            }
            elements.push_back(
                {start, closeEnd, name, text.substr(end, gt - end), text.substr(gt + 1, contentEnd - gt - 1)});
            // Resumes behind the closing tag. Without a match the cursor stays just after the "<",
            // so nested elements are still seen.
            at = closeEnd;
            break;
        }
    }
    return elements;
}

// Pairs the blocks by position and puts old rows back unless the instruction accounts for the
// change. The second value tells whether any block was put back.
std::pair<std::string, bool> restoreSeeds(std::string_view oldText, std::string_view newText,
                                          std::string_view instruction) {
    const std::vector<RyxSeedBlock> before = ryxSeedBlocks(oldText);
    const std::vector<RyxSeedBlock> after = ryxSeedBlocks(newText);
    // With different numbers of blocks the positions no longer correspond, so nothing is restored.
    if (before.empty() || before.size() != after.size()) return {std::string(newText), false};

    const bool aboutData = dataRequest().contains(instruction);
    std::vector<std::string> names;
    if (aboutData) {
        for (const base::RegexMatch& match : requestNames().findAll(instruction)) {
            std::string_view name = match.text(instruction, 1);
            // Group 1 is unset when the capitalised alternative matched.
            if (!match.group(1)) name = match.text(instruction, 2);
            names.emplace_back(name);
        }
    }

    std::string out;
    out.reserve(newText.size());
    bool restored = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::string_view oldRows = before[i].content;
        const std::string_view newRows = after[i].content;
        std::string_view kept = newRows;
        // Blanks at either end do not count as a change; the new rows are then kept as they are
        // and restored stays false.
        if (base::trimUnicodeSpace(oldRows) != base::trimUnicodeSpace(newRows)) {
            const bool namesChange = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                // True when the name is in exactly one of the two versions. For "add Paris", Paris
                // missing from the old rows and present in the new ones shows that the request was
                // carried out.
                return (oldRows.find(name) != std::string_view::npos) != (newRows.find(name) != std::string_view::npos);
            });
            // All three must hold. New rows that do not parse as JSON are dropped for the old ones
            // even if the change was requested.
            const bool asked = aboutData && namesChange && base::parseJson(newRows).ok();
            if (!asked) {
                kept = oldRows;
                restored = true;
            }
        }
        out += newText.substr(copied, after[i].start - copied);
        // The opening tag comes from the new text, so a change to its attributes survives when the
        // rows go back.
        out += after[i].open;
        out += kept;
        out += after[i].close;
        copied = after[i].end;
    }
    out += newText.substr(copied);
    return {std::move(out), restored};
}

// Works in two passes: the first records how each matched element was restyled, the second puts
// styles back. They cannot be merged, because the second needs the totals over all elements.
// Returned with the text are the trimmed contents of the restored elements, in document order.
std::pair<std::string, std::vector<std::string>>
restoreUntouchedStyles(std::string_view oldText, std::string_view newText, std::string_view instruction) {
    if (globalIntent().contains(instruction)) return {std::string(newText), {}};

    const std::vector<RyxTextElement> oldElements = ryxTextElements(oldText);
    const std::vector<RyxTextElement> newElements = ryxTextElements(newText);
    auto textOf = [](const RyxTextElement& element) { return std::string(base::trimUnicodeSpace(element.content)); };
    // Elements are matched by their trimmed text. The pointers refer into oldElements, which must
    // not change while the map is in use.
    std::unordered_map<std::string, std::vector<const RyxTextElement*>> oldByText;
    for (const RyxTextElement& element : oldElements) oldByText[textOf(element)].push_back(&element);
    std::unordered_map<std::string, int> newCounts;
    for (const RyxTextElement& element : newElements) ++newCounts[textOf(element)];

    const std::string lowerInstruction = base::toLowerAscii(instruction);
    // Generous on purpose of keeping changes: the whole text or any one of its longer words inside
    // the instruction is enough. "Total due" counts as mentioned in "make the total red". Words
    // are found as substrings, so "start" is also found in "restart".
    auto mentioned = [&](const std::string& text) {
        const std::string lower = base::toLowerAscii(text);
        if (lowerInstruction.find(lower) != std::string::npos) return true;
        for (const base::RegexMatch& word : mentionWords().findAll(lower)) {
            if (lowerInstruction.find(word.text(lower)) != std::string::npos) return true;
        }
        return false;
    };
    // None means no style attribute, which differs from an attribute with an empty value.
    auto styleOf = [](const RyxTextElement& element) -> std::optional<std::string_view> {
        auto style = styleValueOf(element.attributes);
        return style ? std::optional<std::string_view>(style->value) : std::nullopt;
    };
    // A text that occurs several times in the old version gives null, as it is unclear which
    // element is the counterpart.
    auto soleOld = [&](const std::string& text) -> const RyxTextElement* {
        auto found = oldByText.find(text);
        return found != oldByText.end() && found->second.size() == 1 ? found->second.front() : nullptr;
    };

    // The restyled elements of the new text, each with its change: "+" added words " -" removed words.
    std::vector<std::optional<std::string>> changes(newElements.size());
    std::unordered_map<std::string, int> changeCounts;
    int restyled = 0;
    for (std::size_t i = 0; i < newElements.size(); ++i) {
        const RyxTextElement* old = soleOld(textOf(newElements[i]));
        if (!old) continue;
        const auto oldStyle = styleOf(*old);
        const auto newStyle = styleOf(newElements[i]);
        if (oldStyle == newStyle) continue;
        const auto oldWords = styleWordsOf(oldStyle.value_or(""));
        const auto newWords = styleWordsOf(newStyle.value_or(""));
        std::vector<std::string_view> added;
        std::vector<std::string_view> removed;
        std::set_difference(newWords.begin(), newWords.end(), oldWords.begin(), oldWords.end(),
                            std::back_inserter(added));
        std::set_difference(oldWords.begin(), oldWords.end(), newWords.begin(), newWords.end(),
                            std::back_inserter(removed));
        // Going from "bg-red bold" to "bg-blue bold" gives "+bg-blue -bg-red". Elements restyled
        // in the same way share this key, whatever else their styles contain.
        changes[i] = "+" + joined(added) + " -" + joined(removed);
        ++changeCounts[*changes[i]];
        ++restyled;
    }
    // A single restyled element, with no old text mentioned, is probably what the instruction
    // describes in other words, so it is left alone.
    if (restyled == 1) {
        const bool anyMentioned =
            std::any_of(oldByText.begin(), oldByText.end(), [&](const auto& entry) { return mentioned(entry.first); });
        if (!anyMentioned) return {std::string(newText), {}};
    }

    std::string out;
    out.reserve(newText.size());
    std::vector<std::string> restoredTexts;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < newElements.size(); ++i) {
        const RyxTextElement& element = newElements[i];
        const std::string text = textOf(element);
        const RyxTextElement* old = soleOld(text);
        // The text must be unique in both versions for the pair to be certain.
        if (!old || newCounts[text] != 1) continue;
        // The cheap tests first: most elements keep their style.
        const auto oldStyle = styleValueOf(old->attributes);
        const auto newStyle = styleValueOf(element.attributes);
        if ((oldStyle ? std::optional(oldStyle->value) : std::nullopt) ==
            (newStyle ? std::optional(newStyle->value) : std::nullopt)) {
            continue;
        }
        // The same change on three or more elements is taken as a deliberate sweep and stays.
        if (changes[i] && changeCounts[*changes[i]] >= 3) continue;
        if (mentioned(text)) continue;
        std::string attributes(element.attributes);
        // The two styles differ at this point, so when the new one is missing the old one must
        // exist.
        if (!newStyle) {
            attributes += " style=\"" + std::string(oldStyle->value) + "\"";
        } else if (!oldStyle) {
            // Remove the first `\s*\bstyle="[^"]*"`, the blanks before it included.
            std::size_t from = newStyle->start;
            while (from > 0 && base::isAsciiSpace(attributes[from - 1])) --from;
            // Takes the blanks along, so the attributes id="a" style="bold" end right after
            // id="a".
            attributes.erase(from, newStyle->end - from);
        } else {
            // The offsets were measured in element.attributes; they fit this copy because nothing
            // has edited it yet. Attributes other than style keep their new values.
            attributes.replace(newStyle->start, newStyle->end - newStyle->start,
                               "style=\"" + std::string(oldStyle->value) + "\"");
        }
        restoredTexts.push_back(text);
        out += newText.substr(copied, element.start - copied);
        out += "<" + std::string(element.name) + attributes + ">" + std::string(element.content) + "</" +
               std::string(element.name) + ">";
        // Elements come in order and do not overlap, so the next copy starts at or before the next
        // element.
        copied = element.end;
    }
    out += newText.substr(copied);
    return {std::move(out), std::move(restoredTexts)};
}

} // namespace corvane
