#pragma once

// The exact text, move and data operations: one element replaced or removed, empty text elements
// removed, words deleted from the shown text, one element moved next to a sibling (once or in
// every look-alike row), and a model's fields and seed rows written into the database block. Each
// takes the whole file and gives the whole new file, or none when it does not apply; every
// character outside the changed spans is copied unchanged.

#include "corvane/services/ai/workspace/agent_operations.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Swaps exactly one element for `op.ryx`, or removes it when `op.ryx` is blank and it shows no
/// word. None when no single innermost element matches, or the new markup would drop shown words.
std::optional<std::string> applyReplaceOp(std::string_view text, const ReplaceOp& op);

/// Every text element that shows nothing removed, alone on its line with the line; none when there
/// is none.
std::optional<std::string> removeEmptyText(std::string_view text);

/// `words` deleted from the shown text, each only where it stands as a whole word, never inside a
/// seed block or a `@{…}` binding; an element left showing nothing on its own line goes with the
/// line. None when no word was removed.
std::optional<std::string> applyTextRemoval2(std::string_view text, const std::vector<std::string>& words);

/// One element moved just before or after a sibling; with `every`, in each look-alike row. A
/// leading label ("Low: 20%" → "20%") is tried when the text as given finds nothing.
std::optional<std::string> applyMoveOp(std::string_view text, const MoveOp& op);

/// The model's block (fields with their types, seed rows) written in place of the old one, else
/// at the top of the database, else in a new database at the top of the app. None for a name
/// that is not `^[A-Za-z_][\w-]*$`, no fields, or no place to write.
std::optional<std::string> applyDataOp(std::string_view text, const DataOp& op);

} // namespace corvane
