#pragma once

// Dotted variable paths: `resolveRyxPath` walks segments through maps, lists and texts
// ($user.name, $cart.items.length, $todos.first.title), and the two process-wide hooks the app
// database sets when it starts let a path cross a relationship and let an assignment to a field of
// a stored row become a database update. Also the English word forms that name loop items and
// relationships (`pluralizeRyx`, `singularizeRyx`).
//
// UI thread only.

#include "base/forward.h"
#include "base/hook.h"
#include "base/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// A markup variable: a value notifier whose listeners hear every change of its value.
using RyxVariable = base::ValueNotifier<base::Value>;
using RyxVariablePtr = std::shared_ptr<RyxVariable>;
/// A new markup variable holding `value`.
RyxVariablePtr makeVariable(base::Value value = {});

/// The app database's answer to an assignment into a map that may be one of its rows.
enum class RyxRowWrite {
    notARow, // the map is not a stored row: write into the map
    written, // the database stored the value
    refused, // nothing changes
};

/// Process-wide hooks; both are empty until the app database starts.
struct RyxPathHooks {
    /// (row, segment) → the related row (a map), or the related rows (a list) for the list side of a
    /// relationship; nothing when the segment is no relationship of the row.
    using RelationResolver = std::optional<base::Value>(const base::MapPtr& row, std::string_view segment);
    /// (row, field, new value) → how the database took the write.
    using RowFieldWriter = RyxRowWrite(const base::MapPtr& row, std::string_view field, const base::Value& value);

    inline static base::Hook<RelationResolver> relationResolver{"RyxPathHooks relationResolver"};
    inline static base::Hook<RowFieldWriter> rowFieldWriter{"RyxPathHooks rowFieldWriter"};
};

/// The value at the path, or none when any step finds nothing. With no segments, the value itself.
///  - a map: the exact key, else the first key equal ignoring case, else a relationship through the
///    hook, else "length"/"count" (the number of entries);
///  - a list: "length"/"count", "first", "last", or an integer index from 0 to length - 1;
///  - a text: "length" (UTF-16 code units).
base::Value resolveRyxPath(const base::Value& value, std::span<const std::string> segments);
base::Value resolveRyxPath(const base::Value& value, std::span<const std::string_view> segments);
/// The same with the path written with dots ("owner.name").
base::Value resolveRyxPath(const base::Value& value, std::string_view dottedPath);

/// The index a path segment names in a list of `size` items: an integer literal from 0 to size - 1.
std::optional<std::size_t> ryxListIndex(std::string_view segment, std::size_t size);

/// Whether two names are equal ignoring letter case (Unicode lower case beyond ASCII).
bool ryxSameName(std::string_view a, std::string_view b);

/// The text split at every "." (empty pieces kept: "a..b" gives "a", "", "b").
std::vector<std::string> splitRyxPath(std::string_view dottedPath);

/// The plural of a word, lower-cased ("Key" → "keys", "category" → "categories", "box" → "boxes").
std::string pluralizeRyx(std::string_view word);
/// The singular of a word, lower-cased ("Categories" → "category", "todos" → "todo", "class" stays).
std::string singularizeRyx(std::string_view word);

} // namespace talvoapps
