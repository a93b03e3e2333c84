#include "talvo_core/src/checker/ryx_checker.h"

#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/language/ryx_vocabulary.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "ryx_markup/text_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace talvo_core {

base::Regex checkerPattern(std::string_view pattern, bool ignoreCase) {
    base::RegexOptions options;
    options.caseInsensitive = ignoreCase;
    auto result = base::Regex::compile(pattern, options);
    return result ? std::move(result).value() : base::Regex();
}

bool isEventAttributeName(std::string_view name) {
    static const base::Regex eventName = checkerPattern(R"(^on\w+$)", true);
    // Only "o" and "n" themselves match those letters in any case: other names need no match.
    if (name.size() < 3 || base::toLowerAscii(name[0]) != 'o' || base::toLowerAscii(name[1]) != 'n') return false;
    return eventName.matches(name);
}

std::string joinNames(const std::vector<std::string>& names, std::string_view before, std::string_view after,
                      std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += separator;
        out += before;
        out += names[i];
        out += after;
    }
    return out;
}

std::string_view toString(CheckerPass pass) {
    switch (pass) {
    case CheckerPass::scan: return "scan";
    case CheckerPass::toolPart: return "toolPart";
    case CheckerPass::toolHosts: return "toolHosts";
    case CheckerPass::userTagChecks: return "userTagChecks";
    case CheckerPass::compareWithEngine: return "compareWithEngine";
    case CheckerPass::noScreen: return "noScreen";
    case CheckerPass::interpolations: return "interpolations";
    case CheckerPass::unwired: return "unwired";
    case CheckerPass::readings: return "readings";
    }
    return "scan";
}

Checker::Checker(std::string_view text, const Names& givenFonts, const RyxProject* given)
    : source(text), fonts(givenFonts), givenFonts_(givenFonts) {
    if (given) givenProject_ = *given;
    mayHold_ = caselessWordsIn(source, {"<styles", "<script", "<config"});
    if (mayHold_ & kMayHoldConfig) {
        for (auto& family : declaredFontFamilies(source)) fonts.insert(std::move(family));
    }
    if (given) project = *given;
    RyxProject own;
    own.add(source);
    project.join(own);
    project.join(partProject(source));
    // One walk finds the line starts and the checkpoints.
    lineStarts.push_back(0);
    checkpoints_.push_back({0, 0});
    std::size_t unit = 0;
    for (std::size_t i = 0; i < source.size();) {
        if (i >= checkpoints_.back().byte + kCheckpointBytes) checkpoints_.push_back({i, unit});
        // Eight ASCII bytes at a time, the usual run: each is a code unit.
        std::uint64_t word = 0;
        if (i + sizeof word <= source.size() &&
            (std::memcpy(&word, source.data() + i, sizeof word), !(word & 0x8080808080808080ULL))) {
            for (std::size_t k = 0; k < sizeof word; ++k) {
                if (source[i + k] == '\n') lineStarts.push_back(unit + k + 1);
            }
            unit += sizeof word;
            i += sizeof word;
            continue;
        }
        const char c = source[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            ++unit;
            ++i;
            if (c == '\n') lineStarts.push_back(unit);
            continue;
        }
        const base::DecodedCodePoint point = base::decodeUtf8(source, i);
        unit += point.value >= 0x10000 ? 2 : 1;
        i += point.length;
    }
    utf16Length_ = unit;
}

std::size_t Checker::units(std::size_t byteOffset) const {
    byteOffset = std::min(byteOffset, source.size());
    const auto after =
        std::upper_bound(checkpoints_.begin(), checkpoints_.end(), byteOffset,
                         [](std::size_t offset, const Checkpoint& point) { return offset < point.byte; });
    std::size_t unit = std::prev(after)->unit;
    for (std::size_t i = std::prev(after)->byte; i < byteOffset;) {
        if (static_cast<unsigned char>(source[i]) < 0x80) {
            ++unit;
            ++i;
            continue;
        }
        const base::DecodedCodePoint point = base::decodeUtf8(source, i);
        if (i + point.length > byteOffset) break; // inside the code point: its start
        unit += point.value >= 0x10000 ? 2 : 1;
        i += point.length;
    }
    return unit;
}

