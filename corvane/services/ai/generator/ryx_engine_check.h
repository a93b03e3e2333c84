#pragma once

// The engine check: any validator, followed by the editor's markup checker and the model-habit
// checks, so every generated text is judged by the checker the editor uses on top of the checks
// that know the request.

#include "corvane/services/ai/generator/ryx_generation.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The one problem of a reply that holds no tag at all.
inline constexpr std::string_view kNoRyxMarkup =
    "the reply holds no RYX markup — answer with the whole screen file, tags only";

/// The one problem of a reply that is empty or blank.
inline constexpr std::string_view kEmptyReply = "the reply is empty — answer with the whole screen file, tags only";

/// Whether the text holds a tag: a "<" followed by a letter or "@".
bool holdsRyxTag(std::string_view text);

/// Whether the text holds an element: a whole opening or self-closing tag, "<name …>" or "<name/>".
bool holdsRyxElement(std::string_view text);

/// The app's own tag names, lower case: its user tag definitions and its `<config tag-NAME>`
/// declarations, in any of its files. The checker of one text knows only that text's own.
using UserTagNames = std::set<std::string, std::less<>>;
UserTagNames userTagNamesOf(const std::vector<std::string>& texts);

/// The app's own tags with the props each declares, names lower case: a definition's props; a tag
/// declared only on `<config>` declares none.
using UserTagShapes = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;
UserTagShapes userTagShapesOf(const std::vector<std::string>& texts);
/// The tags of `names`, each declaring no prop.
UserTagShapes shapesOfNames(const UserTagNames& names);

/// The engine check of one text after `inner` judged it: the inner failure unchanged; else the
/// checker's errors, its unknown tags (except `userTags`) and unknown attributes (except the props a
/// user tag declares, used on that tag), and the
/// missing-screen sentence as a failure; else the inner warnings, the kept checker warnings and the
/// habit problems, the first 8 of them.
RyxValidationResult engineCheck(std::string_view text, const RyxValidationResult& inner,
                                const UserTagShapes& userTags = {});

/// `inner` followed by the engine check; the checker runs at most once per call, and only when
/// `inner` did not fail. A blank text fails with `kEmptyReply` alone, a text without any element
/// with `kNoRyxMarkup` alone: neither is markup that could be saved.
RyxValidator withEngineCheck(RyxValidator inner, UserTagShapes userTags);
RyxValidator withEngineCheck(RyxValidator inner, const UserTagNames& userTags = {});

} // namespace corvane
