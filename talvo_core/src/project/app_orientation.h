#pragma once

// The app's fixed screen orientation, read from the `orientation` attribute of its <config>
// element without parsing the markup, and how that orientation is written into an Android
// manifest and an iOS Info.plist. The device installer and the store builds share these rules.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

enum class AppOrientation { portrait, landscape };

/// "portrait" or "landscape".
std::string_view appOrientationName(AppOrientation orientation);

/// The orientation of the app in `folder`: the first markup file (".ryx"; "index.ryx" first, then
/// the rest in listing order, leaving out "node_modules" and dot folders, links never followed)
/// whose <config> names an orientation decides. None for no folder, a missing one, or no such file.
std::optional<AppOrientation> appOrientationOf(const std::optional<std::string>& folder);
/// The orientation of one markup text: the first <config> tag with an `orientation` attribute
/// decides; a word other than portrait or landscape gives none.
std::optional<AppOrientation> orientationIn(std::string_view text);
/// The Android `screenOrientation` value's name and the integer a compiled manifest holds for it.
std::pair<std::string, int> androidScreenOrientation(AppOrientation orientation);
/// The two `plutil` argument lists that fix the iPhone and the iPad orientations of `infoPlist`.
std::vector<std::vector<std::string>> iosOrientationEdits(AppOrientation orientation, const std::string& infoPlist);

} // namespace talvo_core
