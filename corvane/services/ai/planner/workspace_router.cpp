/*
 * Plans by pattern matching alone. Questions are set apart first; then routeMany tries the files
 * named in the request, a list of screens, and screens that are linked but missing, in that order,
 * and falls back to route for a single target. A later step runs only when the earlier ones gave
 * nothing, so their order decides what an ambiguous request means. Apart from the compiled
 * patterns nothing is kept between calls: the workspace is only read, and the result is a fresh
 * list of targets.
 */
#include "corvane/services/ai/planner/workspace_router.h"

#include "base/ascii.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/services/ai/project/classify_intent.h"
#include "corvane/services/ai/project/project_shape.h"

#include <algorithm>
#include <array>
#include <set>

namespace corvane {

namespace {

// Words that can land in the captured list without naming a screen: "add two screens" captures
// "two", which is skipped, and with no name left the request goes on to the next step.
constexpr std::array<std::string_view, 15> kNotAScreenInAList = {"screen", "the",   "a",     "an",    "some",
                                                                 "new",    "all",   "those", "these", "missing",
                                                                 "more",   "other", "two",   "three", "four"};
constexpr std::array<std::string_view, 23> kNotANewScreenName = {
    "with", "that", "this", "make", "build", "create", "screen", "page", "show", "have",   "from", "into",
    "your", "them", "like", "just", "some",  "thing",  "things", "want", "need", "please", "about"};

template <std::size_t N>
bool inTable(const std::array<std::string_view, N>& table, std::string_view word) {
    return std::find(table.begin(), table.end(), word) != table.end();
}

bool taken(const std::vector<TargetFile>& targets, std::string_view path) {
    return std::any_of(targets.begin(), targets.end(), [&](const TargetFile& t) { return t.path == path; });
}

/// A character a written path may hold around a named file ("./", "../", "a\b"), but not ":", so
/// "file:/about.ryx" names about.ryx.
bool isPathChar(char c) { return base::isAsciiWordChar(c) || c == '-' || c == '.' || c == '/' || c == '\\'; }

/// The files the request names, as written paths confined to the app folder, in order; a path that
/// would leave the folder is dropped.
std::vector<std::string> namedFiles(std::string_view request) {
    static const base::Regex named = ryxPattern(R"(([\w\-/]+\.(?:ryx|html))\b)", true);
    std::vector<std::string> files;
    for (const base::RegexMatch& match : named.findAll(request)) {
        // The pattern takes no dots before the name, so in "../about.ryx" it matches only
        // "/about.ryx"; walking left recovers the full written path, which confinedPath needs in
        // order to judge it.
        std::size_t start = match.start();
        while (start > 0 && isPathChar(request[start - 1])) --start;
        if (auto path = confinedPath(request.substr(start, match.end() - start))) files.push_back(std::move(*path));
    }
    return files;
}

// Lower case makes "About.html" and "about.ryx" the same path for taken and for the workspace
// lookup. The input comes from namedFiles, whose pattern requires an extension, so a dot is found.
std::string asRyxPath(std::string path) {
    path = base::toLowerAscii(path);
    if (path.ends_with(".ryx")) return path;
    const std::size_t dot = path.rfind('.');
    return path.substr(0, dot) + ".ryx";
}

} // namespace

base::Task<Plan> HeuristicWorkspacePlanner::plan(std::string request, const Workspace& workspace,
                                                 const AgentState&) const {
    co_return planOf(request, workspace);
}

Plan HeuristicWorkspacePlanner::planOf(std::string_view request, const Workspace& workspace) {
    // routeMany gives at least one target whatever the request, so a question has to be sorted out
    // before it.
    if (classifyIntent(request) == CommentIntent::ask) return Plan{true, {}, false};
    return Plan{false, routeMany(request, workspace), false};
}

std::vector<TargetFile> HeuristicWorkspacePlanner::routeMany(std::string_view request, const Workspace& workspace) {
    static const base::Regex mentionsFiles = ryxPattern(R"(\bfiles?\b)", true);
    static const base::Regex createsNamed = ryxPattern(
        R"(^(?:please\s+)?(?:add|create|new|generate|make)\s+(?:a\s+|an\s+|the\s+|some\s+|new\s+|two\s+|three\s+|)"
        R"(four\s+|five\s+|called\s+|named\s+)*[\w\-/]+\.(?:ryx|html)\b)",
        true);
    static const base::Regex listed = ryxPattern(
        R"(\b(?:create|add|make|build|generate)\b\s+(?:the\s+|a\s+|some\s+|new\s+)*(.+?)\s+(?:ryx|ryx\s*file|screen|file|page|tab)s\b)",
        true);
    static const base::Regex listSeparator = ryxPattern(R"(\s*(?:,|\band\b|&)\s*)", true);
    static const base::Regex asksMissing = ryxPattern(
        R"(\b(?:create|add|make|build|generate|stub)\b.{0,24}?\b(?:the (?:missing |referenced |rest of (?:the )?)?)"
        R"((?:files?|screens?|pages?|tabs?)|them|those|the rest|missing (?:files?|screens?))\b)",
        true);

    const std::string trimmed(base::trimAscii(request));
    const std::vector<std::string> named = namedFiles(trimmed);
    std::vector<TargetFile> targets;
    if (!named.empty()) {
        // A file name can be a mere mention. In "make the title like about.ryx" there is neither
        // the word "file" nor a creation phrase at the start, so route picks the target.
        if (!mentionsFiles.search(trimmed) && !createsNamed.search(trimmed)) return {route(trimmed, workspace)};
        for (const std::string& file : named) {
            std::string path = asRyxPath(file);
            if (taken(targets, path)) continue;
            if (workspace.has(path)) {
                targets.push_back(TargetFile::of(std::move(path), FileOp::edit, trimmed));
                continue;
            }
            // With several files, each new one gets its own default text, such as "a cart screen"
            // for cart.ryx, instead of a request that speaks of all of them.
            std::string instruction = named.size() == 1 ? trimmed : describeFile(path);
            targets.push_back(TargetFile::of(std::move(path), FileOp::create, std::move(instruction)));
        }
        return targets;
    }
    if (auto list = listed.search(trimmed)) {
        for (const std::string& name : listSeparator.split(list->text(trimmed, 1))) {
            const std::string slug = Workspace::slug(base::trimAscii(name));
            if (slug.empty() || inTable(kNotAScreenInAList, slug)) continue;
            std::string path = slug + ".ryx";
            if (taken(targets, path)) continue;
            const bool held = workspace.has(path);
            // Worked out before the path is moved into the target, as held is, because the order
            // in which call arguments are evaluated is not fixed.
            std::string instruction = held ? trimmed : describeFile(path);
            targets.push_back(
                TargetFile::of(std::move(path), held ? FileOp::edit : FileOp::create, std::move(instruction)));
        }
        if (!targets.empty()) return targets;
    }
    if (asksMissing.search(trimmed)) {
        // The paths come back without duplicates, so no taken check is needed here.
        for (std::string& path : referencedScreens(workspace)) {
            if (workspace.has(path)) continue;
            std::string instruction = describeFile(path);
            targets.push_back(TargetFile::of(std::move(path), FileOp::create, std::move(instruction)));
        }
        if (!targets.empty()) return targets;
    }
    return {route(trimmed, workspace)};
}

TargetFile HeuristicWorkspacePlanner::route(std::string_view request, const Workspace& workspace) {
    static const base::Regex newFile = ryxPattern(R"(^new\s+(?:file\s+)?([\w-]+)\s*:\s*(.+)$)", true);
    static const base::Regex newScreen = ryxPattern(
        R"(\b(?:new|add|another|create|build|make|generate)\s+(?:a\s+|an\s+|the\s+)?([\w-]+)\s+(?:screen|page|view|tab|flow|form)\b)");
    const std::string trimmed(base::trimAscii(request));
    // In "new pricing: three tiers" only the text after the colon becomes the instruction; the
    // branches below pass on the whole request.
    if (auto match = newFile.search(trimmed))
        return TargetFile::of(workspace.uniquePath(match->text(trimmed, 1)), FileOp::create,
                              std::string(base::trimAscii(match->text(trimmed, 2))));
    const std::string lowered = base::toLowerAscii(trimmed);
    // Tried before the active file, so "Add a Settings page" creates a screen instead of editing
    // the open one. The name is read from the lowered text, while the instruction keeps its
    // capitals.
    if (auto match = newScreen.search(lowered))
        return TargetFile::of(workspace.uniquePath(match->text(lowered, 1)), FileOp::create, trimmed);
    if (const RyxFile* active = workspace.active()) return TargetFile::of(active->path, FileOp::edit, trimmed);
    return TargetFile::of(workspace.uniquePath(deriveName(lowered)), FileOp::create, trimmed);
}

// Expects lowered text, since the word scan treats a capital as a separator. "a recipe app" gives
// "recipe" through the pattern; "show me the weather" skips "show" by the table and "me" and "the"
// by length, giving "weather".
std::string HeuristicWorkspacePlanner::deriveName(std::string_view lowered) {
    static const base::Regex named = ryxPattern(R"(([\w-]+)\s+(?:screen|page|view|tab|flow|form|clone|app)\b)");
    if (auto match = named.search(lowered)) return std::string(match->text(lowered, 1));
    std::string piece;
    auto take = [&]() {
        const bool fits = piece.size() >= 4 && !inTable(kNotANewScreenName, piece);
        if (!fits) piece.clear();
        return fits;
    };
    for (char c : lowered) {
        if ((c >= 'a' && c <= 'z') || base::isAsciiDigit(c)) {
            piece += c;
            continue;
        }
        if (take()) return piece;
    }
    // The loop tests a word only at the separator after it, so a word at the very end is tested
    // here.
    if (take()) return piece;
    return "home";
}

std::vector<std::string> HeuristicWorkspacePlanner::referencedScreens(const Workspace& workspace) {
    static const base::Regex link = ryxPattern(R"((?:file:/|(?:action|to)=")([\w\-/]+)\.(?:ryx|html)\b)", true);
    std::vector<std::string> screens;
    std::set<std::string, std::less<>> seen;
    for (const std::string& path : workspace.paths()) {
        const RyxFile* file = workspace.file(path);
        if (!file || (file->text.find("file:/") == std::string::npos && file->text.find("=\"") == std::string::npos))
            continue;
        for (const base::RegexMatch& match : link.findAll(file->text)) {
            auto confined = confinedPath(match.text(file->text, 1));
            if (!confined) continue;
            // The extension is outside the captured text, so links to Cart.html and cart.ryx
            // become one entry, cart.ryx.
            std::string screen = base::toLowerAscii(*confined) + ".ryx";
            if (seen.insert(screen).second) screens.push_back(std::move(screen));
        }
    }
    return screens;
}

std::string HeuristicWorkspacePlanner::describeFile(std::string_view path) {
    static const base::Regex extension = ryxPattern(R"(\.\w+$)");
    static const base::Regex separators = ryxPattern(R"([-_]+)");
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "shop/order-history.ryx" is cut to its last part, loses the extension and becomes "order
    // history"; its first letter then picks "an".
    const std::string words(base::trimAscii(separators.replaceAll(extension.replaceAll(last, ""), " ")));
    // A name made of separators alone, such as "--.ryx", leaves nothing to describe.
    if (words.empty()) return "a screen";
    const char first = base::toLowerAscii(words.front());
    const bool vowel = first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u';
    return std::string(vowel ? "an " : "a ") + words + " screen";
}

} // namespace corvane
