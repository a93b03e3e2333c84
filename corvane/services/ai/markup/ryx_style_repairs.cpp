#include "corvane/services/ai/markup/ryx_style_repairs.h"

#include "base/ascii.h"
#include "base/value.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "talvo_core/src/language/language_spec.h"
#include "talvo_core/src/language/ryx_vocabulary.h"
#include "talvo_core/src/language/style_values.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace corvane {

namespace {

constexpr std::array<std::string_view, 8> kDirections = {"t", "b", "l", "r", "tl", "tr", "bl", "br"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kColourFamilies = {{
    {"sky", "lightblue"},
    {"slate", "bluegrey"},
    {"zinc", "grey"},
    {"neutral", "grey"},
    {"stone", "grey"},
}};
constexpr std::array<std::string_view, 3> kColourPrefixes = {"bg-", "text-", "border-"};
constexpr std::array<std::string_view, 9> kIconSizes = {"xs", "sm", "md", "lg", "xl", "2xl", "3xl", "4xl", "5xl"};

std::vector<std::string> piecesAt(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    for (std::string_view piece : base::splitAt(text, separator)) pieces.emplace_back(piece);
    return pieces;
}

/// The words of a text split at ASCII white space, empty pieces dropped.
std::vector<std::string> blankSeparated(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view piece : base::splitAt(text, std::string_view(" \t\n\v\f\r"))) {
        if (!piece.empty()) out.emplace_back(piece);
    }
    return out;
}

bool digitsOnly(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return base::isAsciiDigit(c); });
}

/// Words after "bg-" or "text-" that name something other than a colour.
bool notAColourWord(std::string_view rest) {
    for (std::string_view prefix : {"img", "opacity", "shadow", "blur", "size"}) {
        if (rest.starts_with(prefix)) return true;
    }
    return false;
}

