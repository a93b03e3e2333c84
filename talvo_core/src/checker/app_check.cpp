#include "talvo_core/src/checker/app_check.h"

#include "talvo_core/src/checker/checker_elements.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/checker/ryx_source_check.h"
#include "talvo_core/src/checker/user_tag_files.h"
#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/language/language_spec.h"
#include "talvo_core/src/language/ryx_vocabulary.h"
#include "talvo_core/src/project/app_folder.h"
#include "talvo_core/src/project/host_language.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "base/value.h"
#include "ryx_markup/text_check.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotInFolder = "is not in the app folder";

void logSkipped(const std::string& what) { base::log("Check", what); }

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        base::DecodedCodePoint point = base::decodeUtf8(text, i);
        if (!point.valid) return false;
        i += point.length;
    }
    return true;
}

std::string pageName(std::string_view fileName) { return std::string(fileName.substr(0, fileName.find('.'))); }

std::string normalPath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal().string();
}

// One entry directly inside a folder, links not followed.
struct Entry {
    fs::path path;
    std::string name;
    bool file = false;
    bool folder = false;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
};

std::vector<Entry> entriesOf(const fs::path& folder, bool stamps) {
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        Entry entry;
        entry.path = it->path();
        entry.name = entry.path.filename().string();
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError) continue;
        entry.file = fs::is_regular_file(status);
        entry.folder = fs::is_directory(status);
        if (entry.file && stamps) {
            entry.size = it->file_size(statusError);
            if (statusError) continue;
            entry.modified = it->last_write_time(statusError).time_since_epoch().count();
            if (statusError) continue;
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

// The folder's .ryx and .blade.php files within the page size limit, with their texts.
std::vector<std::pair<std::string, std::string>> pageFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> pages;
    for (const Entry& entry : entriesOf(folder, true)) {
        const std::string lower = base::toLowerAscii(entry.name);
        if (!entry.file || entry.name.starts_with('.') || entry.size > kAppScanLimit ||
            !(lower.ends_with(".ryx") || lower.ends_with(".blade.php")))
            continue;
        if (auto text = readAppText(entry.path.string())) pages.emplace_back(pageName(entry.name), std::move(*text));
    }
    return pages;
}

RyxProject::ByName<std::string> wholePagesOf(const std::vector<std::pair<std::string, std::string>>& files) {
    RyxProject::ByName<std::string> whole;
    for (const auto& [page, text] : files) {
        std::optional<std::string> root = rootTag(text);
        if (root && (*root == "screen" || *root == "app")) whole[page] = *root;
    }
    return whole;
}

RyxProject::ByName<std::vector<std::string>> appDocsOf(const std::vector<std::pair<std::string, std::string>>& files,
                                                       const RyxProject::Names& pages) {
    RyxProject::ByName<std::vector<std::string>> docs;
    for (const auto& [page, text] : files) {
        std::vector<std::string> refs = appDocBareRefs(text, pages, page);
        if (!refs.empty()) docs[page] = std::move(refs);
    }
    return docs;
}

// A start tag's attributes by lower-cased name; one without a value is the empty string.
std::map<std::string, std::string, std::less<>> attributeMapOf(std::string_view attrs) {
    std::map<std::string, std::string, std::less<>> found;
    for (const TagAttributeText& attribute : tagAttributesOf(attrs))
        found.try_emplace(base::toLowerAscii(attribute.name), std::string(attribute.value));
    return found;
}

// A start tag of any of `names`: group 1 holds its attributes (quoted values may hold "<" and ">").
base::Regex startTagOf(const std::vector<std::string>& names) {
    std::string alternatives;
    for (const std::string& name : names) alternatives += (alternatives.empty() ? "" : "|") + base::Regex::escape(name);
    return checkerPattern("<(?:" + alternatives + ")(?![\\w-])((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>", true);
}

// The pad tag and every alias of it, longest first.
const std::vector<std::string>& padNames() {
    thread_local const std::vector<std::string> names = [] {
        const std::string pad = padTag();
        std::vector<std::string> all{pad};
        const base::Value aliases = languageSpec().get("tags").get(pad).get("aliases");
        for (std::size_t i = 0; i < aliases.size(); ++i) {
            if (aliases.at(i).isString()) all.push_back(base::toLowerAscii(aliases.at(i).asString()));
        }
        if (std::find(all.begin(), all.end(), "draw") == all.end() && canonicalTag("draw") == pad)
            all.push_back("draw");
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        return all;
    }();
    return names;
}

