/*
 * Judges generated markup against the request it was made for. The request is reduced once to its
 * literals, the numbers and capitalised phrases it names, and each candidate then goes through the
 * same steps. A failed structure check ends the run; otherwise unasked tags and declared models
 * that no tag or command uses are gathered as problems, and the literals are looked up in the
 * markup and its seed rows. Those problems alone give warnings; past the structure check, only
 * missing literals can fail a candidate.
 */
#include "corvane/services/ai/generator/create_aware_validator.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "corvane/services/ai/generator/ryx_restore.h"
#include "corvane/services/ai/markup/ryx_patterns.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace corvane {

namespace {

// Compared in lower case with the whole phrase, so "The" is dropped while "The Kitchen" stays.
// Entries must be lower case to match.
constexpr std::array<std::string_view, 11> kPhraseStops = {"ryx",  "html", "css",    "keep",  "each", "the",
                                                           "then", "make", "create", "build", "add"};
// Alternatives for the group built in scaffolding(), which supplies the leading word boundary. The
// open-ended ones match by prefix, "collaps" taking "collapsing", while `pin\b` keeps "pink" from
// counting as a request.
constexpr std::string_view kStaysOnTop = R"(stick|pin\b|pins\b|pinned|stays? (at the )?top|collaps|shrinks?)";

struct Scaffolding {
    std::string_view tag;
    base::Regex inText; // "<" + tag + [\s>/]
    base::Regex asked;  // the request words that ask for it
};

const std::vector<Scaffolding>& scaffolding() {
    static const std::vector<Scaffolding> rows = [] {
        std::vector<Scaffolding> out;
        const std::array<std::pair<std::string_view, std::string_view>, 3> table = {
            {{"root", kStaysOnTop},
             {"sticky", kStaysOnTop},
             {"indicator", "load|progress|spinner|indicator|busy|wait"}}};
        for (const auto& [tag, words] : table) {
            // The character after the name keeps a longer tag name from counting, and a closing
            // tag does not match because its slash stands before the name.
            out.push_back({tag, ryxPattern("<" + std::string(tag) + R"([\s>/])"),
                           ryxPattern(R"(\b()" + std::string(tag) + "|" + std::string(words) + ")", true)});
        }
        return out;
    }();
    return rows;
}

const base::Regex& numericLiteral() {
    // One separator group at most: "7:30 AM" is a single literal, but "1,234,567" gives "1,234"
    // and "567".
    static const base::Regex pattern = ryxPattern(R"([$€£]?\d+(?:[.,:]\d+)?(?:\s?(?:°[CF]?|%)|\s?(?:AM|PM|am|pm)\b)?)");
    return pattern;
}

const base::Regex& capitalisedPhrase() {
    // The lookbehinds pass over a word capitalised only because it opens the request or a
    // sentence: "Show Living Room. Add Kitchen" gives "Living Room" and "Kitchen".
    static const base::Regex pattern = ryxPattern(R"((?<![.!?]\s)(?<!^)\b([A-Z][a-z]+(?:\s+[A-Z][a-z]+)*))");
    return pattern;
}

const base::Regex& modelDeclaration() {
    // Group 1 is the name. It allows the same characters as nameChar, so a declared name always
    // fits inside one run scanned by shownModels.
    static const base::Regex pattern = ryxPattern(R"re(<model\s+name="([\w-]+)")re");
    return pattern;
}

std::string seedRowsOf(std::string_view text) {
    std::string rows;
    bool first = true;
    for (const RyxSeedBlock& block : ryxSeedBlocks(text)) {
        // The line break keeps a number ending one block from joining a digit that starts the
        // next: "2" and "0" must not read as "20".
        if (!first) rows += '\n';
        rows += block.content;
        first = false;
    }
    return rows;
}

bool nameChar(char c) { return base::isAsciiWordChar(c) || c == '-'; }

// The declared model names that `text` shows: named by an in="…", sent a command as #db.<name>.…,
// or standing as a whole word after an "@foreach" in its start tag. One pass over the text for
// any number of names: a name found in a start tag lies between two word boundaries of one run
// of name characters, at most two boundaries a hyphen apart, so each boundary is tried against
// the few lengths the names can span.
std::unordered_set<std::string_view> shownModels(std::string_view text,
                                                 const std::unordered_set<std::string_view>& declared) {
    // The entries are views into `text`, valid only while it lives. The first two searches also
    // insert names nobody declared, which is harmless because the caller only looks up declared
    // ones.
    std::unordered_set<std::string_view> shown;
    auto nameRun = [&](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && nameChar(text[end])) ++end;
        return end;
    };
    constexpr std::string_view kIn = "in=\"";
    for (std::size_t at = text.find(kIn); at != std::string_view::npos; at = text.find(kIn, at + 1)) {
        const std::size_t start = at + kIn.size();
        const std::size_t end = nameRun(start);
        if (end > start && end < text.size() && text[end] == '"') shown.insert(text.substr(start, end - start));
    }
    constexpr std::string_view kDb = "#db.";
    for (std::size_t at = text.find(kDb); at != std::string_view::npos; at = text.find(kDb, at + 1)) {
        const std::size_t start = at + kDb.size();
        const std::size_t end = nameRun(start);
        if (end > start && end < text.size() && text[end] == '.') shown.insert(text.substr(start, end - start));
    }
    std::size_t hyphens = 0;
    std::size_t longest = 0;
    for (std::string_view name : declared) {
        hyphens = std::max<std::size_t>(hyphens, std::count(name.begin(), name.end(), '-'));
        longest = std::max(longest, name.size());
    }
    // "low-stock-item" has two hyphens and boundaries at 0, 3, 4, 9, 10 and 14, so its end is the
    // fifth boundary after its start: 2 * 2 + 1.
    const std::size_t reach = 2 * hyphens + 1; // boundaries a name can span beyond its first
    constexpr std::string_view kForeach = "@foreach";
    std::vector<std::size_t> boundaries;
    std::size_t covered = 0; // the start tags' text before this is searched
    std::size_t closing = 0; // the first ">" at or after `closing`'s search start
    bool closingKnown = false;
    for (std::size_t at = text.find(kForeach); at != std::string_view::npos; at = text.find(kForeach, at + 1)) {
        // A ">" still ahead of this "@foreach" is reused. With none left, `closing` is the text's
        // length, so the rest is not searched again for each later match.
        if (!closingKnown || closing < at) {
            closing = std::min(text.find('>', at), text.size());
            closingKnown = true;
        }
        // A second "@foreach" before the same ">" starts where the last search stopped, so no
        // stretch is read twice.
        const std::size_t spanStart = std::max(covered, at + kForeach.size());
        const std::size_t spanEnd = closing;
        for (std::size_t run = spanStart; run < spanEnd;) {
            if (!nameChar(text[run])) {
                ++run;
                continue;
            }
            // The run cannot pass `spanEnd`, since that is a ">" or the end of the text and
            // neither continues a name.
            const std::size_t runEnd = nameRun(run);
            boundaries.clear();
            for (std::size_t p = run; p <= runEnd; ++p) {
                if (wordBoundaryAt(text, p)) boundaries.push_back(p);
            }
            for (std::size_t i = 0; i < boundaries.size(); ++i) {
                for (std::size_t j = i + 1; j < boundaries.size() && j <= i + reach; ++j) {
                    // Boundaries ascend, so every later end would give a longer word still.
                    if (boundaries[j] - boundaries[i] > longest) break;
                    const std::string_view word = text.substr(boundaries[i], boundaries[j] - boundaries[i]);
                    if (declared.contains(word)) shown.insert(word);
                }
            }
            run = runEnd;
        }
        covered = std::max(covered, spanEnd);
    }
    return shown;
}

} // namespace

