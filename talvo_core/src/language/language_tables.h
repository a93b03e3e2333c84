#pragma once

// LanguageTables: the few facts of the markup language that the tokenizer's readers, the formatter and
// the editor's text commands need. They are generated at build time from the engine's own tables
// (language_tables_data.h), so the engine and the editor agree on every name.

#include <set>
#include <string>
#include <string_view>

namespace talvo_core::LanguageTables {

using NameSet = std::set<std::string, std::less<>>;

/// The separators as authors write them: "@else", "@elseif", "@empty", "@none" and every alias of the
/// "@else", "@elseif" and "@empty" tags.
const NameSet& authoredSeparators();

/// Whether `name` (any case) is a void element, one that never has content or a closing tag.
bool isVoidElement(std::string_view name);

/// Whether `name` (any case) is an inline text tag.
bool isInlineTag(std::string_view name);

} // namespace talvo_core::LanguageTables
