#include "corvane/services/ai/project/project_shape.h"

#include "base/ascii.h"
#include "corvane/services/ai/chunks/ryx_tree.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "talvo_core/src/project/app_folder.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr std::string_view kBlankStarter =
    "<app>\n  <!-- ======================= HOME ======================= -->\n  <!-- Your first screen. Click a tag "
    "on the left to add one here;\n       comments like this render nothing and are yours to keep or cut. -->\n  "
    "<screen>\n    <app-bar title=\"Home\"></app-bar>\n    <main>\n      <!-- 01 · Start here -->\n      <box "
    "style=\"p-20\">\n        <h1>Hello</h1>\n        <p>Start here.</p>\n      </box>\n    </main>\n  "
    "</screen>\n</app>";

std::string_view nodeText(std::string_view text, const RyxNode& node) {
    return text.substr(node.byteStart, node.byteEnd - node.byteStart);
}

const RyxNode* firstChild(const RyxNode& node, std::string_view tag) {
    for (const RyxNode* child : node.children)
        if (child->tag == tag) return child;
    return nullptr;
}

std::size_t leadingBlanks(std::string_view line) { return line.size() - base::trimAsciiLeft(line).size(); }

/// The block's later lines moved to `indent`, by as much as its last line is indented.
std::string reindent(std::string_view block, std::string_view indent) {
    const std::vector<std::string_view> lines = base::splitAt(block, '\n');
    if (lines.size() < 2) return std::string(block);
    const std::size_t depth = leadingBlanks(lines.back());
    std::string out(lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        out += '\n';
        if (base::trimAscii(lines[i]).empty()) continue;
        const std::size_t cut = std::min(depth, leadingBlanks(lines[i]));
        out += indent;
        out += lines[i].substr(cut);
    }
    return out;
}

/// The first top-level `app` of a parsed text.
const RyxNode* topApp(const RyxTree& tree) { return firstChild(tree.root(), "app"); }

/// A model of the page's database put into the entry's database, just above its "</database>".
std::string insertModel(std::string_view entry, const RyxNode& database, std::string_view model) {
    const std::size_t close = entry.find("</database>", database.byteStart);
    if (close == std::string_view::npos) return std::string(entry);
    const std::size_t lineStart = ryxLineStart(entry, close);
    const std::string prefix = std::string(entry.substr(lineStart, close - lineStart)) + "    ";
    return std::string(entry.substr(0, lineStart)) + prefix + reindent(model, prefix) + "\n" +
           std::string(entry.substr(lineStart));
}

} // namespace

std::optional<std::string> entryFileOf(const std::vector<std::string>& paths) {
    return talvo_core::AppFolder::firstScreenIn(paths, [](const std::string&) { return true; });
}

std::string insertIntoEntry(std::string_view entry, std::string_view declaration) {
    const RyxTreePtr tree = parseRyxTree(entry);
    const RyxNode* app = tree ? topApp(*tree) : nullptr;
    if (!app) return std::string(entry);
    std::size_t at = std::string_view::npos;
    if (const RyxNode* screen = firstChild(*app, "screen")) at = screen->byteStart;
    else at = entry.rfind("</app>");
    if (at == std::string_view::npos) return std::string(entry);
    const std::size_t lineStart = ryxLineStart(entry, at);
    const std::string_view before = entry.substr(lineStart, at - lineStart);
    const std::string indent = base::trimAscii(before).empty() ? std::string(before) : std::string(4, ' ');
    return std::string(entry.substr(0, lineStart)) + indent + reindent(declaration, indent) + "\n" +
           std::string(entry.substr(lineStart));
}

