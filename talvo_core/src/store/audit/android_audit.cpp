// The Android store audit: opening the bundle (manifest, shrinker map, version files, network
// security config, Firebase), the SDK list, the nine sections of findings, and the Data safety
// answers.

#include "talvo_core/src/store/audit/store_audit.h"

#include "talvo_core/src/project/push_rules.h"
#include "talvo_core/src/store/audit/android_needs.h"
#include "talvo_core/src/store/audit/audit_text.h"
#include "talvo_core/src/store/audit/bundle_archive.h"
#include "talvo_core/src/store/audit/byte_search.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/src/store/proto/proto_xml.h"

#include <algorithm>
#include <array>
#include <optional>

namespace talvo_core {

namespace {

constexpr std::string_view kManifestEntry = "base/manifest/AndroidManifest.xml";
constexpr std::string_view kShrinkerMapEntry = "BUNDLE-METADATA/com.android.tools.build.obfuscation/proguard.map";
constexpr std::string_view kResourceTableEntry = "base/resources.pb";
constexpr std::string_view kAdMobIdKey = "com.google.android.gms.ads.APPLICATION_ID";
constexpr std::string_view kTestPublisher = "3940256099942544";
constexpr std::string_view kMediaServiceNote =
    "<audio> or <mic> starts the engine's media service when it plays or records";

// Table A: class-name prefixes of the shrinker map.
constexpr std::array<AuditSdkRow, 20> kClassPrefixes = {{
    {"com.google.android.gms.ads.", "Google Mobile Ads (AdMob)", "ads"},
    {"com.google.firebase.analytics.", "Google Analytics for Firebase", "analytics"},
    {"com.google.firebase.crashlytics.", "Firebase Crashlytics", "diagnostics"},
    {"com.google.firebase.messaging.", "Firebase Cloud Messaging", "messaging"},
    {"com.google.firebase.installations.", "Firebase Installations", "ids"},
    {"com.google.android.gms.appset.", "App Set ID", "ids"},
    {"com.google.android.gms.location.", "Google Play services location", "platform"},
    {"com.google.android.play.core.", "Play Core (in-app review / updates)", "platform"},
    {"androidx.privacysandbox.ads.", "Privacy Sandbox ad services", "ads"},
    {"com.facebook.ads.", "Meta Audience Network", "ads"},
    {"com.facebook.appevents.", "Facebook SDK app events", "analytics"},
    {"com.applovin.", "AppLovin", "ads"},
    {"com.unity3d.ads.", "Unity Ads", "ads"},
    {"com.ironsource.", "ironSource", "ads"},
    {"com.appsflyer.", "AppsFlyer", "attribution"},
    {"com.adjust.sdk.", "Adjust", "attribution"},
    {"io.sentry.", "Sentry", "diagnostics"},
    {"com.mixpanel.", "Mixpanel", "analytics"},
    {"com.amplitude.", "Amplitude", "analytics"},
    {"com.onesignal.", "OneSignal", "messaging"},
}};

// Table B: library version-file prefixes.
constexpr AuditSdkRow kVersionPrefixes[] = {
    {"androidx.privacysandbox.ads_", "Privacy Sandbox ad services", "ads"},
    {"com.google.android.gms_play-services-ads", "Google Mobile Ads (AdMob)", "ads"},
    {"com.google.firebase_firebase-messaging", "Firebase Cloud Messaging", "messaging"},
    {"com.google.firebase_firebase-analytics", "Google Analytics for Firebase", "analytics"},
};

// Table C: component-name prefixes.
constexpr AuditSdkRow kComponentPrefixes[] = {
    {"com.google.android.gms.ads.", "Google Mobile Ads (AdMob)", "ads"},
    {"com.google.firebase.messaging.", "Firebase Cloud Messaging", "messaging"},
    {"com.google.android.gms.measurement.AppMeasurement", "Google Analytics for Firebase", "analytics"},
};

// The component table: a class-name prefix to its label and SDK kind; the first match wins.
constexpr std::pair<std::string_view, std::pair<std::string_view, std::string_view>> kComponentLabels[] = {
    {"com.google.android.gms.ads.MobileAdsInitProvider", {"Google Mobile Ads starts itself", "ads"}},
    {"com.google.android.gms.ads.", {"Google Mobile Ads", "ads"}},
    {"com.google.firebase.messaging.", {"Firebase Cloud Messaging (push)", "messaging"}},
    {"com.google.firebase.provider.FirebaseInitProvider", {"Firebase starts itself", "platform"}},
    {"com.google.firebase.components.", {"Firebase components", "platform"}},
    {"com.google.android.gms.measurement.AppMeasurement", {"Google Analytics for Firebase", "analytics"}},
    {"com.google.firebase.iid.", {"Firebase instance ids (push)", "messaging"}},
};

/// The class counts of table A, gathered line by line from the shrinker map: no class list is kept.
class ShrinkerMapCounts {
public:
    void feed(std::string_view piece) {
        std::size_t at = 0;
        while (at < piece.size()) {
            // A CR LF pair across two pieces ends one line.
            if (afterCarriageReturn_) {
                afterCarriageReturn_ = false;
                if (piece[at] == '\n') {
                    ++at;
                    continue;
                }
            }
            std::size_t end = at;
            while (end < piece.size() && piece[end] != '\n' && piece[end] != '\r') ++end;
            if (end == piece.size()) {
                append(piece.substr(at));
                return;
            }
            if (line_.empty() && !overlong_) countLine(piece.substr(at, end - at), end - at);
            else {
                append(piece.substr(at, end - at));
                endLine();
            }
            afterCarriageReturn_ = piece[end] == '\r';
            at = end + 1;
        }
    }
    void finish() { endLine(); }

