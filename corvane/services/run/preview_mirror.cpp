/*
 * Fills each app's preview folders on disk and keeps the calls that do so in order. A request made
 * on the loop thread enters the app's lane, its file work is handed to the off-loop hook, and its
 * end is posted back to the loop, which then starts the next waiting request. The work itself
 * rebuilds a folder: it lists the assets, deletes what no longer belongs, writes the texts and
 * copies changed assets. Lane state is touched on the loop thread alone, so it has no lock, and
 * file work must not reach into it. Failures inside a lane come back through the awaited task.
 */
#include "corvane/services/run/preview_mirror.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/log.h"
#include "base/loop.h"
#include "corvane/platform/linux_app_paths.h"
#include "corvane/services/ai/project/screen_links.h"
#include "talvo_core/src/project/app_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLaneWorkFailed = "The preview's file work failed.";
constexpr const char* kLaneNotStarted = "The preview's file work could not be started: ";

/// The calls for one app, in the order they were made, kept on the loop thread: a call's file work
/// is handed off the loop only once the call before it has ended there (its waiting task resumed
/// and ran to its next wait), so each call sees what the one before it recorded, and the calls end
/// in the order they were made. A lane lives while it has a call in hand.
struct Lane {
    std::deque<std::function<void()>> waiting; // the starts of the calls not begun yet
};

struct Lanes {
    // Keyed by folder name and not by id, so a missing id and an empty one, which both map to
    // "scratch", queue in the same lane.
    std::map<std::string, Lane> busy; // by app folder name
    std::uint64_t generation = 0;     // raised by a reset: a call begun before ends outside the lanes
};

// Built at first use, so the reset registered during static initialisation does not depend on the
// order in which globals are made.
Lanes& lanes() {
    static Lanes state;
    return state;
}

// Calls still waiting are dropped (their tasks fail as ended without a result); one whose work
// still runs ends without starting another.
const std::uint64_t kLanesJoin = base::ResettableState::join("preview mirror lanes", [] {
    Lanes& all = lanes();
    all.busy.clear();
    ++all.generation;
});

/// Begins the call after the one that just ended, or closes the lane.
void endLaneCall(const std::string& app, std::uint64_t generation) {
    Lanes& all = lanes();
    // After a reset the app may already have a new lane with a call in hand. An older call that
    // ends now must not pop that lane's queue, or two calls would work on the same folders at
    // once.
    if (all.generation != generation) return;
    auto lane = all.busy.find(app);
    if (lane == all.busy.end()) return;
    // An empty queue means the call that ended was the last. The lane has to be erased, because
    // its mere presence marks the app as busy: left behind, it would make the next call wait for
    // an end that never comes.
    if (lane->second.waiting.empty()) {
        all.busy.erase(lane);
        return;
    }
    std::function<void()> start = std::move(lane->second.waiting.front());
    lane->second.waiting.pop_front();
    start();
}

// Queues `work` for the app and waits for its result. The completer is shared by the caller's task
// and the posted end, and the generation is read when the call is made, so a reset during the wait
// is noticed at the end.
template <typename T>
base::Task<T> inLane(std::string app, std::function<T()> work) {
    base::Completer<T> done;
    const std::uint64_t generation = lanes().generation;
    // On the loop thread, when the call's turn comes. Whatever happens, the call ends on the loop
    // (posted, so no lane is ever re-entered) and the next one begins.
    std::function<void()> start = [app, generation, work = std::move(work), done] {
        auto end = [app, generation, done](std::optional<T> value, std::optional<base::Error> failure) {
            base::Loop::post([app, generation, done, value = std::move(value), failure = std::move(failure)] {
                if (failure) done.fail(*failure);
                else done.complete(*value);
                endLaneCall(app, generation);
            });
        };
        // Starting the work can itself throw, for instance when the system has no thread to give.
        // That too must go through `end`, otherwise the waiting task would hang and the lane would
        // stay busy. Of an exception caught here or in the work only the message is carried on,
        // not its type.
        try {
            PreviewMirror::offLoop()([work, end] {
                try {
                    end(work(), std::nullopt);
                } catch (const std::exception& error) {
                    end(std::nullopt, base::Error(error.what()));
                } catch (...) {
                    end(std::nullopt, base::Error(kLaneWorkFailed));
                }
            });
        } catch (const std::exception& error) {
            end(std::nullopt, base::Error(std::string(kLaneNotStarted) + error.what() + "."));
        }
    };
    Lanes& all = lanes();
    // `idle` is true when the lane was just created, so this call starts at once. If the lane was
    // there, another call is in hand, even when `waiting` is empty, and this one queues behind it.
    auto [lane, idle] = all.busy.try_emplace(app);
    if (idle) start();
    else lane->second.waiting.push_back(std::move(start));
    co_return co_await done.task();
}

