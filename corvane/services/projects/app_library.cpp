/*
 * Stores apps as folders under one library root and, beside them, apps linked from elsewhere on
 * disk, and does the file work for both kinds. A library app is described by the app.json in its
 * folder; a linked app by a record in linked.json under the support folder, where its history and
 * state sit in folders named by a hash of its location. Listing scans the root first, then brings
 * the linked records up to date. Text writes pass through one queue per file to a worker thread
 * and large copies go to a second worker, while the other disk work runs in the calling code.
 */
#include "corvane/services/projects/app_library.h"

#include "base/ascii.h"
#include "base/error.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/value.h"
#include "base/worker.h"
#include "corvane/platform/desktop.h"
#include "corvane/platform/linux_app_paths.h"
#include "talvo_core/src/project/install_id.h"
#include "talvo_core/src/project/linked_apps.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryFolder = "Talvo Apps";
constexpr const char* kFormerFolder = "Corvane";
constexpr const char* kManifest = "app.json";
// The name a write falls back to when cleaning its relative path leaves nothing, as with "" or
// "../".
constexpr const char* kUntitledFile = "untitled.ryx";
constexpr std::size_t kLongestFolderName = 240;
/// A record larger than this is not an app record: the folder counts as damaged, unread.
constexpr std::uintmax_t kLargestManifest = 1u << 20;

// The match is case-sensitive: "main.ryx" passes, "main.RYX" does not.
bool endsWithRyx(std::string_view path) { return path.ends_with(".ryx"); }

[[noreturn]] void failWith(const std::string& what, const std::error_code& error) {
    throw base::Exception(what + ": " + error.message() + ".");
}

// Reads one linked.json record. The folder comes from the record's own "dir", and a missing or
// non-text "dir" is handed on as an empty string. An empty id is let through here; reresolveLinked
// drops such apps itself.
std::optional<RyxApp> appOfRecord(const base::ValueMap& record) {
    const base::Value* dir = record.find("dir");
    auto app = RyxApp::fromJson(record, dir && dir->isString() ? dir->asString() : std::string());
    if (!app.ok()) return std::nullopt;
    return std::move(*app);
}

// The entry file first, then the others by the code-unit order of their paths.
void entryFirst(std::vector<std::string>& paths, const std::string& entry) {
    std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
        // True when exactly one of the two is the entry, and then that one sorts first. With entry
        // "main.ryx", the paths b.ryx, main.ryx, a.ryx come out as main.ryx, a.ryx, b.ryx.
        if ((a == entry) != (b == entry)) return a == entry;
        return a < b;
    });
}

std::string readText(const fs::path& path) {
    auto text = base::readFile(path);
    if (!text.ok()) throw base::Exception(text.error().message);
    return std::move(text.value());
}

// One text write, atomic: the target keeps its old content on failure, and no temporary stays.
void writeNow(const fs::path& target, const std::string& text) {
    // The parent folder is made on each write, so a file in a new subfolder needs no earlier step
    // by the caller.
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) failWith("The folder " + target.parent_path().string() + " could not be made", error);
    if (base::Status written = base::writeFileAtomic(target, text); !written.ok())
        throw base::Exception(written.error().message);
}

// Runs on the writer's worker thread, so it works from the message alone and touches no member of
// the library.
class WriteHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override {
        writeNow(message.get("path").asString(), message.get("text").asString());
        return {};
    }
};

} // namespace

// The per-file queues of text writes: the write at the front of a file's queue is on the writer
// thread; the next starts when it has finished, whatever its outcome.
struct AppLibrary::WriteQueue : std::enable_shared_from_this<WriteQueue> {
    struct Job {
        std::string text;
        base::Completer<void> done;
    };

    // Keyed by the full path. A path has an entry only while a write of it is waiting or under
    // way: the reply that empties a queue erases it, so the map does not grow with the number of
    // files ever saved.
    std::map<std::string, std::deque<Job>> pending;
    std::unique_ptr<base::Worker> worker;

    base::Task<void> enqueue(std::string path, std::string text) {
        Job job{std::move(text), {}};
        // Taken before the job is moved into the queue, since `job` must not be used after that.
        base::Task<void> outcome = job.done.task();
        auto& queue = pending[path];
        queue.push_back(std::move(job));
        // A size of 1 means that no write of this file was under way, so this one starts now. With
        // writes A, B and C made in a row, A starts at once, B starts from A's reply and C from
        // B's.
        if (queue.size() == 1) dispatch(path);
        return outcome;
    }

