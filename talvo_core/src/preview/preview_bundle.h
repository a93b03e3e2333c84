#pragma once

// The preview bundle: which files of an app folder go to the player app, within the account's
// limits; the zip of the files the service lacks; publishing a version that sends only those; the
// record that keeps two folders from publishing under one app id; and the app's slug.

#include "base/task.h"
#include "talvo_core/src/preview/preview_api.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

struct PreviewBundle {
    std::string root;
    std::vector<std::pair<std::string, std::string>> files; // relative path → lower-case hex SHA-256, in walk order

    /// Collects the folder's files that may go to the phone; throws `PreviewError` over a limit.
    static PreviewBundle collect(const std::string& folder, const PreviewLimits& limits);
    /// The bytes of a zip holding `paths`; empty for no paths.
    std::string zip(const std::vector<std::string>& paths) const;
    bool has(std::string_view path) const;
};

/// One problem of the markup checker, as the publisher reports it.
struct CheckerProblem {
    int line = 0;
    int column = 0;
    std::string code;
    std::string message;
    bool isError = true;
};

/// (relative path, problem) for every problem of severity error in the markup files among `paths`.
std::vector<std::pair<std::string, CheckerProblem>> previewErrors(const std::string& folder,
                                                                  const std::vector<std::string>& paths);

/// Publishes a new version of the app; the answer's "number" is the version's number.
base::Task<base::Value> publishToPreview(PreviewApi& api, std::string folder, std::optional<std::string> appId,
                                         std::string engineIdentity, std::optional<std::string> entry,
                                         PreviewLimits limits, std::string name, std::string slug);

/// None when `appId` is free or already this folder's (it is then recorded); else the other folder.
std::optional<std::string> claimPreviewAppId(const std::string& home, const std::string& appId,
                                             const std::string& folder);

std::string slugOf(std::string_view name);

} // namespace talvo_core
