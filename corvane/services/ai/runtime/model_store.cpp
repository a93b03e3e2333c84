/*
 * Keeps the model files of two roles, "writer" and "brain", and the record of which version of
 * each is installed. A verified manifest, read from disk or fetched, supplies entries; the search
 * functions combine them with the state record and the built-in table into ordered lists and take
 * the first file present on disk. Downloads run one at a time through downloadTo, and a finished
 * manifest download is then promoted in the state, keeping one previous version for rollback. The
 * state in memory is replaced from disk by locate, locateBrain and updates, so every change to it
 * is saved at once. Listeners are notified as progress and results change.
 */
#include "corvane/services/ai/runtime/model_store.h"

#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/log.h"
#include "corvane/platform/desktop.h"
#include "corvane/services/projects/ryx_app.h"
#include "talvo_core/models/project.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr const char* kStateFile = "state.json";
constexpr const char* kManifestFile = "manifest.json";
constexpr const char* kManifestPath = "/licenses/models/manifest";
constexpr const char* kDownloadPath = "/licenses/models/download";
// The application id under which a sandboxed macOS build keeps its models.
constexpr const char* kSandboxAppId = "dev.corvane.app";

// The rows must stay in the order of WriterVariant, because infoOf uses the enum's value as the
// index. The quant text must equal a manifest entry's "quant" for writerEntry to prefer that
// entry.
constexpr WriterVariantInfo kVariantInfo[] = {
    {"q8", "q8_0", 4280400768, "8-bit", "ryx-specialist-q8.gguf"},
    {"q5", "q5_k_m", 2889509248, "5-bit", "ryx-specialist-w20-q5_k_m.gguf"},
    {"q4", "q4_k_m", 2497276288, "4-bit", "ryx-specialist-w20-q4_k_m.gguf"},
};

struct TableRow {
    std::string_view name;
    std::string_view path; // on the model host; empty for a file that is only looked for on disk
    std::int64_t bytes;
};

// The calibration row carries a size of 0 because builtin_models::file replaces it with the size
// from the settings, which a test can change.
std::vector<TableRow> table() {
    return {
        {kVariantInfo[0].file, "", kVariantInfo[0].bytes},
        {kVariantInfo[1].file, "", kVariantInfo[1].bytes},
        {kVariantInfo[2].file, "", kVariantInfo[2].bytes},
        {builtin_models::kPlanner, "", builtin_models::kPlannerBytes},
        {builtin_models::kPublicWriter,
         "/Qwen/Qwen2.5-Coder-1.5B-Instruct-GGUF/resolve/main/qwen2.5-coder-1.5b-instruct-q4_k_m.gguf",
         builtin_models::kPublicWriterBytes},
        {builtin_models::kPublicPlanner, "/Qwen/Qwen3-8B-GGUF/resolve/main/Qwen3-8B-Q4_K_M.gguf",
         builtin_models::kPublicPlannerBytes},
        {builtin_models::kCalibration, "/Qwen/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q8_0.gguf", 0},
    };
}

// Reads a field of the state or of a service answer; a missing or mistyped one becomes an empty
// string, which callers treat as not set.
std::string storeTextOf(const base::Value& value) { return value.isString() ? value.asString() : std::string(); }

