#pragma once

// RyxReference: lookups over the program's reference documents about the markup: the tag schema
// (JSON), the reference manual and its short form (Markdown). A tag by name with its aliases
// resolved, the attribute names of a tag, the short form's tags chapter, and the topics into which
// the manual and the short form are cut.
//
// The schema, the manual's tag sections, the topics and the attribute answers are built on the
// calling thread's first use and kept for the life of the thread; each thread keeps its own.

#include "base/value.h"
#include "talvo_core/src/language/checker_tables.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

/// One section of a reference document.
struct RefSection {
    std::string id;    // a tag name or a topic id
    std::string title; // the heading text, trimmed
    std::string body;  // from the heading line to the next heading of its level, trailing whitespace removed
};

/// A tag as the reference knows it: its schema entry and its manual section, at least one present.
struct RefTag {
    base::Value entry; // none when the schema lacks the tag
    std::optional<RefSection> section;
};

class RyxReference {
public:
    RyxReference() = delete;

    /// The tag named `name` in any case, "<", ">", "/" and surrounding blanks allowed; none when
    /// neither the schema nor the manual knows it.
    static std::optional<RefTag> tag(std::string_view name);
    /// The tag's attribute names from the schema, the manual and the short form, each with its
    /// "-"/"_" spellings; null when the schema lists no attributes for it. Kept once asked.
    static const OrderedNames* tagAttributes(std::string_view name);
    /// The decoded tag schema, tag name → entry.
    static const base::Value& schema();
    /// The topic sections of the manual and the short form.
    static const std::vector<RefSection>& topics();
    /// The short form's "## Tags" chapter; empty when it has none.
    static std::string_view chapter();
    /// Tag name → the manual's tag section that names it first.
    static const std::vector<std::pair<std::string, RefSection>>& tags();

    /// The sections of a Markdown text headed by `marker` ("##", "###" or "####") and a blank, as
    /// (title, body) in document order.
    static std::vector<std::pair<std::string, std::string>> split(std::string_view text, std::string_view marker);
    /// The topic id of a heading: lower case, parenthesised parts, backticks and angle brackets
    /// removed, runs of other characters than a-z and 0-9 made "-".
    static std::string slug(std::string_view heading);

    /// The manual and the short form.
    static std::string_view manualText();
    static std::string_view shortFormText();
};

} // namespace talvo_core
