#include "talvo_core/src/store/audit/disclosure_scanner.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "talvo_core/src/store/audit/audit_text.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace talvo_core {

namespace {

using AttributeMap = std::vector<std::pair<std::string, std::string>>;

const std::string* attributeIn(const AttributeMap& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return &value;
    return nullptr;
}

base::Regex scannerPattern(std::string_view pattern) { return base::Regex::compile(pattern).value(); }

/// Every `name="value"` of an element's attribute text, names and values lower-cased; a later entry
/// of the same name wins in the first one's place. Attributes without a quoted value are not seen.
AttributeMap parseAttrs(std::string_view text) {
    // A value ends at its line, as in the markup's own attribute reader.
    static const base::Regex attribute =
        scannerPattern(R"re((@{0,2}[\w][\w.:@-]*)\s*=\s*(["'])([^\n\r\x{2028}\x{2029}]*?)\2)re");
    AttributeMap attributes;
    for (const base::RegexMatch& match : attribute.findAll(text)) {
        std::string name = lowerText(match.text(text, 1));
        std::string value = lowerText(match.text(text, 3));
        bool replaced = false;
        for (auto& [key, existing] : attributes) {
            if (key != name) continue;
            existing = value;
            replaced = true;
            break;
        }
        if (!replaced) attributes.emplace_back(std::move(name), std::move(value));
    }
    return attributes;
}

bool ruleMatches(const AttributeRule& rule, const AttributeMap& attributes) {
    for (const AttrPredicate& predicate : rule.predicates) {
        const std::string* value = attributeIn(attributes, predicate.name);
        if (!value) {
            if (!predicate.matchesWhenAbsent) return false;
            continue;
        }
        bool passes = predicate.anyValue ? !value->empty()
                                         : std::find(predicate.values.begin(), predicate.values.end(), *value) !=
                                               predicate.values.end();
        if (!passes) return false;
    }
    return true;
}

std::string describeRule(const AttributeRule& rule, const AttributeMap& attributes) {
    std::vector<std::string> present;
    for (const AttrPredicate& predicate : rule.predicates)
        if (const std::string* value = attributeIn(attributes, predicate.name))
            present.push_back(predicate.name + "=\"" + *value + "\"");
    if (present.empty()) return "<" + rule.tag + ">";
    return "<" + rule.tag + " " + joinTexts(present, " ") + ">";
}

/// What one pass over the text found: element names with the attribute maps of each occurrence,
/// sensors, and every attribute name with its values. An attribute text written many times is read
/// once: occurrences hold the place of its map among `attributeMaps`.
struct MarkupFacts {
    std::vector<AttributeMap> attributeMaps;
    std::vector<std::string> elementNames;
    std::unordered_map<std::string, std::vector<std::size_t>> occurrencesByElement;
    std::vector<std::string> sensors;
    std::vector<std::string> attributeNames;
    std::unordered_map<std::string, std::vector<std::string>> valuesByAttribute;
};

bool isAsciiWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

/// Calls `visit` with the name and the attribute text of every start tag, as the pattern
/// `<([a-zA-Z][\w-]*)([^>]*)>` finds them one after another. A tag written in ASCII, by far the
/// most common, is read by hand; any other goes to the pattern, so the answers are the pattern's.
template <typename Visit>
void forEachStartTag(std::string_view text, Visit visit) {
    static const base::Regex element = scannerPattern(R"re(<([a-zA-Z][\w-]*)([^>]*)>)re");
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find('<', at);
        if (open == std::string_view::npos || open + 1 >= text.size()) return;
        char first = text[open + 1];
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) {
            at = open + 1;
            continue;
        }
        std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) return;
        bool ascii = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(open),
                                 text.begin() + static_cast<std::ptrdiff_t>(close),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            std::size_t nameEnd = open + 2;
            while (nameEnd < close && isAsciiWordByte(text[nameEnd])) ++nameEnd;
            visit(text.substr(open + 1, nameEnd - open - 1), text.substr(nameEnd, close - nameEnd));
            at = close + 1;
            continue;
        }
        std::optional<base::RegexMatch> match = element.search(text, open);
        if (!match) return;
        visit(match->text(text, 1), match->text(text, 2));
        at = std::max(match->end(), open + 1);
    }
}

