#pragma once

// DisclosureScanner: which device capabilities that the stores want declared (camera, microphone,
// location, photo library, notifications, motion and body sensors) one markup text uses, each with
// short evidence texts, found by pattern matching alone. Its `DisclosureReport` says which iOS
// usage-description keys and Android permissions the mandatory capabilities require.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

/// Only mandatory matches count for the required keys and permissions and for the audits'
/// missing-declaration checks.
enum class DisclosureSeverity { mandatory, conditional };

enum class StorePlatform { ios, android };
/// "ios" or "android".
std::string_view storePlatformName(StorePlatform platform);
/// "Apple App Store" or "Google Play".
std::string_view storePlatformStore(StorePlatform platform);

struct IosUsageString {
    std::string key; // an Info.plist usage-description key
    std::string example;
};

struct AndroidPermission {
    std::string name;
    std::optional<int> maxSdk; // the permission applies up to this API level
    std::optional<std::string> note;
};

struct PrivacyDeclaration {
    StorePlatform platform = StorePlatform::ios;
    std::string category;
    std::string dataType;
    std::string when;
};

struct AttrPredicate {
    std::string name;
    std::vector<std::string> values;
    bool matchesWhenAbsent = false; // an absent attribute passes
    bool anyValue = false;          // any non-empty value passes
};

struct AttributeRule {
    std::string tag;
    std::vector<AttrPredicate> predicates;
};

/// What in the markup shows a capability. Every list keeps its written order.
struct CapabilitySignals {
    std::vector<std::string> tags;
    std::vector<std::string> sensors;
    std::vector<AttributeRule> attributeRules;
    std::vector<std::string> attributePrefixes;
    std::vector<std::pair<std::string, std::vector<std::string>>> attributeValues;
};

struct Disclosure {
    std::string id; // the capability key
    std::string title;
    DisclosureSeverity severity = DisclosureSeverity::conditional;
    std::vector<IosUsageString> iosUsageStrings;
    std::vector<AndroidPermission> androidPermissions;
    std::vector<PrivacyDeclaration> privacy;
    CapabilitySignals signals;
};

struct DisclosureMatch {
    Disclosure disclosure;
    std::vector<std::string> evidence; // in the order found, repeats kept
};

struct DisclosureReport {
    /// The matches in table order.
    std::vector<DisclosureMatch> capabilities;

    std::vector<const DisclosureMatch*> mandatory() const;
    /// The usage keys of the mandatory matches, each once, in order.
    std::vector<std::string> requiredIosKeys() const;
    /// The permission names of the mandatory matches, each once, in order.
    std::vector<std::string> requiredAndroidPermissions() const;
    bool isEmpty() const { return capabilities.empty(); }
};

class DisclosureScanner {
public:
    explicit DisclosureScanner(std::vector<Disclosure> table) : table_(std::move(table)) {}

    /// The scanner of the standard capability table.
    static const DisclosureScanner& standard();
    /// The standard capability table, in its order.
    static const std::vector<Disclosure>& standardTable();

    DisclosureReport scan(std::string_view text) const;

private:
    std::vector<Disclosure> table_;
};

} // namespace talvo_core