/// One half of a linear gradient: a start direction, one stop and no end direction.
bool isHalfGradient(std::string_view word) {
    if (!isLinearGradient(word) || gradientStops(word).size() != 1) return false;
    const std::vector<std::string> pieces = piecesAt(word, '-');
    if (pieces.size() < 3 || !isGradientDirection(pieces[1])) return false;
    const std::string& first = pieces[1];
    if (first.empty() || !std::all_of(first.begin(), first.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return false;
    return !isGradientDirection(pieces.back());
}

} // namespace

const std::set<std::string, std::less<>>& ryxStyleKeywords() {
    thread_local const std::set<std::string, std::less<>> keywords = [] {
        std::set<std::string, std::less<>> out;
        if (const auto exact = talvo_core::languageSpec().get("style").get("exact").asList()) {
            for (const base::Value& word : *exact) {
                if (word.isString()) out.insert(word.asString());
            }
        }
        return out;
    }();
    return keywords;
}

bool isLinearGradient(std::string_view word) {
    return word.starts_with("gradient-") && !word.starts_with("gradient-radial-");
}

bool isGradientDirection(std::string_view word) {
    return std::find(kDirections.begin(), kDirections.end(), word) != kDirections.end();
}

namespace {

/// The colour family repair of one colour, or none when the colour is known or has no known
/// family replacement.
std::optional<std::string> repairedColour(std::string_view colour) {
    // ^([a-z]+)((?:-\d+)?)$
    std::size_t letters = 0;
    while (letters < colour.size() && colour[letters] >= 'a' && colour[letters] <= 'z') ++letters;
    const std::string_view family = colour.substr(0, letters);
    const std::string_view shade = colour.substr(letters);
    if (family.empty() || !(shade.empty() || (shade[0] == '-' && digitsOnly(shade.substr(1))))) return std::nullopt;
    for (const auto& [name, replacement] : kColourFamilies) {
        if (name != family) continue;
        if (talvo_core::colorKnown(colour)) return std::nullopt;
        std::string candidate = std::string(replacement) + std::string(shade);
        if (talvo_core::colorKnown(candidate)) return candidate;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::string fixColour(std::string_view colour) { return repairedColour(colour).value_or(std::string(colour)); }

std::vector<std::string> gradientStops(std::string_view word) {
    std::vector<std::string> pieces = piecesAt(word.size() >= 9 ? word.substr(9) : std::string_view(), '-');
    std::size_t first = 0;
    std::size_t last = pieces.size();
    if (first < last && isGradientDirection(pieces[first])) ++first;
    if (first < last && isGradientDirection(pieces[last - 1])) --last;
    std::vector<std::string> stops;
    for (std::size_t i = first; i < last; ++i) {
        std::string& piece = pieces[i];
        if (piece.empty()) continue;
        const bool joinsShade = digitsOnly(piece) && !stops.empty() && stops.back().find('-') == std::string::npos &&
                                !stops.back().starts_with("#");
        if (joinsShade) {
            stops.back() += "-" + piece;
        } else {
            stops.push_back(std::move(piece));
        }
    }
    return stops;
}

bool isWholeGradient(std::string_view word) {
    const std::vector<std::string> pieces = piecesAt(word.size() >= 9 ? word.substr(9) : std::string_view(), '-');
    return pieces.size() >= 3 && isGradientDirection(pieces.front()) && isGradientDirection(pieces.back()) &&
           gradientStops(word).size() >= 2;
}

std::vector<std::string> fixStyleTokens(const std::vector<std::string>& input) {
    std::vector<std::string> result;
    result.reserve(input.size());
    for (std::string word : input) {
        for (std::string_view prefix : kColourPrefixes) {
            if (!word.starts_with(prefix)) continue;
            if (auto repaired = repairedColour(std::string_view(word).substr(prefix.size())))
                word = std::string(prefix) + *repaired;
        }
        if (isLinearGradient(word)) {
            const std::vector<std::string> pieces = piecesAt(std::string_view(word).substr(9), '-');
            std::vector<std::string> rebuilt = {"gradient"};
            if (!pieces.empty() && isGradientDirection(pieces.front())) rebuilt.push_back(pieces.front());
            for (const std::string& stop : gradientStops(word)) rebuilt.push_back(fixColour(stop));
            if (pieces.size() >= 2 && isGradientDirection(pieces.back())) rebuilt.push_back(pieces.back());
            word = joinTexts(rebuilt, "-");
        }
        result.push_back(std::move(word));
    }
    std::vector<std::size_t> halves;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (isHalfGradient(result[i])) halves.push_back(i);
    }
    if (halves.size() == 2) {
        const std::string& first = result[halves[0]];
        const std::string& second = result[halves[1]];
        const std::string startDirection = piecesAt(first, '-')[1];
        const std::string endDirection = piecesAt(second, '-')[1];
        result[halves[0]] = "gradient-" + startDirection + "-" + gradientStops(first).front() + "-" +
                            gradientStops(second).front() + "-" + endDirection;
        result.erase(result.begin() + static_cast<std::ptrdiff_t>(halves[1]));
    }
    return result;
}

bool styleTokenSound(std::string_view word) {
    if (const std::size_t colon = word.rfind(':'); colon != std::string_view::npos) word = word.substr(colon + 1);
    if (isLinearGradient(word)) {
        if (!isWholeGradient(word)) return false;
        const std::vector<std::string> stops = gradientStops(word);
        return std::all_of(stops.begin(), stops.end(),
                           [](const std::string& stop) { return talvo_core::colorKnown(stop); });
    }
    if (word.starts_with("bg-") || word.starts_with("text-")) {
        if (!ryxStyleKeywords().contains(word) && talvo_core::styleValueKnown(word) != true) {
            const std::string_view rest = word.substr(word.starts_with("bg-") ? 3 : 5);
            if (!rest.empty() && rest[0] >= 'a' && rest[0] <= 'z' && !notAColourWord(rest))
                return talvo_core::colorKnown(rest);
        }
    }
    return talvo_core::styleTokenKnown(word);
}

std::string foldIconTag(std::string_view tag, std::vector<std::string>* repairs) {
    static const base::Regex name = ryxPattern(R"re(\bname="([^"]*)")re");
    static const base::Regex attribute = ryxPattern(R"re(\s+\b(size|color|colour)="([^"]*)")re");
    const std::optional<base::RegexMatch> nameMatch = name.search(tag);
    if (!nameMatch) return std::string(tag);
    const std::vector<base::RegexMatch> attributes = attribute.findAll(tag);
    if (attributes.empty()) return std::string(tag);
    std::vector<std::string> nameWords = blankSeparated(nameMatch->text(tag, 1));
    for (const base::RegexMatch& match : attributes) {
        for (std::string& word : blankSeparated(match.text(tag, 2))) {
            if (std::find(kIconSizes.begin(), kIconSizes.end(), word) != kIconSizes.end()) {
                word = "size-" + word;
            } else if (digitsOnly(word)) {
                continue;
            }
            if (std::find(nameWords.begin(), nameWords.end(), word) == nameWords.end()) nameWords.push_back(word);
        }
    }
    std::string out(tag);
    for (const base::RegexMatch& match : attributes) {
        const std::string piece(match.text(tag));
        if (const std::size_t at = out.find(piece); at != std::string::npos) out.erase(at, piece.size());
    }
    if (repairs) repairs->push_back("moved an icon's size/colour attribute into its name");
    const std::string oldName(nameMatch->text(tag));
    if (const std::size_t at = out.find(oldName); at != std::string::npos)
        out.replace(at, oldName.size(), "name=\"" + joinTexts(nameWords, " ") + "\"");
    return out;
}

} // namespace corvane