/// The relative path as kept in a mirror, or none when it is empty, absolute or leads out.
std::optional<fs::path> keptPath(std::string_view path) {
    // Normalising works on the path's text alone: "a/../b" becomes "b" and is kept, "a/.." becomes
    // "." and is refused, and "a/../../b" becomes "../b" and is refused for its first part.
    const fs::path normal = fs::path(path).lexically_normal();
    if (normal.empty() || normal.is_absolute() || normal == ".") return std::nullopt;
    if (*normal.begin() == "..") return std::nullopt;
    return normal;
}

void ensureFolder(const fs::path& folder) {
    if (base::Status made = base::ensureDirectory(folder); !made.ok()) throw base::Exception(made.error().message);
}

// Gives root/<app folder name>/mirror or root/<app folder name>/files; for a scratch workspace,
// for example, root/scratch/mirror.
fs::path folderPath(const std::string& root, const std::optional<std::string>& id, PreviewFolder which) {
    return fs::path(root) / PreviewMirror::appFolderName(id) / (which == PreviewFolder::mirror ? "mirror" : "files");
}

// Brings one folder in line with the texts and assets, and runs inside lane work. A text that
// can't be written throws and ends the run with the folder partly updated, while an asset that
// can't be copied is only reported through `notCopied`.
std::string mirrorNow(const MirrorTexts& texts, const std::optional<std::string>& id,
                      const std::optional<std::string>& appFolder, PreviewFolder which,
                      std::vector<std::string>* leftOut = nullptr, std::vector<std::string>* notCopied = nullptr) {
    base::Result<std::string> root = PreviewMirror::root();
    if (!root.ok()) throw base::Exception(root.error().message);
    const fs::path folder = folderPath(*root, id, which);
    ensureFolder(folder);
    // Listed before any file is removed or written, so a listing that fails leaves the folder's
    // earlier files as they were. Without an app folder the list is empty, and assets copied
    // earlier count as stale below.
    const std::vector<std::string> assets =
        appFolder ? PreviewMirror::assets(*appFolder, leftOut) : std::vector<std::string>();

    std::set<fs::path> keep;
    // Holds pointers into `texts`, which must stay unchanged until the writes are done.
    std::vector<std::pair<fs::path, const std::string*>> writes;
    for (const auto& [path, text] : texts) {
        const std::optional<fs::path> kept = keptPath(path);
        if (!kept) {
            base::logLine(std::string(PreviewMirror::kLogLead) + path + " left out of the preview (outside the app)");
            continue;
        }
        keep.insert(*kept);
        writes.emplace_back(*kept, &text);
    }
    // Keeping the listed assets spares their earlier copies from the removal, which lets
    // `copyAssets` skip the unchanged ones. An asset now over the size limit is not listed, so its
    // old copy goes.
    for (const std::string& asset : assets)
        if (const std::optional<fs::path> kept = keptPath(asset)) keep.insert(*kept);

    // Gathered first and removed afterwards, since deleting entries during the walk would leave it
    // unspecified what the iterator still visits.
    std::vector<fs::path> stale;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::error_code kind;
        // Real folders stay, even when they end up empty. A link to a folder is treated like a
        // file: unless its path is kept, the link itself is removed and not what it points to.
        if (entry.is_directory(kind) && !entry.is_symlink(kind)) continue;
        if (!keep.count(entry.path().lexically_relative(folder))) stale.push_back(entry.path());
    }
    for (const fs::path& path : stale) fs::remove(path);

    for (const auto& [path, text] : writes) {
        const fs::path target = folder / path;
        ensureFolder(target.parent_path());
        // The text on disk can differ from the workspace text, as its screen links are normalised
        // on the way out.
        if (base::Status written = base::writeFile(target, normalizeScreenLinks(*text)); !written.ok())
            throw base::Exception(written.error().message);
    }
    if (appFolder) {
        std::vector<std::string> failed = PreviewMirror::copyAssets(*appFolder, folder.string(), assets);
        if (notCopied) *notCopied = std::move(failed);
    }
    return folder.string();
}

} // namespace

