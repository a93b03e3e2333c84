#pragma once

// PathNotifier: a markup variable that stands for a path inside another variable ($user.name over
// `user`). It follows its base: every change of the base recomputes the value at the path, and
// listeners hear only real changes. An assignment writes back: into a stored database row through
// the row-field writer, into a map entry or an in-range list item in place, and nowhere else.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/notifier.h"
#include "base/value.h"

#include <string>
#include <vector>

namespace talvoapps {

/// What an assignment through a path did.
enum class RyxPathWrite {
    written, // the value landed in the row, map or list (or the database stored it)
    refused, // nothing changed: the database refused, or the path leads into nothing writable
};

class PathNotifier final : public RyxVariable {
public:
    /// Starts following `base` at once; `segments` (non-empty) are the path after the variable's name.
    PathNotifier(RyxVariablePtr base, std::vector<std::string> segments);
    ~PathNotifier() override;

    const RyxVariablePtr& base() const { return base_; }
    const std::vector<std::string>& segments() const { return segments_; }

    /// Writes through the path (see `write`); the answer is dropped.
    void setValue(base::Value value) override { (void)write(std::move(value)); }

    /// An assignment through the path:
    ///  - one segment into a map that the database takes as a stored row: the database decides;
    ///  - otherwise the map entry under the last segment is set (created when missing), or the list
    ///    item at an in-range index replaced, in place; the base's listeners are not told;
    ///  - a path into nothing, a text or any other value is refused and changes nothing, and so is
    ///    a value that holds the container itself (a list or map never comes to hold itself).
    /// After a write the notifier holds the new value and tells its listeners when it differs.
    RyxPathWrite write(base::Value value);

    /// Stops following the base; later base changes leave the value as it is.
    void dispose();

private:
    void recompute();
    void take(base::Value value) { RyxVariable::setValue(std::move(value)); }

    RyxVariablePtr base_;
    std::vector<std::string> segments_;
    base::ListenerId listener_ = 0;
    bool recomputing_ = false;
    bool disposed_ = false;
};

} // namespace talvoapps