RyxProject projectWithGrants(RyxProject::Names grants) {
    RyxProject project;
    project.toolGrants = std::move(grants);
    return project;
}

} // namespace

std::optional<std::string> readAppText(const std::string& path) {
    auto bytes = base::readFile(path);
    if (!bytes) {
        logSkipped(bytes.error().message + " It is left out of the check.");
        return std::nullopt;
    }
    if (std::optional<std::string> refusal = ryx_markup::refusalOfNonText(path, *bytes)) {
        logSkipped(*refusal);
        return std::nullopt;
    }
    if (!validUtf8(*bytes)) {
        logSkipped("The file " + path + " is not UTF-8 text; it is left out of the check.");
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<bool> appFileExists(const std::string& path) {
    std::error_code error;
    const bool found = fs::exists(path, error);
    if (error) {
        logSkipped("Cannot check existence of file " + path + ": " + error.message() +
                   ". It is left out of the check.");
        return std::nullopt;
    }
    return found;
}

std::string appLocalPath(std::string_view reference) {
    if (reference.starts_with("file:")) reference.remove_prefix(5);
    while (!reference.empty() && reference.front() == '/') reference.remove_prefix(1);
    return std::string(reference);
}

std::optional<std::string> rootTag(std::string_view text) {
    static const base::Regex directive = checkerPattern(R"re(\G@[A-Za-z]\w*(?:[ \t]*\([^\n]*?\))?)re");
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (base::isAsciiSpace(c)) {
            ++i;
            continue;
        }
        auto skipTo = [&](std::string_view open, std::string_view close) {
            if (text.compare(i, open.size(), open) != 0) return false;
            std::size_t end = text.find(close, i + open.size());
            i = end == std::string_view::npos ? text.size() : end + close.size();
            return true;
        };
        if (skipTo("<!--", "-->") || skipTo("<?", "?>") || skipTo("{{--", "--}}")) continue;
        if (c == '@') {
            auto match = directive.search(text, i);
            if (match && match->start() == i) {
                i = match->end();
                continue;
            }
            return std::nullopt;
        }
        if (c != '<' || i + 1 >= text.size() || !std::isalpha(static_cast<unsigned char>(text[i + 1])))
            return std::nullopt;
        std::size_t end = i + 2;
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' || text[end] == '-'))
            ++end;
        return base::toLowerAscii(text.substr(i + 1, end - i - 1));
    }
    return std::nullopt;
}

RyxProject::Names pagesIn(const std::string& folder) {
    RyxProject::Names pages;
    for (const Entry& entry : entriesOf(folder, false)) {
        if (!entry.name.starts_with('.')) pages.insert(pageName(entry.name));
    }
    return pages;
}

RyxProject::ByName<std::string> wholePagesIn(const std::string& folder) { return wholePagesOf(pageFiles(folder)); }

RyxProject::ByName<std::vector<std::string>> appDocsIn(const std::string& folder) {
    return appDocsOf(pageFiles(folder), pagesIn(folder));
}

std::vector<std::string> appDocBareRefs(std::string_view text, const RyxProject::Names& pages,
                                        std::string_view ownPage) {
    static const base::Regex app = checkerPattern(R"re(<app[\s>/])re", true);
    static const base::Regex basePath =
        checkerPattern(R"re(<config\b(?:[^>"']|"[^"]*"|'[^']*')*?\sbase[_-]path\s*=)re", true);
    static const base::Regex action =
        checkerPattern(R"re((?<![\w-])action(?:-[\w-]*)?\s*=\s*(?:"([^"]*)"|'([^']*)'))re", true);
    static const base::Regex link = checkerPattern(R"re((?<![\w-])(?:src|url)\s*=\s*(?:"([^"]*)"|'([^']*)'))re", true);
    static const base::Regex bareShape = checkerPattern(R"re(^[A-Za-z0-9_][\w\-./]*$)re");
    if (!app.contains(text) || basePath.contains(text)) return {};
    std::vector<std::string> refs;
    auto consider = [&](std::string_view ref) {
        if (!bareShape.contains(ref) || ref == ownPage) return;
        std::string_view head = ref.substr(0, ref.find('/'));
        head = head.substr(0, head.find('.'));
        if (!pages.contains(head)) return;
        if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.emplace_back(ref);
    };
    auto valueOf = [&](const base::RegexMatch& match) {
        return match.group(1) ? match.text(text, 1) : match.text(text, 2);
    };
    for (const base::RegexMatch& match : action.findAll(text)) {
        for (const std::string& statement : actionStatements(valueOf(match))) consider(statement);
    }
    for (const base::RegexMatch& match : link.findAll(text)) {
        std::string_view value = valueOf(match);
        if (value.find('/') != std::string_view::npos) consider(value);
    }
    if (refs.size() > 3) refs.resize(3);
    return refs;
}

std::optional<std::string> toolPartProblem(std::string_view text) {
    const auto& sandbox = kDrawToolSandbox();
    if (!sandbox) return std::nullopt;
    const std::string& root = sandbox->root;
    std::optional<std::string> written = rootTag(text);
    if (written && canonicalTag(*written) == canonicalTag(base::toLowerAscii(root))) {
        auto start = startTagOf({*written}).search(text);
        const auto attributes = start ? attributeMapOf(start->text(text, 1)) : decltype(attributeMapOf("")){};
        auto name = attributes.find(sandbox->nameAttribute);
        if (name == attributes.end()) return "has no " + sandbox->nameAttribute + "= on its <" + root + ">";
        if (!checkerPattern(sandbox->namePattern).contains(name->second))
            return "names its tool \"" + name->second + "\", not a word";
        return std::nullopt;
    }
    return "has no <" + root + "> root";
}

std::vector<ToolHost> drawToolHosts(std::string_view text) {
    std::vector<ToolHost> hosts;
    thread_local const base::Regex pads = startTagOf(padNames());
    for (const base::RegexMatch& match : pads.findAll(text)) {
        const auto attributes = attributeMapOf(match.text(text, 1));
        RyxProject::Names grants;
        if (auto allow = attributes.find("allow"); allow != attributes.end()) {
            for (std::string& grant : commaList(allow->second)) grants.insert(std::move(grant));
        }
        if (auto tools = attributes.find("tools"); tools != attributes.end()) {
            for (std::string& ref : commaList(tools->second)) hosts.push_back({grants, std::move(ref)});
        }
    }
    return hosts;
}

ToolFacts toolsOf(const std::string& folder, const std::vector<std::string>& texts) {
    ToolFacts facts;
    for (const std::string& text : texts) {
        for (ToolHost& host : drawToolHosts(text)) {
            if (!host.ref.starts_with("file:")) continue;
            const std::string relative = fs::path(appLocalPath(host.ref)).lexically_normal().generic_string();
            const fs::path file = fs::path(folder) / relative;
            std::optional<bool> found = appFileExists(file.string());
            if (!found) continue;
            if (*found) {
                std::optional<std::string> tool = readAppText(file.string());
                if (!tool) continue;
                facts.toolFiles[host.ref] = toolPartProblem(*tool).value_or("");
            } else {
                facts.toolFiles[host.ref] = std::string(kNotInFolder);
            }
            auto [grants, fresh] = facts.grants.try_emplace(relative, host.grants);
            if (!fresh) {
                RyxProject::Names both;
                std::set_intersection(grants->second.begin(), grants->second.end(), host.grants.begin(),
                                      host.grants.end(), std::inserter(both, both.end()));
                grants->second = std::move(both);
            }
        }
    }
    return facts;
}

TagFacts tagsOf(const std::string& folder, const std::vector<std::string>& texts,
                const std::optional<std::string>& except) {
    TagFacts facts;
    std::vector<std::string> refs;
    for (const std::string& text : texts) {
        for (std::string& ref : configTags(text)) {
            if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.push_back(std::move(ref));
        }
    }
    const std::optional<std::string> skipped = except ? std::optional(normalPath(*except)) : std::nullopt;
    for (const std::string& ref : refs) {
        if (ref.starts_with("talvo:") || ref.starts_with("http")) continue;
        const fs::path file = fs::path(folder) / appLocalPath(ref);
        std::optional<bool> found = appFileExists(file.string());
        if (!found) continue;
        if (!*found) {
            facts.tagFiles[ref] = std::string(kNotInFolder);
            continue;
        }
        facts.tagFiles[ref] = "";
        if (skipped && normalPath(file) == *skipped) continue;
        std::optional<std::string> tags = readAppText(file.string());
        if (!tags) continue;
        for (TagDefinition& definition : TagDefinition::allIn(*tags)) {
            if (!definition.name.empty()) facts.userTags.try_emplace(definition.name, std::move(definition));
        }
    }
    return facts;
}

AppCheckContext AppCheckContext::of(const std::string& folder, const std::optional<std::string>& templateId,
                                    const std::optional<std::string>& except) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return {};

    const std::optional<std::string> skipped = except ? std::optional(normalPath(*except)) : std::nullopt;
    std::vector<Entry> sources, nested;
    const std::vector<Entry> entries = entriesOf(folder, true);
    for (const Entry& entry : entries) {
        if (entry.file && entry.size < kAppScanLimit && ryxSourceKind(entry.name, templateId) &&
            !(skipped && normalPath(entry.path) == *skipped))
            sources.push_back(entry);
    }
    for (const Entry& entry : entries) {
        if (!entry.folder || entry.name.starts_with('.') || entry.name == "node_modules") continue;
        for (Entry& inner : entriesOf(entry.path, true)) {
            if (inner.file && inner.name.ends_with(".ryx")) nested.push_back(std::move(inner));
        }
    }

    std::string signature = templateId.value_or("");
    for (const Entry& entry : sources)
        signature += "|" + entry.name + ":" + std::to_string(entry.modified) + ":" + std::to_string(entry.size);
    for (const Entry& entry : nested)
        signature += "|" + entry.path.lexically_relative(folder).generic_string() + ":" +
                     std::to_string(entry.modified) + ":" + std::to_string(entry.size);

    thread_local std::unordered_map<std::string, std::pair<std::string, AppCheckContext>> cache;
    std::string key = folder + '\0' + except.value_or("");
    if (auto hit = cache.find(key); hit != cache.end() && hit->second.first == signature) return hit->second.second;

    std::vector<std::string> texts;
    bool served = false;
    std::optional<std::string_view> id;
    if (templateId) id = *templateId;
    for (const Entry& entry : sources) {
        std::optional<std::string> text = readAppText(entry.path.string());
        if (!text) continue;
        if (const HostLanguage* language = hostLanguageOf(entry.name, id)) {
            served = true;
            texts.push_back(language->split(*text).ryx());
        } else if (ryxSourceKind(entry.name, templateId) == RyxSourceKind::jsx) {
            served = true;
            texts.push_back(jsxRyx(*text));
        } else {
            texts.push_back(std::move(*text));
        }
    }

    AppCheckContext context;
    ToolFacts tools = toolsOf(folder, texts);
    TagFacts tags = tagsOf(folder, texts, except);
    for (const std::string& text : texts) {
        for (std::string& family : declaredFontFamilies(text)) context.fonts.insert(std::move(family));
    }
    RyxProject facts;
    facts.pages = pagesIn(folder);
    const auto pages = pageFiles(folder);
    facts.appDocs = appDocsOf(pages, *facts.pages);
    facts.wholePages = wholePagesOf(pages);
    facts.toolFiles = std::move(tools.toolFiles);
    facts.tagFiles = std::move(tags.tagFiles);
    facts.userTags = std::move(tags.userTags);
    facts.remote = served;
    context.project = RyxProject::of(texts).merged(facts);
    context.toolGrantsByPath = std::move(tools.grants);

    cache[std::move(key)] = {std::move(signature), context};
    return context;
}

namespace {

// Checks `text` of the file at `path` with `context`, the facts of the file's folder.
RyxReport checkInFolder(const std::string& path, const fs::path& file, std::string_view text,
                        const std::optional<std::string>& templateId, const AppCheckContext& context) {
    const std::string folder = file.parent_path().string();
    const std::vector<std::string> own{std::string(text)};
    TagFacts tags = tagsOf(folder, own, file.string());
    ToolFacts tools = toolsOf(folder, own);
    RyxProject mine;
    mine.toolFiles = std::move(tools.toolFiles);
    mine.tagFiles = std::move(tags.tagFiles);
    mine.userTags = std::move(tags.userTags);
    RyxProject project = context.project.merged(mine);

    // Look for the app that uses this file as a tag file, or for the pads that load it as a tool part,
    // in its folder and up to three folders above.
    auto upward = [&](const std::function<bool(const fs::path& folder)>& visit) {
        fs::path at = file.parent_path();
        for (int step = 0; step < 4; ++step) {
            if (visit(at)) return;
            if (!at.has_parent_path() || at.parent_path() == at) return;
            at = at.parent_path();
        }
    };
    const std::optional<std::string> root = rootTag(text);
    if (root == "tag" && !TagDefinition::allIn(text).empty()) {
        upward([&](const fs::path& at) {
            const AppCheckContext app = AppCheckContext::of(at.string(), templateId, file.string());
            if (!app.project.tagFiles) return false;
            for (const auto& [ref, problem] : *app.project.tagFiles) {
                if (normalPath(at / appLocalPath(ref)) != file.string()) continue;
                RyxProject users;
                users.userTags = app.project.userTags;
                project = project.merged(users);
                return true;
            }
            return false;
        });
    }
    const auto& sandbox = kDrawToolSandbox();
    if (sandbox && root == base::toLowerAscii(sandbox->root)) {
        upward([&](const fs::path& at) {
            const std::string relative = file.lexically_relative(at).generic_string();
            const AppCheckContext app = AppCheckContext::of(at.string(), templateId);
            auto grants = app.toolGrantsByPath.find(relative);
            if (grants == app.toolGrantsByPath.end()) return false;
            project = project.merged(projectWithGrants(grants->second));
            return true;
        });
    }
    return checkRyxSource(path, text, templateId, context.fonts, &project);
}

} // namespace

RyxReport checkAppFile(const std::string& path, std::string_view text, const std::optional<std::string>& templateId) {
    const fs::path file = fs::path(normalPath(path));
    const AppCheckContext context = AppCheckContext::of(file.parent_path().string(), templateId, file.string());
    return checkInFolder(path, file, text, templateId, context);
}

std::vector<RyxReport> checkAppFiles(const std::vector<std::pair<std::string, std::string>>& files,
                                     const std::optional<std::string>& templateId) {
    // A folder's facts with every file in them answer for each plain markup file as the facts without
    // it do: the check joins the file's own facts to them, and every fact joins as a union. The
    // exceptions take the facts without them: a tag file the folder's configurations name (its
    // definitions are left out of its own facts), a file that names tag files itself (the first
    // definition of a name wins, so the order of the names matters), and templates and JSX, whose
    // facts are read from a rewritten text.
    struct Folder {
        AppCheckContext context;
        std::set<std::string> tagFiles;
    };
    std::unordered_map<std::string, Folder> folders;
    std::vector<RyxReport> reports;
    reports.reserve(files.size());
    for (const auto& [path, text] : files) {
        const fs::path file = fs::path(normalPath(path));
        const std::string folder = file.parent_path().string();
        const bool plain = ryxSourceKind(file.filename().string(), templateId) == RyxSourceKind::ryx &&
                           !hostLanguageOf(file.filename().string(),
                                           templateId ? std::optional<std::string_view>(*templateId) : std::nullopt);
        auto found = folders.find(folder);
        if (plain && found == folders.end()) {
            Folder facts{AppCheckContext::of(folder, templateId), {}};
            if (facts.context.project.tagFiles) {
                for (const auto& [ref, problem] : facts.context.project.tagFiles.value())
                    facts.tagFiles.insert(normalPath(fs::path(folder) / appLocalPath(ref)));
            }
            found = folders.emplace(folder, std::move(facts)).first;
        }
        if (!plain || found->second.tagFiles.contains(file.string()) || !configTags(text).empty()) {
            reports.push_back(checkAppFile(path, text, templateId));
            continue;
        }
        reports.push_back(checkInFolder(path, file, text, templateId, found->second.context));
    }
    return reports;
}

} // namespace talvo_core