    // Sends the front job of the path's queue to the worker, which is started by the first write.
    // The queue must hold a job: front() on an empty one is undefined. The job stays at the front
    // until its reply, which is how enqueue knows that a write is under way.
    void dispatch(const std::string& path) {
        if (!worker) worker = base::Worker::start("AppLibrary.write", [] { return std::make_unique<WriteHandler>(); });
        Job& job = pending[path].front();
        base::Value message = base::Value::map();
        message.set("path", path);
        message.set("text", job.text);
        // The callback holds a shared reference to the queue, so the queue, its worker and the
        // waiting jobs outlive an AppLibrary destroyed while a write is under way. The path is
        // held by value, because the caller's reference may be gone by then.
        worker->request(message, [self = shared_from_this(), path](base::Result<base::Value> reply) {
            auto found = self->pending.find(path);
            if (found == self->pending.end() || found->second.empty()) return;
            // The finished job leaves the queue, and the next one starts, before its completer is
            // told. Code that writes the same file again on completion then finds either no queue,
            // and starts its own write, or one whose front is already under way.
            Job finished = std::move(found->second.front());
            found->second.pop_front();
            if (found->second.empty()) {
                self->pending.erase(found);
            } else {
                self->dispatch(path);
            }
            reply.ok() ? finished.done.complete() : finished.done.fail(reply.error());
        });
    }
};

// Touches no disk: the root need not exist yet, and linked.json is opened at first use. The queue
// is a shared pointer because write callbacks keep it alive too.
AppLibrary::AppLibrary(std::string root, std::string supportDir)
    : root_(std::move(root)), supportDir_(std::move(supportDir)), writes_(std::make_shared<WriteQueue>()) {}

AppLibrary::~AppLibrary() = default;

// Looks up the desktop's Documents folder in user-dirs.dirs. With the home /home/ana, the line
// XDG_DOCUMENTS_DIR="$HOME/Papers" loses its key and quotes, has the five characters of $HOME
// replaced, and gives /home/ana/Papers. A value that is not an absolute path is passed over, and
// with no usable line, or no readable file, the answer is Documents under the home folder.
std::string AppLibrary::documentsFolder() {
    const std::string home = Desktop::current().home();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset, as the XDG base directory rules ask.
    fs::path dirs = (config && *config ? fs::path(config) : fs::path(home) / ".config") / "user-dirs.dirs";
    if (auto text = base::readFile(dirs); text.ok()) {
        for (std::string_view line : base::splitAt(*text, '\n')) {
            line = base::trimAscii(line);
            constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
            if (!line.starts_with(kKey)) continue;
            line.remove_prefix(kKey.size());
            if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
            std::string folder(line);
            if (folder.starts_with("$HOME")) folder = home + folder.substr(5);
            // "$HOME/" alone means the desktop has no Documents folder of its own.
            if (!folder.empty() && folder.front() == '/' &&
                fs::path(folder).lexically_normal() != fs::path(home + "/")) {
                return fs::path(folder).lexically_normal().string();
            }
        }
    }
    return (fs::path(home) / "Documents").string();
}

std::unique_ptr<AppLibrary> AppLibrary::inDocuments() {
    return inDocuments(documentsFolder(), LinuxAppPaths::getApplicationSupportPath());
}

std::unique_ptr<AppLibrary> AppLibrary::inDocuments(const std::string& documents, const std::string& supportDir) {
    const fs::path library = fs::path(documents) / kLibraryFolder;
    const fs::path former = fs::path(documents) / kFormerFolder;
    std::error_code error;
    // Must come before adoptFrom, which makes the library folder: once that exists, the former
    // folder is no longer renamed. When both folders exist the former one is left alone.
    if (!fs::exists(library, error) && fs::is_directory(former, error)) fs::rename(former, library, error);
    if (const char* home = std::getenv("HOME"); home && *home) {
        // On macOS this is the Documents folder inside a sandboxed app's container. Where it does
        // not exist, adoptFrom returns 0 and makes nothing.
        adoptFrom(
            (fs::path(home) / "Library/Containers" / LinuxAppPaths::kApplicationId / "Data/Documents" / kLibraryFolder)
                .string(),
            library.string());
    }
    return std::make_unique<AppLibrary>(library.string(), supportDir);
}

// Moves the visible, real subfolders of `from` into `to` and returns how many were moved. Errors
// are not thrown: an entry that cannot be moved is logged and stays behind, and a listing that
// breaks off ends the loop with the count so far.
int AppLibrary::adoptFrom(const std::string& from, const std::string& to) {
    std::error_code error;
    if (!fs::is_directory(from, error) || fs::equivalent(from, to, error)) return 0;
    fs::create_directories(to, error);
    if (error) return 0;
    int moved = 0;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Kept apart from `error`, which the loop condition tests: a failure on one entry must not
        // end the walk over the others.
        std::error_code entryError;
        if (name.starts_with('.') || !it->is_directory(entryError) || it->is_symlink(entryError)) continue;
        const fs::path target = fs::path(to) / name;
        // A name already taken in the library wins, and the folder of that name stays in `from`.
        if (fs::exists(target, entryError)) continue;
        fs::rename(it->path(), target, entryError);
        if (entryError) {
            base::log("AppLibrary", "Could not move " + it->path().string() + ": " + entryError.message() + ".");
            continue;
        }
        ++moved;
    }
    return moved;
}

