/*
 * Judges a generated text in stages, the cheap ones first: a blank text and one without an element
 * fail at once, then the wrapped validator decides, and only a text it did not fail reaches the
 * checker. The checker's findings are sorted into errors, which fail the text, and a short list of
 * warnings, which does not. The app's own tags, gathered beforehand from its texts into a map of
 * lower-case names to props, keep findings about those tags from counting as errors.
 */
#include "corvane/services/ai/generator/ryx_engine_check.h"

#include "base/ascii.h"
#include "corvane/services/ai/generator/ryx_model_habits.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/checker/user_tag_definitions.h"

#include <algorithm>
#include <array>
#include <memory>

namespace corvane {

namespace {

// The checker's warnings that tell of something the engine draws wrong or drops.
constexpr std::array<std::string_view, 4> kKeptCodes = {"RYX110", "RYX111", "RYX150", "RYX320"};
// The checker's warnings that a written thing does not exist: a tag the engine renders as nothing
// (RYX101) and an attribute it never reads (RYX120). The editor lets an author keep them while a
// tag is being declared; a generated reply holding one is not valid markup.
constexpr std::string_view kUnknownTag = "RYX101";
constexpr std::string_view kUnknownAttribute = "RYX120";
// Caps the joined list of inner warnings, checker warnings and habits, not each source by itself.
constexpr std::size_t kMostWarnings = 8;

std::string lineProblem(const talvo_core::RyxProblem& problem) {
    return "line " + std::to_string(problem.line) + ": " + problem.message;
}

// An empty text counts as blank too, since `all_of` over an empty range is true.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return base::isAsciiSpace(c); });
}

// The tag a checker's unknown-tag finding names, lower case: its message begins "Unknown tag <name>".
std::string unknownTagName(const talvo_core::RyxProblem& problem) {
    const std::size_t open = problem.message.find('<');
    // When no "<" was found, `open` is `npos` and this search also yields `npos`, so the test
    // below covers both cases. For "Unknown tag <Card>" the brackets sit at 12 and 17, and the
    // four characters from 13 give "card".
    const std::size_t close = problem.message.find('>', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return base::toLowerAscii(std::string_view(problem.message).substr(open + 1, close - open - 1));
}

// The tag and the attribute a checker's unknown-attribute finding names, lower case: its message
// begins "<tag name=\"…\">: the engine never reads name".
std::pair<std::string, std::string> unknownAttributeOf(const talvo_core::RyxProblem& problem) {
    const std::string_view message = problem.message;
    const std::size_t open = message.find('<');
    const std::size_t tagEnd = message.find_first_of(" >", open);
    constexpr std::string_view kReads = "never reads ";
    const std::size_t reads = message.find(kReads);
    // A message of another shape yields two empty names. These match no declared prop, so
    // `unknownThing` still reports the finding instead of hiding it.
    if (open == std::string_view::npos || tagEnd == std::string_view::npos || reads == std::string_view::npos)
        return {};
    const std::size_t nameStart = reads + kReads.size();
    // The attribute name ends at a blank or a comma; without either it runs to the end of the
    // message.
    const std::size_t nameEnd = message.find_first_of(" ,", nameStart);
    return {base::toLowerAscii(message.substr(open + 1, tagEnd - open - 1)),
            base::toLowerAscii(message.substr(nameStart, nameEnd == std::string_view::npos ? std::string_view::npos
                                                                                           : nameEnd - nameStart))};
}

// Relies on the wording of the checker's messages, as the tag and attribute names are cut out of
// them. If that wording changes, the exceptions for user tags stop applying and their findings
// become errors.
bool unknownThing(const talvo_core::RyxProblem& problem, const UserTagShapes& userTags) {
    if (problem.code == kUnknownAttribute) {
        // The checker of one text does not know the props of a tag defined in another file.
        const auto [tag, attribute] = unknownAttributeOf(problem);
        const auto found = userTags.find(tag);
        // A prop excuses an attribute only on the tag that declares it: with "tone" declared on
        // "card", it passes there but stays unknown on any other tag.
        return found == userTags.end() || !found->second.contains(attribute);
    }
    return problem.code == kUnknownTag && !userTags.contains(unknownTagName(problem));
}

} // namespace

// Stricter than `holdsRyxTag`: the tag must be closed by ">", so a reply cut off inside its first
// tag does not count, and neither does a text holding closing tags alone.
bool holdsRyxElement(std::string_view text) {
    static const base::Regex element = ryxPattern(R"re(<@?[A-Za-z][\w.:-]*(\s[^<>]*)?/?>)re");
    return element.contains(text);
}

UserTagShapes userTagShapesOf(const std::vector<std::string>& texts) {
    static const base::Regex config = ryxPattern(R"re(<config\b[^>]*>)re");
    static const base::Regex declared = ryxPattern(R"re(\btag-([A-Za-z][\w-]*)\s*=)re");
    UserTagShapes shapes;
    for (const std::string& text : texts) {
        for (const talvo_core::TagDefinition& definition : talvo_core::TagDefinition::allIn(text)) {
            if (definition.name.empty()) continue;
            // Indexing creates the entry even for a definition without props, and a tag defined in
            // several texts ends up with the union of their props.
            auto& props = shapes[base::toLowerAscii(definition.name)];
            for (const talvo_core::TagAttr& prop : definition.props)
                if (!prop.name.empty()) props.insert(base::toLowerAscii(prop.name));
        }
        for (const auto& tag : config.findAll(text)) {
            const std::string_view attrs = tag.text(text);
            // The bare indexing is the whole effect: it adds the tag with an empty prop set if it
            // is new and leaves props gathered from a definition untouched.
            for (const auto& attribute : declared.findAll(attrs)) shapes[base::toLowerAscii(attribute.text(attrs, 1))];
        }
    }
    return shapes;
}

UserTagNames userTagNamesOf(const std::vector<std::string>& texts) {
    UserTagNames names;
    for (const auto& [name, props] : userTagShapesOf(texts)) names.insert(name);
    return names;
}

// Names are taken as they stand, so they must already be lower case, because `unknownThing` looks
// them up that way. With no props listed, RYX120 findings on these tags still count as errors.
UserTagShapes shapesOfNames(const UserTagNames& names) {
    UserTagShapes shapes;
    for (const std::string& name : names) shapes[name];
    return shapes;
}

bool holdsRyxTag(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        // The length test comes first because a "<" may be the last character. In "a < b" a blank
        // follows, so that is no tag.
        if (at + 1 < text.size() && (base::isAsciiLetter(text[at + 1]) || text[at + 1] == '@')) return true;
    }
    return false;
}

