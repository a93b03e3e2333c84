#include "talvo_core/src/preview/preview_bundle.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "talvo_core/src/checker/app_check.h"
#include "talvo_core/src/install/signed_manifest.h"
#include "talvo_core/src/project/app_folder.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

bool leftOut(const std::string& relative) {
    for (std::string_view segment : base::splitAt(relative, '/'))
        if (segment.starts_with(".") || segment == "node_modules" || segment == "build") return true;
    return false;
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string noDecimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string readWhole(const std::string& path) {
    base::Result<std::string> bytes = base::readFile(path);
    if (!bytes) throw base::Exception(bytes.error().message);
    return std::move(*bytes);
}

} // namespace

PreviewBundle PreviewBundle::collect(const std::string& folder, const PreviewLimits& limits) {
    PreviewBundle bundle{folder, {}};
    std::uintmax_t total = 0;
    std::error_code error;
    std::vector<std::string> relatives;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        // The walk's paths start with `folder` as given and follow no links, so the relative path is
        // read off lexically (a canonical one would resolve each path through the file system).
        std::string relative = walk->path().lexically_relative(folder).generic_string();
        std::replace(relative.begin(), relative.end(), '\\', '/');
        bool skipped = leftOut(relative);
        if (walk->is_symlink(error) || !walk->is_regular_file(error)) {
            if (skipped) walk.disable_recursion_pending(); // hidden and tool folders are never walked
            continue;
        }
        if (skipped) continue;
        if (walk->path().filename() == "talvo-sync.key") continue;
        // A hard link of the key under another name is the key all the same.
        struct stat info {};
        if (::stat(walk->path().c_str(), &info) == 0 && info.st_nlink > 1 &&
            base::isFileNamedInOrAbove(info, walk->path().parent_path(), "talvo-sync.key"))
            continue;
        std::string extension = base::toLowerAscii(walk->path().extension().string());
        if (!extension.empty()) extension.erase(0, 1);
        if (extension.empty() || !limits.extensions.contains(extension)) continue;
        relatives.push_back(relative);
    }
    std::sort(relatives.begin(), relatives.end());
    for (const std::string& relative : relatives) {
        std::string bytes = readWhole(folder + "/" + relative);
        total += bytes.size();
        bundle.files.emplace_back(relative, base::sha256Hex(bytes));
    }
    auto count = static_cast<std::int64_t>(bundle.files.size());
    if (count > limits.maxFiles)
        throw PreviewError(0, "too_many_files",
                           std::to_string(count) + " files; My Apps takes up to " + std::to_string(limits.maxFiles) +
                               ".");
    if (static_cast<std::int64_t>(total) > limits.maxBytes)
        throw PreviewError(0, "too_big",
                           oneDecimal(static_cast<double>(total) / 1'000'000) + " MB; My Apps takes up to " +
                               noDecimals(static_cast<double>(limits.maxBytes) / 1'000'000) + " MB.");
    return bundle;
}

bool PreviewBundle::has(std::string_view path) const {
    for (const auto& [relative, digest] : files)
        if (relative == path) return true;
    return false;
}

std::string PreviewBundle::zip(const std::vector<std::string>& paths) const {
    if (paths.empty()) return {};
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw base::Exception("Could not make the bundle's zip.");
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        throw base::Exception("Could not make the bundle's zip.");
    }
    zip_source_keep(buffer);
    std::vector<std::string> contents;
    contents.reserve(paths.size());
    for (const std::string& path : paths) {
        contents.push_back(readWhole(root + "/" + path));
        zip_source_t* file = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
        if (!file || zip_file_add(archive, path.c_str(), file, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (file) zip_source_free(file);
            zip_discard(archive);
            zip_source_free(buffer);
            throw base::Exception("Could not add " + path + " to the bundle's zip.");
        }
    }
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw base::Exception("Could not finish the bundle's zip.");
    }
    std::string bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        bytes.resize(static_cast<std::size_t>(size));
        zip_source_read(buffer, bytes.data(), size);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

