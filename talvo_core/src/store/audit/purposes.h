#pragma once

// The purpose table: the short permission names of talvo.toml's [permissions] section, the iOS
// usage-description key each one fills, and the neutral phrase the iOS store build uses where the
// developer gave no wording.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

class TomlValues;

struct Purpose {
    std::string_view id;
    std::string_view key;
    std::string_view phrase;
};

inline constexpr std::array<Purpose, 12> kPurposeTable = {{
    {"camera", "NSCameraUsageDescription", "the camera"},
    {"microphone", "NSMicrophoneUsageDescription", "the microphone"},
    {"location", "NSLocationWhenInUseUsageDescription", "your location"},
    {"location_always", "NSLocationAlwaysAndWhenInUseUsageDescription", "your location"},
    {"photos", "NSPhotoLibraryUsageDescription", "your photos"},
    {"photos_add", "NSPhotoLibraryAddUsageDescription", "your photo library to save to it"},
    {"motion", "NSMotionUsageDescription", "motion data"},
    {"contacts", "NSContactsUsageDescription", "your contacts"},
    {"calendars", "NSCalendarsUsageDescription", "your calendars"},
    {"speech", "NSSpeechRecognitionUsageDescription", "speech recognition"},
    {"bluetooth", "NSBluetoothAlwaysUsageDescription", "Bluetooth"},
    {"face_id", "NSFaceIDUsageDescription", "Face ID"},
}};

using PurposePairs = std::array<std::pair<std::string_view, std::string_view>, kPurposeTable.size()>;

/// Purpose id → usage key, in table order.
inline constexpr PurposePairs kPurposeKeys = [] {
    PurposePairs pairs{};
    for (std::size_t index = 0; index < kPurposeTable.size(); ++index)
        pairs[index] = {kPurposeTable[index].id, kPurposeTable[index].key};
    return pairs;
}();

/// Usage key → neutral phrase, in table order.
inline constexpr PurposePairs neutralPurposes = [] {
    PurposePairs pairs{};
    for (std::size_t index = 0; index < kPurposeTable.size(); ++index)
        pairs[index] = {kPurposeTable[index].key, kPurposeTable[index].phrase};
    return pairs;
}();

/// For each purpose whose "permissions." + id setting is a non-empty text: its usage key → that text.
std::vector<std::pair<std::string, std::string>> purposesFrom(const TomlValues& settings);

} // namespace talvo_core
