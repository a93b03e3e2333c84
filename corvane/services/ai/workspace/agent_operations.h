#pragma once

// The exact-operation records a planned target may carry, and the planners' tool calls. Plain
// immutable data: how each is filled is the planners' business, how each is applied the exact
// operations'.

#include "base/value.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// Add or remove style words on one element, or on every line of text. The planner's `set_style`
/// call carries these under "text", "has_class", "all_text", "add" and "remove".
struct StyleOp {
    std::optional<std::string> text;     // plain words the element shows (never a tag)
    std::optional<std::string> hasClass; // one word of its style attribute, or of an icon's name
    bool allText = false;                // the change is for every line of text in the file
    std::vector<std::string> add;        // style words to add, in the order given
    std::vector<std::string> remove;     // style words to take away
};

/// Replace one element, and everything inside it, by new markup; an empty `ryx` removes it.
struct ReplaceOp {
    std::optional<std::string> tag;      // the element's tag, as the planner named it
    std::optional<std::string> hasClass; // one style word (or icon-name word) the element has
    std::optional<std::string> text;     // a text inside the element
    std::string ryx;                     // the new markup; empty removes the element

    bool removes() const { return ryx.empty(); }
};

/// Move one element just before or after a sibling in the same parent.
struct MoveOp {
    std::optional<std::string> text;       // words the element to move shows
    std::optional<std::string> tag;        // tag name of the element to move
    std::optional<std::string> anchorText; // words the sibling shows
    std::optional<std::string> anchorTag;  // tag name of the sibling
    bool after = false;                    // after the sibling; otherwise before
    bool every = false;                    // the same in every look-alike row
};

/// Rows to write into the app's database for one model.
struct DataOp {
    std::string model;                // model name
    std::vector<std::string> fields;  // field names in order
    std::vector<base::ValueMap> rows; // each row from field name to value
};

/// One tool call, parsed from the planner model's output or built by the keyword orchestrator.
struct ToolCall {
    std::string name;         // empty when the call named none
    base::ValueMap arguments; // empty when the call had none or they were not an object

    /// The bare name without arguments, else name + "(" + the arguments as JSON + ")".
    std::string toString() const;
    /// A call from one decoded JSON object: the name under "name", else "tool", as text; the
    /// arguments under "arguments", else "args", when they are an object.
    static ToolCall fromJson(const base::ValueMap& object);
};

} // namespace corvane