// Opens the store at first use and keeps it, so later calls share one LinkedApps object.
talvo_core::LinkedApps& AppLibrary::linked() {
    if (!linked_) linked_ = std::make_unique<talvo_core::LinkedApps>((fs::path(supportDir_) / "linked.json").string());
    return *linked_;
}

// Gives nothing both for a folder without a record and for one whose record is too large,
// unreadable, not a JSON map or without an id. A caller that needs to tell these apart, as list()
// does, has to check whether app.json exists.
std::optional<RyxApp> AppLibrary::readManifest(const std::string& folder) const {
    const fs::path file = fs::path(folder) / kManifest;
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    // The size is checked before the content is read, so an oversized file is never loaded into
    // memory.
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > kLargestManifest) return std::nullopt;
    auto text = base::readFile(file);
    if (!text.ok()) return std::nullopt;
    auto json = base::parseJson(*text);
    if (!json.ok() || !json->isMap()) return std::nullopt;
    auto app = RyxApp::fromJson(*json->asMap(), folder);
    if (!app.ok() || app->id.empty()) return std::nullopt;
    return std::move(*app);
}

base::Task<std::vector<RyxApp>> AppLibrary::list() {
    std::vector<RyxApp> apps;
    std::vector<std::string> broken;
    std::error_code error;
    if (fs::is_directory(root_, error)) {
        fs::directory_iterator it(root_, error);
        if (error) failWith("The library " + root_ + " could not be listed", error);
        for (fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) failWith("The library " + root_ + " could not be listed", error);
            std::error_code entryError;
            const std::string name = it->path().filename().string();
            // Dot names include the ".installing-" folders of installPackage, so a half-installed
            // package is not listed. Symbolic links are passed over too.
            if (name.starts_with('.') || it->is_symlink(entryError) || !it->is_directory(entryError)) continue;
            if (auto app = readManifest(it->path().string())) {
                apps.push_back(std::move(*app));
            } else if (fs::exists(it->path() / kManifest, entryError)) {
                // app.json is there but could not be used, so the folder is reported as damaged. A
                // folder without app.json is simply not an app and is left out of both lists.
                broken.push_back(it->path().string());
            }
        }
        // A failed increment can leave the iterator equal to end, which stops the loop before the
        // check inside it runs. Without this second check a listing cut short would pass for a
        // complete one.
        if (error) failWith("The library " + root_ + " could not be listed", error);
    }
    std::sort(broken.begin(), broken.end());
    // Replaced only after the scan has finished, so a scan that throws leaves the previous list in
    // place.
    broken_ = std::move(broken);
    for (RyxApp& app : reresolveLinked()) {
        std::error_code existError;
        fs::path target = app.only ? fs::path(app.dir) / *app.only : fs::path(app.dir);
        // A linked app whose file or folder is missing, for example on a drive that is not
        // mounted, is left out of the result. Its record is not removed here, so it is listed
        // again once the target is back.
        if (app.only ? fs::is_regular_file(target, existError) : fs::is_directory(target, existError)) {
            apps.push_back(std::move(app));
        }
    }
    // Latest opened first. The sort is stable, so with equal times library apps stay ahead of
    // linked ones, which were appended after them.
    std::stable_sort(apps.begin(), apps.end(),
                     [](const RyxApp& a, const RyxApp& b) { return a.lastOpenedAt > b.lastOpenedAt; });
    co_return apps;
}

// Lets the store find linked apps that have moved, carries their history and state along, then
// reads the records afresh so that the result holds the new locations. If the lookup fails it is
// logged, and the records are listed as they stand.
std::vector<RyxApp> AppLibrary::reresolveLinked() {
    auto changes = linked().reresolve(reresolved_);
    if (!changes.ok()) {
        base::log("AppLibrary", changes.error().message);
    } else {
        for (const auto& change : *changes) {
            auto from = appOfRecord(change.from), to = appOfRecord(change.to);
            if (from && to) moveKeyed(*from, *to);
        }
    }
    std::vector<RyxApp> apps;
    for (const auto& record : linked().read()) {
        if (auto app = appOfRecord(record); app && !app->id.empty()) apps.push_back(std::move(*app));
    }
    return apps;
}

