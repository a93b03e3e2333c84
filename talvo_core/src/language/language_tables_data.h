#pragma once

// The engine's name lists and the four language documents, generated at build time by
// ryx-language-gen (talvo_core/tools/) from the engine's own tables and assets/language/.

#include <span>
#include <string_view>

namespace talvo_core::language_data {

struct NamePair {
    std::string_view first;
    std::string_view second;
};

/// Elements that never have content or a closing tag, lower case.
std::span<const std::string_view> voidElements();
/// Inline text tags, lower case.
std::span<const std::string_view> inlineTags();
/// Branch separators as authors write them ("@else" and the rest, with the aliases of their tags).
std::span<const std::string_view> separators();
/// Every row of the engine's tag table as (name, category), in table order.
std::span<const NamePair> engineTags();
/// The exact style tokens of the spec document that no family of the engine's style system takes.
std::span<const std::string_view> exactTokensStyleSystemRefuses();
/// The symbol names of the icon font, sorted.
std::span<const std::string_view> iconNames();
/// Every tag name of the engine's registry with its builder ("layout_builders.buildBox").
std::span<const NamePair> tagBuilders();
/// Every builder with the attribute names it declares it reads, joined by blanks.
std::span<const NamePair> builderReads();
/// The builders that still render their tags through a generic stand-in.
std::span<const std::string_view> standInBuilders();
/// The names the element wrapper reads of every element.
std::span<const std::string_view> elementWideReads();
/// The exact style words single builders read of their element's style ("snap-x", "fixed").
std::span<const std::string_view> builderStyleWords();
/// The `<config>` keys some part of the engine reads, sorted (a reader takes "-" for "_" too).
std::span<const std::string_view> configReads();

/// The language spec document (JSON).
std::string_view languageSpecText();
/// The tag schema (JSON).
std::string_view tagSchemaText();
/// The reference manual and its short form (Markdown).
std::string_view referenceManualText();
std::string_view shortFormText();

} // namespace talvo_core::language_data
