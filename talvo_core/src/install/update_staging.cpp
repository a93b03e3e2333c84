#include "talvo_core/src/install/update_staging.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"

#include <chrono>
#include <ctime>
#include <filesystem>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWhatsNewLength = 140;

std::string nowIso() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

/// Whether `text` is an ISO 8601 time: YYYY-MM-DDTHH:MM:SS, optional fraction, optional Z or ±HH[:]MM.
bool isIsoTime(std::string_view text) {
    auto digits = [&text](std::size_t at, std::size_t count) {
        if (at + count > text.size()) return false;
        for (std::size_t i = at; i < at + count; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        return true;
    };
    auto charAt = [&text](std::size_t at, char c) { return at < text.size() && text[at] == c; };
    if (!digits(0, 4) || !charAt(4, '-') || !digits(5, 2) || !charAt(7, '-') || !digits(8, 2) || !charAt(10, 'T') ||
        !digits(11, 2) || !charAt(13, ':') || !digits(14, 2) || !charAt(16, ':') || !digits(17, 2))
        return false;
    std::size_t at = 19;
    if (charAt(at, '.')) {
        std::size_t first = ++at;
        while (digits(at, 1)) ++at;
        if (at == first) return false;
    }
    if (at == text.size()) return true;
    if (text[at] == 'Z') return at + 1 == text.size();
    if (text[at] != '+' && text[at] != '-') return false;
    if (!digits(at + 1, 2)) return false;
    at += 3;
    if (charAt(at, ':')) ++at;
    return digits(at, 2) && at + 2 == text.size();
}

/// Writes `name` + ".tmp" in `folder`, flushed, and renames it over `name`.
base::Status writeRecord(const std::string& folder, const std::string& name, const base::Value& record) {
    return base::writeFileAtomic(fs::path(folder) / name, base::dumpJson(record, 2));
}

bool inside(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    fs::path file = fs::weakly_canonical(path, error);
    if (error) return false;
    fs::path root = fs::weakly_canonical(folder, error);
    if (error) return false;
    auto [end, at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return end == root.end() && at != file.end();
}

} // namespace

std::string stagedFileName(std::string_view url) {
    std::string_view rest = url;
    if (std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        std::size_t path = rest.find('/');
        rest = path == std::string_view::npos ? std::string_view() : rest.substr(path);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string name;
    for (std::string_view segment : base::splitAt(rest, '/'))
        if (!segment.empty()) name = std::string(segment);
    if (name.empty()) name = "update";
    if (name == "staged.json" || name.ends_with(".part")) name = "update-" + name;
    return name;
}

void clearStaged(const std::string& stagingFolder) {
    std::error_code error;
    if (!fs::is_directory(stagingFolder, error)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(stagingFolder, error)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

base::Task<StagedUpdate> stageUpdate(UpdateFile file, std::string stagingFolder, std::optional<std::string> notesUrl,
                                     std::function<void(double)> progress, std::string version,
                                     std::optional<std::string> whatsNew) {
    clearStaged(stagingFolder);
    base::Status made = base::ensureDirectory(stagingFolder);
    if (!made) throw base::Exception(made.error().message);
    std::string path = (fs::path(stagingFolder) / stagedFileName(file.url)).string();
    co_await downloadVerified(file, path + ".part", std::move(progress));
    std::error_code error;
    fs::rename(path + ".part", path, error);
    if (error) throw base::Exception("Could not keep the update (" + error.message() + ").");
    StagedUpdate staged{version, path, file.sha256, file.size, std::move(whatsNew), std::move(notesUrl), nowIso()};
    base::ValueMap record{
        {"version", staged.version}, {"path", staged.path}, {"sha256", staged.sha256}, {"size", staged.size}};
    if (staged.whatsNew) record.set("whatsNew", *staged.whatsNew);
    if (staged.notesUrl) record.set("notesUrl", *staged.notesUrl);
    record.set("stagedAt", staged.stagedAt);
    base::Status written = writeRecord(stagingFolder, "staged.json", base::Value::map(std::move(record)));
    if (!written) throw base::Exception(written.error().message);
    co_return staged;
}

std::optional<StagedUpdate> readStaged(const std::string& stagingFolder, std::string_view runningVersion) {
    auto reject = [&stagingFolder] {
        clearStaged(stagingFolder);
        return std::nullopt;
    };
    fs::path recordPath = fs::path(stagingFolder) / "staged.json";
    std::error_code error;
    if (!fs::exists(recordPath, error)) return reject();
    base::Result<std::string> bytes = base::readFile(recordPath);
    if (!bytes) return reject();
    base::Result<base::Value> record = base::parseJson(*bytes);
    if (!record || !record->isMap()) return reject();
    for (const char* key : {"version", "path", "sha256", "stagedAt"})
        if (!record->get(key).isString()) return reject();
    if (!record->get("size").isNumber()) return reject();
    StagedUpdate staged{record->get("version").asString(), record->get("path").asString(),
                        record->get("sha256").asString(), static_cast<std::int64_t>(record->get("size").asDouble())};
    staged.stagedAt = record->get("stagedAt").asString();
    if (record->get("whatsNew").isString()) staged.whatsNew = record->get("whatsNew").asString();
    if (record->get("notesUrl").isString()) staged.notesUrl = record->get("notesUrl").asString();
    if (!isIsoTime(staged.stagedAt)) return reject();
    if (!isNewer(staged.version, runningVersion)) return reject();
    if (!inside(staged.path, stagingFolder)) return reject();
    if (!fs::is_regular_file(staged.path, error)) return reject();
    if (static_cast<std::int64_t>(fs::file_size(staged.path, error)) != staged.size || error) return reject();
    if (fileSha256(staged.path) != staged.sha256) return reject();
    return staged;
}

base::Status writePendingSwap(const std::string& folder, const PendingSwap& swap) {
    base::Status made = base::ensureDirectory(folder);
    if (!made) return made;
    return writeRecord(folder, "pending-swap.json",
                       base::Value::map({{"from", swap.from}, {"to", swap.to}, {"previousPath", swap.previousPath}}));
}

std::string runningProgramPath() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

std::pair<SwapOutcome, std::optional<PendingSwap>>
settlePendingSwap(const std::string& folder, std::string_view runningVersion, const std::string& programPath) {
    fs::path recordPath = fs::path(folder) / "pending-swap.json";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(recordPath, error))) return {SwapOutcome::none, std::nullopt};
    base::Result<std::string> bytes = base::readFile(recordPath);
    if (!fs::remove(recordPath, error) && error)
        throw base::Exception("Could not remove " + recordPath.string() + " (" + error.message() + ").");
    std::optional<PendingSwap> swap;
    if (bytes) {
        base::Result<base::Value> record = base::parseJson(*bytes);
        if (record && record->isMap() && record->get("from").isString() && record->get("to").isString() &&
            record->get("previousPath").isString())
            swap = PendingSwap{record->get("from").asString(), record->get("to").asString(),
                               record->get("previousPath").asString()};
    }
    if (!swap) return {SwapOutcome::none, std::nullopt};
    if (compareVersions(runningVersion, swap->from) == 0) return {SwapOutcome::failed, swap};
    if (compareVersions(runningVersion, swap->to) != 0 && !isNewer(runningVersion, swap->from))
        return {SwapOutcome::none, swap};
    // The record names the file to delete; only the old program file beside the running one is
    // ever removed, never some other path a damaged or planted record points at.
    if (!programPath.empty() && swap->previousPath == programPath + ".previous" &&
        fs::is_regular_file(fs::symlink_status(swap->previousPath, error)))
        fs::remove(swap->previousPath, error);
    return {SwapOutcome::swapped, swap};
}

std::optional<std::string> whatsNewText(const base::Value& manifest) {
    base::Value value = manifest.isMap() ? manifest.get("whatsNew") : base::Value();
    std::string raw = value.isString() ? value.asString() : std::string();
    std::string collapsed;
    for (char c : base::trimAscii(raw)) {
        if (base::isAsciiSpace(c)) {
            if (!collapsed.ends_with(' ')) collapsed += ' ';
        } else {
            collapsed += c;
        }
    }
    if (collapsed.empty()) return std::nullopt;
    if (collapsed.size() <= kWhatsNewLength) return collapsed;
    std::string cut = collapsed.substr(0, kWhatsNewLength - 1);
    if (std::size_t blank = cut.rfind(' '); blank != std::string::npos && blank > 80) cut.resize(blank);
    while (cut.ends_with(' ')) cut.pop_back();
    return cut + "…";
}

std::string shortVersion(std::string_view version) {
    version = version.substr(0, version.find('+'));
    std::size_t dash = version.find('-');
    std::string pre = dash == std::string_view::npos ? std::string() : std::string(version.substr(dash));
    version = version.substr(0, dash);
    std::vector<std::string> parts;
    for (std::string_view part : base::splitAt(version, '.')) parts.emplace_back(part);
    while (parts.size() < 3) parts.push_back("0");
    std::string text = parts[0] + "." + parts[1];
    if (parts[2] != "0") text += "." + parts[2];
    return text + pre;
}

std::optional<std::string> updatedNotice(std::string_view running, const std::optional<std::string>& previous) {
    if (!previous || !isNewer(running, *previous)) return std::nullopt;
    return "Updated to " + shortVersion(running);
}

} // namespace talvo_core
