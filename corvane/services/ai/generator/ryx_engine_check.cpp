#include "corvane/services/ai/generator/ryx_engine_check.h"

#include "base/ascii.h"
#include "corvane/services/ai/generator/ryx_model_habits.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "talvo_core/src/checker/ryx_checker.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

// The checker's warnings that tell of something the engine draws wrong or drops.
constexpr std::array<std::string_view, 4> kKeptCodes = {"RYX110", "RYX111", "RYX150", "RYX320"};
constexpr std::size_t kMostWarnings = 8;

std::string lineProblem(const talvo_core::RyxProblem& problem) {
    return "line " + std::to_string(problem.line) + ": " + problem.message;
}

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return base::isAsciiSpace(c); });
}

} // namespace

bool holdsRyxTag(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && (base::isAsciiLetter(text[at + 1]) || text[at + 1] == '@')) return true;
    }
    return false;
}

RyxValidationResult engineCheck(std::string_view text, const RyxValidationResult& inner) {
    if (inner.isFailed()) return inner;
    const talvo_core::RyxReport report = talvo_core::checkRyx(text);
    std::vector<std::string> errors;
    for (const talvo_core::RyxProblem& problem : report.problems()) {
        if (problem.severity == talvo_core::RyxSeverity::error) errors.push_back(lineProblem(problem));
    }
    static const base::Regex app = ryxPattern(R"re(<app\b)re");
    static const base::Regex main = ryxPattern(R"re(<main\b)re");
    static const base::Regex screen = ryxPattern(R"re(<screen\b)re");
    if (app.contains(text) && main.contains(text) && !screen.contains(text))
        errors.emplace_back("there is no <screen>: an <app> needs <app><screen><main>…</main></screen></app> or the "
                            "phone shows nothing");
    if (!errors.empty()) return RyxValidationResult::failed(std::move(errors));

    std::vector<std::string> warnings;
    if (inner.warningsOnly()) warnings = inner.problems();
    for (const talvo_core::RyxProblem& problem : report.problems()) {
        if (std::find(kKeptCodes.begin(), kKeptCodes.end(), problem.code) != kKeptCodes.end())
            warnings.push_back(lineProblem(problem));
    }
    for (std::string& habit : modelHabits(text)) warnings.push_back(std::move(habit));
    if (warnings.size() > kMostWarnings) warnings.resize(kMostWarnings);
    return RyxValidationResult::warnings(std::move(warnings));
}

RyxValidator withEngineCheck(RyxValidator inner) {
    return [inner = std::move(inner)](std::string text) -> base::Task<RyxValidationResult> {
        if (!blank(text) && !holdsRyxTag(text)) co_return RyxValidationResult::failed({std::string(kNoRyxMarkup)});
        const RyxValidationResult judged = co_await inner(text);
        co_return engineCheck(text, judged);
    };
}

} // namespace corvane