// asFile leaves the address empty, so the entry's own one is added here. If it stays empty,
// downloadEntry takes that as the sign to ask the service.
ModelFile entryFile(const ModelEntry& entry) {
    ModelFile file = entry.asFile();
    if (entry.url) file.url = *entry.url;
    return file;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

const WriterVariantInfo& infoOf(WriterVariant variant) { return kVariantInfo[static_cast<int>(variant)]; }

std::optional<WriterVariant> writerVariantNamed(std::string_view name) {
    for (WriterVariant variant : kWriterVariants) {
        if (name == infoOf(variant).name) return variant;
    }
    return std::nullopt;
}

ModelFile builtin_models::file(std::string_view name) {
    const ModelServiceSettings& settings = modelServiceSettings.get();
    for (const TableRow& row : table()) {
        if (row.name != name) continue;
        ModelFile file{std::string(row.name), "", row.bytes, ""};
        // The host has no trailing slash and each path begins with one, so plain joining gives a
        // valid address.
        if (!row.path.empty()) file.url = settings.modelHost + std::string(row.path);
        if (name == kCalibration) file.bytes = settings.calibrationBytes;
        if (auto digest = settings.digests.find(file.name); digest != settings.digests.end())
            file.sha256 = digest->second;
        return file;
    }
    // An unknown name still yields a file, but with size 0, no address and no digest.
    return {std::string(name), "", 0, ""};
}

ModelFile builtin_models::writer(WriterVariant variant) { return file(infoOf(variant).file); }

ModelFile builtin_models::calibration() { return file(kCalibration); }

base::Hook<ModelStore::WallTime()>& ModelStore::wallClock() {
    static base::Hook<WallTime()> hook("corvane.ModelStore.wallClock", [] { return std::chrono::system_clock::now(); });
    return hook;
}

// The desktop is held by reference and must outlive the store.
ModelStore::ModelStore(std::string baseUrl, std::filesystem::path modelsDir, const Desktop& desktop)
    : baseUrl_(std::move(baseUrl)), modelsDir_(std::move(modelsDir)), desktop_(desktop) {}

ModelStore::~ModelStore() = default;

std::filesystem::path ModelStore::modelsDir() const {
    // A folder that cannot be made is only logged. The path is returned all the same, and the read
    // or write that follows reports its own failure.
    if (auto made = base::ensureDirectory(modelsDir_); !made.ok()) base::log("ModelStore", made.error().message);
    return modelsDir_;
}

// --- The state file ------------------------------------------------------------------------------

base::Value ModelStore::role(std::string_view name) const {
    // Callers get an empty map for a role with no usable record, so they can ask for fields
    // without testing for the record first.
    base::Value record = state_.get(name);
    return record.isMap() ? record : base::Value::map();
}

std::optional<ModelFile> ModelStore::current(std::string_view name) const {
    base::Value record = role(name);
    if (!record.get("current").isString()) return std::nullopt;
    return ModelFile{record.get("current").asString(), "", record.get("bytes").asInt(),
                     storeTextOf(record.get("sha256"))};
}

void ModelStore::loadState() {
    // A missing, unreadable or malformed file counts as an empty state: no role is recorded as
    // installed, and the searches go on with the manifest and the built-in table.
    auto text = base::readFile(modelsDir() / kStateFile);
    if (!text.ok()) {
        state_ = base::Value::map();
        return;
    }
    auto decoded = base::parseJson(text.value());
    state_ = decoded.ok() && decoded.value().isMap() ? decoded.value() : base::Value::map();
}

void ModelStore::saveState() {
    // Through a temporary sibling: a write cut short must not leave a torn record of what is
    // installed, which would make the next run forget its models.
    base::Status saved = base::writeFileAtomic(modelsDir() / kStateFile, base::dumpJson(state_));
    if (!saved.ok()) throw base::Exception(saved.error().message);
}

void ModelStore::removeModel(const std::string& name) const {
    // An empty name would mean the folder itself and a slash would lead out of it, so both are
    // ignored. Errors in removing are dropped as well, since a file that is already gone needs no
    // action.
    if (name.empty() || name.find('/') != std::string::npos) return;
    std::error_code ignored;
    fs::remove(modelsDir_ / name, ignored);
}

// --- Searching -----------------------------------------------------------------------------------

std::vector<fs::path> ModelStore::searchDirs() const {
    std::vector<fs::path> dirs{modelsDir_};
    const char* home = std::getenv("HOME");
    if (!home || !*home) return dirs;
    fs::path sandbox = fs::path(home) / "Library" / "Containers" / kSandboxAppId / "Data" / "Library" /
                       "Application Support" / kSandboxAppId / "models";
    // When the store already works in the sandbox folder, adding it again would only search the
    // same place twice.
    if (sandbox != modelsDir_) dirs.push_back(sandbox);
    return dirs;
}

// A file matches by name and exact size, so a partly written one is passed over and the next
// folder is tried. The digest is not computed here.
std::optional<std::string> ModelStore::onDisk(const ModelFile& file) const {
    if (file.name.empty()) return std::nullopt;
    for (const fs::path& dir : searchDirs()) {
        fs::path path = dir / file.name;
        std::error_code error;
        if (!fs::is_regular_file(path, error)) continue;
        auto size = fs::file_size(path, error);
        if (!error && static_cast<std::int64_t>(size) == file.bytes) return path.string();
    }
    return std::nullopt;
}

std::vector<ModelEntry> ModelStore::entries() const {
    return manifest_ ? manifest_->loadableBy() : std::vector<ModelEntry>{};
}

// The order is the preference: the installed version, the manifest's choice, the built-in file of
// the chosen variant, the other variants, then the public model. With q4 chosen the built-in files
// come as q4, q5, q8. The same file may appear twice, which costs only a repeated look on disk.
std::vector<ModelFile> ModelStore::writers() const {
    std::vector<ModelFile> list;
    if (auto installed = current("writer")) list.push_back(*installed);
    if (auto entry = writerEntry()) list.push_back(entry->asFile());
    list.push_back(builtin_models::writer(variant()));
    for (WriterVariant other : {WriterVariant::q5, WriterVariant::q4, WriterVariant::q8}) {
        if (other != variant()) list.push_back(builtin_models::writer(other));
    }
    list.push_back(builtin_models::file(builtin_models::kPublicWriter));
    return list;
}

std::optional<ModelEntry> ModelStore::writerEntry() const {
    std::vector<ModelEntry> writers;
    for (const ModelEntry& entry : entries()) {
        if (entry.role == "writer") writers.push_back(entry);
    }
    // An exact quantisation match wins over list order. Failing that, the first writer that suits
    // the hardware is taken: with q4 chosen and only a q5_k_m entry marked for the processor, that
    // entry is returned.
    const std::string quant = infoOf(variant()).quant;
    for (const ModelEntry& entry : writers) {
        if (entry.quant == quant) return entry;
    }
    // Only q8 is treated as a graphics card choice; q5 and q4 need an entry that suits the
    // processor.
    const bool wantsGpu = variant() == WriterVariant::q8;
    for (const ModelEntry& entry : writers) {
        if (wantsGpu ? entry.gpu : entry.cpu) return entry;
    }
    return std::nullopt;
}

std::optional<ModelEntry> ModelStore::brainEntry() const {
    for (const ModelEntry& entry : entries()) {
        if (entry.role == "brain" && entry.cpu) return entry;
    }
    return std::nullopt;
}

std::optional<ModelFile> ModelStore::calibration() const {
    if (!manifest_) return std::nullopt;
    const ModelFile builtin = builtin_models::calibration();
    // This goes through the full file list, not entries(), so the program version and engine build
    // limits do not apply to the calibration model.
    for (const ModelEntry& entry : manifest_->files) {
        if (entry.role != "calibration" || !entry.url) continue;
        // A digest the program knows overrules the manifest: an entry that disagrees with it is
        // passed over and the next one is tried.
        if (!builtin.sha256.empty() && entry.sha256 != builtin.sha256) continue;
        // Name and size stay those of the built-in table; only the address and the digest come
        // from the manifest.
        ModelFile file = builtin;
        file.url = *entry.url;
        file.sha256 = entry.sha256;
        return file;
    }
    return std::nullopt;
}

ModelFile ModelStore::checked(ModelFile file) const {
    // A digest the file already has is kept. Without a manifest there is nothing to look it up in,
    // and the file goes back unchanged.
    if (!file.sha256.empty() || !manifest_) return file;
    for (const ModelEntry& entry : manifest_->files) {
        if (entry.file != file.name) continue;
        file.sha256 = entry.sha256;
        break;
    }
    return file;
}

std::optional<std::string> ModelStore::versionOf() const {
    base::Value version = role("writer").get("version");
    if (!version.isString()) return std::nullopt;
    return version.asString();
}

bool ModelStore::canRollBack(std::string_view name) const { return role(name).get("previous").isString(); }

std::optional<std::string> ModelStore::locate() {
    // The state is read afresh because the first candidate in writers() is the version recorded
    // there.
    loadState();
    for (const ModelFile& file : writers()) {
        if (auto path = onDisk(file)) {
            writerPath_ = path;
            notifyListeners();
            return path;
        }
    }
    return std::nullopt;
}

base::Task<std::optional<std::string>> ModelStore::locateBrain() {
    // A planner that does not fit the computer is not looked for, even when its file is on disk.
    if (!co_await brainFits()) co_return std::nullopt;
    loadState();
    std::vector<ModelFile> search;
    if (auto installed = current("brain")) search.push_back(*installed);
    if (auto entry = brainEntry()) search.push_back(entry->asFile());
    search.push_back(builtin_models::file(builtin_models::kPlanner));
    search.push_back(builtin_models::file(builtin_models::kPublicPlanner));
    for (const ModelFile& file : search) {
        if (auto path = onDisk(file)) co_return path;
    }
    co_return std::nullopt;
}

base::Task<bool> ModelStore::brainFits() {
    bool fits = false;
    // The user's choice overrides the memory test in both directions, and the desktop is then not
    // asked at all.
    if (brainChoice) {
        fits = *brainChoice;
    } else {
        std::optional<std::int64_t> memory;
        try {
            memory = co_await desktop_.memoryBytes();
        } catch (const std::exception&) {}
        // The limit amounts to at least 16,000,000,000 bytes. An unknown amount, or a question
        // that failed, counts as 0 and so as not fitting.
        fits = memory.value_or(0) > 15999999999;
    }
    // Listeners hear only of a change. The remembered value starts unset, so the first answer
    // always notifies.
    if (brainFitsNow_ != fits) {
        brainFitsNow_ = fits;
        notifyListeners();
    }
    co_return fits;
}

// --- The manifest --------------------------------------------------------------------------------

void ModelStore::loadManifest() {
    fs::path path = modelsDir() / kManifestFile;
    std::error_code error;
    // With no stored copy, or one that cannot be read, the manifest held now stays. A copy that is
    // read but does not verify replaces it with none.
    if (!fs::exists(path, error)) return;
    auto text = base::readFile(path);
    if (!text.ok()) return;
    manifest_ = ModelManifest::parse(text.value());
}

base::Task<bool> ModelStore::refreshManifest() {
    if (baseUrl_.empty()) co_return false;
    std::optional<std::string> why;
    try {
        // Trailing slashes are cut because the path begins with one: a base ending in "/api/"
        // becomes "/api" before "/licenses/models/manifest" is added.
        std::string base = baseUrl_;
        while (!base.empty() && base.back() == '/') base.pop_back();
        base::HttpRequest request;
        request.url = base + kManifestPath;
        request.timeoutMs = kManifestTimeoutMs;
        base::HttpResponse response = co_await base::fetch(std::move(request));
        if (response.status != 200) {
            manifestProblem_ = "the server answered " + std::to_string(response.status);
            co_return false;
        }
        auto parsed = ModelManifest::parse(response.body);
        if (!parsed) {
            manifestProblem_ = "the list it sent is not signed by Corvane";
            co_return false;
        }
        manifestProblem_.reset();
        // A validly signed but older list must not replace a newer one. An equal date is let
        // through, so fetching the same manifest again counts as a success.
        if (manifest_ && parsed->issued < manifest_->issued) co_return false;
        manifest_ = std::move(parsed);
        // Through a temporary sibling: a torn copy would no longer verify, and the next run would
        // start without the manifest it had.
        base::Status written = base::writeFileAtomic(modelsDir() / kManifestFile, manifest_->text);
        // The new manifest is already in use in memory at this point; a failed write returns false
        // without telling listeners.
        if (!written.ok()) co_return false;
        notifyListeners();
        co_return true;
    } catch (const std::exception&) {
        // A request that got no answer at all: the computer is offline or the host unreachable.
        why = "no network";
    }
    // Reached only after an exception, since every path through the try block returns on its own.
    manifestProblem_ = why;
    co_return false;
}

std::optional<std::string> ModelStore::manifestFailure() const {
    if (!manifestProblem_) return std::nullopt;
    std::string host = baseUrl_;
    if (const std::size_t scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
    if (const std::size_t path = host.find('/'); path != std::string::npos) host.resize(path);
    return "Corvane could not download its list of models from " + host + " (" + *manifestProblem_ +
           "). Connect to the internet and press Try again.";
}

// --- Downloads -----------------------------------------------------------------------------------

base::Task<std::optional<std::string>> ModelStore::downloadTo(ModelFile file, DownloadUrlFor urlFor) {
    // One download runs at a time, because progress, error and the downloading flag are shared. A
    // second call returns none and leaves them untouched.
    if (downloading_) co_return std::nullopt;
    downloading_ = true;
    error_.reset();
    progress_ = 0.0;
    notifyListeners();
    fs::path target = modelsDir() / file.name;
    std::optional<std::string> failure;
    // Without the signed list there is no checksum to check a download against: say why the list
    // is missing, which is what the user can mend.
    if (!isSha256Digest(file.sha256) && manifestFailure()) {
        downloading_ = false;
        error_ = manifestFailure();
        notifyListeners();
        co_return std::nullopt;
    }
    try {
        co_await downloadModel(
            std::move(file), target,
            [this](std::int64_t received, std::int64_t total) {
                // With no known total the progress stays at 0, which also avoids dividing by zero.
                progress_ = total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0;
                notifyListeners();
            },
            std::move(urlFor));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // The flag is cleared before listeners are told, so they see a finished download and can start
    // another.
    downloading_ = false;
    if (failure) {
        error_ = failure;
        notifyListeners();
        co_return std::nullopt;
    }
    progress_ = 1.0;
    notifyListeners();
    co_return target.string();
}

// A manifest file without a public address of its own is fetched from an address the web service
// hands out for it (a signed link that may expire, hence asked again after a 403). The answer is
// {"url": ...}; it is taken only over https, or from the service's own origin.
DownloadUrlFor ModelStore::serviceAddress(std::string file) const {
    // The function carries its own copies and does not refer to the store. Its coroutine reads
    // them from the function object, which therefore has to live until the task is done.
    std::string base = baseUrl_;
    return [base, file]() -> base::Task<std::string> {
        if (base.empty()) throw base::Exception("no model service is set to fetch it from.");
        // Characters with a meaning in a query are escaped, so "a+b.gguf" is sent as "a%2Bb.gguf".
        // GLib allocates the result, and it must be released with g_free.
        char* escaped = g_uri_escape_string(file.c_str(), nullptr, false);
        std::string query = escaped;
        g_free(escaped);
        base::HttpRequest request;
        request.url = base + kDownloadPath + "?file=" + query;
        request.timeoutMs = kManifestTimeoutMs;
        base::HttpResponse response = co_await base::fetch(std::move(request));
        if (response.status != 200)
            throw base::Exception("the model service gave no download address (it answered " +
                                  std::to_string(response.status) + ").");
        auto answer = base::parseJson(response.body);
        std::string url = answer.ok() ? storeTextOf(answer.value().get("url")) : std::string();
        // The slash after the base closes the comparison, so a longer host name or port that
        // merely starts with the same text does not match. An answer without a "url" is empty and
        // fails here too.
        if (!startsWith(url, "https://") && !startsWith(url, base + "/"))
            throw base::Exception("the model service gave no usable download address.");
        co_return url;
    };
}

base::Task<std::optional<std::string>> ModelStore::downloadEntry(const ModelEntry& entry) {
    ModelFile file = entryFile(entry);
    DownloadUrlFor urlFor;
    if (file.url.empty()) urlFor = serviceAddress(entry.file);
    co_return co_await downloadTo(std::move(file), std::move(urlFor));
}

// The public writer is not a manifest version of the role, so nothing is promoted: the state stays
// as it was and only writerPath_ points to the file.
base::Task<std::optional<std::string>> ModelStore::download() {
    auto path = co_await downloadTo(checked(builtin_models::file(builtin_models::kPublicWriter)));
    if (path) writerPath_ = path;
    co_return path;
}

base::Task<std::optional<std::string>> ModelStore::downloadFineTuned() {
    auto entry = writerEntry();
    if (!entry) co_return std::nullopt;
    auto path = co_await downloadEntry(*entry);
    if (!path) co_return std::nullopt;
    // Promotion comes after the download has succeeded, so a failed one leaves the installed
    // version on record. It throws when the state cannot be saved, and writerPath_ then keeps its
    // old value.
    promote("writer", *entry);
    writerPath_ = path;
    co_return path;
}

base::Task<std::optional<std::string>> ModelStore::downloadBrain() {
    if (!co_await brainFits()) co_return std::nullopt;
    auto entry = brainEntry();
    // Without a suitable manifest entry the public planner is fetched instead, and like the public
    // writer it leaves no record in the state.
    if (!entry) co_return co_await downloadTo(checked(builtin_models::file(builtin_models::kPublicPlanner)));
    auto path = co_await downloadEntry(*entry);
    if (!path) co_return std::nullopt;
    promote("brain", *entry);
    co_return path;
}

// --- Versions ------------------------------------------------------------------------------------

void ModelStore::promote(std::string_view name, const ModelEntry& entry) {
    base::Value old = role(name);
    const std::string previous = storeTextOf(old.get("previous"));
    // Only one previous version is kept. With B installed over A, promoting C deletes A and makes
    // B the previous one. If C is the old previous file itself, it has just been downloaded and
    // must stay.
    if (!previous.empty() && previous != entry.file) removeModel(previous);
    base::Value record = base::Value::map(
        {{"current", entry.file}, {"bytes", entry.bytes}, {"sha256", entry.sha256}, {"version", entry.version}});
    const base::Value current = old.get("current");
    // Downloading the installed file again must not make it its own previous version, or a later
    // cleanup would delete the file in use.
    if (current.isString() && current.asString() != entry.file) {
        record.set("previous", current);
        record.set("previous_bytes", old.get("bytes"));
        record.set("previous_sha256", old.get("sha256"));
        record.set("previous_version", old.get("version"));
    }
    // The new version has not run yet. markLoaded sets this later and starts the time after which
    // the previous version may go. The new record also has no "skip", so a version refused earlier
    // is no longer held back.
    record.set("loaded", false);
    state_.set(name, record);
    saveState();
}

void ModelStore::markLoaded(std::string_view name) {
    base::Value old = role(name);
    // Only the first load is recorded. Renewing the time at every start would keep pushing back
    // the removal of the previous version.
    if (old.size() == 0 || old.get("loaded").asBool(false)) return;
    base::Value record = old.deepCopy();
    record.set("loaded", true);
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(wallClock()());
    record.set("loaded_at", isoTime(RyxApp::Time(now.time_since_epoch()), true));
    state_.set(name, record);
    saveState();
}

bool ModelStore::rollback(std::string_view name) {
    base::Value old = role(name);
    const std::string previous = storeTextOf(old.get("previous"));
    if (previous.empty()) return false;
    std::error_code error;
    // The record alone is not enough: if the previous file is gone, the installed version stays
    // and nothing changes.
    if (!fs::is_regular_file(modelsDir() / previous, error)) return false;
    // The version being left is stored as "skip", so updates() does not offer it again. No
    // previous version is recorded, so a second rollback in a row returns false.
    state_.set(name, base::Value::map({{"current", previous},
                                       {"bytes", old.get("previous_bytes")},
                                       {"sha256", old.get("previous_sha256")},
                                       {"version", old.get("previous_version")},
                                       {"loaded", true},
                                       {"skip", old.get("current")}}));
    removeModel(storeTextOf(old.get("current")));
    saveState();
    notifyListeners();
    return true;
}

// Frees the disk space of a previous version once the current one has been loaded for seven days
// (604800 seconds). A role whose current version has no load time, or an unreadable one, keeps its
// previous file.
void ModelStore::dropOldPrevious() {
    bool changed = false;
    const WallTime now = wallClock()();
    for (const char* name : {"writer", "brain"}) {
        base::Value old = role(name);
        if (!old.get("previous").isString() || !old.get("loaded_at").isString()) continue;
        auto loadedAt = talvo_core::parseIso8601(old.get("loaded_at").asString());
        if (!loadedAt) continue;
        if (now - WallTime(loadedAt->time_since_epoch()) < kKeepPrevious) continue;
        removeModel(old.get("previous").asString());
        base::Value record = base::Value::map();
        // The other fields are copied over, while "previous" and its size, digest and version go
        // together. canRollBack then answers false for the role.
        for (const auto& [key, value] : *old.asMap()) {
            if (!startsWith(key, "previous")) record.set(key, value);
        }
        state_.set(name, record);
        changed = true;
    }
    // Both roles share one file, so a single write covers them, and an unchanged state is not
    // written.
    if (changed) saveState();
}

base::Task<std::vector<ModelEntry>> ModelStore::updates() {
    // Both the cleanup and the comparison below work on the state in memory, so it has to be read
    // first.
    loadState();
    dropOldPrevious();
    std::vector<std::pair<std::string, std::optional<ModelEntry>>> candidates{{"writer", writerEntry()}};
    if (co_await brainFits()) candidates.emplace_back("brain", brainEntry());
    std::vector<ModelEntry> found;
    for (auto& [name, entry] : candidates) {
        if (!entry) continue;
        base::Value record = role(name);
        // File names are compared, not version numbers. After a rollback from B to A, an entry for
        // B is left out because of "skip", while one for C is offered.
        if (storeTextOf(record.get("current")) == entry->file || storeTextOf(record.get("skip")) == entry->file)
            continue;
        entry->role = name;
        found.push_back(*entry);
    }
    co_return found;
}

} // namespace corvane
