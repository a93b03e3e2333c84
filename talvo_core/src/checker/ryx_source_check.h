#pragma once

// The check of one markup source by its kind: a plain .ryx file goes to the checker as it is; a JSX
// file with its JSX comments blanked; a host template is split, its clashes fixed in a patched copy,
// its markup projection checked, findings on host code dropped, the rest mapped back to where the
// author wrote them, and each clash reported as RYX060. Offsets, lines and columns of the result
// refer to the given text, in UTF-16 code units.

#include "talvo_core/src/checker/ryx_report.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace talvo_core {

struct HostLanguage;
struct RyxProject;

using FontNames = std::set<std::string, std::less<>>;

/// Checks `text` by the kind of `path` (its name only), with the app's template id for .html files,
/// the font families declared elsewhere in the app and the app's facts (none when not known). A
/// template or JSX source is always checked as one that the app may receive from elsewhere.
RyxReport checkRyxSource(std::string_view path, std::string_view text,
                         const std::optional<std::string>& templateId = {}, const FontNames& fonts = {},
                         const RyxProject* project = nullptr);

/// `text` with every JSX comment ("{/*" to the next "*/}") blanked, line feeds kept.
std::string jsxRyx(std::string_view text);

/// The findings of the markup in a host template, placed in the template.
RyxReport checkHostTemplate(const HostLanguage& language, std::string_view text, const FontNames& fonts = {},
                            const RyxProject* project = nullptr);

} // namespace talvo_core