RyxValidationResult engineCheck(std::string_view text, const RyxValidationResult& inner,
                                const UserTagShapes& userTags) {
    if (inner.isFailed()) return inner;
    const talvo_core::RyxReport report = talvo_core::checkRyx(text);
    std::vector<std::string> errors;
    for (const talvo_core::RyxProblem& problem : report.problems()) {
        if (problem.severity == talvo_core::RyxSeverity::error || unknownThing(problem, userTags))
            errors.push_back(lineProblem(problem));
    }
    static const base::Regex app = ryxPattern(R"re(<app\b)re");
    static const base::Regex main = ryxPattern(R"re(<main\b)re");
    static const base::Regex screen = ryxPattern(R"re(<screen\b)re");
    // Asked only when both other tags are there, so a fragment without an app or a main tag is not
    // blamed for lacking a screen.
    if (app.contains(text) && main.contains(text) && !screen.contains(text))
        errors.emplace_back("there is no <screen>: an <app> needs <app><screen><main>…</main></screen></app> or the "
                            "phone shows nothing");
    // Any error ends the check here, and the inner warnings are then left out of the result.
    if (!errors.empty()) return RyxValidationResult::failed(std::move(errors));

    std::vector<std::string> warnings;
    if (inner.warningsOnly()) warnings = inner.problems();
    for (const talvo_core::RyxProblem& problem : report.problems()) {
        if (std::find(kKeptCodes.begin(), kKeptCodes.end(), problem.code) != kKeptCodes.end())
            warnings.push_back(lineProblem(problem));
    }
    for (std::string& habit : modelHabits(text)) warnings.push_back(std::move(habit));
    // Cutting from the end makes the order above a ranking: with 3 inner warnings, 4 from the
    // checker and 5 habits, all but the last 4 habits stay.
    if (warnings.size() > kMostWarnings) warnings.resize(kMostWarnings);
    return RyxValidationResult::warnings(std::move(warnings));
}

RyxValidator withEngineCheck(RyxValidator inner, const UserTagNames& userTags) {
    // `shapesOfNames` returns a `UserTagShapes`, which selects the overload below, so this does
    // not call itself.
    return withEngineCheck(std::move(inner), shapesOfNames(userTags));
}

RyxValidator withEngineCheck(RyxValidator inner, UserTagShapes userTags) {
    // The map sits behind a shared pointer, so copies of the closure share it. The captures live
    // in the closure, not in the coroutine frame, so the closure must outlive every task it
    // started.
    return [inner = std::move(inner), userTags = std::make_shared<const UserTagShapes>(std::move(userTags))](
               std::string text) -> base::Task<RyxValidationResult> {
        if (blank(text)) co_return RyxValidationResult::failed({std::string(kEmptyReply)});
        if (!holdsRyxElement(text)) co_return RyxValidationResult::failed({std::string(kNoRyxMarkup)});
        // `text` is not moved into the inner call, because `engineCheck` reads it afterwards.
        const RyxValidationResult judged = co_await inner(text);
        co_return engineCheck(text, judged, *userTags);
    };
}

} // namespace corvane
