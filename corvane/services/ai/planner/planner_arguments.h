#pragma once

// Reading the arguments of the planner model's calls and replies, whose types are never trusted:
// a value that is not text is read as its JSON text where text is needed.

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// A text as it is, none as empty text, anything else as its compact JSON.
std::string argumentText(const base::Value& value);
/// The text of `key`, or none when it is missing or null.
std::optional<std::string> argumentTextAt(const base::ValueMap& arguments, std::string_view key);
/// A list's elements as text split at white space, all pieces in order; anything else its own text
/// split the same way. Empty pieces are dropped.
std::vector<std::string> argumentWords(const base::Value& value);
/// Whether a value is the JSON true or the text "true".
bool argumentTrue(const base::Value& value);
/// The JSON objects of a list, each as a map; anything else gives none.
std::vector<base::ValueMap> argumentObjects(const base::Value& value);

} // namespace corvane
