/*
 * Judges an edited markup text against the text before the edit and the user's request, and
 * returns a failure, warnings or a pass. The constructor reads the previous text and the request
 * once and keeps its findings in Before; the call operator only reads them, so one object can
 * check several candidates. A failed structural check is returned at once. Otherwise problems
 * gather in three lists: a hard one fails the candidate, while soft ones and unfinished removals
 * become warnings when nothing is hard. The text functions cut markup into words, runs and lines
 * that the checks compare.
 */
#include "corvane/services/ai/generator/edit_aware_validator.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "corvane/services/ai/generator/create_aware_validator.h"
#include "corvane/services/ai/markup/ryx_patterns.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

// Sections: the supporting text functions; the intents; what is computed once per edit; the
// fourteen checks of a candidate.

namespace corvane {

namespace {

using Words = std::vector<std::string>;
using WordSet = std::unordered_set<std::string>;
using WordCounts = std::unordered_map<std::string, std::size_t>;

// Duplicates add up, so two texts can be compared by how often a run or element occurs and not
// just by whether it occurs.
WordCounts countsOf(const Words& words) {
    WordCounts counts;
    for (const std::string& word : words) ++counts[word];
    return counts;
}

// An absent word counts as 0 and is not inserted, which `operator[]` would do and a const map does
// not allow.
std::size_t countIn(const WordCounts& counts, const std::string& word) {
    auto found = counts.find(word);
    return found == counts.end() ? 0 : found->second;
}

// A case-insensitive pattern compiled once, named by the function that holds it.
#define RYX_PATTERN_CI(name, text)                                                                                     \
    const base::Regex& name() {                                                                                        \
        static const base::Regex pattern = ryxPattern(text, true);                                                     \
        return pattern;                                                                                                \
    }
// The local static is built at the first call, and the language runs that initialisation once even
// when several threads arrive together. Both macros are undefined again after the last pattern.
#define RYX_PATTERN(name, text)                                                                                        \
    const base::Regex& name() {                                                                                        \
        static const base::Regex pattern = ryxPattern(text);                                                           \
        return pattern;                                                                                                \
    }

// Words start at four ASCII letters or digits. A shorter text such as "OK" is therefore invisible
// to contentWords and textRuns, and only ryxLines still sees it.
RYX_PATTERN(wordPattern, R"([A-Za-z0-9]{4,})")
RYX_PATTERN(labelValues, R"re(\s(?:title|label|text|subtitle|placeholder|hint)\s*=\s*"([^"$@]+)")re")
RYX_PATTERN(quotedPhrase, R"re(['"‘“]([^'"’”]+)['"’”])re")
RYX_PATTERN(toggleAssignment, R"(\$(\w+)\s*=\s*!\s*\$(\w+))")
RYX_PATTERN(attributeAssignment, R"re([\w@:-]+="[^"]*")re")
RYX_PATTERN(quotedText, R"re(["“][^"”]*["”])re")
RYX_PATTERN(styleLikeWord, R"(\b[a-z]+:[\w#.-]+|\b[a-z]+(-[\w#.]+)+)")
RYX_PATTERN(askedPhrase, R"re(["“]([^"”<>=]{2,80})["”])re")
RYX_PATTERN(removalPhrase, R"re(["“]([^"”<>=]{1,80})["”])re")
RYX_PATTERN(handlerValue, R"re((@click|@on\.[\w-]+|action(?:-[\w-]+)?)\s*=\s*"([^"]*)")re")
RYX_PATTERN(
    interactionMark,
    R"((@click|@on\.|\baction(-\w+)?=|@show|@if|\bvar-[\w-]+=|<@if|<(tooltip|chart|portal|popover|flip-card|dismissible|expansion-panel|details|carousel|dropdown|popup-menu|tab-bar|switch|checkbox|slider|select|input|textarea|date-picker|time-picker)\b))")
RYX_PATTERN(whiteRun, R"(\s+)")
RYX_PATTERN(labelAttribute, R"re(\s(title|label|text|subtitle|placeholder|hint)\s*=\s*"([^"]*)")re")
RYX_PATTERN(clauseBreak, R"([.;]\s|:\s|[()])")
RYX_PATTERN(itemBreak, R"(,\s*(?:and\s+|or\s+)?|\s+and\s+)")
RYX_PATTERN(itemEnd, R"([.!?]+$)")
RYX_PATTERN(itemLooksListed, R"(\d|^[A-Z])")
RYX_PATTERN(itemPartBreak, R"([/–-])")
RYX_PATTERN(digit, R"(\d)")
RYX_PATTERN(unitEnd, R"((°[CF]?|%)$)")
RYX_PATTERN(dbDelete, R"(#db\.\w+\.delete)")
RYX_PATTERN(dbToggle, R"(#db\.\w+\.toggle)")

RYX_PATTERN_CI(
    rewriteIntent,
    R"(\b(turn (this|it) into|replace|rewrite|redo|instead|remove|delete|take [\w ]{1,40}? (off|out)|clear|start over|get rid of|make (this|it) (a|an|the|into)|change (this|it) (to|into)|change the [\w ]{1,30}? to|(make|have) (the|it|this) [\w ]{0,30}?(say|read)|should (say|read))\b)")
RYX_PATTERN_CI(
    moveIntent,
    R"(\b(move|put|place|position|sit|swap)\b[^.]*\b(under|below|above|after|before|next to|beside|between|top|bottom|into|inside|first|last|front|end|start)\b|\bshould (come|be|go) (first|last|at the (top|bottom|end|start))\b)")
// `_behaviourIntent` without its "toggles" alternative, whose look-behind is variable in length:
// that one is `behaviourToggle` below.
RYX_PATTERN_CI(
    behaviourWords,
    R"(\b(tap|taps|tapping|tapped|click|clicking|press(es|ing)? (it|on|the|a|and)\b|when pressed|turns? (it|them|\w+) (on|off)|switch(es)? between|when (the user|you|i)|deletes|deleting|to delete|opens (\w+ )?\w+\.ryx|to open|shows? .* when|hides?)\b)")
RYX_PATTERN_CI(toggleWord, R"(\btoggles?\b)")
RYX_PATTERN_CI(lineBreakRequest, R"(\b(line break|<br|break)\b)")
RYX_PATTERN_CI(listingRequest, R"(\b(add|adds|put|insert|show|list|include)\b)")
RYX_PATTERN_CI(removalRequest, R"(\b(remove|delete|drop|without|hide|take out|get rid of)\b)")
RYX_PATTERN_CI(removalClause, R"(\b(remove|delete|drop|without)\b[^.]*$)")
RYX_PATTERN_CI(ownRemovalClause, R"(\b(remove|delete|drop|get rid of)\b[^.]*$)")
RYX_PATTERN_CI(clauseSplit, R"([,;]|\band (?=(make|change|add|put|set|give|turn|move|use|rename)\b))")
RYX_PATTERN_CI(deleteRowRequest,
               R"(\bdelet\w*\b[^.]*\b(database|data|list|row|it)\b|\bremoves? (it|that|the \w+) from\b)")
RYX_PATTERN_CI(toggleRequest,
               R"(\b(toggles?|turns? (\w+ ){0,3}on and off|switch(es)? (\w+ ){0,3}on and off|edit mode)\b)")
RYX_PATTERN_CI(addingRequest, R"(\b(add|adds|adding|create|new|give|let|lets)\b)")
RYX_PATTERN_CI(copyExcuse, R"(\b(put|place|add|insert|sit)\s+(a|an|another|one|two|three|\d+)\b)")
RYX_PATTERN_CI(handlerChangeRequest,
               R"(\b(remove|delete|drop|replace|change)\b[^.]*\b(action|handler|tap|click|behaviou?r|button)s?\b)")
RYX_PATTERN_CI(removeRequest, R"(\b(remove|delete|drop|get rid of|take .{1,40} (out|off))\b)")
RYX_PATTERN_CI(replacementWords, R"(\b(instead|change the [\w ]{1,30}? to|change (this|it) (to|into))\b)")
RYX_PATTERN_CI(
    rewriteWords,
    R"(\b(remove|delete|drop|get rid of|clear|rewrite|redo|start over|replace|turn (this|it) into|make (this|it) (a|an|the|into))\b)")

#undef RYX_PATTERN
#undef RYX_PATTERN_CI

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool inList(const Words& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Non-overlapping occurrences of `part` in `text`.
std::size_t occurrences(std::string_view text, std::string_view part) {
    // An empty part would be found at the same place forever, because the search advances by the
    // part's length.
    if (part.empty()) return 0;
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string joinedWith(const Words& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

std::string trimmed(std::string_view text) { return std::string(base::trimUnicodeSpace(text)); }

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
bool asciiAlnum(char c) { return asciiDigit(c) || base::isAsciiLetter(c); }

// `\b` + word + `\b`.
bool containsWholeWord(std::string_view text, std::string_view word) {
    // The search moves on by one character, not by the word's length, so an occurrence that
    // overlaps a rejected one is still tried. `word` must not be empty, as its first and last
    // characters are read.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        // A boundary lies where exactly one of the two neighbours is a word character. Looking for
        // "cart" in "carts", the end fails: an "s" follows, so the left side is false while "t" is
        // a word character.
        const bool startsBound =
            (at == 0 || !base::isAsciiWordChar(text[at - 1])) == base::isAsciiWordChar(word.front());
        const bool endsBound =
            (end == text.size() || !base::isAsciiWordChar(text[end])) == base::isAsciiWordChar(word.back());
        if (startsBound && endsBound) return true;
    }
    return false;
}

// Takes the quoted value and drops the attribute's name, so a value that moves from `@click` to
// `action` still counts as the same handler. Repeats are kept.
Words handlerValues(std::string_view text) {
    Words values;
    for (const base::RegexMatch& match : handlerValue().findAll(text)) values.emplace_back(match.text(text, 2));
    return values;
}

// The matches of `<(divider|spacer|icon|image|img|avatar|vr|hr)\b[^>]*/>`, each white-space run one
// blank. `[^>]*/>` ends at the first ">" when a "/" stands right before it, so each "<" looks up
// the next ">" once; the lookups move forward and share it.
Words smallElements(std::string_view text) {
    constexpr std::array<std::string_view, 8> kSmall = {"divider", "spacer", "icon", "image",
                                                        "img",     "avatar", "vr",   "hr"};
    Words elements;
    std::size_t gt = std::string_view::npos;
    bool gtKnown = false;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        std::size_t nameEnd = 0;
        for (std::string_view name : kSmall) {
            // The character after the name must not be a word character, or `<iconic/>` would pass
            // as an icon.
            if (rest.starts_with(name) && (rest.size() == name.size() || !base::isAsciiWordChar(rest[name.size()]))) {
                nameEnd = at + 1 + name.size();
                break;
            }
        }
        if (nameEnd == 0) continue;
        // The stored ">" is still the next one as long as it does not lie before the end of this
        // name. Searching again only when it does keeps the whole scan linear.
        if (!gtKnown || (gt != std::string_view::npos && gt < nameEnd)) {
            gt = text.find('>', nameEnd);
            gtKnown = true;
        }
        // Without another ">" no later element can be closed either.
        if (gt == std::string_view::npos) break;
        // The slash must come after the name and right before the ">". In `<hr/>` the name ends at
        // 3 and the ">" stands at 4, so the slash at 3 is accepted; `<hr>` is skipped.
        if (text[gt - 1] != '/' || gt - 1 < nameEnd) continue;
        // White space is folded so that an element that was only reformatted compares equal to its
        // old form when copies are counted.
        elements.push_back(whiteRun().replaceAll(text.substr(at, gt + 1 - at), " "));
        at = gt;
    }
    return elements;
}

// The text between tags: the first groups of `>([^<]*)<`, joined with a blank.
std::string betweenTags(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    bool first = true;
    while ((at = text.find('>', at)) != std::string_view::npos) {
        const std::size_t lt = text.find('<', at + 1);
        if (lt == std::string_view::npos) break;
        if (!first) out += ' ';
        out += text.substr(at + 1, lt - at - 1);
        first = false;
        // The search resumes behind the "<", as consecutive regex matches would, because that
        // character belongs to the match just taken.
        at = lt + 1;
    }
    return out;
}

std::string lowered(std::string_view text) { return base::toLowerAscii(text); }

// Counts UTF-16 units, not bytes, so an accented letter is one and a character outside the basic
// plane is two.
std::size_t characters(std::string_view text) { return base::utf16Length(text); }

} // namespace

// Supporting text functions

std::string noOpNorm(std::string_view text) {
    // Builds a form in which two texts are equal when they differ only in white space, closed
    // comments and `<br>` tags. It works in one pass and is meant for comparing, not for display,
    // since words run together.
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '<' && text.compare(at, 4, "<!--") == 0) {
            const std::size_t close = text.find("-->", at + 4);
            // A comment that is never closed is not dropped; its "<" falls through and is copied
            // like any other character.
            if (close != std::string_view::npos) {
                at = close + 3;
                continue;
            }
        }
        // `<br\s*/?>(</br>)?`
        if (text[at] == '<' && text.compare(at, 3, "<br") == 0) {
            std::size_t cursor = at + 3;
            while (cursor < text.size() && base::isAsciiSpace(text[cursor])) ++cursor;
            if (cursor < text.size() && text[cursor] == '/') ++cursor;
            if (cursor < text.size() && text[cursor] == '>') {
                at = cursor + 1;
                // `at` can equal the text's size here, which compare accepts; it then compares an
                // empty piece and finds no match.
                if (text.compare(at, 5, "</br>") == 0) at += 5;
                continue;
            }
        }
        const base::DecodedCodePoint point = base::decodeUtf8(text, at);
        // A byte that does not decode counts as length 1 and is copied unchanged, so the loop
        // advances on malformed UTF-8 too.
        const std::size_t length = point.length == 0 ? 1 : point.length;
        const bool blank = length == 1 ? base::isAsciiSpace(text[at]) : base::isUnicodeSpace(point.value);
        if (!blank) out += text.substr(at, length);
        at += length;
    }
    return out;
}

// Lowers each word and keeps its first appearance only, so the size of the result is a number of
// distinct words. The share of lost content in step 10 rests on that.
Words contentWords(std::string_view text) {
    const std::string plain = stripTags(text);
    Words words;
    std::unordered_set<std::string> seen;
    for (const base::RegexMatch& match : wordPattern().findAll(plain)) {
        std::string word = lowered(match.text(plain));
        // `insert` takes a copy here, so the word is still whole when it is moved into the result.
        if (seen.insert(word).second) words.push_back(std::move(word));
    }
    return words;
}

// Keeps pieces between tags that hold at least one word of four characters, trimmed but with case
// and repeats as they are. Step 11 needs the repeats to notice a copied text.
Words textRuns(std::string_view text) {
    Words runs;
    for (std::string_view piece : splitAtTags(text)) {
        if (wordPattern().contains(piece)) runs.push_back(trimmed(piece));
    }
    return runs;
}

// Wider than textRuns: short pieces count too, and the values of label-like attributes follow
// after all the tag-separated pieces, so the result is not in document order. Values containing
// `$` or `@` are left out by the pattern.
Words ryxLines(std::string_view text) {
    Words out;
    for (std::string_view piece : splitAtTags(text)) {
        std::string line = trimmed(piece);
        if (!line.empty()) out.push_back(std::move(line));
    }
    for (const base::RegexMatch& match : labelValues().findAll(text)) out.emplace_back(match.text(text, 1));
    return out;
}

Words quotedWords(std::string_view text) {
    Words words;
    for (const base::RegexMatch& match : quotedPhrase().findAll(text)) {
        for (std::string& word : contentWords(match.text(text, 1))) addOnce(words, std::move(word));
    }
    return words;
}

// Keeps a single row of the usual distance table, over UTF-16 units. A result above `limit` says
// only that the limit is exceeded and is not always the true distance. Swapping two neighbouring
// letters costs 2, so "title" and "tilte" are 2 apart.
int editDistance(std::string_view a, std::string_view b, int limit) {
    const std::u16string left = base::toUtf16(a);
    const std::u16string right = base::toUtf16(b);
    const int n = static_cast<int>(left.size());
    const int m = static_cast<int>(right.size());
    // Each unit of difference in length needs at least one insertion or deletion, so the table
    // cannot come out below it.
    if (std::abs(n - m) > limit) return limit + 1;
    std::vector<int> row(static_cast<std::size_t>(m) + 1);
    for (int j = 0; j <= m; ++j) row[j] = j;
    for (int i = 1; i <= n; ++i) {
        // `diagonal` holds the value of the row above, one column to the left, which the row
        // overwrites before it is needed.
        int diagonal = row[0];
        row[0] = i;
        int smallest = row[0];
        for (int j = 1; j <= m; ++j) {
            const int above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (left[i - 1] == right[j - 1] ? 0 : 1)});
            diagonal = above;
            smallest = std::min(smallest, row[j]);
        }
        // The smallest value of a row never falls from one row to the next, so the final one would
        // be over the limit as well.
        if (smallest > limit) return limit + 1;
    }
    return row[m];
}

// A toggle counts as working when three things meet: a variable is set to its own negation, it is
// declared through `var-`, `global-` or `<globals>`, and something depends on it through `@show`,
// `@if`, `test` or a conditional `@text`. Each name is listed once.
Words workingToggles(std::string_view text) {
    Words toggles;
    for (const base::RegexMatch& match : toggleAssignment().findAll(text)) {
        const std::string_view name = match.text(text, 1);
        // `$a = !$b` sets one variable from another and is no toggle.
        if (name != match.text(text, 2) || inList(toggles, name)) continue;
        // The name is placed inside two larger patterns, so it is escaped first.
        const std::string escaped = base::Regex::escape(name);
        const base::Regex declared =
            ryxPattern(R"(\b(var|global)-)" + escaped + R"(=|<globals\b[^>]*\s)" + escaped + "=");
        const base::Regex shown = ryxPattern(R"re((@show|@if|test)="[^"]*\$)re" + escaped + R"re(\b|@text="[^"]*\$)re" +
                                             escaped + R"re(\b[^"]*\?)re");
        if (declared.contains(text) && shown.contains(text)) toggles.emplace_back(name);
    }
    return toggles;
}

// Intents

namespace {

// The look-behind of "toggles?" in `_behaviourIntent`, `(?<!\b(?:the|a|an|that|this|its)\s+(?:\w+\s+){0,2})`,
// read backwards from `at`: true when a determiner and at most two more words come right before.
bool determinedBefore(std::string_view text, std::size_t at) {
    // Tells the noun from the verb. Before "toggle" in "the dark toggle" the loop reads "dark" and
    // then "the", and returns true. In "it toggles" it reads "it", finds no further blank and
    // returns false.
    constexpr std::array<std::string_view, 6> kDeterminers = {"the", "a", "an", "that", "this", "its"};
    std::size_t cursor = at;
    for (int words = 0; words < 3; ++words) {
        const std::size_t spaceEnd = cursor;
        while (cursor > 0 && base::isAsciiSpace(text[cursor - 1])) --cursor;
        // A word counts only with white space after it, so punctuation or the start of the text
        // ends the search.
        if (cursor == spaceEnd) return false;
        const std::size_t wordEnd = cursor;
        while (cursor > 0 && base::isAsciiWordChar(text[cursor - 1])) --cursor;
        if (cursor == wordEnd) return false;
        const std::string word = lowered(text.substr(cursor, wordEnd - cursor));
        if (std::find(kDeterminers.begin(), kDeterminers.end(), word) != kDeterminers.end()) return true;
    }
    return false;
}

} // namespace

// One use of "toggle" without a determiner before it is enough, even if others in the same request
// are nouns.
bool behaviourIntent(std::string_view text) {
    if (behaviourWords().contains(text)) return true;
    for (const base::RegexMatch& match : toggleWord().findAll(text)) {
        if (!determinedBefore(text, match.start())) return true;
    }
    return false;
}

// What is computed once per edit

struct EditAwareCheck::Before {
    std::string previous;
    std::string request;
    // Waives the limit on lost content in step 10 and, unless `replacement` is set, the check for
    // deleted text in step 13.
    bool rewrite = false;
    Words quotedWords;
    std::string lowerRequest;
    Words runs;
    Words words;
    // The previous text as noOpNorm leaves it, compared with the candidate's in step 2.
    std::string norm;
    // The request without `name="value"` parts, so that a quoted attribute value is not taken for
    // a phrase the user wants shown.
    std::string plainRequest;
    // The request without quoted text, style-like words and text already in the file, leaving the
    // user's own wording for the checks of intent.
    std::string instruction;
    // Quoted phrases the candidate should contain and the previous text does not.
    Words askedPhrases;

    // Derived from the above, for the checks below.
    bool lineBreakAsked = false;
    bool listingAsked = false;
    Words listedItems;               // step 5: listed items the previous text lacks
    Words unitValues;                // step 6
    bool unitsChecked = false;       // step 6 applies at all
    std::size_t unitsAbsent = 0;     // unit values the previous text lacks
    Words handlers;                  // steps 7 and 12
    std::size_t marks = 0;           // step 7
    bool behaviour = false;          // `_behaviourIntent` on the instruction text
    bool deleteRowAsked = false;     // step 7.2
    bool toggleAsked = false;        // step 7.3
    Words previousToggles;           // step 7.3, when the request adds
    Words removalCandidates;         // step 8: phrases its own clause removes
    Words lines;                     // step 8 and 13
    std::string joinedLines;         // lines joined with line feeds
    bool moveAsked = false;          // step 11
    bool copiesExcused = false;      // step 11.2
    Words smallElements;             // step 11.2
    bool handlerChangeAsked = false; // step 12
    bool removeAsked = false;        // step 12
    bool replacement = false;        // step 13
    Words excusedValues;             // step 13.1
    WordSet wordSet;                 // `words` as a set
    WordSet quotedWordSet;           // `quotedWords` as a set
    WordSet handlerSet;              // `handlers` as a set
    WordCounts runCounts;            // `runs` counted
};

// The order matters: the runs and the plain request must exist before the instruction is derived
// from them, and the instruction before the intents are tested on it. Both strings are moved into
// Before first, so the views taken next point at their final place.
EditAwareCheck::EditAwareCheck(std::string previous, std::string request) {
    auto before = std::make_unique<Before>();
    Before& b = *before;
    b.previous = std::move(previous);
    b.request = std::move(request);
    const std::string_view P = b.previous;
    const std::string_view R = b.request;

    b.rewrite = rewriteIntent().contains(R);
    b.quotedWords = quotedWords(R);
    b.lowerRequest = lowered(R);
    b.runs = textRuns(P);
    b.words = contentWords(P);
    b.norm = noOpNorm(P);
    b.plainRequest = attributeAssignment().replaceAll(R, "");
    std::string instruction = quotedText().replaceAll(b.plainRequest, " ");
    instruction = styleLikeWord().replaceAll(instruction, " ");
    // Text already in the file is blanked out so that its words are not read as a command. With
    // "Remove filter" in the file, "make Remove filter bold" keeps only "make" and "bold", and
    // `removeAsked` stays false.
    for (const std::string& run : b.runs) {
        if (run.empty()) continue;
        std::string replaced;
        std::size_t copied = 0;
        for (std::size_t at = instruction.find(run); at != std::string::npos;
             at = instruction.find(run, at + run.size())) {
            replaced += instruction.substr(copied, at - copied);
            replaced += ' ';
            copied = at + run.size();
        }
        replaced += instruction.substr(copied);
        instruction = std::move(replaced);
    }
    b.instruction = std::move(instruction);
    const std::string_view plain = b.plainRequest;
    for (const base::RegexMatch& match : askedPhrase().findAll(plain)) {
        const std::string phrase(match.text(plain, 1));
        if (contains(P, phrase)) continue;
        // A removal word earlier in the same sentence disqualifies the phrase. In `Delete "A". Add
        // "B"` the full stop ends its reach, so "B" is still asked for.
        if (removalClause().contains(plain.substr(0, match.start()))) continue;
        b.askedPhrases.push_back(phrase);
    }

    const std::string_view I = b.instruction;
    b.lineBreakAsked = lineBreakRequest().contains(R);
    b.listingAsked = listingRequest().contains(R);
    if (b.listingAsked) {
        for (const std::string& clause : clauseBreak().split(R)) {
            Words items;
            for (const std::string& item : itemBreak().split(clause)) items.push_back(trimmed(item));
            // Fewer than three items are taken for ordinary prose. "add days: Mon, Tue, Wed and
            // Thu" breaks at the colon, and its second clause gives four items.
            if (items.size() < 3) continue;
            for (const std::string& item : items) {
                const std::string bare = itemEnd().replaceAll(item, "");
                const std::size_t length = characters(bare);
                // Keeps single short tokens that hold a digit or start with a capital. An item
                // such as "add Mon" contains a blank and drops out, so the verb before a list is
                // not demanded as content.
                if (length < 1 || length > 16 || contains(bare, " ") || !itemLooksListed().contains(bare)) continue;
                if (!contains(P, bare)) b.listedItems.push_back(bare);
            }
        }
    }
    // A request that removes something may name values that should go, so none are demanded then.
    b.unitsChecked = !removalRequest().contains(R);
    if (b.unitsChecked) {
        for (std::string& literal : instructionLiterals(R)) {
            // Keeps only literals with a digit that end in a degree sign, with or without C or F,
            // or in a percent sign.
            if (digit().contains(literal) && unitEnd().contains(literal)) b.unitValues.push_back(std::move(literal));
        }
        for (const std::string& value : b.unitValues) b.unitsAbsent += contains(P, value) ? 0 : 1;
    }
    b.handlers = handlerValues(P);
    b.marks = interactionMark().findAll(P).size();
    b.behaviour = behaviourIntent(I);
    b.deleteRowAsked = deleteRowRequest().contains(I);
    b.toggleAsked = toggleRequest().contains(I);
    // Filled only when the request adds something. Otherwise it stays empty, and a toggle that
    // already worked before the edit satisfies step 7.
    if (b.toggleAsked && addingRequest().contains(I)) b.previousToggles = workingToggles(P);
    b.lines = ryxLines(P);
    b.joinedLines = joinedWith(b.lines, "\n");
    for (const base::RegexMatch& match : removalPhrase().findAll(plain)) {
        const std::string phrase(match.text(plain, 1));
        if (!contains(P, phrase)) continue;
        // Only the clause right before the phrase counts, which is narrower than the sentence rule
        // for asked phrases. In `delete "A" and add "B"` the text before "B" ends in the clause
        // "add", so "B" is no removal.
        const std::vector<std::string> pieces = clauseSplit().split(plain.substr(0, match.start()));
        if (pieces.empty() || !ownRemovalClause().contains(pieces.back())) continue;
        b.removalCandidates.push_back(phrase);
    }
    b.moveAsked = moveIntent().contains(R);
    b.copiesExcused = copyExcuse().contains(R);
    b.smallElements = smallElements(P);
    b.handlerChangeAsked = handlerChangeRequest().contains(I);
    b.removeAsked = removeRequest().contains(I);
    // Words such as "instead" also count as a rewrite, which would switch step 13 off. This keeps
    // it on when the instruction asks for a replacement and holds no stronger word such as
    // "remove" or "redo".
    b.replacement = replacementWords().contains(R) && !rewriteWords().contains(I);
    for (const base::RegexMatch& match : labelAttribute().findAll(P)) {
        const std::string name = lowered(match.text(P, 1));
        // When the request mentions an attribute by name, singular or plural, its old values may
        // vanish. For "change the title to Start", the value of `title="Home"` is excused in step
        // 13.
        if (ryxPattern(R"(\b)" + name + R"(s?\b)").contains(b.lowerRequest))
            b.excusedValues.push_back(trimmed(match.text(P, 2)));
    }
    b.wordSet = WordSet(b.words.begin(), b.words.end());
    b.quotedWordSet = WordSet(b.quotedWords.begin(), b.quotedWords.end());
    b.handlerSet = WordSet(b.handlers.begin(), b.handlers.end());
    b.runCounts = countsOf(b.runs);
    before_ = std::move(before);
}

// Defaulted here because Before is a complete type only after its definition above.
EditAwareCheck::~EditAwareCheck() = default;

// The checks of one candidate

RyxValidationResult EditAwareCheck::operator()(std::string_view C) const {
    // The views below point into Before, which this call does not change; everything that depends
    // on the candidate is local.
    const Before& b = *before_;
    const std::string_view P = b.previous;
    const std::string_view R = b.request;
    const std::string_view I = b.instruction;

    // 1. Structure.
    RyxValidationResult structure = checkRyxStructure(C);
    if (structure.isFailed()) return structure;

    Words hard;
    Words soft;
    Words notRemoved;

    // 2. Unchanged file.
    if (noOpNorm(C) == b.norm && (!b.lineBreakAsked || C == P)) {
        // noOpNorm drops `<br>` tags, so an edit that only adds one looks unchanged. When the
        // request mentions a break, the candidate must therefore be identical to the previous text
        // to be reported.
        hard.push_back("the file came back unchanged — apply the requested change");
    }

    // 3. Asked phrases.
    for (const std::string& phrase : b.askedPhrases) {
        // A missing phrase is only soft: it becomes a warning, and the phrase itself is stored so
        // that step 14 can list it.
        if (!contains(C, phrase)) soft.push_back(phrase);
    }

    // 4. Unasked scaffolding.
    for (std::string& problem : unaskedScaffolding(P, C, R)) hard.push_back(std::move(problem));

    // 5. Listed content.
    if (b.listingAsked && b.listedItems.size() >= 3) {
        Words missing;
        for (const std::string& item : b.listedItems) {
            if (contains(C, item)) continue;
            bool allParts = true;
            // An item such as "Mon/Tue" may also be shown in parts, so it is missing only if one
            // of its non-empty parts is.
            for (const std::string& part : itemPartBreak().split(item)) {
                const std::string bare = trimmed(part);
                if (!bare.empty() && !contains(C, bare)) allParts = false;
            }
            if (!allParts) missing.push_back(item);
        }
        // Reports only when at least half is missing. Of four listed items, one missing passes
        // without a message and two fail the candidate.
        if (2 * missing.size() >= b.listedItems.size() && !missing.empty()) {
            hard.push_back("the request lists content that is not in the file — include it exactly as written: " +
                           quotedList(missing, 8));
        }
    }

    // 6. Requested values with units.
    if (b.unitsChecked) {
        // True for a digit or a point; the caller negates it. This keeps "5%" from being counted
        // inside "15%" or "2.5%".
        auto notDigitOrPoint = [](char c) { return asciiDigit(c) || c == '.'; };
        auto countAfterNonDigit = [&](std::string_view text, std::string_view value) {
            std::size_t count = 0;
            for (std::size_t at = text.find(value); at != std::string_view::npos;
                 at = text.find(value, at + value.size())) {
                if (at == 0 || !notDigitOrPoint(text[at - 1])) ++count;
            }
            return count;
        };
        // With three or more values new to the file, each requested value must occur more often
        // than before. One that was already there does not count as added merely by staying.
        if (b.unitsAbsent >= 3) {
            for (const std::string& value : b.unitValues) {
                if (countAfterNonDigit(C, value) <= countAfterNonDigit(P, value)) addOnce(soft, value);
            }
        }
        // Three or more values must also appear in the text between tags, so a value found only
        // inside an attribute is reported too. addOnce keeps the two tests from listing it twice.
        if (b.unitValues.size() >= 3) {
            const std::string between = betweenTags(C);
            for (const std::string& value : b.unitValues) {
                if (!contains(between, value)) addOnce(soft, value);
            }
        }
    }

    // 7. Behaviour advice.
    const Words handlers = handlerValues(C);
    const WordSet handlerSet(handlers.begin(), handlers.end());
    const bool newHandler = std::any_of(handlers.begin(), handlers.end(),
                                        [&](const std::string& value) { return !b.handlerSet.contains(value); });
    // Advises only if there is neither a handler value the previous text lacked nor a higher
    // number of interaction marks. Either one is taken as a sign that something now reacts.
    if (b.behaviour && !newHandler && interactionMark().findAll(C).size() <= b.marks) {
        // The "behaviour:" prefix is more than wording: step 14 uses it to tell advice from
        // missing phrases, so each piece of advice must start with it.
        soft.push_back(
            "behaviour: nothing new reacts — tapping needs @click=\"…\" or action=\"…\", state needs var-x and "
            "@show/@if");
    }
    if (b.behaviour && b.deleteRowAsked && !dbDelete().contains(C)) {
        soft.push_back("behaviour: deleting a row is action=\"#db.<model>.delete:$row.id\" (in a <@foreach in=\"city\" "
                       "as=\"it\">: #db.city.delete:$it.id)");
    }
    // A database toggle satisfies the request by itself. Otherwise a working toggle in the
    // variables is needed, and toggles from before do not count if the request adds one.
    if (b.toggleAsked && !dbToggle().contains(C)) {
        Words toggles = workingToggles(C);
        std::erase_if(toggles, [&](const std::string& name) { return inList(b.previousToggles, name); });
        if (toggles.empty()) {
            soft.push_back(
                "behaviour: on/off state is var-editing=\"false\" on an enclosing element, @click=\"$editing = "
                "!$editing\" on the button, and @show=\"$editing\" on what appears");
        }
    }

    // 8. Removals not done.
    const Words candidateLines = ryxLines(C);
    // The line feed between lines keeps the end of one line and the start of the next from forming
    // a false match.
    const std::string joinedCandidateLines = joinedWith(candidateLines, "\n");
    for (const std::string& phrase : b.removalCandidates) {
        const bool stillThere = std::any_of(candidateLines.begin(), candidateLines.end(), [&](const std::string& line) {
            return occursAlone(line, phrase, asciiAlnum);
        });
        if (!stillThere) continue;
        // Fewer occurrences than before count as done, since the user may have meant one of
        // several.
        if (occurrences(joinedCandidateLines, phrase) < occurrences(b.joinedLines, phrase)) continue;
        notRemoved.push_back(phrase);
    }

    // 9. Mangled words.
    const Words candidateWords = contentWords(C);
    const WordSet candidateWordSet(candidateWords.begin(), candidateWords.end());
    Words lost;
    for (const std::string& word : b.words) {
        // A word quoted in the request is not counted as lost, because the user named it and it
        // may be what should change.
        if (!candidateWordSet.contains(word) && !b.quotedWordSet.contains(word)) lost.push_back(word);
    }
    // If a new word also stands in the request, wording was meant to change, and the search for
    // misspellings is skipped altogether.
    const bool newWordAsked = std::any_of(candidateWords.begin(), candidateWords.end(), [&](const std::string& word) {
        return !b.wordSet.contains(word) && contains(b.lowerRequest, word);
    });
    Words flagged;
    if (!newWordAsked) {
        std::vector<std::string> candidateRuns;
        for (const std::string& run : textRuns(C)) candidateRuns.push_back(lowered(run));
        for (const std::string& word : lost) {
            // In short words two edits reach too many unrelated words, so only those of five
            // characters or more are examined. A word the request mentions may change.
            if (word.size() < 5 || contains(b.lowerRequest, word)) continue;
            const bool near = std::any_of(candidateWords.begin(), candidateWords.end(), [&](const std::string& other) {
                return other != word && editDistance(word, other) <= 2;
            });
            if (!near) continue;
            // A similar word is not enough; the line around it must have survived as well.
            // "Account settings" turned into "Account setings" is one edit away in both word and
            // line, so "settings" is flagged.
            const bool keptLine = std::any_of(b.runs.begin(), b.runs.end(), [&](const std::string& run) {
                const std::string lower = lowered(run);
                if (!containsWholeWord(lower, word)) return false;
                return std::any_of(candidateRuns.begin(), candidateRuns.end(),
                                   [&](const std::string& other) { return editDistance(lower, other, 3) <= 3; });
            });
            if (keptLine) flagged.push_back(word);
        }
    }
    if (!flagged.empty()) {
        flagged.resize(std::min<std::size_t>(flagged.size(), 6));
        hard.push_back("these words were misspelled or mangled — reproduce them exactly: " + joinedWith(flagged, ", "));
    }

    // 10. Lost content.
    if (!b.rewrite && !b.words.empty() &&
        static_cast<double>(lost.size()) > 0.4 * static_cast<double>(b.words.size())) {
        // The bound is strict: of ten distinct words, four may go and the fifth fails the
        // candidate.
        hard.push_back(std::to_string(lost.size()) + " of " + std::to_string(b.words.size()) +
                       " words of existing content disappeared — change only what was asked and keep the rest");
    }

    // 11. Copies made by a move.
    if (b.moveAsked) {
        Words copied;
        const WordCounts runs = countsOf(textRuns(C));
        WordSet seen;
        for (const std::string& run : b.runs) {
            if (!seen.insert(run).second) continue;
            // Only runs of the previous text are looked at, so new text may appear any number of
            // times here.
            if (countIn(runs, run) > countIn(b.runCounts, run)) copied.push_back(run);
        }
        // A request such as "add a divider" permits more small elements, but copied text is still
        // reported.
        if (!b.copiesExcused) {
            const Words elements = smallElements(C);
            const WordCounts elementCounts = countsOf(elements);
            const WordCounts before = countsOf(b.smallElements);
            WordSet seenElements;
            for (const std::string& element : elements) {
                if (!seenElements.insert(element).second) continue;
                const std::size_t was = countIn(before, element);
                // An element the previous text lacked is new rather than copied, hence the test
                // for more than zero.
                if (was > 0 && countIn(elementCounts, element) > was) copied.push_back(element);
            }
        }
        if (!copied.empty()) {
            hard.push_back("a move must not copy: this text now appears more times than before — keep it once, in its "
                           "new place: " +
                           quotedList(copied, 3));
        }
    }

    // 12. Behaviour removed.
    Words removedHandlers;
    for (const std::string& value : b.handlers) {
        if (!handlerSet.contains(value)) addOnce(removedHandlers, value);
    }
    // Losing a handler is accepted in three cases: behaviour was asked for and a new handler came,
    // the request speaks of changing handlers, or it removes something and the candidate really
    // has fewer lines.
    if (!removedHandlers.empty() && !(b.behaviour && newHandler) && !b.handlerChangeAsked &&
        (!b.removeAsked || candidateLines.size() >= b.lines.size())) {
        hard.push_back("this behaviour was removed but nobody asked for that — keep it: " +
                       quotedList(removedHandlers, 3));
    }

    // 13. Text deleted.
    if ((!b.rewrite || b.replacement) && candidateLines.size() < b.lines.size()) {
        // Reached only when the candidate has fewer lines than before. A reworded line leaves the
        // number as it was and is not taken for a deletion.
        Words deleted;
        WordSet seen;
        for (const std::string& line : b.lines) {
            if (!seen.insert(line).second) continue;
            // Compares numbers of occurrences, so losing one of two equal lines is noticed as
            // well.
            if (occurrences(joinedCandidateLines, line) >= occurrences(b.joinedLines, line)) continue;
            if (inList(b.excusedValues, line)) continue;
            const Words lineWords = contentWords(line);
            const bool sharesWord = std::any_of(lineWords.begin(), lineWords.end(), [&](const std::string& word) {
                return contains(b.lowerRequest, word);
            });
            // A line is excused if the request holds one of its words or the whole line. The
            // second test serves lines without a word of four characters, such as "OK".
            if (sharesWord || contains(b.lowerRequest, lowered(line))) continue;
            deleted.push_back(line);
        }
        if (!deleted.empty()) {
            hard.push_back("this text was deleted but nobody asked for that — keep it: " + quotedList(deleted, 3));
        }
    }

    // 14. Result.
    if (!hard.empty()) return RyxValidationResult::failed(std::move(hard));
    if (soft.empty() && notRemoved.empty()) return RyxValidationResult::passed();
    Words problems;
    Words requested;
    // Missing phrases are merged into one message and come first, then each piece of advice by
    // itself, then the removals.
    for (const std::string& item : soft) {
        if (!item.starts_with("behaviour:")) requested.push_back(item);
    }
    if (!requested.empty()) {
        problems.push_back("the requested text is not in the file — add it: " +
                           quotedList(requested, requested.size()));
    }
    for (const std::string& item : soft) {
        if (item.starts_with("behaviour:")) problems.push_back(item);
    }
    if (!notRemoved.empty()) {
        problems.push_back("this text was to be removed but is still there: " +
                           quotedList(notRemoved, notRemoved.size()));
    }
    return RyxValidationResult::warnings(std::move(problems));
}

// The shared pointer lets copies of the validator use one check, so the findings about the
// previous text and the request are computed once and live as long as the last copy.
RyxValidator editAwareValidator(std::string previous, std::string request) {
    auto check = std::make_shared<const EditAwareCheck>(std::move(previous), std::move(request));
    return validatorOf([check](const std::string& text) { return (*check)(text); });
}

} // namespace corvane