std::vector<std::string> instructionLiterals(std::string_view request) {
    std::vector<std::string> literals;
    for (const base::RegexMatch& match : numericLiteral().findAll(request)) {
        const std::string_view literal = base::trimUnicodeSpace(match.text(request));
        // Counted in UTF-16 units, a bare "5" is too common to look for, while "5%" and "£5" are
        // kept.
        if (base::utf16Length(literal) >= 2) addOnce(literals, std::string(literal));
    }
    for (const base::RegexMatch& match : capitalisedPhrase().findAll(request)) {
        const std::string_view phrase = match.text(request, 1);
        if (base::utf16Length(phrase) < 3) continue;
        const std::string lower = base::toLowerAscii(phrase);
        if (std::find(kPhraseStops.begin(), kPhraseStops.end(), lower) != kPhraseStops.end()) continue;
        addOnce(literals, std::string(phrase));
    }
    return literals;
}

std::vector<std::string> unaskedScaffolding(std::string_view previous, std::string_view candidate,
                                            std::string_view request) {
    std::vector<std::string> problems;
    for (const Scaffolding& row : scaffolding()) {
        // Only a rise in the count matters: tags already in `previous` are not blamed on the
        // candidate. With an empty `previous`, a single use is enough.
        if (row.inText.findAll(candidate).size() <= row.inText.findAll(previous).size()) continue;
        if (row.asked.contains(request)) continue;
        problems.push_back("<" + std::string(row.tag) +
                           "> was not asked for: build the screen from <column>, <row>, <block>, <text> and the "
                           "tags the request names");
    }
    return problems;
}

