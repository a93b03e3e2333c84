#include "corvane/services/ryx_generator/create_aware_validator.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "corvane/services/ryx_generator/ryx_patterns.h"
#include "corvane/services/ryx_generator/ryx_restore.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace corvane {

namespace {

constexpr std::array<std::string_view, 11> kPhraseStops = {"ryx",  "html", "css",    "keep",  "each", "the",
                                                           "then", "make", "create", "build", "add"};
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
            out.push_back({tag, ryxPattern("<" + std::string(tag) + R"([\s>/])"),
                           ryxPattern(R"(\b()" + std::string(tag) + "|" + std::string(words) + ")", true)});
        }
        return out;
    }();
    return rows;
}

const base::Regex& numericLiteral() {
    static const base::Regex pattern = ryxPattern(R"([$€£]?\d+(?:[.,:]\d+)?(?:\s?(?:°[CF]?|%)|\s?(?:AM|PM|am|pm)\b)?)");
    return pattern;
}

const base::Regex& capitalisedPhrase() {
    static const base::Regex pattern = ryxPattern(R"((?<![.!?]\s)(?<!^)\b([A-Z][a-z]+(?:\s+[A-Z][a-z]+)*))");
    return pattern;
}

const base::Regex& modelDeclaration() {
    static const base::Regex pattern = ryxPattern(R"re(<model\s+name="([\w-]+)")re");
    return pattern;
}

std::string seedRowsOf(std::string_view text) {
    std::string rows;
    bool first = true;
    for (const RyxSeedBlock& block : ryxSeedBlocks(text)) {
        if (!first) rows += '\n';
        rows += block.content;
        first = false;
    }
    return rows;
}

} // namespace

std::vector<std::string> instructionLiterals(std::string_view request) {
    std::vector<std::string> literals;
    for (const base::RegexMatch& match : numericLiteral().findAll(request)) {
        const std::string_view literal = base::trimUnicodeSpace(match.text(request));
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
        if (row.inText.findAll(candidate).size() <= row.inText.findAll(previous).size()) continue;
        if (row.asked.contains(request)) continue;
        problems.push_back("<" + std::string(row.tag) +
                           "> was not asked for: build the screen from <column>, <row>, <block>, <text> and the "
                           "tags the request names");
    }
    return problems;
}

bool literalSeeded(std::string_view literal, std::string_view seedRows) {
    // A final `\s?(°[CF]?|%)$` comes off; without one the literal is not a unit value.
    std::string_view number = literal;
    if (number.ends_with("%")) {
        number.remove_suffix(1);
    } else if (number.ends_with("°C") || number.ends_with("°F")) {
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

CreateAwareCheck::CreateAwareCheck(std::string request)
    : request_(std::move(request)), literals_(instructionLiterals(request_)) {}

RyxValidationResult CreateAwareCheck::operator()(std::string_view candidate) const {
    RyxValidationResult structure = checkRyxStructure(candidate);
    if (structure.isFailed()) return structure;

    std::vector<std::string> problems = unaskedScaffolding("", candidate, request_);
    // A name declared again gets its answer from the first search.
    std::vector<std::pair<std::string, bool>> shownByName;
    for (const base::RegexMatch& model : modelDeclaration().findAll(candidate)) {
        const std::string name(model.text(candidate, 1));
        auto known = std::find_if(shownByName.begin(), shownByName.end(),
                                  [&](const auto& entry) { return entry.first == name; });
        if (known == shownByName.end()) {
            const base::Regex shown =
                ryxPattern("in=\"" + name + R"("|#db\.)" + name + R"(\.|@foreach[^>]*\b)" + name + R"(\b)");
            shownByName.emplace_back(name, shown.contains(candidate));
            known = std::prev(shownByName.end());
        }
        if (known->second) continue;
        problems.push_back("the " + name + " list is never shown: show its rows with <@foreach in=\"" + name +
                           "\" as=\"c\">…</@foreach>");
    }
    if (literals_.size() < 3) return RyxValidationResult::warnings(std::move(problems));

    const std::string seedRows = seedRowsOf(candidate);
    std::vector<std::string> missing;
    for (const std::string& literal : literals_) {
        if (candidate.find(literal) != std::string_view::npos || literalSeeded(literal, seedRows)) continue;
        missing.push_back(literal);
    }
    if (missing.empty()) return RyxValidationResult::warnings(std::move(problems));

    std::vector<std::string> all = {"the screen is missing content the request lists — include it: " +
                                    quotedList(missing, 8)};
    all.insert(all.end(), problems.begin(), problems.end());
    if (2 * missing.size() <= literals_.size()) return RyxValidationResult::warnings(std::move(all));
    return RyxValidationResult::failed(std::move(all));
}

RyxValidator createAwareValidator(std::string request) {
    auto check = std::make_shared<const CreateAwareCheck>(std::move(request));
    return validatorOf([check](const std::string& text) { return (*check)(text); });
}

} // namespace corvane