// The history and state folders are named by a hash of the app's location, so when the location
// changes they must be renamed or the app would lose sight of them. Library apps have no such
// folders: both paths are then empty and the pair is skipped.
void AppLibrary::moveKeyed(const RyxApp& from, const RyxApp& to) const {
    const std::pair<std::optional<std::string>, std::optional<std::string>> pairs[] = {
        {historyGitDir(from), historyGitDir(to)},
        {stateFile(from, ""), stateFile(to, "")},
    };
    for (const auto& [oldPath, newPath] : pairs) {
        std::error_code error;
        if (!oldPath || !newPath || *oldPath == *newPath) continue;
        // Nothing to move, or something already at the new place, which is never overwritten.
        if (!fs::exists(*oldPath, error) || fs::exists(*newPath, error)) continue;
        fs::create_directories(fs::path(*newPath).parent_path(), error);
        // Overwrites the error of the line above, which loses nothing: if the parent folder could
        // not be made, this rename fails too.
        fs::rename(*oldPath, *newPath, error);
        if (error) failWith("The folder " + *oldPath + " could not be moved to " + *newPath, error);
    }
}

// Tries the entry file directly, which spares reading the whole app. If that is not possible it
// takes the first file of readFiles: with the entry missing and b.ryx and a.ryx present, that is
// a.ryx. Nothing is returned when the app has no .ryx file at all.
base::Task<std::optional<std::string>> AppLibrary::readEntry(RyxApp app) {
    const fs::path path = fs::path(app.dir) / app.only.value_or(app.entry);
    const bool inHidden = std::ranges::any_of(base::splitAt(app.entry, '/'),
                                              [](std::string_view segment) { return segment == ".corvane"; });
    if (endsWithRyx(path.string()) && !inHidden) {
        if (auto text = base::readFile(path); text.ok()) co_return std::move(text.value());
    }
    Files files = co_await readFiles(app);
    if (files.empty()) co_return std::nullopt;
    co_return std::move(files.front().second);
}

// Returns the .ryx files with paths relative to the app folder, the entry first. A missing folder
// gives an empty list, but a single file that cannot be read throws and fails the whole call, so a
// caller such as duplicate never works from a partial set.
base::Task<AppLibrary::Files> AppLibrary::readFiles(RyxApp app) {
    std::error_code error;
    if (!fs::is_directory(app.dir, error)) co_return Files{};
    std::vector<std::string> paths;
    if (app.linked) {
        for (auto& entry : co_await listFolder(app)) {
            if (entry.isText && endsWithRyx(entry.path)) paths.push_back(std::move(entry.path));
        }
    } else {
        auto options = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(app.dir, options, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code entryError;
            if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
            std::string relative = it->path().lexically_relative(app.dir).generic_string();
            // The prefix is tested on the path from the app folder, so it concerns the top level:
            // ".corvane/x.ryx" is left out, "lib/.corvane/x.ryx" is not.
            if (endsWithRyx(relative) && !relative.starts_with(".corvane")) paths.push_back(std::move(relative));
        }
        if (error) failWith("The app folder " + app.dir + " could not be read", error);
    }
    entryFirst(paths, app.entry);
    Files files;
    for (auto& relative : paths) {
        std::string text = readText(fs::path(app.dir) / relative);
        files.emplace_back(std::move(relative), std::move(text));
    }
    co_return files;
}

// For a library app this is the same as readFiles. For a linked app it takes in text files of
// other kinds as well, and skips a file that cannot be read instead of throwing.
base::Task<AppLibrary::Files> AppLibrary::readTextFiles(RyxApp app) {
    if (!app.linked) co_return co_await readFiles(app);
    std::vector<std::string> paths;
    for (auto& entry : co_await listFolder(app)) {
        if (entry.isText) paths.push_back(std::move(entry.path));
    }
    // The entry first; the others keep their scan order.
    std::stable_partition(paths.begin(), paths.end(), [&](const std::string& path) { return path == app.entry; });
    Files files;
    for (auto& relative : paths) {
        if (auto text = base::readFile(fs::path(app.dir) / relative); text.ok()) {
            files.emplace_back(std::move(relative), std::move(text.value()));
        }
    }
    co_return files;
}

// For an app linked as a single file the list holds that file alone, and its neighbours in the
// folder are not looked at. If the file is gone the list is empty.
base::Task<std::vector<FolderEntry>> AppLibrary::listFolder(RyxApp app) {
    if (!app.only) co_return co_await FolderFiles::scan(app.dir);
    const fs::path file = fs::path(app.dir) / *app.only;
    std::error_code error;
    if (!fs::is_regular_file(file, error)) co_return std::vector<FolderEntry>{};
    std::uint64_t size = fs::file_size(file, error);
    // The size is tested first, so isText is not called on a file above the limit.
    bool text = !error && size <= FolderFiles::kMaxTextBytes && FolderFiles::isText(file.string());
    co_return std::vector<FolderEntry>{FolderEntry{*app.only, text, size}};
}

