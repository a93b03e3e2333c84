#pragma once

// The engine's name lists that LanguageTables reads, generated at build time by ryx-language-gen
// (talvo_core/tools/) from the engine's own tables.

#include <span>
#include <string_view>

namespace talvo_core::language_data {

/// Elements that never have content or a closing tag, lower case.
std::span<const std::string_view> voidElements();
/// Inline text tags, lower case.
std::span<const std::string_view> inlineTags();
/// Branch separators as authors write them ("@else" and the rest, with the aliases of their tags).
std::span<const std::string_view> separators();

} // namespace talvo_core::language_data
