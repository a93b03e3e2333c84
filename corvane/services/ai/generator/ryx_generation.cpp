/*
 * Builds the results validators return, adapts plain check functions to the asynchronous validator
 * type, and supplies a basic validator that tests whether tags nest properly. That test walks the
 * tags once with a stack of open names and reports the first mismatch only.
 */
#include "corvane/services/ai/generator/ryx_generation.h"

#include "base/ascii.h"
#include "corvane/services/ai/markup/ryx_patterns.h"

#include <algorithm>
#include <array>

namespace corvane {

// Passed results share one immutable state, built on the first call.
const RyxValidationResult& RyxValidationResult::passed() {
    static const RyxValidationResult result(std::make_shared<const State>(State{true, false, {}}));
    return result;
}

RyxValidationResult RyxValidationResult::warnings(std::vector<std::string> problems) {
    // An empty list becomes a pass, so callers such as `engineCheck` can hand over what they
    // collected without testing it.
    if (problems.empty()) return passed();
    return RyxValidationResult(std::make_shared<const State>(State{false, true, std::move(problems)}));
}

// Unlike `warnings`, an empty list does not turn this into a pass.
RyxValidationResult RyxValidationResult::failed(std::vector<std::string> problems) {
    return RyxValidationResult(std::make_shared<const State>(State{false, false, std::move(problems)}));
}

// The check runs synchronously inside the task; `check` is held by the closure, which must
// therefore live until the task is done.
RyxValidator validatorOf(std::function<RyxValidationResult(const std::string& text)> check) {
    return [check = std::move(check)](std::string text) -> base::Task<RyxValidationResult> { co_return check(text); };
}

namespace {

// Tags that never take a closing tag of their own, so their open and close tags are both ignored.
constexpr std::array<std::string_view, 8> kVoidTags = {"br",    "hr",   "img",       "image",
                                                       "input", "icon", "indicator", "config"};

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (base::toLowerAscii(a[i]) != base::toLowerAscii(b[i])) return false;
    }
    return true;
}

} // namespace

RyxValidationResult checkRyxStructure(std::string_view text) {
    // Names as written; they are compared, and reported, lower-cased.
    std::vector<std::string_view> open;
    RyxTagScanner scanner(text);
    RyxTagMatch tag;
    for (std::size_t from = 0; scanner.next(from, tag); from = tag.end) {
        if (tag.selfClosing) continue;
        const std::string_view name = tag.name;
        if (std::any_of(kVoidTags.begin(), kVoidTags.end(), [&](std::string_view v) { return sameName(v, name); })) {
            // Skipped before the stack is touched, so neither a lone "br" nor a stray closing one
            // can upset the balance.
            continue;
        }
        if (!tag.closing) {
            open.push_back(name);
            continue;
        }
        // A closing tag must match the innermost open one: after opening app and main, closing app
        // first fails as unbalanced, even though app is open.
        if (open.empty() || !sameName(open.back(), name)) {
            return RyxValidationResult::failed({"unbalanced </" + base::toLowerAscii(name) + ">"});
        }
        open.pop_back();
    }
    // Only the innermost open tag is named: with app and main both left open, the problem mentions
    // main.
    if (!open.empty()) return RyxValidationResult::failed({"unclosed <" + base::toLowerAscii(open.back()) + ">"});
    return RyxValidationResult::passed();
}

const RyxValidator structuralRyxValidator =
    validatorOf([](const std::string& text) { return checkRyxStructure(text); });

} // namespace corvane
