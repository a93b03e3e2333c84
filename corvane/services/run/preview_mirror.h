#pragma once

// The preview mirror: a private folder holding a copy of what an app shows, the markup texts as
// they stand in the editor (saved or not) and the app's assets, served to the live preview and to
// phones, and run by the quick run.
//
// All mirrors lie in "corvane_preview" in the user's runtime folder (else the program's cache
// folder), made 0700 and refused when it is not the user's own folder. Each app has a folder named
// by a hash of its raw id, with "mirror" (the served copy) and "files" (the texts the preview has
// taken) inside, so no two ids share one. A mirror is rebuilt by overwriting: every call writes all
// markup texts again, copies only assets that changed, and deletes files that no longer belong.
// Calls for one app run one at a time, in the order they were made, so two overlapping rebuilds
// never leave a mix of both; the file work runs off the loop thread, and a call's work begins only
// once the call before it has ended on the loop thread (its waiting task resumed), so what that
// one recorded is there before the next touches the files. A call that fails, even to start,
// ends alone: the calls after it still run.

#include "base/error.h"
#include "base/task.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base {
template <typename T>
class Hook;
} // namespace base

namespace corvane {

/// Relative path ("/" between segments) to markup text.
using MirrorTexts = std::vector<std::pair<std::string, std::string>>;

/// Which of an app's two preview folders.
enum class PreviewFolder { mirror, files };

/// A mirror's folder, the assets it left out for their size and those it could not copy (relative
/// paths).
struct MirrorOutcome {
    std::string folder;
    std::vector<std::string> leftOut;
    std::vector<std::string> notCopied;
};

class PreviewMirror {
public:
    static constexpr const char* kRootName = "corvane_preview";
    static constexpr const char* kLogLead = "CORVANE-PREVIEW: ";

    /// "corvane_preview", made when missing; fails when it is a link, another user's, or open to
    /// others and cannot be made private.
    static base::Result<std::string> root();
    /// The name of an app's folder: "scratch" for no or an empty id, else a hash of the raw id.
    static std::string appFolderName(const std::optional<std::string>& id);
    /// The folder `which` of the app `id`, made with its parents.
    static base::Task<std::string> folderOf(std::optional<std::string> id, PreviewFolder which = PreviewFolder::mirror);

    /// Fills the folder `which` of `id` with exactly `texts` (screen links normalised) and, when
    /// `appFolder` is given, the app's assets; returns the folder. Paths that lead out are skipped.
    static base::Task<std::string> mirrorFiles(MirrorTexts texts, std::optional<std::string> id,
                                               std::optional<std::string> appFolder,
                                               PreviewFolder which = PreviewFolder::mirror);
    /// `mirrorFiles` into the app's mirror folder, also naming the assets left out for their size
    /// and those that could not be copied, for a run that must say what the phone will not show.
    static base::Task<MirrorOutcome> mirrorForRun(MirrorTexts texts, std::optional<std::string> id,
                                                  std::optional<std::string> appFolder);
    /// Runs `work` off the loop thread in turn with the other calls for the app `id`.
    static base::Task<void> forApp(std::optional<std::string> id, std::function<void()> work);
    /// How a call's file work leaves the loop thread: starts it on a thread of its own, and throws
    /// when none can be started. A test puts an executor of its own here to order the work.
    static base::Hook<void(std::function<void()>)>& offLoop();
    /// Copies the app's new and changed assets into `mirror`; the number of assets listed.
    static std::size_t mirrorAssets(const std::string& appFolder, const std::string& mirror);
    /// The screen to open first in the mirror, preferring the app's recorded entry; none when the
    /// mirror holds no markup.
    static std::optional<std::string> entryRyx(const std::string& mirror, const std::optional<std::string>& entry);

    /// The app's asset paths (relative), each left out for its size logged and, when `leftOut` is
    /// given, added to it.
    static std::vector<std::string> assets(const std::string& appFolder, std::vector<std::string>* leftOut = nullptr);
    /// Copies each asset whose copy is missing, of another length, or older than its source; the
    /// paths that could not be copied (each also logged).
    static std::vector<std::string> copyAssets(const std::string& appFolder, const std::string& mirror,
                                               const std::vector<std::string>& paths);
};

} // namespace corvane
