#include "talvo_core/src/project/app_folder.h"

#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/project/host_language.h"
#include "talvo_core/src/project/url_parts.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kEntryStems = {"app", "index", "main"};
constexpr std::string_view kDataKeyFile = "talvo-sync.key";

/// Folders the candidate and nested-screen searches never enter.
bool inSearchSkipSet(std::string_view name) {
    static constexpr std::array<std::string_view, 13> kSkipped = {
        "Pods", "bower_components", "build",  "coverage", "dist",  "log", "logs", "node_modules",
        "out",  "storage",          "target", "tmp",      "vendor"};
    return std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

/// Names never shipped or copied: tool folders, hidden names and the app's data-key file.
bool leftOutOfShipping(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kSkipped = {"node_modules", "vendor", "build", "dist"};
    return name.starts_with('.') || name == kDataKeyFile ||
           std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

std::string baseName(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int stemRank(std::string_view stem) {
    auto found = std::find(kEntryStems.begin(), kEntryStems.end(), stem);
    return found == kEntryStems.end() ? -1 : static_cast<int>(found - kEntryStems.begin());
}

int kindRank(RyxSourceKind kind) {
    switch (kind) {
    case RyxSourceKind::ryx: return 0;
    case RyxSourceKind::hostTemplate: return 1;
    case RyxSourceKind::jsx: return 2;
    }
    return 3;
}

struct Listed {
    std::string name;
    bool isFolder = false;
};
/// The names of the plain files directly in `folder`, in listing order.
std::optional<std::vector<std::string>> plainFileNames(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : it) {
        if (fs::is_regular_file(entry.symlink_status(error))) names.push_back(entry.path().filename().string());
    }
    return names;
}

AppFolder::AppTest appTestIn(const fs::path& folder) {
    return [folder](const std::string& name) { return AppFolder::fileMakesApp((folder / name).string()); };
}

fs::path absoluteNormal(const std::string& folder) {
    std::error_code error;
    fs::path path = fs::absolute(folder, error).lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

/// The last non-empty path segment of a develop URL.
std::optional<std::string> wantedFolderName(const std::optional<std::string>& developUrl) {
    if (!developUrl) return std::nullopt;
    auto url = UrlParts::parse(*developUrl);
    if (!url) return std::nullopt;
    auto segments = url->pathSegments();
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (!it->empty()) return *it;
    }
    return std::nullopt;
}

bool fileAtMakesApp(int folderFd, const char* name) {
    auto text = readFileAt(folderFd, name, AppFolder::kLargestAppFile);
    return text && makesApp(*text) && g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr);
}

/// One walk of the candidate search.
class CandidateSearch {
public:
    CandidateSearch(fs::path root, const std::optional<std::string>& templateId, bool holdBackPublic)
        : root_(std::move(root)), templateId_(templateId), holdBackPublic_(holdBackPublic) {}

    std::vector<AppCandidate> run() {
        walk(AT_FDCWD, root_.string(), root_.string(), true);
        return std::move(found_);
    }

private:
    void walk(int parentFd, const std::string& name, const std::string& path, bool atRoot) {
        OpenFolder folder(parentFd, name.c_str());
        if (!folder.isOpen()) return;
        for (const auto& entry : folder.entries()) {
            if (stopped_) return;
            if (entry.isFolder) {
                if (entry.name.starts_with('.') || inSearchSkipSet(entry.name)) continue;
                if (holdBackPublic_ && atRoot && entry.name == "public") continue;
                walk(folder.fd(), entry.name, path + "/" + entry.name, false);
                continue;
            }
            auto kind = ryxSourceKind(entry.name, templateId_);
            if (!kind) continue;
            if (++looked_ > AppFolder::kMostMarkupFiles) {
                stopped_ = true;
                return;
            }
            consider(folder.fd(), path, entry.name);
        }
    }

    void consider(int folderFd, const std::string& dir, const std::string& name) {
        auto known = byFolder_.find(dir);
        bool entryName = stemRank(ryxSourceStem(name, templateId_)) >= 0;
        // A folder's candidate changes at most once, to a later file with an entry name: other files
        // there need not be read at all.
        if (known != byFolder_.end()) {
            AppCandidate& candidate = found_[known->second];
            if (candidate.isEntryName || !entryName || !fileAtMakesApp(folderFd, name.c_str())) return;
            candidate.file = name;
            candidate.isEntryName = true;
            return;
        }
        if (!fileAtMakesApp(folderFd, name.c_str())) return;
        byFolder_.emplace(dir, found_.size());
        found_.push_back({dir, name, entryName});
    }

    fs::path root_;
    const std::optional<std::string>& templateId_;
    bool holdBackPublic_;
    int looked_ = 0;
    bool stopped_ = false;
    std::vector<AppCandidate> found_;
    std::map<std::string, std::size_t> byFolder_;
};

void collectRyx(int parentFd, const std::string& name, const std::string& prefix, std::vector<std::string>& found,
                bool& failed) {
    OpenFolder folder(parentFd, name.c_str());
    if (!folder.isOpen()) {
        failed = true;
        return;
    }
    for (const auto& entry : folder.entries()) {
        if (failed) return;
        std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.isFolder) {
            if (!entry.name.starts_with('.') && !inSearchSkipSet(entry.name))
                collectRyx(folder.fd(), entry.name, relative, found, failed);
        } else if (relative.ends_with(".ryx")) {
            found.push_back(relative);
        }
    }
}

