#include "corvane/services/ryx_generator/ryx_generation.h"

#include "corvane/services/ryx_generator/ryx_patterns.h"

#include <algorithm>
#include <array>

namespace corvane {

const RyxValidationResult& RyxValidationResult::passed() {
    static const RyxValidationResult result(std::make_shared<const State>(State{true, false, {}}));
    return result;
}

RyxValidationResult RyxValidationResult::warnings(std::vector<std::string> problems) {
    if (problems.empty()) return passed();
    return RyxValidationResult(std::make_shared<const State>(State{false, true, std::move(problems)}));
}

RyxValidationResult RyxValidationResult::failed(std::vector<std::string> problems) {
    return RyxValidationResult(std::make_shared<const State>(State{false, false, std::move(problems)}));
}

RyxValidator validatorOf(std::function<RyxValidationResult(const std::string& text)> check) {
    return [check = std::move(check)](std::string text) -> base::Task<RyxValidationResult> { co_return check(text); };
}

namespace {

// Tags that never take a closing tag of their own, so their open and close tags are both ignored.
constexpr std::array<std::string_view, 8> kVoidTags = {"br",    "hr",   "img",       "image",
                                                       "input", "icon", "indicator", "config"};

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

RyxValidationResult checkRyxStructure(std::string_view text) {
    std::vector<std::string> open;
    RyxTagScanner scanner(text);
    RyxTagMatch tag;
    for (std::size_t from = 0; scanner.next(from, tag); from = tag.end) {
        if (tag.selfClosing) continue;
        std::string name = lowerAscii(tag.name);
        if (std::find(kVoidTags.begin(), kVoidTags.end(), name) != kVoidTags.end()) continue;
        if (!tag.closing) {
            open.push_back(std::move(name));
            continue;
        }
        if (open.empty() || open.back() != name) return RyxValidationResult::failed({"unbalanced </" + name + ">"});
        open.pop_back();
    }
    if (!open.empty()) return RyxValidationResult::failed({"unclosed <" + open.back() + ">"});
    return RyxValidationResult::passed();
}

const RyxValidator structuralRyxValidator =
    validatorOf([](const std::string& text) { return checkRyxStructure(text); });

} // namespace corvane
