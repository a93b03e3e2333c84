#include "talvo_core/src/store/audit/android_needs.h"

#include "talvo_core/src/store/audit/ryx_use.h"

#include <utility>

namespace talvo_core {

namespace {

constexpr std::string_view kTypedServiceMark = ".permission.FOREGROUND_SERVICE_";
constexpr std::string_view kPlayNeedsServiceDeclaration = "Play asks for a foreground service declaration";

constexpr std::pair<std::string_view, SensitivePermission> kSensitivePermissions[] = {
    {"android.permission.ACCESS_FINE_LOCATION", {"location", "precise location", ""}},
    {"android.permission.ACCESS_COARSE_LOCATION", {"location", "approximate location", ""}},
    {"android.permission.ACCESS_BACKGROUND_LOCATION",
     {"", "background location", "Play requires a declaration form and a video for it"}},
    {"android.permission.CAMERA", {"camera", "camera", ""}},
    {"android.permission.RECORD_AUDIO", {"microphone", "microphone", ""}},
    {"android.permission.BODY_SENSORS",
     {"body_sensors", "body sensors (health)", "Play asks for a health declaration"}},
    {"android.permission.BODY_SENSORS_BACKGROUND", {"", "body sensors in the background (health)", ""}},
    {"android.permission.ACTIVITY_RECOGNITION", {"motion", "physical activity", ""}},
    {"android.permission.HIGH_SAMPLING_RATE_SENSORS", {"device_motion", "fast motion sensors", ""}},
    {"com.google.android.gms.permission.AD_ID", {"ads", "advertising ID", ""}},
    {"android.permission.ACCESS_ADSERVICES_AD_ID", {"ads", "advertising ID (Privacy Sandbox)", ""}},
    {"android.permission.ACCESS_ADSERVICES_ATTRIBUTION", {"ads", "ad attribution (Privacy Sandbox)", ""}},
    {"android.permission.ACCESS_ADSERVICES_TOPICS", {"ads", "ad topics (Privacy Sandbox)", ""}},
    {"android.permission.POST_NOTIFICATIONS", {"notifications", "notifications", ""}},
    {"android.permission.READ_MEDIA_IMAGES",
     {"photo_library", "photos", "Play asks why when the photo picker would do"}},
    {"android.permission.READ_MEDIA_VIDEO",
     {"photo_library", "videos", "Play asks why when the photo picker would do"}},
    {"android.permission.READ_EXTERNAL_STORAGE", {"photo_library", "shared storage (Android 12 and older)", ""}},
    {"android.permission.WRITE_EXTERNAL_STORAGE", {"photo_library", "shared storage (Android 9 and older)", ""}},
    {"android.permission.READ_CONTACTS", {"", "contacts", ""}},
    {"android.permission.READ_CALENDAR", {"", "calendar", ""}},
    {"android.permission.READ_PHONE_STATE", {"", "phone state", ""}},
    {"android.permission.READ_SMS", {"", "SMS", "Play restricts it to default SMS apps"}},
    {"android.permission.SYSTEM_ALERT_WINDOW", {"", "drawing over other apps", ""}},
    {"android.permission.REQUEST_INSTALL_PACKAGES", {"", "installing packages", "Play restricts it"}},
    {"android.permission.QUERY_ALL_PACKAGES", {"", "seeing every installed app", "Play restricts it"}},
    {"android.permission.SCHEDULE_EXACT_ALARM", {"notifications", "exact alarms", ""}},
    {"android.permission.USE_EXACT_ALARM", {"", "exact alarms (alarm and calendar apps only)", "Play restricts it"}},
    {"android.permission.BLUETOOTH_SCAN", {"", "Bluetooth scanning", ""}},
    {"android.permission.BLUETOOTH_CONNECT", {"", "Bluetooth connections", ""}},
    {"android.permission.FOREGROUND_SERVICE_MICROPHONE",
     {"microphone", "a microphone foreground service", kPlayNeedsServiceDeclaration}},
    {"android.permission.FOREGROUND_SERVICE_MEDIA_PLAYBACK",
     {"background_audio", "a media playback foreground service", kPlayNeedsServiceDeclaration}},
    {"android.permission.FOREGROUND_SERVICE_LOCATION",
     {"location", "a location foreground service", kPlayNeedsServiceDeclaration}},
    {"android.permission.FOREGROUND_SERVICE_CAMERA",
     {"camera", "a camera foreground service", kPlayNeedsServiceDeclaration}},
    {"android.permission.FOREGROUND_SERVICE_DATA_SYNC",
     {"", "a data sync foreground service", kPlayNeedsServiceDeclaration}},
};
static_assert(std::size(kSensitivePermissions) == 34);

constexpr std::pair<std::string_view, std::string_view> kServiceTypeCapabilities[] = {
    {"mediaPlayback", "background_audio"},
    {"location", "location"},
    {"microphone", "microphone"},
    {"camera", "camera"},
};

const SensitivePermission* sensitiveRow(std::string_view permission) {
    for (const auto& [name, row] : kSensitivePermissions)
        if (name == permission) return &row;
    return nullptr;
}

} // namespace

std::optional<SensitivePermission> sensitivePermission(std::string_view permission) {
    if (const SensitivePermission* row = sensitiveRow(permission)) return *row;
    if (permission.find(kTypedServiceMark) != std::string_view::npos)
        return SensitivePermission{"", "a foreground service type", ""};
    return std::nullopt;
}

std::optional<std::string_view> serviceTypeCapability(std::string_view type) {
    for (const auto& [name, capability] : kServiceTypeCapabilities)
        if (name == type) return capability;
    return std::nullopt;
}

std::optional<AndroidNeeds> AndroidNeeds::scan(const std::string& folder, bool adsOff) {
    auto use = std::make_shared<const RyxUse>(RyxUse::scan(folder, adsOff));
    if (use->files == 0) return std::nullopt;
    return AndroidNeeds(std::move(use));
}

bool AndroidNeeds::keepsServiceType(std::string_view type) const {
    if (type == "mediaPlayback" && use_->startsMediaService) return true;
    std::optional<std::string_view> capability = serviceTypeCapability(type);
    return capability && use_->uses(*capability);
}

bool AndroidNeeds::keepsPermission(std::string_view name) const {
    if (name == "android.permission.VIBRATE") return use_->haptics.has_value() || use_->uses("notifications");
    const SensitivePermission* row = sensitiveRow(name);
    if (!row) return name.find(kTypedServiceMark) == std::string_view::npos;
    if (name == "android.permission.FOREGROUND_SERVICE_MEDIA_PLAYBACK" && use_->startsMediaService) return true;
    if (row->capability == "ads") return use_->ryxAds;
    if (row->capability.empty()) return false;
    return use_->uses(row->capability);
}

} // namespace talvo_core