base::Error folderError(const fs::path& path, const std::error_code& error) {
    return base::Error("The folder " + path.string() + " could not be read: " + error.message() + ".");
}

base::Status walkAssets(const fs::path& folder, const std::string& prefix, std::vector<std::string>& listed,
                        std::uintmax_t& total, const AppFolder::SkippedFile& skipped) {
    // The folder changes while it is walked: a file or folder removed or renamed since it was
    // listed (a save's temporary sibling, renamed over its file) is simply not there, never a
    // failure of the whole walk.
    auto gone = [](const std::error_code& error) { return error == std::errc::no_such_file_or_directory; };
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (gone(error)) return {};
    if (error) return folderError(folder, error);
    std::vector<Listed> entries;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (leftOutOfShipping(name)) continue;
        fs::file_status status = entry.symlink_status(error);
        if (gone(error)) continue;
        if (error) return folderError(folder, error);
        if (fs::is_directory(status)) entries.push_back({std::move(name), true});
        else if (fs::is_regular_file(status)) entries.push_back({std::move(name), false});
    }
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    for (const auto& entry : entries) {
        std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.isFolder) {
            if (auto status = walkAssets(folder / entry.name, relative, listed, total, skipped); !status.ok())
                return status;
            continue;
        }
        if (entry.name.ends_with(".ryx")) continue;
        std::uintmax_t size = fs::file_size(folder / entry.name, error);
        if (gone(error)) continue;
        if (error) return folderError(folder, error);
        if (size > AppFolder::kLargestAsset || total + size > AppFolder::kLargestAssetTotal) {
            if (skipped) skipped(relative, size);
            continue;
        }
        total += size;
        listed.push_back(relative);
    }
    return {};
}

} // namespace

std::optional<RyxSourceKind> ryxSourceKind(std::string_view path, const std::optional<std::string>& templateId) {
    std::string name = baseName(path);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string_view lower = name;
    if (lower.ends_with(".ryx")) return RyxSourceKind::ryx;
    if (lower.ends_with(".jsx") || lower.ends_with(".tsx")) return RyxSourceKind::jsx;
    std::optional<std::string_view> id;
    if (templateId) id = *templateId;
    if (hostLanguageOf(name, id)) return RyxSourceKind::hostTemplate;
    return std::nullopt;
}

std::string ryxSourceStem(std::string_view path, const std::optional<std::string>& templateId) {
    std::string name = baseName(path);
    auto kind = ryxSourceKind(name, templateId);
    if (!kind) {
        std::size_t dot = name.rfind('.');
        return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }
    std::vector<std::string> extensions;
    switch (*kind) {
    case RyxSourceKind::ryx: extensions = {".ryx"}; break;
    case RyxSourceKind::jsx: extensions = {".jsx", ".tsx"}; break;
    case RyxSourceKind::hostTemplate:
        if (auto language = hostLanguageOf(name)) extensions = language->patterns;
        extensions.insert(extensions.end(), {".html", ".htm"});
        break;
    }
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& extension : extensions) {
        if (std::string_view(lower).ends_with(extension)) return name.substr(0, name.size() - extension.size());
    }
    return name;
}

bool makesApp(std::string_view text) {
    for (std::size_t at = text.find("<app"); at != std::string_view::npos; at = text.find("<app", at + 1)) {
        if (at + 4 >= text.size()) return false;
        char next = text[at + 4];
        if (next == '>' || next == '/' || next == ' ' || (next >= '\t' && next <= '\r')) return true;
    }
    return false;
}

bool AppFolder::fileMakesApp(const std::string& path) { return fileAtMakesApp(AT_FDCWD, path.c_str()); }

std::optional<std::string> AppFolder::entryIn(const std::vector<std::string>& names, const AppTest& appTest,
                                              const std::optional<std::string>& templateId) {
    struct Ranked {
        const std::string* name;
        int stem;
        int kind;
    };
    std::vector<Ranked> ranked;
    for (const auto& name : names) {
        auto kind = ryxSourceKind(name, templateId);
        if (!kind) continue;
        int stem = stemRank(ryxSourceStem(name, templateId));
        if (stem >= 0) ranked.push_back({&name, stem, kindRank(*kind)});
    }
    if (ranked.empty()) return std::nullopt;
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.stem != b.stem ? a.stem < b.stem : a.kind < b.kind;
    });
    for (const auto& entry : ranked) {
        if (appTest(*entry.name)) return *entry.name;
    }
    return *ranked.front().name;
}

