#pragma once

// LinkedApps: the records of app folders (or single markup files in them) that stay outside the
// library and are opened in place, kept in linked.json in the application-support folder. Every
// operation reads the file afresh; changes are made under the file's locks (see LockedJsonFile), so
// a second copy of the program or the command-line tool never loses a record written meanwhile.

#include "base/error.h"
#include "base/value.h"
#include "talvo_core/src/project/locked_json_file.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvo_core {

/// One record re-resolved against its project's talvo.toml: what it was and what it became.
struct LinkedChange {
    base::ValueMap from;
    base::ValueMap to;
};

/// The answer of `LinkedApps::link`: whether a record was added, and the record.
struct LinkResult {
    bool added = false;
    base::ValueMap record;
};

class LinkedApps {
public:
    explicit LinkedApps(std::string path);
    const std::string& path() const { return file_.path(); }

    /// The records; empty when the file is missing, unreadable or damaged.
    std::vector<base::ValueMap> read() const;
    /// Links a folder, or the file `only` in it. A record with the same dir and file is answered
    /// unchanged, and nothing is written.
    base::Result<LinkResult> link(const std::string& folder, const std::optional<std::string>& only = {});
    /// Merges `record` (which holds "dir", and "only" for a file) into the record of the same
    /// identity, or appends it.
    base::Status update(const base::ValueMap& record);
    /// Removes every record of that identity; the file is written only when one went.
    base::Status unlink(const std::string& dir, const std::optional<std::string>& only);
    /// Re-reads each linked folder not in `done` against its talvo.toml (markup folder, entry and
    /// URLs), adds it to `done`, drops duplicate records, and answers the changes.
    base::Result<std::vector<LinkedChange>> reresolve(std::set<std::string>& done);

    /// The identity text of a record: its dir, "|", and its file (empty for a folder).
    static std::string keyOf(const base::ValueMap& record);

private:
    LockedJsonFile file_;
};

} // namespace talvo_core