// Marks the app as opened now, which moves it to the front of list(). The argument is a copy, so
// the caller has to go on with the returned app to see the new time.
base::Task<RyxApp> AppLibrary::touch(RyxApp app) {
    // Temporaries that a write cut short by a crash left in the folder go when it is next opened.
    if (!app.only) base::removeStaleTemporaries(app.dir);
    RyxApp::Changes changes;
    changes.lastOpenedAt = RyxApp::now();
    RyxApp touched = app.copyWith(changes);
    co_await saveManifest(touched);
    co_return touched;
}

base::Task<void> AppLibrary::saveManifest(RyxApp app) {
    if (app.linked) {
        // Must have the form that LinkedApps::keyOf gives: the folder, a bar, then the file or
        // nothing, as in "/a/Demo|main.ryx" or "/a/Demo|".
        const std::string key = app.dir + "|" + app.only.value_or("");
        for (const auto& record : linked().read()) {
            if (talvo_core::LinkedApps::keyOf(record) != key) continue;
            // Starts from the stored record and lays the app's fields over it, so keys that RyxApp
            // does not write survive the save.
            base::ValueMap merged = record;
            for (const auto& [name, value] : app.toJson()) merged.set(name, value);
            merged.set("dir", app.dir);
            if (auto updated = linked().update(merged); !updated.ok()) throw base::Exception(updated.error().message);
            co_return;
        }
        // No record matches, so the app is not linked any more. Saving it does not link it again
        // and is not an error.
        co_return;
    }
    if (auto made = base::ensureDirectory(app.dir); !made.ok()) throw base::Exception(made.error().message);
    const std::string json = base::dumpJson(base::Value::map(app.toJson()), 2);
    // Through a temporary sibling and a rename: a failed write leaves the old record whole.
    if (auto written = base::writeFileAtomic(fs::path(app.dir) / kManifest, json); !written.ok()) {
        throw base::Exception(written.error().message);
    }
}

// Turns an app's name into a usable folder name. For example, ..My: "App"  v2 loses the colon and
// quotes, has its double space made single, then loses its leading dots and becomes My App v2. A
// name with nothing left becomes "Untitled".
std::string AppLibrary::folderName(const std::string& name) {
    std::string kept;
    for (char c : name) {
        if (std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos) kept += c;
    }
    std::string single;
    bool blank = false;
    for (char c : base::trimAscii(kept)) {
        if (base::isAsciiSpace(c)) {
            blank = true;
            continue;
        }
        if (blank) single += ' ';
        blank = false;
        single += c;
    }
    std::size_t dots = single.find_first_not_of('.');
    // A leading dot would hide the folder from list() and libraryAppAt, which both skip dot names.
    single = dots == std::string::npos ? std::string() : single.substr(dots);
    // A folder name holds at most 255 bytes: a long name is cut at a character's start, leaving
    // room for the " 2" that a taken name gets.
    if (single.size() > kLongestFolderName) {
        // If byte 240 is the second byte of a two-byte character that starts at 239, the cut steps
        // back to 239 and the character is dropped whole.
        std::size_t cut = kLongestFolderName;
        while (cut > 0 && (static_cast<unsigned char>(single[cut]) & 0xC0) == 0x80) --cut;
        single = std::string(base::trimAscii(single.substr(0, cut)));
    }
    return single.empty() ? "Untitled" : single;
}

// Tries "Demo", then "Demo 2", "Demo 3" and so on until a name is free. It picks the path without
// making the folder, so the name is not reserved until the caller does that.
std::string AppLibrary::freshDir(const std::string& name) const {
    const std::string base = folderName(name);
    for (int n = 1;; ++n) {
        fs::path candidate = fs::path(root_) / (n == 1 ? base : base + " " + std::to_string(n));
        std::error_code error;
        // Looks at the entry itself and does not follow a link, so a symbolic link whose target is
        // gone still counts as taken. A free name may be reported through `error` as well, which
        // is why "no such file" is let through below.
        bool taken = fs::exists(fs::symlink_status(candidate, error));
        if (error && error != std::errc::no_such_file_or_directory)
            failWith("Could not check " + candidate.string(), error);
        if (!taken) return candidate.string();
    }
}

