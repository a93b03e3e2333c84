#pragma once

// IncludeLoader: where the include pass reads the files it splices in. The navigation layer fills it
// in with its fetcher (the run-from-files folder or the asset bundle); FolderIncludeLoader reads files
// below one folder and never outside it. DocumentSource: where the documents being processed come
// from, their include loader among it.

#include "base/error.h"
#include "base/task.h"

#include <filesystem>
#include <memory>
#include <string>

namespace talvoapps {

class IncludeLoader {
public:
    virtual ~IncludeLoader();

    /// The include root: every resolved include path starts with it.
    virtual std::string root() const = 0;
    /// The text of one resolved include path; a failure is an Error with a finished sentence.
    virtual base::Task<base::Result<std::string>> load(std::string path) = 0;
};

/// Where a document's includes are read, and which app it belongs to (user-tag definitions are kept
/// per app). Without a loader every include becomes an error paragraph. One for the process; UI
/// thread only.
struct DocumentSource {
    std::shared_ptr<IncludeLoader> includes;
    std::string appKey;
    /// Whether the documents come from the network (their tag defaults never carry over).
    bool remote = false;

    static void set(DocumentSource source);
    static const DocumentSource& current();
};

/// Reads includes from `folder`: a resolved path "<root>/a/b.ryx" reads folder/a/b.ryx. The root is
/// the folder's own path unless one is given (for instance "assets/html" over an asset folder).
/// A path outside the root, or a file that resolves outside the folder through links, is refused.
class FolderIncludeLoader final : public IncludeLoader {
public:
    explicit FolderIncludeLoader(std::filesystem::path folder, std::string root = {});
    ~FolderIncludeLoader() override;

    std::string root() const override { return root_; }
    base::Task<base::Result<std::string>> load(std::string path) override;

    /// The synchronous read behind `load`.
    base::Result<std::string> read(const std::string& path) const;

private:
    std::filesystem::path folder_;
    std::string root_;
};

} // namespace talvoapps