namespace {

// The findings by offset, in the order found among equal offsets. The passes mostly find them in
// order, so a sorted list (the scan's alone, on text of any size) is kept as it is.
RyxReport sortedReport(std::vector<RyxProblem> problems) {
    const auto byOffset = [](const RyxProblem& a, const RyxProblem& b) { return a.offset < b.offset; };
    if (!std::is_sorted(problems.begin(), problems.end(), byOffset))
        std::stable_sort(problems.begin(), problems.end(), byOffset);
    return RyxReport(std::move(problems));
}

} // namespace

RyxReport Checker::run() {
    for (std::size_t pass = 0; pass < kCheckerPassCount; ++pass) runPass(static_cast<CheckerPass>(pass));
    dropWorseningFixes();
    // The last use of the findings: they move into the report.
    return sortedReport(std::move(problems));
}

void Checker::runPass(CheckerPass pass) {
    switch (pass) {
    case CheckerPass::scan: scan(); break;
    case CheckerPass::toolPart: toolPart(); break;
    case CheckerPass::toolHosts: toolHosts(); break;
    case CheckerPass::userTagChecks: userTagChecks(); break;
    case CheckerPass::compareWithEngine:
        if (!broken) compareWithEngine();
        break;
    case CheckerPass::noScreen:
        if (!broken) noScreen();
        break;
    case CheckerPass::interpolations: interpolations(); break;
    case CheckerPass::unwired: unwired(); break;
    case CheckerPass::readings: readings(); break;
    }
}

RyxReport Checker::report() const { return sortedReport(problems); }

RyxFix Checker::fix(std::size_t start, std::size_t end, std::string text, std::string label, bool safe) {
    return RyxFix{start, end, std::move(text), std::move(label), safe};
}

void Checker::dropWorseningFixes() {
    if (!checkFixes_ || structuralFixes_.empty()) return;
    // A fix may take problems away, never add one: no code is found more often after it.
    std::map<std::string, std::size_t, std::less<>> found;
    for (const RyxProblem& problem : problems) ++found[problem.code];
    const bool tooMany = problems.size() > kMostFindingsForCheckedFixes;
    std::size_t checked = 0;
    for (const StructuralFix& structural : structuralFixes_) {
        std::optional<RyxFix>& offered = problems[structural.problem].fix;
        if (!offered) continue;
        if (tooMany || checked++ >= kCheckedFixes) {
            offered.reset();
            continue;
        }
        std::string fixed(source.substr(0, structural.start));
        fixed += offered->text;
        fixed += source.substr(structural.end);
        Checker again(fixed, givenFonts_, givenProject_ ? &*givenProject_ : nullptr);
        again.checkFixes_ = false;
        std::map<std::string, std::size_t, std::less<>> after;
        for (const RyxProblem& problem : again.run().problems()) ++after[problem.code];
        const bool adds = std::any_of(after.begin(), after.end(), [&](const auto& code) {
            const auto before = found.find(code.first);
            return code.second > (before == found.end() ? 0 : before->second);
        });
        if (adds) offered.reset();
    }
}

void Checker::add(std::string_view code, RyxSeverity severity, std::string message, std::size_t offset,
                  std::optional<std::string> hint, std::optional<RyxFix> fix) {
    // An unclosed comment hides the rest of the text: what its fix shows again was there before.
    if (fix && checkFixes_ && code != "RYX005") {
        const std::size_t start = std::min(fix->start, source.size());
        const std::size_t end = std::clamp(fix->end, start, source.size());
        const std::string_view replaced = source.substr(start, end - start);
        if (fix->text.find_first_of("<>") != std::string::npos ||
            replaced.find_first_of("<>") != std::string_view::npos)
            structuralFixes_.push_back({problems.size(), start, end});
    }
    if (fix) {
        fix->start = units(std::min(fix->start, source.size()));
        fix->end = units(std::min(fix->end, source.size()));
    }
    record(code, severity, std::move(message), units(std::min(offset, source.size())), std::move(hint), std::move(fix));
}

