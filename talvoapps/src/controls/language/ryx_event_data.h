#pragma once

// RyxEventData: the data of the events an element has handled (where a touch landed, a control's
// new and previous value, the data an element sent with an event), read by its statements,
// expressions and templates as `$event.<key>`, and as `$file.path` / `$file.name` for a chosen
// file. Keys are lower case; a key keeps the value of the last event that wrote it.
//
// The substitutions here write values into a statement that has already been split from its
// list, in one pass over the written text: an inserted value is never read again, so it cannot
// add statements, groups or references of its own.
//
// UI thread only.

#include "base/function_ref.h"

#include "base/value.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// One event or file reference found in a text.
struct RyxEventRef {
    std::size_t start = 0; // byte offset of the "$"
    std::size_t end = 0;   // byte offset past the reference
    std::string key;       // the key as written after "$event." (or the property after "$file.")
};

class RyxEventData {
public:
    RyxEventData() = default;
    /// Holds the entries of `data` (see `setEventData`).
    explicit RyxEventData(const base::ValueMap& data) { setEventData(data); }

    /// The value under the key lower-cased, or none.
    base::Value getEventData(std::string_view key) const;
    /// Whether a value is stored under the key lower-cased.
    bool contains(std::string_view key) const;
    /// Stores every entry under its key lower-cased, replacing earlier values.
    void setEventData(const base::ValueMap& data);
    void setEventData(std::string_view key, base::Value value);
    /// Values of keys never stored, read where they are kept: `read(owner, lowerKey)` answers the
    /// value, or none for a key it does not hold. `owner` must outlive this.
    using Fallback = base::Value (*)(const void* owner, std::string_view lowerKey);
    void setFallback(Fallback read, const void* owner) {
        fallback_ = read;
        fallbackOwner_ = owner;
    }

    /// The event-data key of a `$file` property: "path" reads "value", "name" reads "filename".
    static std::string filePropertyToEventKey(std::string_view property);

    /// `\$event\.(\w+)(?!\w)`, ignoring letter case.
    static constexpr std::string_view plainEventRef = R"(\$event\.(\w+)(?!\w))";
    /// The pattern of the event references for the current keys: `plainEventRef`, or with dotted
    /// keys stored, those keys (longest first, escaped) as alternatives before `\w+`.
    std::string eventRefPattern() const;

    /// The event reference that begins at `pos` ("$event." in any letter case, then a stored dotted
    /// key or a word, not running on into a word character), or none.
    std::optional<RyxEventRef> eventRefAt(std::string_view text, std::size_t pos) const;
    /// The file reference `\$file\.(\w+)` that begins at `pos`, or none.
    static std::optional<RyxEventRef> fileRefAt(std::string_view text, std::size_t pos);

    /// The text with its event references replaced for a statement: whole reals as integers, other
    /// reals with one digit after the point (ties away from zero), other values in their text form,
    /// a missing key or none as nothing. A value that stands as the whole right side of an
    /// assignment, is no number and holds an operator, a blank or a point is put in single quotes.
    std::string resolveEventVars(std::string_view text) const;

    /// The text of the `$name` reference with that lower-cased name, or none to leave it as written.
    using VariableText = base::FunctionRef<std::optional<std::string>(std::string_view name)>;

    /// How `resolveReferences` writes event values.
    enum class EventText {
        statement, // as `resolveEventVars` does
        value,     // the value's text form, unrounded and never quoted; a missing key as nothing
    };

    /// Event references as `events` says, `$file.<property>` references with a value, and `$name`
    /// references through `variables`, all in one pass, so that nothing inserted is read again.
    std::string resolveReferences(std::string_view text, VariableText variables,
                                  EventText events = EventText::statement) const;

private:
    /// How an event value is written into a statement (before any quoting).
    static std::string statementText(const base::Value& value);
    std::string eventText(std::string_view text, const RyxEventRef& ref, EventText events) const;
    /// Event references, and with `variables` also file and variable references, in one pass.
    std::string substitute(std::string_view text, const VariableText* variables, EventText events) const;

    std::map<std::string, base::Value, std::less<>> data_;
    std::vector<std::string> dottedKeys_; // stored keys that hold ".", longest first
    Fallback fallback_ = nullptr;
    const void* fallbackOwner_ = nullptr;
};

} // namespace talvoapps