std::optional<std::string> AppFolder::entryOf(const std::string& folder, const std::optional<std::string>& templateId) {
    auto names = plainFileNames(folder);
    if (!names) return std::nullopt;
    return entryIn(*names, appTestIn(folder), templateId);
}

bool AppFolder::isApp(const std::string& folder, const std::optional<std::string>& templateId) {
    return entryOf(folder, templateId).has_value();
}

std::optional<std::string> AppFolder::firstScreenIn(const std::vector<std::string>& names, const AppTest& appTest,
                                                    const std::optional<std::string>& own) {
    std::vector<std::string> screens;
    for (const auto& name : names) {
        if (ryxSourceKind(name) == RyxSourceKind::ryx) screens.push_back(name);
    }
    std::sort(screens.begin(), screens.end());
    if (own && std::find(screens.begin(), screens.end(), *own) != screens.end()) return own;
    if (auto entry = entryIn(screens, appTest)) return entry;
    if (std::find(screens.begin(), screens.end(), "home.ryx") != screens.end()) return std::string("home.ryx");
    if (!screens.empty()) return screens.front();
    return std::nullopt;
}

std::optional<std::string> AppFolder::firstScreen(const std::string& folder, const std::optional<std::string>& own) {
    std::error_code error;
    if (own && ryxSourceKind(*own) == RyxSourceKind::ryx && fs::is_regular_file(fs::path(folder) / *own, error))
        return own;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    if (auto names = plainFileNames(folder)) {
        if (auto screen = firstScreenIn(*names, appTestIn(folder), own)) return screen;
    }
    std::vector<std::string> nested;
    bool failed = false;
    collectRyx(AT_FDCWD, folder, "", nested, failed);
    if (failed || nested.empty()) return std::nullopt;
    for (const auto& path : nested) {
        std::string name = baseName(path);
        if (name == "index.ryx" || name == "home.ryx") return path;
    }
    return nested.front();
}

std::vector<AppCandidate> AppFolder::candidates(const std::string& folder, const std::optional<std::string>& templateId,
                                                const std::optional<std::string>& developUrl) {
    fs::path root = absoluteNormal(folder);
    std::vector<AppCandidate> found = CandidateSearch(root, templateId, true).run();
    if (found.empty()) found = CandidateSearch(root, templateId, false).run();

    auto wanted = wantedFolderName(developUrl);
    struct Ranked {
        AppCandidate candidate;
        int rank;
        std::ptrdiff_t depth;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(found.size());
    for (auto& candidate : found) {
        fs::path dir(candidate.dir);
        int rank = (!wanted || dir.filename().string() != *wanted) ? 8 : 0;
        if (!candidate.isEntryName) rank += 4;
        if (ryxSourceKind(candidate.file, templateId) == RyxSourceKind::ryx) rank += 2;
        std::ptrdiff_t depth = std::distance(dir.begin(), dir.end());
        ranked.push_back({std::move(candidate), rank, depth});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.depth != b.depth) return a.depth < b.depth;
        return a.candidate.dir < b.candidate.dir;
    });
    std::vector<AppCandidate> result;
    result.reserve(ranked.size());
    for (auto& entry : ranked) result.push_back(std::move(entry.candidate));
    return result;
}

std::optional<std::string> AppFolder::find(const std::string& folder, const std::optional<std::string>& templateId,
                                           const std::optional<std::string>& developUrl) {
    std::string root = absoluteNormal(folder).string();
    if (entryOf(root, templateId)) return root;
    auto found = candidates(root, templateId, developUrl);
    if (found.empty()) return std::nullopt;
    return found.front().dir;
}

base::Result<std::vector<std::string>> AppFolder::assetFiles(const std::string& folder, const SkippedFile& skipped) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::vector<std::string>();
    std::vector<std::string> listed;
    std::uintmax_t total = 0;
    if (auto status = walkAssets(folder, "", listed, total, skipped); !status.ok()) return status.error();
    return listed;
}

base::Status AppFolder::copyApp(const std::string& source, const std::string& target) {
    std::error_code error;
    fs::directory_iterator it(source, error);
    if (error) return folderError(source, error);
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (leftOutOfShipping(name)) continue;
        fs::file_status status = entry.symlink_status(error);
        if (error) return folderError(source, error);
        fs::path to = fs::path(target) / name;
        if (fs::is_directory(status)) {
            fs::create_directory(to, error);
            if (error) return base::Error("The folder " + to.string() + " could not be made: " + error.message() + ".");
            if (auto copied = copyApp(entry.path().string(), to.string()); !copied.ok()) return copied;
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing, error);
            if (error)
                return base::Error("The file " + entry.path().string() + " could not be copied: " + error.message() +
                                   ".");
        }
    }
    return {};
}

} // namespace talvo_core