base::Result<std::string> PreviewMirror::root() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path base = runtime && *runtime ? fs::path(runtime) : fs::path(LinuxAppPaths::getApplicationCachePath());
    const fs::path root = base / kRootName;
    if (base::Status parent = base::ensureDirectory(base); !parent.ok()) return parent.error();
    // Made with mode 0700 in one step, so the folder is at no moment open to other users. One that
    // exists already is accepted here and examined below.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        return base::Error("The preview folder " + root.string() + " could not be made: " + std::strerror(errno) + ".");
    struct stat info {};
    // `lstat` does not follow links, so a symbolic link in this place fails the folder test even
    // if it points to a folder.
    if (::lstat(root.c_str(), &info) != 0)
        return base::Error("The preview folder " + root.string() + " could not be read: " + std::strerror(errno) + ".");
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return base::Error("The preview folder " + root.string() +
                           " is not a folder of your own: remove it, and the preview makes it anew.");
    // The mask picks the group and other bits: 0755 & 077 is 055, so the mode is reset to 0700,
    // while 0700 & 077 is 0 and nothing is done.
    if ((info.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0)
        return base::Error("The preview folder " + root.string() +
                           " could not be made private: " + std::strerror(errno) + ".");
    return root.string();
}

std::string PreviewMirror::appFolderName(const std::optional<std::string>& id) {
    if (!id || id->empty()) return "scratch";
    // Hashing gives a name of fixed length made of hex digits whatever characters the id holds,
    // and such a name can't equal "scratch". The first 32 of the 64 digits are used.
    return base::sha256Hex(*id).substr(0, 32);
}

// Makes the folder directly, without waiting for the app's lane, so it says nothing about whether
// the folder's contents are finished.
base::Task<std::string> PreviewMirror::folderOf(std::optional<std::string> id, PreviewFolder which) {
    base::Result<std::string> root = PreviewMirror::root();
    if (!root.ok()) throw base::Exception(root.error().message);
    const fs::path folder = folderPath(*root, id, which);
    ensureFolder(folder);
    co_return folder.string();
}

// Both folders of an app share one lane, as the lane's name leaves `which` out. Assets left out or
// not copied are only logged here; `mirrorForRun` returns them.
base::Task<std::string> PreviewMirror::mirrorFiles(MirrorTexts texts, std::optional<std::string> id,
                                                   std::optional<std::string> appFolder, PreviewFolder which) {
    std::function<std::string()> work = [texts = std::move(texts), id, appFolder = std::move(appFolder), which] {
        return mirrorNow(texts, id, appFolder, which);
    };
    base::Task<std::string> running = inLane<std::string>(appFolderName(id), std::move(work));
    co_return co_await std::move(running);
}