MarkupFacts factsOf(std::string_view text) {
    static const base::Regex sensor = scannerPattern(R"re(\$sensor\.(\w+))re");
    MarkupFacts facts;
    std::unordered_map<std::string_view, std::size_t> mapOfText;
    forEachStartTag(text, [&](std::string_view tag, std::string_view attributeText) {
        std::string name = base::toLowerAscii(tag);
        auto [slot, added] = facts.occurrencesByElement.try_emplace(name);
        if (added) facts.elementNames.push_back(name);
        auto [known, fresh] = mapOfText.try_emplace(attributeText, facts.attributeMaps.size());
        if (fresh) facts.attributeMaps.push_back(parseAttrs(attributeText));
        slot->second.push_back(known->second);
    });
    for (const base::RegexMatch& match : sensor.findAll(text)) addOnce(facts.sensors, std::string(match.text(text, 1)));
    // A map met again adds no name and no value, so each is taken once, at its first place.
    std::vector<bool> taken(facts.attributeMaps.size(), false);
    std::unordered_map<std::string, std::unordered_set<std::string>> seenValues;
    for (const std::string& name : facts.elementNames) {
        for (std::size_t index : facts.occurrencesByElement.find(name)->second) {
            if (taken[index]) continue;
            taken[index] = true;
            for (const auto& [key, value] : facts.attributeMaps[index]) {
                auto [values, added] = facts.valuesByAttribute.try_emplace(key);
                if (added) facts.attributeNames.push_back(key);
                if (seenValues[key].insert(value).second) values->second.push_back(value);
            }
        }
    }
    return facts;
}

std::vector<std::string> evidenceFor(const CapabilitySignals& signals, const MarkupFacts& facts) {
    static const base::Regex valueBreaks = scannerPattern(R"re([\s:]+)re");
    std::vector<std::string> evidence;
    for (const std::string& tag : signals.tags)
        if (facts.occurrencesByElement.contains(tag)) evidence.push_back("tag <" + tag + ">");
    for (const std::string& name : signals.sensors)
        if (std::find(facts.sensors.begin(), facts.sensors.end(), name) != facts.sensors.end())
            evidence.push_back("$sensor." + name);
    for (const AttributeRule& rule : signals.attributeRules) {
        auto occurrences = facts.occurrencesByElement.find(rule.tag);
        if (occurrences == facts.occurrencesByElement.end()) continue;
        std::unordered_map<std::size_t, std::optional<std::string>> described;
        for (std::size_t index : occurrences->second) {
            auto [found, fresh] = described.try_emplace(index);
            if (fresh && ruleMatches(rule, facts.attributeMaps[index]))
                found->second = describeRule(rule, facts.attributeMaps[index]);
            if (found->second) evidence.push_back(*found->second);
        }
    }
    for (const std::string& prefix : signals.attributePrefixes)
        for (const std::string& name : facts.attributeNames)
            if (name.starts_with(prefix)) evidence.push_back(name + "=");
    for (const auto& [attribute, words] : signals.attributeValues) {
        auto values = facts.valuesByAttribute.find(attribute);
        if (values == facts.valuesByAttribute.end()) continue;
        for (const std::string& value : values->second)
            for (const std::string& piece : valueBreaks.split(value))
                if (std::find(words.begin(), words.end(), piece) != words.end())
                    evidence.push_back(attribute + "=\"" + value + "\"");
    }
    return evidence;
}