std::optional<ProjectPage> asProjectPage(std::string_view page, std::string_view entry) {
    const RyxTreePtr pageTree = parseRyxTree(page);
    if (!pageTree) return std::nullopt;
    const RyxNode* body = topApp(*pageTree);
    if (!body) {
        const RyxNode& root = pageTree->root();
        for (const RyxNode* child : root.children)
            if (child->tag == "database" || child->tag == "config" || child->tag == "globals") body = &root;
        if (!body) return std::nullopt;
    }
    {
        const RyxTreePtr entryTree = parseRyxTree(entry);
        if (!entryTree || !topApp(*entryTree)) return std::nullopt;
    }

    ProjectPage result{std::string(entry), {}, {}};
    std::vector<std::string_view> kept;
    for (const RyxNode* child : body->children) {
        const std::string_view text = nodeText(page, *child);
        const bool declaration = child->tag == "database" || child->tag == "globals" || child->tag == "config";
        if (!declaration) {
            kept.push_back(text);
            continue;
        }
        // The entry changes with every insertion, so its tree is read again for each declaration.
        const RyxTreePtr entryTree = parseRyxTree(result.entry);
        const RyxNode* app = entryTree ? topApp(*entryTree) : nullptr;
        if (!app) break;
        const RyxNode* own = firstChild(*app, child->tag);
        if (!own) {
            result.entry = insertIntoEntry(result.entry, text);
            result.moved.push_back("<" + child->tag + ">");
            continue;
        }
        if (child->tag == "database") {
            std::vector<std::string> names;
            for (const RyxNode* model : own->children)
                if (model->tag == "model")
                    if (const std::string* name = model->attr("name")) names.push_back(*name);
            std::vector<const RyxNode*> models;
            for (const RyxNode* model : child->children) {
                const std::string* name = model->tag == "model" ? model->attr("name") : nullptr;
                if (!name || std::find(names.begin(), names.end(), *name) != names.end()) continue;
                models.push_back(model);
            }
            for (const RyxNode* model : models) {
                const RyxTreePtr current = parseRyxTree(result.entry);
                const RyxNode* currentApp = current ? topApp(*current) : nullptr;
                const RyxNode* database = currentApp ? firstChild(*currentApp, "database") : nullptr;
                if (!database) break;
                result.entry = insertModel(result.entry, *database, nodeText(page, *model));
                result.moved.push_back("model " + *model->attr("name"));
            }
        } else if (child->tag == "globals") {
            std::string added;
            for (const auto& [name, value] : child->attrs) {
                if (own->attr(name)) continue;
                added += (added.empty() ? "" : " ") + name + "=\"" + value + "\"";
            }
            if (added.empty()) continue;
            const std::size_t open = result.entry.find("<globals", own->byteStart);
            if (open == std::string::npos) continue;
            result.entry.insert(open + 8, " " + added);
            result.moved.push_back("globals " + added);
        }
        // A config the entry already has stays the entry's: the page's is dropped.
    }
    if (kept.empty()) return std::nullopt;
    for (std::string_view piece : kept) {
        result.page += reindent(piece, "");
        result.page += '\n';
    }
    return result;
}

std::string ryxSkeleton(std::string_view text) {
    static const base::Regex comment = ryxPattern(R"(<!--[\s\S]*?-->)");
    static const base::Regex blanks = ryxPattern(R"(\s+)");
    return blanks.replaceAll(comment.replaceAll(text, ""), "");
}

bool isUntouchedStarter(std::string_view text) {
    static const std::string starter = ryxSkeleton(kBlankStarter);
    return ryxSkeleton(text) == starter;
}

std::string_view blankStarter() { return kBlankStarter; }

std::optional<std::string> confinedPath(std::string_view path) {
    std::string_view rest = base::trimAscii(path);
    while (true) {
        if (rest.starts_with("./")) rest.remove_prefix(2);
        else if (rest.starts_with('/')) rest.remove_prefix(1);
        else break;
    }
    if (rest.empty()) return std::nullopt;
    if (rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos) return std::nullopt;
    if (rest.size() >= 2 && base::isAsciiLetter(rest[0]) && rest[1] == ':') return std::nullopt;
    for (std::string_view segment : base::splitAt(rest, '/'))
        if (segment.empty() || segment == "..") return std::nullopt;
    return std::string(rest);
}

} // namespace corvane