// Lets a value with its unit count as present when the seed rows hold the bare number: "21 °C"
// becomes "21", which is found in "temp: 21" but not in "121" or "21.5". Prices and times have no
// such unit and give false.
bool literalSeeded(std::string_view literal, std::string_view seedRows) {
    // A final `\s?(°[CF]?|%)$` comes off; without one the literal is not a unit value.
    std::string_view number = literal;
    if (number.ends_with("%")) {
        number.remove_suffix(1);
    } else if (number.ends_with("°C") || number.ends_with("°F")) {
        // "°" takes more than one byte in UTF-8, so the length comes from the literal; "°F" is as
        // long as "°C".
        number.remove_suffix(std::string_view("°C").size());
    } else if (number.ends_with("°")) {
        number.remove_suffix(std::string_view("°").size());
    } else {
        return false;
    }
    if (!number.empty() && base::isAsciiSpace(number.back())) number.remove_suffix(1);
    if (number.empty()) return false;
    return occursAlone(seedRows, number, [](char c) { return base::isAsciiDigit(c) || c == '.'; });
}

// The literals are read from `request_` because `request` has been moved from by then, so
// `request_` must be declared before `literals_`.
CreateAwareCheck::CreateAwareCheck(std::string request)
    : request_(std::move(request)), literals_(instructionLiterals(request_)) {}

RyxValidationResult CreateAwareCheck::operator()(std::string_view candidate) const {
    RyxValidationResult structure = checkRyxStructure(candidate);
    if (structure.isFailed()) return structure;

    std::vector<std::string> problems = unaskedScaffolding("", candidate, request_);
    // Kept as a list so that messages follow the order of declaration; the set below serves the
    // lookups.
    std::vector<std::string_view> declarations;
    for (const base::RegexMatch& model : modelDeclaration().findAll(candidate))
        declarations.push_back(model.text(candidate, 1));
    const std::unordered_set<std::string_view> declared(declarations.begin(), declarations.end());
    const std::unordered_set<std::string_view> shown = shownModels(candidate, declared);
    for (std::string_view name : declarations) {
        if (shown.contains(name)) continue;
        const std::string model(name);
        problems.push_back("the " + model + " list is never shown: show its rows with <@foreach in=\"" + model +
                           "\" as=\"c\">…</@foreach>");
    }
    // One or two literals are too few to judge content by, so such a request can only bring
    // warnings here.
    if (literals_.size() < 3) return RyxValidationResult::warnings(std::move(problems));

    const std::string seedRows = seedRowsOf(candidate);
    std::vector<std::string> missing;
    for (const std::string& literal : literals_) {
        // The literal must appear exactly as the request wrote it, case included, anywhere in the
        // markup, or as a bare number in the seed rows.
        if (candidate.find(literal) != std::string_view::npos || literalSeeded(literal, seedRows)) continue;
        missing.push_back(literal);
    }
    if (missing.empty()) return RyxValidationResult::warnings(std::move(problems));

    std::vector<std::string> all = {"the screen is missing content the request lists — include it: " +
                                    quotedList(missing, 8)};
    all.insert(all.end(), problems.begin(), problems.end());
    // Up to half missing is a warning: of four literals, two missing gives 4 <= 4 and warns, three
    // gives 6 > 4 and fails.
    if (2 * missing.size() <= literals_.size()) return RyxValidationResult::warnings(std::move(all));
    return RyxValidationResult::failed(std::move(all));
}

RyxValidator createAwareValidator(std::string request) {
    // Shared ownership lets copies of the validator use one check, so the request is scanned for
    // literals once.
    auto check = std::make_shared<const CreateAwareCheck>(std::move(request));
    return validatorOf([check](const std::string& text) { return (*check)(text); });
}

} // namespace corvane
