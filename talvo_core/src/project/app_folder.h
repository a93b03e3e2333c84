#pragma once

// AppFolder: which files of a folder are markup, which one is the app's entry and which screen opens
// first, where in a larger tree (a web project, say) the app lives, which files an app ships besides
// its markup, and how an app folder is copied. Symbolic links are never followed, listed or copied.

#include "base/error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// The kinds of markup source, in the order that breaks ties between entries.
enum class RyxSourceKind { ryx, hostTemplate, jsx };

/// The kind of a file by its name, with the project's template id when it has one; none when the
/// file is not markup.
std::optional<RyxSourceKind> ryxSourceKind(std::string_view path, const std::optional<std::string>& templateId = {});
/// The base name without its markup extension ("index.blade.php" → "index").
std::string ryxSourceStem(std::string_view path, const std::optional<std::string>& templateId = {});
/// Whether markup declares an app: "<app" followed by white space, ">" or "/".
bool makesApp(std::string_view text);

/// One folder the search found, with the markup file in it that makes an app.
struct AppCandidate {
    std::string dir;
    std::string file;
    bool isEntryName = false; // the file's stem is "app", "index" or "main"
    bool operator==(const AppCandidate&) const = default;
};

class AppFolder {
public:
    /// No file this large is read to test whether it makes an app.
    static constexpr std::uintmax_t kLargestAppFile = 2'000'000;
    /// The candidate search stops after looking at this many markup files.
    static constexpr int kMostMarkupFiles = 20'000;
    /// Shipped files: the largest single file and the largest total.
    static constexpr std::uintmax_t kLargestAsset = 52'428'800;
    static constexpr std::uintmax_t kLargestAssetTotal = 524'288'000;

    /// Whether the file `name` makes an app.
    using AppTest = std::function<bool(const std::string& name)>;
    /// Told of a file left out of the shipped files: its relative path and size in bytes.
    using SkippedFile = std::function<void(const std::string& path, std::uintmax_t size)>;

    /// The entry among `names`: stems "app", "index", "main" in that order, then kinds in order;
    /// the first that makes an app, else the first of them.
    static std::optional<std::string> entryIn(const std::vector<std::string>& names, const AppTest& makesApp,
                                              const std::optional<std::string>& templateId = {});
    /// The entry among the plain files directly in `folder` (none when it does not exist).
    static std::optional<std::string> entryOf(const std::string& folder,
                                              const std::optional<std::string>& templateId = {});
    static bool isApp(const std::string& folder, const std::optional<std::string>& templateId = {});

    /// The markup file that opens first among `names`: `own`, else the entry, else "home.ryx",
    /// else the first in text order.
    static std::optional<std::string> firstScreenIn(const std::vector<std::string>& names, const AppTest& makesApp,
                                                    const std::optional<std::string>& own = {});
    /// The screen (relative path) that opens first in `folder`, searching subfolders when the folder
    /// itself holds none.
    static std::optional<std::string> firstScreen(const std::string& folder,
                                                  const std::optional<std::string>& own = {});

    /// The folders under `folder` that hold an app, best first; a folder named like the develop URL's
    /// last path segment ranks first.
    static std::vector<AppCandidate> candidates(const std::string& folder,
                                                const std::optional<std::string>& templateId = {},
                                                const std::optional<std::string>& developUrl = {});
    /// `folder` itself when it has an entry, else the best candidate's folder.
    static std::optional<std::string> find(const std::string& folder, const std::optional<std::string>& templateId = {},
                                           const std::optional<std::string>& developUrl = {});

    /// The relative paths of the files an app ships besides its markup, in walk order.
    static base::Result<std::vector<std::string>> assetFiles(const std::string& folder, const SkippedFile& skipped);
    /// Copies an app into the existing folder `target`, leaving out tool folders, hidden files and
    /// the data-key file.
    static base::Status copyApp(const std::string& source, const std::string& target);

    /// The app test of a file on disk: smaller than `kLargestAppFile`, UTF-8, and `makesApp`.
    static bool fileMakesApp(const std::string& path);
};

} // namespace talvo_core
