#pragma once

// The watch rules of store builds: whether an app is a watch app (it then ships only as a Wear OS
// bundle to Google Play), which stores it ships to, whether it signs in on the web, and which Play
// track a bundle goes to. Read from talvo.toml and the markup's <config> without parsing the markup.

#include "talvo_core/src/install/deploy_readiness.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

class TalvoToml;

/// android.wear: true, false, or none when absent or blank; `FormatError`
/// "[android] wear = "{value}": true or false." for any other value.
std::optional<bool> wearFromToml(const TalvoToml* toml);
/// Whether the first markup file of `folder` (with one of `extensions`) whose <config> has a
/// `platform` attribute asks for "wear". Files under "node_modules", "vendor" or a dot folder never
/// count; links are never followed.
bool appTargetsWear(const std::optional<std::string>& folder,
                    const std::vector<std::string_view>& extensions = {".ryx"});
/// The text of a markup file by its path relative to the folder; none when it cannot be had.
using MarkupText = std::function<std::optional<std::string_view>(const std::string& relative)>;
/// `appTargetsWear` with the texts given by `text` (a caller that has read them already).
bool appTargetsWear(const std::string& folder, const std::vector<std::string_view>& extensions, const MarkupText& text);
/// talvo.toml's android.wear when it says true or false, else the markup of the project folder, and
/// of the markup folder when that is another one.
bool isWatchApp(const TalvoToml* toml);
/// {wear} for a watch app, {ios, android} otherwise.
std::vector<StoreTarget> storeTargetsFor(const TalvoToml& toml);
/// Whether any markup file of `folder` signs in with "auth:login".
bool usesWebSignIn(const std::string& folder);
/// "wear:qa" for the watch, "internal" otherwise.
std::string_view playTrack(StoreTarget target);

} // namespace talvo_core
