#pragma once

// Update staging: a verified release file waits in a staging folder with its record staged.json
// until the program quits; after the swap, pending-swap.json tells the next start whether the new
// version runs. Also the short texts of the update notice.

#include "base/task.h"
#include "talvo_core/src/install/signed_manifest.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvo_core {

struct StagedUpdate {
    std::string version;
    std::string path;
    std::string sha256;
    std::int64_t size = 0;
    std::optional<std::string> whatsNew;
    std::optional<std::string> notesUrl;
    std::string stagedAt; // UTC, ISO-8601
};

struct PendingSwap {
    std::string from;
    std::string to;
    std::string previousPath;
};

enum class SwapOutcome { none, swapped, failed };

/// Downloads, checks and stages the file, then writes staged.json.
base::Task<StagedUpdate> stageUpdate(UpdateFile file, std::string stagingFolder, std::optional<std::string> notesUrl,
                                     std::function<void(double)> progress, std::string version,
                                     std::optional<std::string> whatsNew);
/// The name the staged file gets from its address.
std::string stagedFileName(std::string_view url);
/// The staged update when it is still good (newer, inside the folder, whole and unchanged); else
/// the folder is cleared.
std::optional<StagedUpdate> readStaged(const std::string& stagingFolder, std::string_view runningVersion);
void clearStaged(const std::string& stagingFolder);
base::Status writePendingSwap(const std::string& folder, const PendingSwap& swap);
/// Settles the swap record once. The old program file is deleted only when it is the running
/// program's path (`programPath`) followed by ".previous" and a regular file.
std::pair<SwapOutcome, std::optional<PendingSwap>>
settlePendingSwap(const std::string& folder, std::string_view runningVersion, const std::string& programPath);
/// The running program's own file, for `settlePendingSwap`.
std::string runningProgramPath();

std::optional<std::string> whatsNewText(const base::Value& manifest);
std::string shortVersion(std::string_view version);
std::optional<std::string> updatedNotice(std::string_view running, const std::optional<std::string>& previous);

} // namespace talvo_core
