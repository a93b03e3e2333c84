#pragma once

// The four language documents of the editor tools, made from the engine's own tables and the
// hand-written sources of assets/language/: the language spec document and the tag schema (JSON),
// the reference manual and its short form (Markdown). Build-time code of ryx-language-gen only.

#include "base/error.h"
#include "base/value.h"

#include <string>
#include <vector>

namespace talvo_core::language_gen {

/// The hand-written sources, read from one folder.
struct LanguageSources {
    base::Value sections; // spec_sections.json: every top-level section the engine does not hold
    base::Value tags;     // tags.json: descriptions, defaults, documented attributes, headings
    std::string manual;   // manual.md: the manual's prose with its generated places marked
    std::string shortForm;
    std::vector<std::string> icons; // the icon font's symbol names, sorted
};

/// Reads spec_sections.json, tags.json, manual.md and short_form.md from `folder`.
base::Result<LanguageSources> readSources(const std::string& folder);

/// The language spec document: the 16 top-level sections, tags from the engine's tag table.
/// Fails when a source names a tag, an attribute or a function the engine lacks.
base::Result<base::Value> specDocument(const LanguageSources& sources);

/// The tag schema: the spec document's tags without control tags and the data tags of the
/// database and of includes.
base::Value tagSchema(const base::Value& spec);

/// The reference manual and its short form, with their tag chapters made from the language spec's tags.
std::string referenceManual(const base::Value& spec, const LanguageSources& sources);
std::string shortForm(const base::Value& spec, const LanguageSources& sources);

} // namespace talvo_core::language_gen
