#pragma once

// The engine check: any validator, followed by the editor's markup checker and the model-habit
// checks, so every generated text is judged by the checker the editor uses on top of the checks
// that know the request.

#include "corvane/services/ai/generator/ryx_generation.h"

#include <string>
#include <string_view>

namespace corvane {

/// The one problem of a reply that holds no tag at all.
inline constexpr std::string_view kNoRyxMarkup =
    "the reply holds no RYX markup — answer with the whole screen file, tags only";

/// Whether the text holds a tag: a "<" followed by a letter or "@".
bool holdsRyxTag(std::string_view text);

/// The engine check of one text after `inner` judged it: the inner failure unchanged; else the
/// checker's errors (and the missing-screen sentence) as a failure; else the inner warnings, the
/// kept checker warnings and the habit problems, the first 8 of them.
RyxValidationResult engineCheck(std::string_view text, const RyxValidationResult& inner);

/// `inner` followed by the engine check; the checker runs at most once per call, and only when
/// `inner` did not fail. A non-blank text without any tag fails with `kNoRyxMarkup` alone.
RyxValidator withEngineCheck(RyxValidator inner);

} // namespace corvane
