#pragma once

// What a store build plan reads of an app's markup: every ".ryx" file below the scan folder, read
// once (no symbolic link followed) and shared by the plan's scans — files the markup refers to that
// the built-in files lack, ads, the web sign-in scheme and the capabilities whose iOS wording the
// developer has not given. A file that cannot be read, or is not UTF-8 text, stops the reading: a
// skipped file could hide an ad or a capability.

#include "talvo_core/src/store/audit/disclosure_scanner.h"
#include "talvo_core/src/store/ship/plan_note.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace talvo_core {

/// The ".ryx" files of one folder with their texts, in walk order.
class MarkupFiles {
public:
    struct File {
        std::string relative; // "/" between parts
        std::string text;
        bool underNodeModules = false;
    };
    /// Why a file could not be read.
    struct Unreadable {
        std::string path; // the file's full path
        std::string reason;
    };

    MarkupFiles() = default;
    /// The files of `folder`; none of them when it does not exist.
    static MarkupFiles read(const std::string& folder, std::optional<Unreadable>& unreadable);

    const std::string& folder() const { return folder_; }
    bool exists() const { return exists_; }
    const std::vector<File>& files() const { return files_; }
    /// The texts of the files outside "node_modules" joined with "\n".
    std::string joinedOutsideNodeModules() const;
    /// The text of the file at `relative`, or none when it is not one of them.
    std::optional<std::string_view> textOf(const std::string& relative) const;

private:
    std::string folder_;
    bool exists_ = false;
    std::vector<File> files_;
    std::unordered_map<std::string, std::size_t> index_; // relative path → position in `files_`
};

/// Missing file (relative to the folder) → the markup file that first refers to it, in the order found.
using MissingPaths = std::vector<std::pair<std::string, std::string>>;

/// The files the markup refers to in double-quoted attribute values that the folder lacks.
MissingPaths missingBundlePaths(const MarkupFiles& markup);
/// Whether a markup file shows ads (an <ad> or <banner-ad>, an ad_ or ad- attribute, an ad: action).
bool usesAds(const MarkupFiles& markup);
/// `text` trimmed when it is not blank, else the first auth_callback_scheme of the markup, trimmed.
std::optional<std::string> authSchemeOf(std::string_view text, const MarkupFiles& markup);
/// The "unworded-purpose" notes: each iOS usage key of a mandatory capability that `purposes` (usage
/// key → wording) does not word. `report` is the capability scan of the markup outside node_modules.
std::vector<PlanNote> unwordedPurposes(const DisclosureReport& report,
                                       const std::vector<std::pair<std::string, std::string>>& purposes);
/// Whether the file is a Lottie: a ".json" whose object has numbers "w" and "h" and a list "layers".
bool isLottie(const std::string& path);

} // namespace talvo_core