base::Task<RyxApp> AppLibrary::create(Files files, std::string name, bool sample) {
    std::string trimmed(base::trimAscii(name));
    RyxApp app;
    app.id = talvo_core::InstallId::mintUuidV4();
    app.name = trimmed.empty() ? "Untitled" : trimmed;
    // The folder name is filtered and numbered while app.name keeps the text as typed, so the two
    // can differ.
    app.dir = freshDir(app.name);
    if (auto made = base::ensureDirectory(app.dir); !made.ok()) throw base::Exception(made.error().message);
    app.createdAt = app.lastOpenedAt = RyxApp::now();
    app.sample = sample;
    // The record goes first, then the files one by one, each waited for before the next is queued.
    co_await saveManifest(app);
    for (auto& [relative, text] : files) co_await writeFile(app, relative, std::move(text));
    co_return app;
}

// Compares names without regard to ASCII case, linked apps included: with "demo" taken, "Demo"
// becomes "Demo 2". It runs a full list(), so it also refreshes the linked records and the damaged
// folders, and throws when that does.
base::Task<std::string> AppLibrary::uniqueName(std::string name) {
    std::string wanted(base::trimAscii(name));
    if (wanted.empty()) wanted = "Untitled";
    std::set<std::string> taken;
    for (const RyxApp& app : co_await list()) taken.insert(base::toLowerAscii(app.name));
    if (!taken.contains(base::toLowerAscii(wanted))) co_return wanted;
    for (int n = 2;; ++n) {
        std::string candidate = wanted + " " + std::to_string(n);
        if (!taken.contains(base::toLowerAscii(candidate))) co_return candidate;
    }
}

namespace {

// A new regular file holding `bytes`; never follows or replaces what is there. The caller flushes.
void writeNewFile(const fs::path& path, std::string_view bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) throw std::system_error(error, "The folder " + path.parent_path().string() + " could not be made");
    // O_EXCL makes the open fail if anything has this name already, a symbolic link included. Two
    // package paths that clean to the same file therefore fail the install instead of one
    // replacing the other.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "The file " + path.string() + " could not be made");
    while (!bytes.empty()) {
        // A write may take fewer bytes than offered: of 10000 bytes, 4096 may go first, and the
        // loop then offers the remaining 5904. A call interrupted by a signal is simply repeated.
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // Saved before the close, which may set errno itself.
            const int saved = errno;
            ::close(fd);
            throw std::system_error(saved, std::generic_category(),
                                    "The file " + path.string() + " could not be written");
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "The file " + path.string() + " could not be written");
}

// Flushes everything written under `folder` to disk: one flush of its file system in place of one
// per file, which for a package of hundreds of files is what the install costs.
void flushFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(),
                                "The folder " + folder.string() + " could not be opened");
    // syncfs flushes the whole file system that holds the open folder, so one descriptor is
    // enough. errno is read right after it, before the close can change it.
    const bool flushed = ::syncfs(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!flushed)
        throw std::system_error(saved, std::generic_category(),
                                "The folder " + folder.string() + " could not be flushed");
}

} // namespace