std::vector<Disclosure> standardDisclosures() {
    using P = PrivacyDeclaration;
    constexpr StorePlatform ios = StorePlatform::ios;
    constexpr StorePlatform android = StorePlatform::android;
    constexpr DisclosureSeverity mandatory = DisclosureSeverity::mandatory;
    constexpr DisclosureSeverity conditional = DisclosureSeverity::conditional;
    return {
        {.id = "camera",
         .title = "Camera",
         .severity = mandatory,
         .iosUsageStrings = {{"NSCameraUsageDescription",
                              "This app uses the camera to take photos and capture content you choose to add."}},
         .androidPermissions = {{"android.permission.CAMERA", {}, {}}},
         .privacy = {P{ios, "User Content", "Photos or Videos",
                       "if captured media is uploaded to or stored by your server"},
                     P{android, "Photos and videos", "Photos or videos", "if captured media leaves the device"}},
         .signals = {.tags = {"camera", "scanner"},
                     .attributeRules = {{"file-picker", {{.name = "source", .values = {"camera", "both"}}}}}}},
        {.id = "microphone",
         .title = "Microphone",
         .severity = mandatory,
         .iosUsageStrings = {{"NSMicrophoneUsageDescription",
                              "This app uses the microphone to record audio when you start a recording."}},
         .androidPermissions = {{"android.permission.RECORD_AUDIO", {}, {}},
                                {"android.permission.FOREGROUND_SERVICE",
                                 {},
                                 "The <mic> tag records inside a foreground service."},
                                {"android.permission.FOREGROUND_SERVICE_MICROPHONE",
                                 {},
                                 "Typed foreground-service permission required on Android 14+."}},
         .privacy = {P{ios, "User Content", "Audio Data", "if recordings are sent to or stored by your server"},
                     P{android, "Audio", "Voice or sound recordings", "if recordings leave the device"}},
         .signals = {.tags = {"mic"}}},
        {.id = "location",
         .title = "Location (while in use)",
         .severity = mandatory,
         .iosUsageStrings = {{"NSLocationWhenInUseUsageDescription",
                              "This app uses your location to show and use your position while the app is open."}},
         .androidPermissions = {{"android.permission.ACCESS_FINE_LOCATION", {}, {}},
                                {"android.permission.ACCESS_COARSE_LOCATION", {}, {}}},
         .privacy = {P{ios, "Location", "Precise Location",
                       "if the location is sent to or stored by your server (shown on screen only: not collected)"},
                     P{android, "Location", "Precise location",
                       "if the location leaves the device (shown on screen only: not collected)"}},
         .signals = {.sensors = {"lat", "lng", "altitude", "speed"},
                     .attributeRules = {{"camera", {{.name = "on-capture", .anyValue = true}}}}}},
        {.id = "photo_library",
         .title = "Photo library",
         .severity = mandatory,
         .iosUsageStrings = {{"NSPhotoLibraryUsageDescription",
                              "This app needs access to your photo library so you can choose photos and videos to "
                              "use."}},
         .androidPermissions = {{"android.permission.READ_MEDIA_IMAGES", {}, {}},
                                {"android.permission.READ_MEDIA_VIDEO", {}, {}},
                                {"android.permission.READ_EXTERNAL_STORAGE", 32,
                                 "Legacy storage read for Android 12 and below."}},
         .privacy = {P{ios, "User Content", "Photos or Videos", "if selected media is uploaded to your server"},
                     P{android, "Photos and videos", "Photos or videos", "if selected media leaves the device"}},
         .signals =
             {.attributeRules = {{"file-picker",
                                  {{.name = "type", .values = {"image", "video"}},
                                   {.name = "source", .values = {"gallery", "both"}, .matchesWhenAbsent = true}}}}}},
        {.id = "notifications",
         .title = "Notifications",
         .severity = mandatory,
         .androidPermissions = {{"android.permission.POST_NOTIFICATIONS",
                                 {},
                                 "Already declared in the TalvoApps AndroidManifest."}},
         .signals = {.tags = {"notification"}}},
        {.id = "motion",
         .title = "Motion & fitness (step count)",
         .severity = conditional,
         .signals = {.sensors = {"steps"}}},
        {.id = "body_sensors",
         .title = "Body sensors (heart rate, blood oxygen)",
         .severity = conditional,
         .androidPermissions = {{"android.permission.BODY_SENSORS", {}, {}}},
         .privacy = {P{android, "Health and fitness", "Health info",
                       "only if the readings are transmitted off-device"}},
         .signals = {.sensors = {"heartrate", "spo2"}}},
        {.id = "device_motion",
         .title = "Device motion (accelerometer / gyroscope)",
         .severity = conditional,
         .androidPermissions = {{"android.permission.HIGH_SAMPLING_RATE_SENSORS", {}, {}}},
         .privacy = {P{ios, "Usage Data", "Product Interaction", "only if motion readings are transmitted off-device"},
                     P{android, "Device or other IDs", "Device or other IDs",
                       "only if motion readings are transmitted off-device"}},
         .signals = {.tags = {"shake", "accelerometer"},
                     .attributePrefixes = {"@on.shake", "@on.rotate", "action-shake", "action-rotate"},
                     .attributeValues = {{"trigger", {"shake", "rotate"}}}}},
        {.id = "background_audio",
         .title = "Background audio playback",
         .severity = conditional,
         .androidPermissions = {{"android.permission.FOREGROUND_SERVICE_MEDIA_PLAYBACK", {}, {}}}},
    };
}

} // namespace

std::string_view storePlatformName(StorePlatform platform) {
    return platform == StorePlatform::ios ? "ios" : "android";
}

std::string_view storePlatformStore(StorePlatform platform) {
    return platform == StorePlatform::ios ? "Apple App Store" : "Google Play";
}

std::vector<const DisclosureMatch*> DisclosureReport::mandatory() const {
    std::vector<const DisclosureMatch*> found;
    for (const DisclosureMatch& match : capabilities)
        if (match.disclosure.severity == DisclosureSeverity::mandatory) found.push_back(&match);
    return found;
}

std::vector<std::string> DisclosureReport::requiredIosKeys() const {
    std::vector<std::string> keys;
    for (const DisclosureMatch* match : mandatory())
        for (const IosUsageString& usage : match->disclosure.iosUsageStrings) addOnce(keys, usage.key);
    return keys;
}

std::vector<std::string> DisclosureReport::requiredAndroidPermissions() const {
    std::vector<std::string> names;
    for (const DisclosureMatch* match : mandatory())
        for (const AndroidPermission& permission : match->disclosure.androidPermissions)
            addOnce(names, permission.name);
    return names;
}

const std::vector<Disclosure>& DisclosureScanner::standardTable() {
    static const std::vector<Disclosure> table = standardDisclosures();
    return table;
}

const DisclosureScanner& DisclosureScanner::standard() {
    static const DisclosureScanner scanner(standardTable());
    return scanner;
}

DisclosureReport DisclosureScanner::scan(std::string_view text) const {
    MarkupFacts facts = factsOf(text);
    DisclosureReport report;
    for (const Disclosure& disclosure : table_) {
        std::vector<std::string> evidence = evidenceFor(disclosure.signals, facts);
        if (!evidence.empty()) report.capabilities.push_back({disclosure, std::move(evidence)});
    }
    return report;
}

} // namespace talvo_core