base::Task<MirrorOutcome> PreviewMirror::mirrorForRun(MirrorTexts texts, std::optional<std::string> id,
                                                      std::optional<std::string> appFolder) {
    // Shared between this task and the work, so it outlives whichever ends first. It is read only
    // after the lane call has ended; if the work throws, the await rethrows and the partly filled
    // outcome is dropped.
    auto outcome = std::make_shared<MirrorOutcome>();
    std::function<bool()> work = [texts = std::move(texts), id, appFolder = std::move(appFolder), outcome] {
        outcome->folder =
            mirrorNow(texts, id, appFolder, PreviewFolder::mirror, &outcome->leftOut, &outcome->notCopied);
        return true;
    };
    base::Task<bool> running = inLane<bool>(appFolderName(id), std::move(work));
    co_await std::move(running);
    co_return std::move(*outcome);
}

// Runs any other work on the app's folders in turn with the mirroring. The wrapper returns a bool
// because a lane passes its result on as an optional value, which can't be void.
base::Task<void> PreviewMirror::forApp(std::optional<std::string> id, std::function<void()> work) {
    std::function<bool()> wrapped = [work = std::move(work)] {
        work();
        return true;
    };
    base::Task<bool> running = inLane<bool>(appFolderName(id), std::move(wrapped));
    co_await std::move(running);
}

base::Hook<void(std::function<void()>)>& PreviewMirror::offLoop() {
    // By default each piece of work gets its own detached thread. A replacement may also run the
    // work at once, since the end of a call is posted to the loop in either case.
    static base::Hook<void(std::function<void()>)> hook(
        "corvane.previewMirror.offLoop", [](std::function<void()> work) { std::thread(std::move(work)).detach(); });
    return hook;
}

std::size_t PreviewMirror::mirrorAssets(const std::string& appFolder, const std::string& mirror) {
    const std::vector<std::string> paths = assets(appFolder);
    copyAssets(appFolder, mirror, paths);
    // Counts the assets listed, including those that were unchanged or could not be copied.
    return paths.size();
}

std::optional<std::string> PreviewMirror::entryRyx(const std::string& mirror, const std::optional<std::string>& entry) {
    return talvo_core::AppFolder::firstScreen(mirror, entry);
}

std::vector<std::string> PreviewMirror::assets(const std::string& appFolder, std::vector<std::string>* leftOut) {
    base::Result<std::vector<std::string>> listed =
        talvo_core::AppFolder::assetFiles(appFolder, [leftOut](const std::string& path, std::uintmax_t size) {
            // Whole megabytes, rounded down: 5'767'168 bytes, which is 5.5 MB, is logged as 5 MB.
            base::logLine(std::string(kLogLead) + path + " left out of the preview (" +
                          std::to_string(size / 1'048'576) + " MB, over the limit)");
            if (leftOut) leftOut->push_back(path);
        });
    if (!listed.ok()) throw base::Exception(listed.error().message);
    return std::move(*listed);
}

std::vector<std::string> PreviewMirror::copyAssets(const std::string& appFolder, const std::string& mirror,
                                                   const std::vector<std::string>& paths) {
    std::vector<std::string> failed;
    for (const std::string& path : paths) {
        try {
            const fs::path source = fs::path(appFolder) / path;
            const fs::path target = fs::path(mirror) / path;
            std::error_code missing;
            // An asset is skipped when its copy has the same size and is no older. Copied at 10:05
            // from a source saved at 10:00, it is skipped; saved again at 10:07, it is copied
            // anew. The existence test must come first, as asking the size of a missing copy
            // throws.
            if (fs::exists(target, missing) && fs::file_size(target) == fs::file_size(source) &&
                fs::last_write_time(source) <= fs::last_write_time(target))
                continue;
            fs::create_directories(target.parent_path());
            fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        } catch (const fs::filesystem_error& error) {
            // One failure doesn't stop the rest. A source that vanished after the listing ends up
            // here too.
            base::logLine(std::string(kLogLead) + path + " not copied: " + error.what());
            failed.push_back(path);
        }
    }
    return failed;
}

} // namespace corvane
