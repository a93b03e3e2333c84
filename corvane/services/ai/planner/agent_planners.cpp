/*
 * Turns a request into a fixed sequence of tool calls by looking for keywords, with no model
 * involved. planOf lowers the text, derives four flags from the word lists, settles the platforms
 * and then appends the calls in the order they are to run. Both plan methods end in planOf, so a
 * change there reaches each of them.
 */
#include "corvane/services/ai/planner/agent_planners.h"

#include "base/ascii.h"
#include "base/value.h"

#include <array>
#include <string_view>

namespace corvane {

namespace {

constexpr std::array<std::string_view, 4> kIosWords = {"ios", "iphone", "apple", "app store"};
constexpr std::array<std::string_view, 3> kAndroidWords = {"android", "play", "google"};
constexpr std::array<std::string_view, 5> kShipWords = {"ship", "publish", "submit", "release", "upload"};
constexpr std::array<std::string_view, 3> kBuildWords = {"build", "compile", "ready"};

/// `\b` + keyword: a word boundary before the keyword and none asked after it, so "shipping"
/// holds "ship" and "display" does not hold "play". Keywords are lower-case ASCII.
bool keywordIn(std::string_view lowered, std::string_view keyword) {
    for (std::size_t at = lowered.find(keyword); at != std::string_view::npos; at = lowered.find(keyword, at + 1)) {
        const bool wordBefore = at > 0 && base::isAsciiWordChar(lowered[at - 1]);
        const bool wordFirst = base::isAsciiWordChar(keyword.front());
        // With a keyword that starts with a letter, this holds when the character before it is no
        // word character or the text starts there. In "display, play" the first "play" follows an
        // "s" and is passed over, and the search goes on to the second.
        if (wordBefore != wordFirst) return true;
    }
    return false;
}

template <std::size_t N>
bool anyKeyword(std::string_view lowered, const std::array<std::string_view, N>& words) {
    for (std::string_view word : words) {
        if (keywordIn(lowered, word)) return true;
    }
    return false;
}

ToolCall callOf(std::string name, base::ValueMap arguments = {}) {
    return ToolCall{std::move(name), std::move(arguments)};
}

} // namespace

AgentPlan HeuristicOrchestrator::planOf(std::string_view request) {
    const std::string lowered = base::toLowerAscii(request);
    const bool ios = anyKeyword(lowered, kIosWords);
    const bool android = anyKeyword(lowered, kAndroidWords);
    const bool ship = anyKeyword(lowered, kShipWords);
    // Shipping implies building, so an upload never appears without the preflight and build calls
    // before it.
    const bool build = ship || anyKeyword(lowered, kBuildWords);
    std::vector<std::string> platforms;
    if (ios) platforms.emplace_back("ios");
    if (android) platforms.emplace_back("android");
    // A build or ship request that names no platform means both: "publish it" gives generate_ryx,
    // scan_disclosures, one preflight for both, two builds and two uploads, seven calls in all. A
    // platform without a build or ship word adds no calls.
    if (platforms.empty() && build) platforms = {"ios", "android"};

    AgentPlan plan;
    plan.source = PlanSource::heuristic;
    plan.calls.push_back(callOf("generate_ryx"));
    plan.calls.push_back(callOf("scan_disclosures"));
    if (build && !platforms.empty()) {
        base::ValueList names;
        for (const std::string& platform : platforms) names.emplace_back(platform);
        plan.calls.push_back(callOf("preflight", {{"platforms", base::Value::list(std::move(names))}}));
        // One build per platform, after the single preflight that covers them all; "ready for
        // iphone" ends here with an ios build and no upload.
        for (const std::string& platform : platforms) plan.calls.push_back(callOf("build", {{"platform", platform}}));
    }
    if (ship) {
        for (const std::string& platform : platforms) {
            const char* track = platform == "ios" ? "testflight" : "internal";
            plan.calls.push_back(callOf("upload", {{"platform", platform}, {"track", track}}));
        }
    }
    return plan;
}

base::Task<AgentPlan> HeuristicOrchestrator::plan(std::string request) const { co_return planOf(request); }

base::Task<AgentPlan> EmbeddedOrchestrator::plan(std::string request) const {
    AgentPlan keyword = co_await keywords_.plan(std::move(request));
    co_return AgentPlan{std::move(keyword.calls), PlanSource::heuristic};
}

} // namespace corvane