    /// (table A row, count) in the order the prefixes were first hit.
    const std::vector<std::pair<std::size_t, int>>& counts() const { return counts_; }

private:
    void append(std::string_view part) {
        if (overlong_) return;
        if (line_.size() + part.size() > kLongestMapLine) {
            overlong_ = true;
            line_.clear();
            return;
        }
        line_.append(part);
    }

    void endLine() {
        if (!overlong_) countLine(line_, line_.size());
        line_.clear();
        overlong_ = false;
    }

    void countLine(std::string_view line, std::size_t length) {
        if (length > kLongestMapLine || line.empty() || line.front() == ' ' || line.front() == '#') return;
        std::size_t arrow = line.find(" -> ");
        if (arrow == std::string_view::npos || arrow == 0) return;
        std::string_view name = line.substr(0, arrow);
        for (std::size_t row = 0; row < kClassPrefixes.size(); ++row) {
            if (!name.starts_with(kClassPrefixes[row].key)) continue;
            auto entry = std::find_if(counts_.begin(), counts_.end(), [row](const auto& e) { return e.first == row; });
            if (entry == counts_.end()) counts_.emplace_back(row, 1);
            else ++entry->second;
        }
    }

    std::string line_;
    bool overlong_ = false;
    bool afterCarriageReturn_ = false;
    std::vector<std::pair<std::size_t, int>> counts_;
};

/// What the audit read out of the bundle.
struct BundleFacts {
    XmlElement manifest;
    std::vector<std::pair<std::size_t, int>> classCounts;
    bool mappingThere = false;
    std::vector<std::string> versions;
    std::optional<XmlElement> networkConfig;
    bool firebaseConfigured = false;
};

std::string withoutFirst(std::string text, std::string_view part) {
    std::size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

std::string shortClassName(const std::string& name) {
    std::size_t dots = static_cast<std::size_t>(std::count(name.begin(), name.end(), '.'));
    if (dots < 2) return name;
    return name.substr(name.rfind('.') + 1);
}

std::optional<std::string> applicationMeta(const XmlElement* application, std::string_view name) {
    if (!application) return std::nullopt;
    for (const XmlElement& child : application->children)
        if (child.name == "meta-data" && child.attribute("name") == name) return child.attribute("value").value_or("");
    return std::nullopt;
}

std::optional<long long> manifestInteger(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::vector<AuditSdk> androidSdks(const BundleFacts& facts, const XmlElement* application) {
    std::vector<AuditSdk> sdks;
    for (const auto& [row, count] : facts.classCounts)
        if (count >= 5)
            addAuditSdk(sdks, kClassPrefixes[row],
                        std::to_string(count) + " classes under " + std::string(kClassPrefixes[row].key));
    for (const std::string& version : facts.versions)
        for (const AuditSdkRow& row : kVersionPrefixes)
            if (version.starts_with(row.key)) addAuditSdk(sdks, row, "library " + version);
    if (application) {
        for (const XmlElement& child : application->children) {
            std::string name = child.attribute("name").value_or("");
            for (const AuditSdkRow& row : kComponentPrefixes)
                if (name.starts_with(row.key)) addAuditSdk(sdks, row, child.name + " " + shortClassName(name));
        }
    }
    sortAuditSdks(sdks);
    return sdks;
}

/// The findings of one Android bundle, section by section.
class AndroidFindings {
public:
    AndroidFindings(const BundleFacts& facts, const RyxUse& use, std::shared_ptr<const RyxUse> shared)
        : facts_(facts), use_(use), needs_(std::move(shared)), application_(facts.manifest.child("application")) {
        for (const XmlElement& child : facts.manifest.children) {
            if (child.name != "uses-permission" && child.name != "uses-permission-sdk-23") continue;
            std::string name = child.attribute("name").value_or("");
            if (!name.empty()) declared_.push_back(std::move(name));
        }
        sdks_ = androidSdks(facts, application_);
        adSdk_ = std::any_of(sdks_.begin(), sdks_.end(), [](const AuditSdk& sdk) { return sdk.kind == "ads"; });
    }

    /// The findings in section order; the Data safety answers read what the network section found.
    std::vector<AuditItem> items() {
        permissions();
        components();
        adMobId();
        ads();
        network();
        targetApi();
        wearOs();
        oldestAndroid();
        return std::move(items_);
    }

    std::vector<AuditSdk> sdks() const { return sdks_; }

    std::vector<std::string> dataSafety() const {
        std::vector<std::string> answers;
        bool adId =
            std::find(declared_.begin(), declared_.end(), "com.google.android.gms.permission.AD_ID") != declared_.end();
        answers.push_back(std::string("Advertising ID (App content → Advertising ID): ") +
                          (adId ? "Yes, the build declares AD_ID" : "No, the build has no AD_ID permission") + ".");
        answers.push_back(std::string("Contains ads (App content → Ads): ") + (use_.ryxAds ? "Yes" : "No") + ".");
        bool firebase = hasAuditSdk(sdks_, "Firebase Cloud Messaging") || hasAuditSdk(sdks_, "Firebase Installations");
        if (firebase && !facts_.firebaseConfigured)
            answers.push_back("Firebase is in the build but has no configuration (no google-services.json, no "
                              "talvo.toml [android.firebase]), so it never starts: no device IDs collected");
        std::vector<std::string> identifiers;
        if (firebase && facts_.firebaseConfigured)
            identifiers.push_back("Device or other IDs: collected (the Firebase installation ID and push token), for "
                                  "App functionality; not shared");
        if (hasAuditSdk(sdks_, "App Set ID"))
            identifiers.push_back("Device or other IDs: the App Set ID (it comes with Google Play services "
                                  "ads/measurement libraries)");
        answers.insert(answers.end(), identifiers.begin(), identifiers.end());
        auto adSdks = std::count_if(sdks_.begin(), sdks_.end(), [](const AuditSdk& sdk) { return sdk.kind == "ads"; });
        for (const AuditSdk& sdk : sdks_) {
            if (sdk.kind != "ads" || (sdk.name.starts_with("Privacy Sandbox") && adSdks > 1)) continue;
            answers.push_back(sdk.name + ": Device or other IDs, App interactions, Diagnostics and approximate "
                                         "location, collected and shared, for Advertising and Analytics (Google's "
                                         "Data safety guidance for the SDK)");
        }
        for (const AuditSdk& sdk : sdks_)
            if (sdk.kind == "analytics" || sdk.kind == "attribution" || sdk.kind == "diagnostics")
                answers.push_back(sdk.name + ": App activity / App info and performance, per its vendor's Data "
                                             "safety guidance");
        for (const DisclosureMatch& match : use_.report.capabilities)
            for (const PrivacyDeclaration& entry : match.disclosure.privacy)
                if (entry.platform == StorePlatform::android)
                    answers.push_back(entry.category + " → " + entry.dataType + ": " + onlyWhen(entry.when) +
                                      " (the RYX uses " + lowerText(match.disclosure.title) + ")");
        bool tracking =
            std::any_of(sdks_.begin(), sdks_.end(), [](const AuditSdk& sdk) { return sdk.isAdOrTracking(); });
        if (!identifiers.empty() || tracking || !use_.report.capabilities.empty())
            answers.push_back("Anything your own server receives (accounts, form fields, uploads) is yours to add.");
        else
            answers.push_back("Data collection: nothing in the build collects data on its own; if your server keeps "
                              "nothing about users, \"No data collected\".");
        answers.push_back(std::string("Data encrypted in transit: ") +
                          (httpsOnly_ ? "Yes (https only)" : "No: the build allows cleartext") + ".");
        return answers;
    }

private:
    void add(std::string_view area, std::string name, AuditVerdict verdict, std::string note = {}) {
        items_.push_back({std::string(area), std::move(name), verdict, std::move(note)});
    }

    void permissions() {
        constexpr std::string_view area = "Permissions";
        std::vector<std::string> ordinary;
        for (const std::string& permission : declared_) {
            if (permission == "android.permission.VIBRATE") {
                std::optional<std::string> evidence;
                if (use_.haptics) evidence = "haptics: " + *use_.haptics;
                else if (use_.uses("notifications"))
                    evidence = "notifications vibrate: " + use_.evidence("notifications");
                if (evidence) add(area, "VIBRATE", AuditVerdict::ok, *evidence);
                else
                    add(area, "VIBRATE", AuditVerdict::declaredUnused,
                        "vibration: nothing in the RYX uses haptic= or haptic:, or notifications");
                continue;
            }
            std::optional<SensitivePermission> row = sensitivePermission(permission);
            if (!row) {
                ordinary.push_back(withoutFirst(permission, "android.permission."));
                continue;
            }
            std::string name =
                withoutFirst(withoutFirst(permission, "android.permission."), "com.google.android.gms.permission.");
            std::string suffix = row->storeNote.empty() ? "" : "; " + std::string(row->storeNote);
            std::string label(row->label);
            std::string capability(row->capability);
            if (capability == "ads" && use_.ryxAds) {
                add(area, name, AuditVerdict::ok, "the app shows ads; Play's \"Advertising ID\" answer is Yes");
            } else if (capability == "ads") {
                add(area, name, AuditVerdict::declaredUnused,
                    std::string("the app shows no ads; it comes with ") + (adSdk_ ? "the ads SDK" : "a library") +
                        " and makes Play's \"Advertising ID\" answer Yes");
            } else if (!capability.empty() && use_.uses(capability)) {
                add(area, name, AuditVerdict::ok, label + ": " + use_.evidence(capability) + suffix);
            } else if (!capability.empty() && needs_.keepsPermission(permission)) {
                add(area, name, AuditVerdict::ok, label + ": " + std::string(kMediaServiceNote) + suffix);
            } else if (!capability.empty()) {
                add(area, name, AuditVerdict::declaredUnused, label + ": nothing in the RYX uses it" + suffix);
            } else {
                add(area, name, AuditVerdict::declaredUnused, label + ": nothing in the RYX asks for it" + suffix);
            }
        }
        for (const DisclosureMatch* match : use_.report.mandatory()) {
            for (const AndroidPermission& permission : match->disclosure.androidPermissions) {
                if (std::find(declared_.begin(), declared_.end(), permission.name) != declared_.end()) continue;
                if (permission.maxSdk || permission.note) continue;
                if (permission.name == "android.permission.READ_MEDIA_IMAGES" ||
                    permission.name == "android.permission.READ_MEDIA_VIDEO")
                    continue;
                add(area, withoutFirst(permission.name, "android.permission."), AuditVerdict::usedUndeclared,
                    match->disclosure.title + " (" + firstTwoDistinct(match->evidence) + ") needs it");
            }
        }
        if (!ordinary.empty()) add(area, "normal permissions", AuditVerdict::info, joinTexts(ordinary, ", "));
    }

    void components() {
        if (!application_) return;
        constexpr std::string_view area = "Components";
        for (const XmlElement& child : application_->children) {
            if (child.name != "service" && child.name != "provider" && child.name != "receiver" &&
                child.name != "activity")
                continue;
            std::string name = child.attribute("name").value_or("");
            for (const auto& [prefix, row] : kComponentLabels) {
                if (!name.starts_with(prefix)) continue;
                bool unusedAds = row.second == "ads" && !use_.ryxAds;
                std::string note(row.first);
                if (unusedAds && name.ends_with("MobileAdsInitProvider") && !applicationMeta(application_, kAdMobIdKey))
                    note += "; with no AdMob app id it crashes the app at launch";
                add(area, child.name + " " + shortClassName(name),
                    unusedAds ? AuditVerdict::declaredUnused : AuditVerdict::info, std::move(note));
                break;
            }
            std::string types = child.attribute("foregroundServiceType").value_or("");
            if (types.empty()) continue;
            for (std::size_t start = 0;;) {
                std::size_t cut = types.find('|', start);
                std::string type = types.substr(start, cut == std::string::npos ? cut : cut - start);
                serviceType(name, type);
                if (cut == std::string::npos) break;
                start = cut + 1;
            }
        }
    }

    void serviceType(const std::string& name, const std::string& type) {
        std::optional<std::string_view> capability = serviceTypeCapability(type);
        bool capabilityUsed = capability && use_.uses(*capability);
        bool mediaService = !capabilityUsed && type == "mediaPlayback" && use_.startsMediaService;
        std::string head;
        if (capabilityUsed) head = use_.match(*capability)->disclosure.title + ": " + use_.evidence(*capability) + "; ";
        else if (mediaService) head = std::string(kMediaServiceNote) + "; ";
        else head = "nothing in the RYX uses it; ";
        add("Components", "foreground service " + shortClassName(name) + " (" + type + ")",
            capabilityUsed || mediaService ? AuditVerdict::ok : AuditVerdict::declaredUnused,
            head + "Play Console asks for a foreground service declaration (what it does, a video) for each type the "
                   "app targets on Android 14+");
    }

    void adMobId() {
        constexpr std::string_view area = "Meta-data";
        std::optional<std::string> id = applicationMeta(application_, kAdMobIdKey);
        if (id && id->find(kTestPublisher) != std::string::npos)
            add(area, "AdMob app id", AuditVerdict::declaredUnused,
                "Google's TEST id (" + *id + "): never in a store build");
        else if (id) add(area, "AdMob app id", use_.ryxAds ? AuditVerdict::ok : AuditVerdict::declaredUnused, *id);
        else if (use_.ryxAds)
            add(area, "AdMob app id", AuditVerdict::usedUndeclared, "the app shows ads; without an id they never load");
    }

    void ads() {
        constexpr std::string_view area = "Ads";
        if (adSdk_ && !use_.ryxAds) {
            std::vector<std::string> names;
            for (const AuditSdk& sdk : sdks_)
                if (sdk.kind == "ads") names.push_back(sdk.name);
            add(area, "ad SDK in the build", AuditVerdict::declaredUnused,
                joinTexts(names, ", ") + ", and the app shows no ads");
        } else if (adSdk_) {
            add(area, "ad SDK in the build", AuditVerdict::ok);
        } else if (!use_.ryxAds) {
            add(area, "no ad SDK", AuditVerdict::ok);
        } else {
            add(area, "ad SDK in the build", AuditVerdict::usedUndeclared,
                "the app shows ads and the build has no ad SDK");
        }
    }

    void network() {
        std::optional<std::string> appCleartext =
            application_ ? application_->attribute("usesCleartextTraffic") : std::nullopt;
        std::optional<std::string> baseCleartext;
        std::vector<std::string> domains;
        if (facts_.networkConfig) {
            if (const XmlElement* base = facts_.networkConfig->child("base-config"))
                baseCleartext = base->attribute("cleartextTrafficPermitted");
            for (const XmlElement& config : facts_.networkConfig->children) {
                if (config.name != "domain-config" || config.attribute("cleartextTrafficPermitted") != "true") continue;
                for (const XmlElement& domain : config.children)
                    if (domain.name == "domain") domains.push_back(domain.text);
            }
        }
        bool everywhere = baseCleartext == "true" || (!baseCleartext && appCleartext == "true");
        httpsOnly_ = !everywhere && domains.empty();
        if (httpsOnly_) {
            add("Network", "https only", AuditVerdict::ok,
                facts_.networkConfig ? "network security config: cleartext off"
                                     : "the platform default (no network security config)");
            return;
        }
        add("Network", "cleartext allowed", AuditVerdict::declaredUnused,
            "cleartext " + (domains.empty() ? std::string("everywhere") : "to " + joinTexts(domains, ", ")) +
                ": a store build talks https");
    }

    bool isWatchBundle() const { return watchFeature() != nullptr; }

    const XmlElement* watchFeature() const {
        for (const XmlElement& child : facts_.manifest.children)
            if (child.name == "uses-feature" && child.attribute("name") == "android.hardware.type.watch") return &child;
        return nullptr;
    }

    std::optional<long long> usesSdk(std::string_view attribute) const {
        const XmlElement* sdk = facts_.manifest.child("uses-sdk");
        return sdk ? manifestInteger(sdk->attribute(attribute)) : std::nullopt;
    }

    void targetApi() {
        constexpr std::string_view area = "Target API";
        bool watch = isWatchBundle();
        long long floor = watch ? 35 : 36;
        std::optional<long long> target = usesSdk("targetSdkVersion");
        if (!target) {
            add(area, "targetSdkVersion", AuditVerdict::info, "not in the manifest");
            return;
        }
        std::string name = "targetSdkVersion " + std::to_string(*target);
        if (*target < floor)
            add(area, name, AuditVerdict::refused,
                watch
                    ? "Play takes Wear OS apps and updates at API 35 or higher (2026-08-31)"
                    : "Play takes phone apps and updates at API 36 or higher (2026-08-31); Android TV alone needs 34, "
                      "Wear OS 35");
        else
            add(area, name, AuditVerdict::ok,
                "Play's floor is " + std::to_string(floor) + (watch ? " for a Wear OS app" : ""));
    }

    void wearOs() {
        constexpr std::string_view area = "Wear OS";
        const XmlElement* feature = watchFeature();
        if (!feature) {
            if (use_.targetsWear)
                add(area, "android.hardware.type.watch", AuditVerdict::usedUndeclared,
                    "a watch app (<config platform=\"wear\">) in a bundle that doesn't say it is for watches: Play "
                    "won't offer it on Wear OS (talvo build wear makes the watch bundle)");
            else
                add(area, "does not target Wear OS", AuditVerdict::info,
                    "no android.hardware.type.watch in the manifest: Play never offers this .aab on a watch");
            return;
        }
        if (feature->attribute("required") == "false")
            add(area, "android.hardware.type.watch", AuditVerdict::refused,
                "required=\"false\": one bundle for phones and watches, which Play doesn't support; a watch bundle "
                "requires it");
        else add(area, "android.hardware.type.watch", AuditVerdict::ok, "Play offers it on Wear OS watches");
        std::optional<std::string> standalone = applicationMeta(application_, "com.google.android.wearable.standalone");
        if (!standalone)
            add(area, "wearable.standalone", AuditVerdict::usedUndeclared,
                "Play needs com.google.android.wearable.standalone: true when it works without a phone app");
        else
            add(area, "wearable.standalone", AuditVerdict::ok,
                *standalone == "true" ? "works without a phone app" : "needs its phone app (" + *standalone + ")");
        if (!use_.targetsWear && use_.files > 0)
            add(area, "watch app", AuditVerdict::declaredUnused,
                "a watch bundle, and the RYX has no <config platform=\"wear\">: on the watch it renders as a phone "
                "app");
    }

    void oldestAndroid() {
        constexpr std::string_view area = "Oldest Android";
        std::optional<long long> min = usesSdk("minSdkVersion");
        if (!min) return;
        std::string name = "minSdkVersion " + std::to_string(*min);
        if (isWatchBundle()) {
            if (*min == 30) add(area, name, AuditVerdict::ok, "Wear OS 3 and later");
            else
                add(area, name, AuditVerdict::info,
                    "the watch player's floor is 30 (Wear OS 3); this build says otherwise");
            return;
        }
        if (*min == 24) add(area, name, AuditVerdict::ok, "Android 7.0 and later, the players' floor");
        else add(area, name, AuditVerdict::info, "the players' floor is 24 (Android 7.0); this build says otherwise");
    }

    const BundleFacts& facts_;
    const RyxUse& use_;
    AndroidNeeds needs_;
    const XmlElement* application_;
    std::vector<std::string> declared_;
    std::vector<AuditSdk> sdks_;
    bool adSdk_ = false;
    bool httpsOnly_ = false;
    std::vector<AuditItem> items_;
};

std::string networkConfigEntry(std::string name) {
    if (name.starts_with("@xml/")) name.erase(0, 5);
    if (name.starts_with("res/xml/")) name.erase(0, 8);
    if (name.ends_with(".xml")) name.erase(name.size() - 4);
    return "base/res/xml/" + name + ".xml";
}

BundleFacts readBundle(const BundleArchive& bundle) {
    BundleFacts facts;
    std::optional<std::string> manifest = bundle.read(kManifestEntry, kMostCompiledXmlBytes);
    if (!manifest) throw FormatError("Not an Android App Bundle: no base/manifest/AndroidManifest.xml.");
    facts.manifest = ProtoXml::decode(*manifest);
    manifest.reset();

    ShrinkerMapCounts counts;
    facts.mappingThere = bundle.stream(kShrinkerMapEntry, [&](std::string_view piece) {
        counts.feed(piece);
        return true;
    });
    counts.finish();
    facts.classCounts = counts.counts();

    for (const std::string& name : bundle.names()) {
        constexpr std::string_view folder = "base/root/META-INF/";
        if (!name.starts_with(folder) || !name.ends_with(".version")) continue;
        std::string file = name.substr(name.rfind('/') + 1);
        facts.versions.push_back(file.substr(0, file.size() - std::string_view(".version").size()));
    }

    const XmlElement* application = facts.manifest.child("application");
    if (std::optional<std::string> config =
            application ? application->attribute("networkSecurityConfig") : std::nullopt) {
        if (std::optional<std::string> bytes = bundle.read(networkConfigEntry(*config), kMostCompiledXmlBytes))
            facts.networkConfig = ProtoXml::decode(*bytes);
    }

    ByteSearch appId({"google_app_id"});
    bool resourcesThere = bundle.stream(kResourceTableEntry, [&](std::string_view piece) {
        appId.feed(piece);
        return !appId.allFound();
    });
    if (resourcesThere && appId.found(0)) {
        facts.firebaseConfigured = true;
    } else if (std::optional<std::string> config = bundle.read(kBundlePlayerConfigEntry, kMostPlayerConfigBytes)) {
        facts.firebaseConfigured = firebaseInPlayerConfig(*config);
    }
    return facts;
}

} // namespace

StoreAuditReport StoreAudit::android(const std::string& path, std::shared_ptr<const RyxUse> use) const {
    BundleArchive bundle(path);
    BundleFacts facts = readBundle(bundle);
    AndroidFindings findings(facts, *use, use);
    std::vector<AuditItem> items = findings.items();
    std::vector<std::string> answers = findings.dataSafety();
    std::vector<std::string> notes;
    if (!facts.mappingThere)
        notes.push_back("No R8 map in the bundle: the SDK list comes from library version files and components only.");
    return StoreAuditReport(StorePlatform::android, path, std::move(use), std::move(items), findings.sdks(),
                            std::move(answers), std::move(notes));
}

} // namespace talvo_core