// Builds the whole app in a hidden staging folder and renames it into place as the last step, so
// the app appears complete or not at all. The staging folder lies under the root because a rename
// cannot cross file systems.
base::Task<RyxApp> AppLibrary::installPackage(std::string entry, const std::map<std::string, std::string>& files,
                                              std::string name) {
    RyxApp app;
    app.name = co_await uniqueName(std::move(name));
    app.dir = freshDir(app.name);
    const fs::path staging = fs::path(root_) / (".installing-" + talvo_core::InstallId::mintUuidV4());
    try {
        std::error_code error;
        fs::create_directories(staging, error);
        if (error) throw std::system_error(error, "The folder " + staging.string() + " could not be made");
        for (const auto& [relative, bytes] : files) {
            std::string clean = cleanRelative(relative);
            // A path that cleans to nothing is skipped here, whereas writeFile would store it as
            // untitled.ryx.
            if (clean.empty()) continue;
            writeNewFile(staging / clean, bytes);
        }
        app.id = talvo_core::InstallId::mintUuidV4();
        app.createdAt = app.lastOpenedAt = RyxApp::now();
        app.entry = std::move(entry);
        // Written after the package's files and, like them, only as a new file: a package that
        // brings its own app.json fails to install.
        writeNewFile(staging / kManifest, base::dumpJson(base::Value::map(app.toJson()), 2));
        // Must come before the rename: otherwise, after a power loss, the final folder could be
        // there with files whose content never reached the disk.
        flushFolder(staging);
        fs::rename(staging, app.dir, error);
        if (error)
            throw std::system_error(error, "The folder " + staging.string() + " could not be moved to " + app.dir);
    } catch (...) {
        // A separate error, so that a failed clean-up does not hide the exception that is thrown
        // on.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    co_return app;
}

// Copies the .ryx files that readFiles returns and the three settings below; other files are not
// carried over. The id and times are the copy's own, from create. Duplicating "Demo" twice gives
// two apps named "Demo copy", the second in the folder "Demo copy 2".
base::Task<RyxApp> AppLibrary::duplicate(RyxApp app) {
    Files files = co_await readFiles(app);
    RyxApp copy = co_await create(std::move(files), app.name + " copy");
    RyxApp::Changes changes;
    changes.previewDevice = app.previewDevice;
    changes.targets = app.targets;
    changes.urls = app.urls;
    copy = copy.copyWith(changes);
    co_await saveManifest(copy);
    co_return copy;
}

// For a linked app only the link goes and its files stay where they are. For a library app the
// folder is deleted with all it holds; a folder already gone is not an error.
base::Task<void> AppLibrary::remove(RyxApp app) {
    if (app.linked) {
        co_await unlink(app);
        co_return;
    }
    std::error_code error;
    fs::remove_all(app.dir, error);
    if (error) failWith("The app folder " + app.dir + " could not be deleted", error);
}

base::Task<void> AppLibrary::unlink(RyxApp app) {
    if (auto removed = linked().unlink(app.dir, app.only); !removed.ok())
        throw base::Exception(removed.error().message);
    co_return;
}

base::Task<RyxApp> AppLibrary::link(std::string path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error).lexically_normal();
    // A trailing slash leaves an empty last part: "/a/Demo/" is cut to "/a/Demo", so that both
    // spellings link the same app. The root "/" has no relative part and is left as it is.
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    // A path with nothing there (a chooser can hand one back, a recent folder can have gone) would
    // be linked as an empty app: it is refused, and linked.json is left as it was.
    if (!fs::is_regular_file(absolute, error) && !fs::is_directory(absolute, error))
        throw base::Exception("there is no folder or file there.");
    std::optional<std::string> only;
    std::string folder = absolute.string();
    // A file is linked as its folder plus its own name: "/a/Demo/main.ryx" becomes the folder
    // "/a/Demo" with `only` set to "main.ryx".
    if (fs::is_regular_file(absolute, error)) {
        only = absolute.filename().string();
        folder = absolute.parent_path().string();
    }
    auto linkedApp = linked().link(folder, only);
    if (!linkedApp.ok()) throw base::Exception(linkedApp.error().message);
    auto read = appOfRecord(linkedApp->record);
    if (!read) throw base::Exception("The linked app's record of " + folder + " cannot be read.");
    RyxApp app = std::move(*read);
    // A newly added link is returned as recorded. One that was there already is touched, so
    // linking it again counts as opening it.
    if (linkedApp->added) co_return app;
    co_return co_await touch(std::move(app));
}

// Finds the library app for its folder or for a file directly inside it. With the root /d/Apps,
// /d/Apps/Demo/main.ryx gives Demo, but /d/Apps/Demo/lib/x.ryx does not, as the parent of lib is
// Demo and not the root. Both sides are made canonical, so a path that goes through a symbolic
// link still matches.
std::optional<RyxApp> AppLibrary::libraryAppAt(const std::string& path) const {
    std::error_code error;
    fs::path folder = fs::canonical(path, error);
    if (error) return std::nullopt;
    if (fs::is_regular_file(folder, error)) folder = folder.parent_path();
    const fs::path library = fs::canonical(root_, error);
    if (error || folder.parent_path() != library) return std::nullopt;
    if (folder.filename().string().starts_with('.')) return std::nullopt;
    return readManifest(folder.string());
}