void Checker::addAtUnits(std::string_view code, RyxSeverity severity, std::string message, std::size_t units,
                         std::optional<std::string> hint) {
    record(code, severity, std::move(message), std::min(units, utf16Length_), std::move(hint), std::nullopt);
}

void Checker::record(std::string_view code, RyxSeverity severity, std::string message, std::size_t at,
                     std::optional<std::string> hint, std::optional<RyxFix> fix) {
    // The last line start at or before the offset.
    std::size_t lo = 0;
    std::size_t hi = lineStarts.size() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (lineStarts[mid] > at) {
            hi = mid - 1;
        } else {
            lo = mid;
        }
    }
    problems.push_back(RyxProblem{std::string(code), severity, std::move(message), at, lo + 1, at - lineStarts[lo] + 1,
                                  std::move(hint), std::move(fix)});
}

const RyxProject::ByName<TagDefinition>& Checker::userTags() {
    if (userTags_) return *userTags_;
    RyxProject::ByName<TagDefinition> tags =
        project.userTags ? project.userTags.value() : RyxProject::ByName<TagDefinition>{};
    Names own;
    for (auto& definition : TagDefinition::allIn(source)) {
        if (definition.name.empty() || !own.insert(definition.name).second) continue; // the first one wins
        tags.insert_or_assign(definition.name, std::move(definition));
    }
    userTags_ = std::move(tags);
    return *userTags_;
}

const Checker::Names& Checker::custom() {
    if (custom_) return *custom_;
    static const base::Regex config = checkerPattern(R"(<config\b[^>]*>)", true);
    static const base::Regex tagAttribute = checkerPattern(R"(\btag-([A-Za-z][\w-]*)\s*=\s*("[^"]+"|'[^']+'))");
    Names names;
    for (const auto& tag : mayHold_& kMayHoldConfig ? config.findAll(source) : std::vector<base::RegexMatch>{}) {
        const std::string_view text = tag.text(source);
        for (const auto& attribute : tagAttribute.findAll(text)) {
            std::string name(attribute.text(text, 1));
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            names.insert(std::move(name));
        }
    }
    for (const auto& [name, definition] : userTags()) names.insert(name);
    custom_ = std::move(names);
    return *custom_;
}

const Checker::Names& Checker::aliases() {
    if (aliases_) return *aliases_;
    static const base::Regex styles = checkerPattern(R"(<styles\b([^>]*)>)", true);
    static const base::Regex quoted = checkerPattern(R"(([A-Za-z][\w-]*)\s*=\s*("[^"]*"|'[^']*'))");
    Names names;
    for (const auto& tag : mayHold_& kMayHoldStyles ? styles.findAll(source) : std::vector<base::RegexMatch>{}) {
        const std::string_view attrs = tag.text(source, 1);
        for (const auto& attribute : quoted.findAll(attrs)) names.emplace(attribute.text(attrs, 1));
    }
    names.insert(project.styles.begin(), project.styles.end());
    aliases_ = std::move(names);
    return *aliases_;
}

bool Checker::styleTokenKnownHere(std::string_view token) {
    if (const auto found = knownTokens_.find(token); found != knownTokens_.end()) return found->second;
    const bool known = styleTokenKnown(token, aliases(), fonts);
    knownTokens_.emplace(std::string(token), known);
    return known;
}

const std::vector<StyleToken>& Checker::styleTokensHere(std::string_view style) {
    if (const auto found = styleTokens_.find(style); found != styleTokens_.end()) return found->second;
    return styleTokens_.emplace(std::string(style), styleTokens(style)).first->second;
}

RyxReport checkRyx(std::string_view text, const std::set<std::string, std::less<>>& fonts, const RyxProject* project) {
    // Bytes that are not text are refused before any pass reads them.
    if (std::optional<std::string> reason = ryx_markup::notTextReason(text)) {
        RyxProblem refused;
        refused.code = "RYX003";
        refused.message = ryx_markup::notTextSentence({}, *reason);
        return RyxReport({std::move(refused)});
    }
    return Checker(text, fonts, project).run();
}

} // namespace talvo_core
