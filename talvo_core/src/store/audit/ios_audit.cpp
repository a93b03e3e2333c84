// The iOS store audit: opening the .ipa or .app, reading its property lists and entitlements through
// Apple's tools, searching its binaries, the SDK list, the findings and the App Privacy answers.

#include "talvo_core/src/store/audit/store_audit.h"

#include "base/json.h"
#include "base/utf16.h"
#include "base/value.h"
#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/project/private_folder.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/audit/audit_text.h"
#include "talvo_core/src/store/audit/byte_search.h"
#include "talvo_core/src/store/audit/ios_scene_rule.h"
#include "talvo_core/src/store/audit/plist_reader.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/proto/format_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIosTestPublisher = "3940256099942544";

// The API table: an API name looked for in the binaries, and the usage key the App Store asks for
// when an app calls it ("" for reads of the advertising identifier).
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kApiUsageKeys = {{
    {"CLLocationManager", "NSLocationWhenInUseUsageDescription"},
    {"requestAlwaysAuthorization", "NSLocationAlwaysAndWhenInUseUsageDescription"},
    {"AVCaptureDevice", "NSCameraUsageDescription"},
    {"requestRecordPermission", "NSMicrophoneUsageDescription"},
    {"AVAudioRecorder", "NSMicrophoneUsageDescription"},
    {"PHPhotoLibrary", "NSPhotoLibraryUsageDescription"},
    {"UIImageWriteToSavedPhotosAlbum", "NSPhotoLibraryAddUsageDescription"},
    {"CMPedometer", "NSMotionUsageDescription"},
    {"CMMotionActivityManager", "NSMotionUsageDescription"},
    {"CNContactStore", "NSContactsUsageDescription"},
    {"EKEventStore", "NSCalendarsUsageDescription"},
    {"CBCentralManager", "NSBluetoothAlwaysUsageDescription"},
    {"SFSpeechRecognizer", "NSSpeechRecognitionUsageDescription"},
    {"HKHealthStore", "NSHealthShareUsageDescription"},
    {"LAContext", "NSFaceIDUsageDescription"},
    {"ATTrackingManager", "NSUserTrackingUsageDescription"},
    {"MPMediaLibrary", "NSAppleMusicUsageDescription"},
    {"NFCNDEFReaderSession", "NFCReaderUsageDescription"},
    {"NFCTagReaderSession", "NFCReaderUsageDescription"},
    {"advertisingIdentifier", ""},
}};

// Table D: framework names.
constexpr AuditSdkRow kFrameworkSdks[] = {
    {"GoogleMobileAds", "Google Mobile Ads (AdMob)", "ads"},
    {"FirebaseMessaging", "Firebase Cloud Messaging", "messaging"},
    {"FirebaseAnalytics", "Google Analytics for Firebase", "analytics"},
    {"FirebaseCrashlytics", "Firebase Crashlytics", "diagnostics"},
    {"FBSDKCoreKit", "Facebook SDK", "analytics"},
    {"FBAudienceNetwork", "Meta Audience Network", "ads"},
    {"AppLovinSDK", "AppLovin", "ads"},
    {"UnityAds", "Unity Ads", "ads"},
    {"AppsFlyerLib", "AppsFlyer", "attribution"},
    {"Sentry", "Sentry", "diagnostics"},
};

// Table E: resource-bundle prefixes.
constexpr AuditSdkRow kBundleSdks[] = {
    {"GoogleMobileAdsResources", "Google Mobile Ads (AdMob)", "ads"},
    {"FirebaseMessaging_Privacy", "Firebase Cloud Messaging", "messaging"},
    {"FirebaseAnalytics", "Google Analytics for Firebase", "analytics"},
};

// Table F: symbols.
constexpr AuditSdkRow kSymbolSdks[] = {
    {"GADMobileAds", "Google Mobile Ads (AdMob)", "ads"},
    {"FIRMessaging", "Firebase Cloud Messaging", "messaging"},
    {"FIRCrashlytics", "Firebase Crashlytics", "diagnostics"},
    {"FBSDKAppEvents", "Facebook SDK", "analytics"},
    {"AppsFlyerLib", "AppsFlyer", "attribution"},
    {"ADJConfig", "Adjust", "attribution"},
    {"SentrySDK", "Sentry", "diagnostics"},
};

