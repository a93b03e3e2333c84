#pragma once

// The push rules of Android builds: the four Firebase settings of talvo.toml and their keys in the
// player configuration, the notification icon, the problems of both (a partial set of the Firebase
// keys, an icon that is missing or not a PNG), and whether a built app's player configuration
// carries Firebase. Read by the store builds, the store audit and the settings pane.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

class TalvoToml;

/// The Firebase settings in order: the talvo.toml key under [android.firebase], and the key of the
/// same setting in the player configuration's "firebase" object.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFirebaseKeys = {{
    {"app_id", "appId"},
    {"api_key", "apiKey"},
    {"project_id", "projectId"},
    {"messaging_sender_id", "messagingSenderId"},
}};

/// The player configuration's Firebase settings (its key to the trimmed value), only when all four
/// are set; none otherwise, and an Android build then carries no Firebase.
std::optional<std::vector<std::pair<std::string, std::string>>> firebaseFromToml(const TalvoToml& toml);
/// android.notification_icon trimmed, joined to the folder of talvo.toml when relative, normalised;
/// none when it is absent or blank.
std::optional<std::string> notificationIconOf(const TalvoToml& toml);
/// Whether the file begins with the 8 bytes of the PNG signature; false when it cannot be read.
bool isPng(const std::string& path);
/// Whether the bytes of a player_config.json hold a "firebase" object with all four settings as
/// texts that are not blank. Text that is not JSON, or JSON of another shape, gives false.
bool firebaseInPlayerConfig(std::string_view bytes);
/// The sentences for the user, partial Firebase keys first; empty when all is well. Never fails.
std::vector<std::string> androidPushProblems(const TalvoToml& toml);

} // namespace talvo_core