// The SHA-1 of the location as 40 hex digits, which serves as a folder name for any path. Changing
// the text that is hashed would cut existing linked apps off from their history and state folders.
// GLib allocates the digest, so it is copied and then freed.
std::string AppLibrary::linkedKey(const RyxApp& app) {
    const std::string text = app.dir + "|" + app.only.value_or("");
    gchar* digest =
        g_compute_checksum_for_data(G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string key = digest;
    g_free(digest);
    return key;
}

std::optional<std::string> AppLibrary::historyGitDir(const RyxApp& app) const {
    if (!app.linked) return std::nullopt;
    return (fs::path(supportDir_) / "history" / linkedKey(app)).string();
}

// An empty name gives the state folder itself, which moveKeyed uses to move the folder as a whole.
std::optional<std::string> AppLibrary::stateFile(const RyxApp& app, const std::string& name) const {
    if (!app.linked) return std::nullopt;
    fs::path folder = fs::path(supportDir_) / "linked" / linkedKey(app);
    return (name.empty() ? folder : folder / name).string();
}

// Reduces a path to plain segments joined by single slashes: "..\lib//./a.ryx" becomes
// "lib/a.ryx". A ".." is dropped and not resolved, so "a/../b" becomes "a/b". The result never
// starts with a slash, which matters because joining an absolute path to app.dir would replace
// app.dir.
std::string AppLibrary::cleanRelative(const std::string& relative) {
    std::string slashed = relative;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string clean;
    for (std::string_view segment : base::splitAt(slashed, '/')) {
        if (segment.empty() || segment == "." || segment == "..") continue;
        if (!clean.empty()) clean += '/';
        clean += segment;
    }
    return clean;
}

base::Task<void> AppLibrary::writeFile(const RyxApp& app, const std::string& relative, std::string text) {
    std::string clean = cleanRelative(relative);
    // This path is also the queue's key, so "lib//a.ryx" and "lib/a.ryx" share one queue and keep
    // their order.
    const std::string path = (fs::path(app.dir) / (clean.empty() ? kUntitledFile : clean)).string();
    // Queued now, at the call, so that writes to one file land in call order.
    return writes_->enqueue(path, std::move(text));
}

// Writes at once and not through the queue, so it has no fixed order against writeFile calls still
// pending for the same file.
base::Task<void> AppLibrary::writeBytes(RyxApp app, std::string relative, std::string bytes) {
    std::string clean = cleanRelative(relative);
    const fs::path path = fs::path(app.dir) / (clean.empty() ? kUntitledFile : clean);
    if (auto made = base::ensureDirectory(path.parent_path()); !made.ok()) throw base::Exception(made.error().message);
    if (auto written = base::writeFile(path, bytes); !written.ok()) throw base::Exception(written.error().message);
    co_return;
}

namespace {

// Copies `source` to a new file `target` in pieces of 1 MiB; on failure the new file is removed.
void copyStreamed(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw base::Exception("The file " + source + " could not be read: " + std::strerror(errno) + ".");
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        throw base::Exception("The file " + target + " could not be made: " + std::strerror(code) + ".");
    }
    // Filled by the first failure and thrown at the end, so that closing both descriptors and
    // removing the partial target happen in one place.
    std::string failure;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = "The file " + source + " could not be read: " + std::strerror(errno) + ".";
            break;
        }
        if (got == 0) break;
        std::size_t done = 0;
        // Repeats until the piece is out: if 400000 of 1048576 bytes are taken, the next write
        // starts at offset 400000 with 648576 left.
        while (done < static_cast<std::size_t>(got)) {
            const ssize_t wrote = ::write(out, buffer.data() + done, static_cast<std::size_t>(got) - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                failure = "The file " + target + " could not be written: " + std::strerror(errno) + ".";
                break;
            }
            done += static_cast<std::size_t>(wrote);
        }
        // The break on a failed write leaves just the inner loop; this one ends the copy.
        if (!failure.empty()) break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts too, unless an
    // earlier failure is already noted.
    if (::close(out) != 0 && failure.empty())
        failure = "The file " + target + " could not be written: " + std::strerror(errno) + ".";
    if (!failure.empty()) {
        ::unlink(target.c_str());
        throw base::Exception(failure);
    }
}

class CopyHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override {
        copyStreamed(message.get("source").asString(), message.get("target").asString());
        return {};
    }
};

} // namespace

// Copies a file from anywhere on disk into the app. The target must not exist yet, since
// copyStreamed makes it as a new file and fails otherwise.
base::Task<void> AppLibrary::copyInto(RyxApp app, std::string relative, std::string source) {
    std::string clean = cleanRelative(relative);
    const fs::path path = fs::path(app.dir) / (clean.empty() ? kUntitledFile : clean);
    if (auto made = base::ensureDirectory(path.parent_path()); !made.ok()) throw base::Exception(made.error().message);
    // A worker of its own, started by the first copy, so a long copy does not hold up the text
    // writes.
    if (!copier_) copier_ = base::Worker::start("AppLibrary.copy", [] { return std::make_unique<CopyHandler>(); });
    base::Value message = base::Value::map();
    message.set("source", std::move(source));
    message.set("target", path.string());
    co_await copier_->call(std::move(message));
}

base::Task<void> AppLibrary::deleteFile(RyxApp app, std::string relative) {
    std::string clean = cleanRelative(relative);
    // Throws instead of falling back to untitled.ryx as the writes do: with an empty path the
    // target below would be the app folder itself.
    if (clean.empty()) throw base::Exception("There is no file named \"" + relative + "\" in the app to delete.");
    std::error_code error;
    // A file that is already gone is not an error, as remove then just returns false. It also
    // removes an empty folder, but fails on one that still holds something.
    fs::remove(fs::path(app.dir) / clean, error);
    if (error) failWith("The file " + clean + " could not be deleted", error);
    co_return;
}

} // namespace corvane