std::string stemOf(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::vector<std::string> foldersIn(const std::string& folder) {
    std::vector<std::string> names;
    OpenFolder listing(AT_FDCWD, folder.c_str());
    for (const OpenFolder::Entry& entry : listing.entries())
        if (entry.isFolder) names.push_back(entry.name);
    return names;
}

bool isPlainFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/// A property-list value in its text form: a list in brackets, a map in braces.
std::string plistText(const base::Value& value) {
    switch (value.kind()) {
    case base::Value::Kind::string: return value.asString();
    case base::Value::Kind::boolean: return value.asBool() ? "true" : "false";
    case base::Value::Kind::none: return "null";
    case base::Value::Kind::list: {
        std::vector<std::string> items;
        for (const base::Value& item : *value.asList()) items.push_back(plistText(item));
        return "[" + joinTexts(items, ", ") + "]";
    }
    case base::Value::Kind::map: {
        std::vector<std::string> entries;
        for (const auto& [key, item] : *value.asMap()) entries.push_back(key + ": " + plistText(item));
        return "{" + joinTexts(entries, ", ") + "}";
    }
    default: return base::dumpJson(value);
    }
}

/// A text member of a property list; none when it is missing or of another type.
std::optional<std::string> plistString(const base::Value& map, std::string_view key) {
    base::Value value = map.get(key);
    if (!value.isString()) return std::nullopt;
    return value.asString();
}

bool plistTrue(const base::Value& map, std::string_view key) {
    base::Value value = map.get(key);
    return value.isBool() && value.asBool();
}

bool plistHas(const base::Value& map, std::string_view key) { return map.isMap() && map.asMap()->contains(key); }

/// The items of a list member; empty when it is missing or not a list.
std::vector<base::Value> plistItems(const base::Value& map, std::string_view key) {
    base::Value value = map.get(key);
    if (!value.isList()) return {};
    return *value.asList();
}

struct CollectedType {
    std::string type;
    std::vector<std::string> from;
    bool linked = false;
    std::vector<std::string> purposes;
    bool tracking = false;
};

/// What the privacy manifests declare, merged in manifest order.
struct PrivacyFacts {
    std::vector<std::string> names;
    std::vector<std::string> trackingManifests;
    std::vector<std::string> trackingDomains;
    std::vector<CollectedType> collected;
    std::vector<std::pair<std::string, std::vector<std::string>>> accessedApis;
};

PrivacyFacts privacyFactsOf(const std::vector<std::pair<std::string, base::Value>>& manifests) {
    PrivacyFacts facts;
    for (const auto& [name, manifest] : manifests) {
        facts.names.push_back(name);
        if (plistTrue(manifest, "NSPrivacyTracking")) facts.trackingManifests.push_back(name);
        for (const base::Value& domain : plistItems(manifest, "NSPrivacyTrackingDomains"))
            if (domain.isString()) addOnce(facts.trackingDomains, domain.asString());
        for (const base::Value& entry : plistItems(manifest, "NSPrivacyCollectedDataTypes")) {
            if (!entry.isMap()) continue;
            std::string type = plistText(entry.get("NSPrivacyCollectedDataType"));
            if (std::size_t at = type.find("NSPrivacyCollectedDataType"); at != std::string::npos)
                type.erase(at, std::string_view("NSPrivacyCollectedDataType").size());
            auto record = std::find_if(facts.collected.begin(), facts.collected.end(),
                                       [&](const CollectedType& known) { return known.type == type; });
            if (record == facts.collected.end()) {
                facts.collected.push_back({type});
                record = facts.collected.end() - 1;
            }
            record->linked = record->linked || plistTrue(entry, "NSPrivacyCollectedDataTypeLinked");
            record->tracking = record->tracking || plistTrue(entry, "NSPrivacyCollectedDataTypeTracking");
            for (const base::Value& purpose : plistItems(entry, "NSPrivacyCollectedDataTypePurposes")) {
                std::string text = plistText(purpose);
                if (std::size_t at = text.find("NSPrivacyCollectedDataTypePurpose"); at != std::string::npos)
                    text.erase(at, std::string_view("NSPrivacyCollectedDataTypePurpose").size());
                addOnce(record->purposes, text);
            }
            addOnce(record->from, name);
        }
        for (const base::Value& entry : plistItems(manifest, "NSPrivacyAccessedAPITypes")) {
            if (!entry.isMap()) continue;
            std::string category = plistText(entry.get("NSPrivacyAccessedAPIType"));
            if (std::size_t at = category.find("NSPrivacyAccessedAPICategory"); at != std::string::npos)
                category.erase(at, std::string_view("NSPrivacyAccessedAPICategory").size());
            auto reasons = std::find_if(facts.accessedApis.begin(), facts.accessedApis.end(),
                                        [&](const auto& known) { return known.first == category; });
            if (reasons == facts.accessedApis.end()) {
                facts.accessedApis.push_back({category, {}});
                reasons = facts.accessedApis.end() - 1;
            }
            for (const base::Value& reason : plistItems(entry, "NSPrivacyAccessedAPITypeReasons"))
                addOnce(reasons->second, plistText(reason));
        }
    }
    return facts;
}

/// Everything the iOS audit read out of the app.
struct IosFacts {
    base::Value info = base::Value::map();
    std::optional<base::Value> entitlements;
    std::vector<std::pair<std::string, std::string>> apiHits; // API name → binary path, in table order of finding
    std::vector<AuditSdk> sdks;
    PrivacyFacts privacy;

    const std::string* apiHit(std::string_view api) const {
        for (const auto& [name, path] : apiHits)
            if (name == api) return &path;
        return nullptr;
    }
};

std::string yesNo(bool value) { return value ? "yes" : "no"; }

/// The findings of one iOS app, area by area.
class IosFindings {
public:
    IosFindings(const IosFacts& facts, const RyxUse& use) : facts_(facts), use_(use) {
        adSdk_ =
            std::any_of(facts.sdks.begin(), facts.sdks.end(), [](const AuditSdk& sdk) { return sdk.kind == "ads"; });
    }

    std::vector<AuditItem> items() {
        usageStrings();
        trackingAndAds();
        network();
        oldestIos();
        launch();
        entitlements();
        privacyManifests();
        return std::move(items_);
    }

    std::vector<std::string> appPrivacy() const {
        const PrivacyFacts& privacy = facts_.privacy;
        std::vector<std::string> answers;
        bool tracking =
            !privacy.trackingManifests.empty() || std::any_of(privacy.collected.begin(), privacy.collected.end(),
                                                              [](const CollectedType& type) { return type.tracking; });
        std::string trackingBy = privacy.trackingManifests.empty() ? std::string("a collected data type")
                                                                   : joinTexts(privacy.trackingManifests, ", ");
        answers.push_back("Do you or your partners use data for tracking? " +
                          (tracking ? "Yes: declared by " + trackingBy : std::string("No")) + ".");
        for (const CollectedType& type : privacy.collected)
            answers.push_back(type.type + ": collected, for " + joinTexts(type.purposes, ", ") +
                              "; linked to the user " + yesNo(type.linked) + "; used for tracking " +
                              yesNo(type.tracking) + " (from " + joinTexts(type.from, ", ") + ")");
        for (const AuditSdk& sdk : facts_.sdks)
            if (sdk.kind == "ads")
                answers.push_back(sdk.name + ": Identifiers (Device ID), Usage Data (Product Interaction, Advertising "
                                             "Data), Diagnostics, Coarse Location, for Third-Party Advertising and "
                                             "Analytics, per Google's guidance (tracking only if you ask for ATT "
                                             "consent)");
        for (const DisclosureMatch& match : use_.report.capabilities)
            for (const PrivacyDeclaration& entry : match.disclosure.privacy)
                if (entry.platform == StorePlatform::ios)
                    answers.push_back(entry.category + " → " + entry.dataType + ": " + onlyWhen(entry.when) +
                                      " (the RYX uses " + lowerText(match.disclosure.title) + ")");
        bool adOrTracking = std::any_of(facts_.sdks.begin(), facts_.sdks.end(),
                                        [](const AuditSdk& sdk) { return sdk.isAdOrTracking(); });
        if (privacy.collected.empty() && !adOrTracking && use_.report.capabilities.empty())
            answers.push_back("Data collection: nothing in the build collects data on its own; if your server keeps "
                              "nothing about users, \"Data Not Collected\".");
        else answers.push_back("Anything your own server receives (accounts, form fields, uploads) is yours to add.");
        return answers;
    }

private:
    void add(std::string_view area, std::string name, AuditVerdict verdict, std::string note = {}) {
        items_.push_back({std::string(area), std::move(name), verdict, std::move(note)});
    }

    bool namedSoFar(std::string_view name) const {
        return std::any_of(items_.begin(), items_.end(), [name](const AuditItem& item) { return item.name == name; });
    }

    void usageStrings() {
        constexpr std::string_view area = "Usage strings (Info.plist)";
        std::vector<std::string> declared;
        for (const auto& [key, value] : *facts_.info.asMap())
            if (key.ends_with("UsageDescription")) declared.push_back(key);
        std::sort(declared.begin(), declared.end());
        std::map<std::string, std::string> keyCapability;
        for (const DisclosureMatch& match : use_.report.capabilities)
            for (const IosUsageString& usage : match.disclosure.iosUsageStrings)
                keyCapability[usage.key] = match.disclosure.id;
        for (const std::string& key : declared) {
            if (key == "NSUserTrackingUsageDescription") continue;
            if (auto capability = keyCapability.find(key); capability != keyCapability.end()) {
                add(area, key, AuditVerdict::ok,
                    use_.match(capability->second)->disclosure.title + ": " + use_.evidence(capability->second));
                continue;
            }
            std::optional<std::string> needingApi;
            for (const auto& [api, usageKey] : kApiUsageKeys) {
                const std::string* path = facts_.apiHit(api);
                if (!path || usageKey != key) continue;
                needingApi = std::string(api) + " (" + *path + ")";
                break;
            }
            if (needingApi)
                add(area, key, AuditVerdict::keep,
                    "the app doesn't use it, but the binary calls " + *needingApi +
                        ", and App Store Connect rejects a binary that does without the key (ITMS-90683); the wording "
                        "should say it is unused unless a feature asks");
            else add(area, key, AuditVerdict::declaredUnused, "nothing in the app or the binary needs it");
        }
        auto isDeclared = [&](std::string_view key) {
            return std::find(declared.begin(), declared.end(), key) != declared.end();
        };
        for (const DisclosureMatch* match : use_.report.mandatory())
            for (const IosUsageString& usage : match->disclosure.iosUsageStrings)
                if (!isDeclared(usage.key))
                    add(area, usage.key, AuditVerdict::usedUndeclared,
                        match->disclosure.title + " (" + firstTwoDistinct(match->evidence) + ") needs it");
        for (const auto& [api, usageKey] : kApiUsageKeys) {
            const std::string* path = facts_.apiHit(api);
            if (!path || usageKey.empty() || isDeclared(usageKey) || namedSoFar(usageKey)) continue;
            add(area, std::string(usageKey), AuditVerdict::usedUndeclared,
                "the binary calls " + std::string(api) + " (" + *path +
                    "); App Store Connect asks for the key (ITMS-90683)");
        }
    }

    void trackingAndAds() {
        constexpr std::string_view area = "Tracking and ads";
        const base::Value& info = facts_.info;
        std::optional<std::string> adMobId = plistString(info, "GADApplicationIdentifier");
        bool linksAdMob = std::any_of(facts_.sdks.begin(), facts_.sdks.end(),
                                      [](const AuditSdk& sdk) { return sdk.name == "Google Mobile Ads (AdMob)"; });
        if (!adMobId) {
            if (use_.ryxAds) add(area, "GADApplicationIdentifier", AuditVerdict::usedUndeclared, "the app shows ads");
            else if (linksAdMob)
                add(area, "GADApplicationIdentifier", AuditVerdict::usedUndeclared,
                    "the binary links Google Mobile Ads, which crashes an app without an id at launch");
        } else if (adMobId->find(kIosTestPublisher) != std::string::npos) {
            add(area, "GADApplicationIdentifier", AuditVerdict::declaredUnused,
                "Google's TEST id (" + *adMobId + "): never in a store build");
        } else {
            add(area, "GADApplicationIdentifier", use_.ryxAds ? AuditVerdict::ok : AuditVerdict::declaredUnused,
                *adMobId);
        }
        if (plistHas(info, "SKAdNetworkItems"))
            add(area, "SKAdNetworkItems", use_.ryxAds ? AuditVerdict::ok : AuditVerdict::declaredUnused,
                "ad attribution");
        if (plistHas(info, "NSUserTrackingUsageDescription"))
            add(area, "NSUserTrackingUsageDescription", AuditVerdict::declaredUnused,
                std::string("the App Tracking Transparency prompt: RYX never asks for it") +
                    (use_.ryxAds ? " (ads here are shown without tracking)" : ""));
        if (const std::string* path = facts_.apiHit("advertisingIdentifier"))
            add(area, "reads the IDFA (advertisingIdentifier)",
                use_.ryxAds ? AuditVerdict::info : AuditVerdict::declaredUnused,
                *path + ": " +
                    (use_.ryxAds ? "the ads SDK reads it only after the ATT prompt" : "the app shows no ads"));
        if (adSdk_ && !use_.ryxAds) {
            std::vector<std::string> names;
            for (const AuditSdk& sdk : facts_.sdks)
                if (sdk.kind == "ads") names.push_back(sdk.name);
            add(area, "ad SDK in the build", AuditVerdict::declaredUnused,
                joinTexts(names, ", ") + ", and the app shows no ads");
        } else if (adSdk_) {
            add(area, "ad SDK in the build", AuditVerdict::ok);
        } else if (!use_.ryxAds) {
            add(area, "no ad SDK", AuditVerdict::ok);
        } else {
            add(area, "ad SDK in the build", AuditVerdict::usedUndeclared,
                "the app shows ads and the binary has no ad SDK");
        }
    }

    void network() {
        if (!plistHas(facts_.info, "NSAppTransportSecurity")) {
            add("Network", "https only", AuditVerdict::ok, "no App Transport Security exceptions");
            return;
        }
        add("Network", "App Transport Security exceptions", AuditVerdict::declaredUnused,
            base::dumpJson(facts_.info.get("NSAppTransportSecurity")));
    }

    void oldestIos() {
        std::optional<std::string> version = plistString(facts_.info, "MinimumOSVersion");
        if (!version) return;
        if (*version == "15.0")
            add("Oldest iOS", "MinimumOSVersion " + *version, AuditVerdict::ok,
                "iOS " + *version + " and later, the players' floor");
        else
            add("Oldest iOS", "MinimumOSVersion " + *version, AuditVerdict::info,
                "the players' floor is iOS 15.0; this build says otherwise");
    }

    void launch() {
        std::optional<int> major = IosSceneRule::sdkMajor(facts_.info);
        if (!major) return;
        std::string name = "DTSDKName " + plistString(facts_.info, "DTSDKName").value_or("");
        if (std::optional<std::string> problem = IosSceneRule::problem(facts_.info))
            add("Launch", name, AuditVerdict::refused, *problem);
        else
            add("Launch", name, AuditVerdict::ok,
                *major >= 27 ? "has a UIScene lifecycle" : "launches without a UIScene lifecycle");
    }

    void entitlements() {
        constexpr std::string_view area = "Entitlements";
        if (!facts_.entitlements) {
            add(area, "not signed yet", AuditVerdict::info, "they come from the provisioning profile at signing");
            return;
        }
        const base::Value& granted = *facts_.entitlements;
        if (use_.wantsPushToken && !plistHas(granted, "aps-environment"))
            add(area, "aps-environment", AuditVerdict::usedUndeclared,
                "the RYX registers for push (<notification register>), and without aps-environment iOS gives the app "
                "no "
                "push token");
        std::vector<std::string> keys = granted.asMap()->keys();
        std::sort(keys.begin(), keys.end());
        for (const std::string& key : keys) {
            if (key == "application-identifier" || key == "com.apple.developer.team-identifier" ||
                key == "get-task-allow" || key == "beta-reports-active")
                continue;
            if (key != "aps-environment") {
                add(area, key, AuditVerdict::info, plistText(granted.get(key)));
                continue;
            }
            bool notifies = use_.uses("notifications");
            add(area, key, notifies ? AuditVerdict::ok : AuditVerdict::info,
                notifies ? "push notifications: " + use_.evidence("notifications")
                         : "push notifications: the RYX doesn't send any; App Review doesn't mind an unused one");
        }
    }

    void privacyManifests() {
        constexpr std::string_view area = "Privacy manifests (PrivacyInfo.xcprivacy)";
        const PrivacyFacts& privacy = facts_.privacy;
        std::vector<std::string> names = privacy.names;
        std::sort(names.begin(), names.end());
        add(area, std::to_string(names.size()) + " manifests", AuditVerdict::info, joinTexts(names, ", "));
        if (std::find(names.begin(), names.end(), "the app") == names.end())
            add(area, "the app's own manifest", AuditVerdict::info,
                "none: App Store Connect asks for one (ITMS-91053) only when the app's own code calls a "
                "required-reason "
                "API; the engine and each plugin carry theirs");
        if (privacy.trackingManifests.empty()) {
            add(area, "tracking", AuditVerdict::ok, "no manifest declares tracking");
        } else {
            std::string note = "declared by " + joinTexts(privacy.trackingManifests, ", ");
            if (!privacy.trackingDomains.empty()) note += "; domains " + joinTexts(privacy.trackingDomains, ", ");
            add(area, "tracking", use_.ryxAds ? AuditVerdict::info : AuditVerdict::declaredUnused, std::move(note));
        }
        for (const CollectedType& type : privacy.collected)
            add(area, "collects " + type.type, AuditVerdict::info,
                joinTexts(type.purposes, ", ") + "; linked " + yesNo(type.linked) + ", tracking " +
                    yesNo(type.tracking) + " (" + joinTexts(type.from, ", ") + ")");
        for (const auto& [category, reasons] : privacy.accessedApis)
            add(area, "required-reason API " + category, AuditVerdict::info, joinTexts(reasons, ", "));
    }

    const IosFacts& facts_;
    const RyxUse& use_;
    bool adSdk_ = false;
    std::vector<AuditItem> items_;
};

/// The app's main binary, then each framework's, of those that are plain files (relative paths).
std::vector<std::string> binariesOf(const std::string& app) {
    std::vector<std::string> binaries;
    std::string folder = app;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string own = stemOf(fs::path(folder).filename().string());
    if (isPlainFile(app + "/" + own)) binaries.push_back(own);
    for (const std::string& framework : foldersIn(app + "/Frameworks")) {
        std::string relative = "Frameworks/" + framework + "/" + stemOf(framework);
        if (isPlainFile(app + "/" + relative)) binaries.push_back(relative);
    }
    return binaries;
}

/// The API hits and the SDK list: frameworks and resource bundles first, then one pass over each
/// binary for the API names not found yet and the symbols of SDKs not found yet.
void searchApp(const std::string& app, IosFacts& facts) {
    auto present = [&](std::string_view name) { return hasAuditSdk(facts.sdks, name); };
    for (const std::string& framework : foldersIn(app + "/Frameworks")) {
        std::string stem = stemOf(framework);
        for (const AuditSdkRow& row : kFrameworkSdks) {
            if (row.key != stem) continue;
            AuditSdk sdk{std::string(row.name), std::string(row.kind), "Frameworks/" + framework};
            auto known = std::find_if(facts.sdks.begin(), facts.sdks.end(),
                                      [&](const AuditSdk& existing) { return existing.name == sdk.name; });
            if (known == facts.sdks.end()) facts.sdks.push_back(std::move(sdk));
            else *known = std::move(sdk);
        }
    }
    for (const std::string& folder : foldersIn(app)) {
        if (!folder.ends_with(".bundle")) continue;
        for (const AuditSdkRow& row : kBundleSdks)
            if (folder.starts_with(row.key)) addAuditSdk(facts.sdks, row, folder);
    }
    std::vector<std::pair<std::string, std::string>> hits;
    for (const std::string& binary : binariesOf(app)) {
        std::vector<std::string> needles;
        std::vector<std::size_t> apiRows, symbolRows;
        for (std::size_t row = 0; row < kApiUsageKeys.size(); ++row) {
            if (facts.apiHit(kApiUsageKeys[row].first)) continue;
            apiRows.push_back(row);
            needles.emplace_back(kApiUsageKeys[row].first);
        }
        for (std::size_t row = 0; row < std::size(kSymbolSdks); ++row) {
            if (present(kSymbolSdks[row].name)) continue;
            symbolRows.push_back(row);
            needles.emplace_back(kSymbolSdks[row].key);
        }
        if (needles.empty()) break;
        std::vector<bool> found = fileContains(app + "/" + binary, needles);
        for (std::size_t index = 0; index < apiRows.size(); ++index)
            if (found[index]) facts.apiHits.emplace_back(kApiUsageKeys[apiRows[index]].first, binary);
        for (std::size_t index = 0; index < symbolRows.size(); ++index) {
            const AuditSdkRow& row = kSymbolSdks[symbolRows[index]];
            if (found[apiRows.size() + index]) addAuditSdk(facts.sdks, row, "symbols in " + binary);
        }
    }
    sortAuditSdks(facts.sdks);
}

/// Writes `text` to a new file of the owner only (mode 0600) that nobody else could have made first:
/// the name is taken exclusively inside the user's own private folder, and never through a link.
bool writeExclusiveFile(const std::string& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = true;
    for (std::size_t at = 0; at < text.size();) {
        ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        at += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && written;
}

/// The signed entitlements through `codesign`, read back with `plutil` from a temporary file in
/// `scratch` (made when none is given); none when the app is not signed or prints no property list.
base::Task<std::optional<base::Value>> readEntitlements(ProcessRunner& runner, std::string app,
                                                        const PrivateFolder* scratch) {
    std::vector<std::string> arguments{"-d", "--entitlements", ":-", app};
    ProcessRunResult result = co_await runner.run("codesign", std::move(arguments));
    std::string printed(base::trimUnicodeSpace(result.standardOutput));
    if (result.exitCode != 0 || printed.find("<plist") == std::string::npos) co_return std::nullopt;
    std::optional<PrivateFolder> own;
    if (!scratch) {
        base::Result<PrivateFolder> made = PrivateFolder::make("talvo-audit-");
        if (!made) throw base::Exception(made.error().message);
        own.emplace(std::move(*made));
        scratch = &*own;
    }
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string file = *scratch / ("talvo-audit-ent-" + std::to_string(micros) + ".plist");
    if (!writeExclusiveFile(file, printed)) {
        ::unlink(file.c_str());
        co_return std::nullopt;
    }
    std::optional<base::Value> entitlements;
    try {
        entitlements = co_await readPlist(runner, file);
    } catch (...) {
        ::unlink(file.c_str());
        throw;
    }
    ::unlink(file.c_str());
    co_return entitlements;
}

} // namespace

const StoreAudit& StoreAudit::system() {
    static SystemProcessRunner runner;
    static const StoreAudit audit(runner);
    return audit;
}

base::Task<StoreAuditReport> StoreAudit::ios(std::string path, std::shared_ptr<const RyxUse> use) const {
    ProcessRunner& runner = *runner_;
    std::optional<PrivateFolder> unpacked;
    std::string app;
    std::error_code error;
    if (fs::is_directory(path, error)) {
        app = path;
    } else {
        base::Result<PrivateFolder> folder = PrivateFolder::make("talvo-audit-");
        if (!folder) throw base::Exception(folder.error().message);
        unpacked.emplace(std::move(*folder));
        std::vector<std::string> arguments{"-x", "-k", path, unpacked->path()};
        ProcessRunResult result = co_await runner.run("ditto", std::move(arguments));
        if (result.exitCode != 0)
            throw FormatError("Could not unpack " + path + ": " +
                              std::string(base::trimUnicodeSpace(result.standardError)));
        for (const std::string& name : foldersIn(*unpacked / "Payload")) {
            if (!name.ends_with(".app")) continue;
            app = *unpacked / "Payload" + "/" + name;
            break;
        }
        if (app.empty()) throw FormatError("Not an .ipa: no Payload/*.app inside.");
    }

    IosFacts facts;
    if (std::optional<base::Value> info = co_await readPlist(runner, app + "/Info.plist"))
        facts.info = std::move(*info);
    facts.entitlements = co_await readEntitlements(runner, app, unpacked ? &*unpacked : nullptr);
    searchApp(app, facts);
    std::vector<std::pair<std::string, base::Value>> manifests;
    auto isManifest = [](std::string_view relative) {
        return relative.substr(relative.rfind('/') + 1) == "PrivacyInfo.xcprivacy";
    };
    for (const std::string& relative : filesBelow(app, {}, isManifest)) {
        std::optional<base::Value> manifest = co_await readPlist(runner, app + "/" + relative);
        if (!manifest) continue;
        std::size_t slash = relative.rfind('/');
        manifests.emplace_back(slash == std::string::npos ? "the app" : relative.substr(0, slash),
                               std::move(*manifest));
    }
    facts.privacy = privacyFactsOf(manifests);

    IosFindings findings(facts, *use);
    std::vector<AuditItem> items = findings.items();
    std::vector<std::string> answers = findings.appPrivacy();
    co_return StoreAuditReport(StorePlatform::ios, path, std::move(use), std::move(items), facts.sdks,
                               std::move(answers), {});
}

} // namespace talvo_core
