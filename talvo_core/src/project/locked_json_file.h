#pragma once

// LockedJsonFile: a small JSON state file that this program, its second copies and the command-line
// tool all read and change. Each change is read, changed and written under a lock held both in this
// program and on the sibling file path + ".lock" (an advisory lock), so two writers never lose each
// other's entries. Writing goes through a temporary sibling made with O_EXCL, flushed to disk and
// renamed over the file. A file that does not hold JSON of the expected shape is moved aside to
// path + ".damaged-" + the time and logged, never replaced silently. Owner-only files are written
// with mode 0600 into a folder of mode 0700.

#include "base/error.h"
#include "base/value.h"

#include <functional>
#include <string>

namespace talvo_core {

class LockedJsonFile {
public:
    enum class Shape { object, array };
    enum class Access { shared, ownerOnly };

    struct Options {
        Shape shape = Shape::object;
        Access access = Access::shared;
        int indent = -1;       // < 0: one compact line
        std::string component; // the log's component
    };

    LockedJsonFile(std::string path, Options options) : path_(std::move(path)), options_(std::move(options)) {}

    const std::string& path() const { return path_; }

    /// The content: an empty map or list when the file is missing, unreadable or damaged.
    base::Value read() const;
    /// Reads the content under the locks, lets `change` change it, and writes it when `change`
    /// answers true. Fails when the file exists but cannot be read, or when the write fails (the old
    /// file then stays as it was).
    base::Status update(const std::function<bool(base::Value& content)>& change) const;

private:
    std::string path_;
    Options options_;
};

} // namespace talvo_core