std::vector<std::pair<std::string, CheckerProblem>> previewErrors(const std::string& folder,
                                                                  const std::vector<std::string>& paths) {
    std::vector<std::string> checked;
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& relative : paths) {
        if (!ryxSourceKind(relative)) continue;
        std::string path = folder + "/" + relative;
        std::string text = readWhole(path);
        checked.push_back(relative);
        files.emplace_back(std::move(path), std::move(text));
    }
    const std::vector<RyxReport> reports = checkAppFiles(files);
    std::vector<std::pair<std::string, CheckerProblem>> errors;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        for (const RyxProblem& problem : reports[i].problems()) {
            if (problem.severity != RyxSeverity::error) continue;
            errors.push_back(
                {checked[i], CheckerProblem{static_cast<int>(problem.line), static_cast<int>(problem.column),
                                            problem.code, problem.message, true}});
        }
    }
    return errors;
}

base::Task<base::Value> publishToPreview(PreviewApi& api, std::string folder, std::optional<std::string> appId,
                                         std::string engineIdentity, std::optional<std::string> entry,
                                         PreviewLimits limits, std::string name, std::string slug) {
    PreviewBundle bundle = PreviewBundle::collect(folder, limits);
    std::vector<std::string> paths;
    for (const auto& [relative, digest] : bundle.files) paths.push_back(relative);

    auto errors = previewErrors(folder, paths);
    if (!errors.empty()) {
        base::ValueList problems;
        for (const auto& [file, problem] : errors)
            problems.push_back(base::Value::map({{"file", file},
                                                 {"line", problem.line},
                                                 {"column", problem.column},
                                                 {"message", problem.code + "  " + problem.message}}));
        std::size_t count = errors.size();
        throw PreviewError(
            0, "ryx_errors",
            std::to_string(count) + " error" + (count == 1 ? "" : "s") +
                " in the app: not published. The phone keeps the version it has.",
            std::nullopt, base::Value::map({{"error", base::Value::map({{"problems", base::Value::list(problems)}})}}));
    }

    std::optional<std::string> first = AppFolder::firstScreen(folder, entry);
    if (!first || !bundle.has(*first))
        throw PreviewError(0, "no_entry",
                           "No .ryx screen in " + fs::path(folder).filename().string() + " to open first.");

    base::ValueMap files;
    for (const auto& [relative, digest] : bundle.files) files.set(relative, digest);
    base::Value fileMap = base::Value::map(std::move(files));
    std::vector<std::string> missing = co_await api.missing(slug, fileMap);

    base::Value manifest = base::Value::map({{"entry", *first},
                                             {"files", fileMap},
                                             {"talvo", "corvane"},
                                             {"engine", engineIdentity},
                                             {"name", name},
                                             {"app_id", appId && !appId->empty() ? *appId : slug}});
    std::string bytes = bundle.zip(missing);
    co_return co_await api.upload(slug, std::move(bytes), std::move(manifest));
}

std::optional<std::string> claimPreviewAppId(const std::string& home, const std::string& appId,
                                             const std::string& folder) {
    fs::path talvo = fs::path(home) / ".talvo";
    fs::path recordPath = talvo / "preview-apps.json";
    base::Value record = base::Value::map();
    if (base::Result<std::string> bytes = base::readFile(recordPath)) {
        base::Result<base::Value> parsed = base::parseJson(*bytes);
        if (parsed && parsed->isMap()) record = std::move(*parsed);
    }
    base::Value holder = record.get(appId);
    std::error_code error;
    if (holder.isString() && holder.asString() != folder && fs::exists(holder.asString(), error))
        return holder.asString();
    record.set(appId, folder);
    if (base::ensureDirectory(talvo)) (void)base::writeFile(recordPath, base::dumpJson(record, 2));
    return std::nullopt;
}

std::string slugOf(std::string_view name) {
    std::string slug;
    bool gap = false;
    for (char raw : base::toLowerAscii(name)) {
        bool plain = (raw >= 'a' && raw <= 'z') || (raw >= '0' && raw <= '9');
        if (!plain) {
            gap = true;
            continue;
        }
        if (gap && !slug.empty()) slug += '-';
        gap = false;
        slug += raw;
    }
    return slug.empty() ? "app" : slug;
}

} // namespace talvo_core
