#include "talvoapps/src/configuration/config.h"

#include "talvoapps/src/configuration/config_colors.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/device/notification_service.h"
#include "talvoapps/src/controls/language/ryx_run_once.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/services/ad_service.h"

#include "base/hook.h"
#include "base/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <set>
#include <sstream>

namespace talvoapps {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

/// Keys the configuration reads itself, each in one spelling (`isReservedKey` accepts both).
constexpr std::array<std::string_view, 37> kReservedConfigKeys = {
    "app_key",          "project",          "primary_color",    "primaryColor",
    "selected_color",   "selectedColor",    "unselected_color", "unselectedColor",
    "bg_color",         "bgColor",          "dark_bg_color",    "darkBgColor",
    "releaseUrl",       "developUrl",       "stagingUrl",       "env",
    "privateKey",       "performance",      "splash",           "splash_image",
    "splash_animation", "splash_duration",  "splash_color",     "tap_effect",
    "ripple_amplitude", "ripple_speed",     "ripple_width",     "ripple_damping",
    "ripple_chroma",    "ripple_highlight", "dark-mode",        "platform",
    "debug_reload",     "debug_warnings",   "badge_on_open",    "base_path",
    "app_id",
};

/// Keys other parts read from `<config>`, beside the reserved ones.
constexpr std::string_view kOtherReadKeys[] = {
    // The configuration itself.
    "base_path_sandbox",
    "dark_mode",
    "defaults",
    "default_text_color",
    "orientation",
    "show_ryx",
    "tag_body_max",
    "tag_depth",
    "tags_max",
    // The appliers, for the image cache, the web fonts and sign-in.
    "auth_callback_scheme",
    "auth_exchange_path",
    "auth_login_path",
    "auth_logout_path",
    "auth_token_path",
    "cache_cleanup_interval",
    "cache_max_age",
    "cache_max_size",
    "cache_medium_width",
    "cache_small_width",
    "font_cache_max_size",
    "font_display",
    "font_timeout",
    "font_urls",
    "google_fonts",
    "server_url",
    // The element run time, the screen, watch support, the ad service and user tags.
    "app_store_id",
    "edge_scale",
    "fab_animate",
    "feedback_diagnostics",
    "feedback_email",
    "feedback_subject",
    "microsoft_store_id",
    "round_safe",
    "status_bar",
    "swipe_dismiss",
    "tags",
    "ad_app_id",
    "ad_app_open",
    "ad_child_directed",
    "ad_collapsible",
    "ad_consent",
    "ad_content_rating",
    "ad_content_url",
    "ad_frequency",
    "ad_immersive",
    "ad_interstitial",
    "ad_keywords",
    "ad_non_personalized",
    "ad_pacing",
    "ad_rewarded",
    "ad_rewarded_interstitial",
    "ad_test_devices",
    "ad_test_mode",
    "ad_under_age",
    "ad_user_id",
    "ad_verify",
    // Kept only as custom variables, for the app's own reading.
    "app_name",
    "forget_scope",
    "home_button",
    "home_label",
    "home_strip",
    "home_url",
    "ripple_color",
    "tv_home",
    "tv_safe_area",
};

const std::string* nonEmpty(const std::string* value) { return value && !value->empty() ? value : nullptr; }

std::string logQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

/// Lower-case words of a key: split at "_", "-", "." and before an upper-case letter.
std::vector<std::string> keyWords(std::string_view name) {
    std::vector<std::string> words(1);
    char previous = 0;
    for (char c : name) {
        bool upper = c >= 'A' && c <= 'Z';
        bool camelStart = upper && previous >= 'a' && previous <= 'z';
        previous = c;
        if (c == '_' || c == '-' || c == '.' || c == ' ' || camelStart) {
            if (!words.back().empty()) words.emplace_back();
            if (!upper) continue;
        }
        words.back() += static_cast<char>(upper ? c - 'A' + 'a' : c);
    }
    return words;
}

/// A value as it may be logged: the user name and password of an address ("https://me:pw@host")
/// replaced, so a secret written into an ordinary setting's address stays out of the log.
std::string loggableValue(std::string_view value) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t scheme = value.find("://"); scheme != std::string_view::npos;
         scheme = value.find("://", scheme + 3)) {
        std::size_t hostStart = scheme + 3;
        std::size_t hostEnd = value.find_first_of("/?# \t\n", hostStart);
        std::string_view authority =
            value.substr(hostStart, hostEnd == std::string_view::npos ? std::string_view::npos : hostEnd - hostStart);
        std::size_t at = authority.rfind('@');
        if (at == std::string_view::npos) continue;
        out += value.substr(copied, hostStart - copied);
        out += kRedacted;
        copied = hostStart + at;
    }
    out += value.substr(copied);
    return out;
}

std::string typedMapText(const TagConfig::TypedMap& typed) {
    std::ostringstream out;
    out << "{";
    bool first = true;
    for (const auto& [name, value] : typed) {
        out << (first ? "" : ", ") << logQuoted(name) << ": ";
        if (Config::isSecretKey(name)) out << logQuoted(kRedacted);
        else if (value.isString()) out << logQuoted(loggableValue(value.asString()));
        else out << value;
        first = false;
    }
    out << "}";
    return out.str();
}

} // namespace

Config& Config::instance() {
    static Config config;
    static const std::uint64_t joined = base::ResettableState::join("Config", [] { config.reset(); });
    (void)joined;
    return config;
}

ConfigServices& Config::services() {
    static base::Hook<ConfigServices> hook("Config services");
    return hook.get();
}

void Config::setServices(ConfigServices newServices) { services() = std::move(newServices); }

std::span<const std::string_view> Config::readKeys() {
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> all(kReservedConfigKeys.begin(), kReservedConfigKeys.end());
        all.insert(all.end(), std::begin(kOtherReadKeys), std::end(kOtherReadKeys));
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }();
    return keys;
}

bool Config::isReservedKey(std::string_view name) {
    const std::string other = TagAttributes::otherSpelling(name);
    for (std::string_view key : kReservedConfigKeys) {
        if (key == name || key == other) return true;
    }
    return false;
}

bool Config::isSecretKey(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kSecretWords = {
        "key",  "token", "password",   "passwd", "secret", "credential",
        "pass", "pwd",   "passphrase", "bearer", "jwt",    "cookie",
    };
    for (const std::string& word : keyWords(name)) {
        for (std::string_view secret : kSecretWords) {
            // "apikey", "authtoken", "dbpassword" are written as one word.
            if (word.ends_with(secret)) return true;
        }
    }
    return false;
}

std::string Config::redactedForLog(const TagAttributes& attributes) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : attributes) {
        out += first ? "" : ", ";
        out += logQuoted(name) + ": " + logQuoted(isSecretKey(name) ? std::string(kRedacted) : loggableValue(value));
        first = false;
    }
    return out + "}";
}

void Config::reset() {
    // Another app is about to run: its elements are told about once more.
    RyxRunOnce::startRun();
    resetToDefaults();
    darkMode = "light";
    darkModeEffective.setValue("light");
    darkModeDark.setValue(false);
    attributes = {};
    documentAttributes_ = {};
    loggedLoads_.clear();
    documentLoads_ = 0;
    customVariables.clear();
    customTypedVariables.clear();
    badgeClearOnOpen = false;
    setConfigAppId(std::nullopt);
    lastAppliedOrientation.reset();
    peekMode.reset();
    ControlsConfig::setShowRyx(std::nullopt);
}

void Config::setConfigAppId(std::optional<std::string> appId) {
    configAppId = std::move(appId);
    // The app database chooses its sync identity from the declared id before the host's.
    RyxDatabase::syncIdentityTexts().declaredAppId = configAppId;
}

void Config::resetToDefaults() {
    primaryColor = kNavy;
    primaryColorSet = false;
    bgColor = kWhite;
    darkBgColor.reset();
    platform.clear();
    orientation = "all";
    setDarkMode("light");
    debugWarnings = false;
    debugReloadMs.reset();
    splashImage.reset();
    splashAnimation.reset();
}

void Config::loadConfig(const TagData& record, bool merge) {
    loadLogs_ = noteLoad(record, merge);
    try {
        loadSteps(record, merge);
    } catch (const std::exception& error) {
        base::logLine(std::string("Error loading config: ") + error.what());
    } catch (...) {
        base::logLine("Error loading config: unknown error");
    }
    loadLogs_ = true;
}

void Config::beginDocument() {
    documentAttributes_ = {};
    documentLoads_ = 0;
}

bool Config::noteLoad(const TagData& record, bool merge) {
    const std::size_t place = documentLoads_++;
    if (place >= kLoggedLoadsKept) return true;
    // A merge is compared by what it leaves, not by what it found: the first render of an app whose
    // configuration is merged finds none in force, the next finds the one it left itself.
    TagAttributes merged;
    if (merge) {
        merged = attributes;
        if (record.hasAttributes)
            for (const auto& [name, value] : record.attributes) merged.set(name, value);
    }
    if (place < loggedLoads_.size()) {
        const LoggedLoad& logged = loggedLoads_[place];
        if (logged.merge == merge && logged.tag == record.tag && logged.attributes == record.attributes &&
            logged.merged == merged)
            return false;
    }
    // The loads logged after this place followed another configuration: they are logged again.
    loggedLoads_.resize(place);
    loggedLoads_.push_back({record.tag, record.attributes, merge, std::move(merged)});
    return true;
}

void Config::loadSteps(const TagData& record, bool merge) {
    if (loadLogs_)
        base::logLine("[Config.loadConfig] Called with data: {\"tag\": " + logQuoted(record.tag) +
                      ", \"attributes\": " + redactedForLog(record.attributes) + "}");
    if (!merge) {
        resetToDefaults();
        documentAttributes_ = {};
    }
    for (const auto& [name, value] : record.attributes) documentAttributes_.set(name, value);

    TagAttributes kept = attributes;
    if (record.hasAttributes) {
        attributes = record.attributes;
        if (loadLogs_) base::logLine("[Config.loadConfig] Attributes set: " + redactedForLog(attributes));
    }
    const TagAttributes& a = attributes;

    if (const std::string* value = nonEmpty(a.firstOf({"primary_color", "primaryColor"}))) {
        primaryColor = ConfigColors::color(*value);
        primaryColorSet = true;
    }
    if (const std::string* value = nonEmpty(a.firstOf({"bg_color", "bgColor"}))) bgColor = ConfigColors::color(*value);
    if (const std::string* value = nonEmpty(a.firstOf({"dark_bg_color", "darkBgColor"})))
        darkBgColor = ConfigColors::color(*value);
    if (const std::string* value = nonEmpty(a.find("platform"))) platform = RyxText::lowerAscii(*value);
    if (const std::string* value = a.find("dark-mode")) setDarkMode(RyxText::lowerAscii(*value));

    const std::string* orientationValue = a.find("orientation");
    if (orientationValue && !orientationValue->empty()) {
        std::string lower = RyxText::lowerAscii(*orientationValue);
        orientation = lower == "portrait" || lower == "landscape" ? lower : "all";
    }
    if (!merge || orientationValue) applyOrientation();

    const std::string* performance = a.find("performance");
    if (loadLogs_) {
        base::logLine("[Config] Performance attribute found: " +
                      (performance ? loggableValue(*performance) : std::string("null")));
        base::logLine("[Config] All attributes: " + redactedForLog(a));
    }

    const std::string* warnings = a.find("debug_warnings");
    if (warnings) debugWarnings = RyxWarnings::isOnValue(RyxText::lowerAscii(*warnings));
    // The switch follows `debugWarnings`; a full reload also drops the warnings from before the parse.
    RyxWarnings::setEnabled(debugWarnings);

    // The ad settings take every load's attributes; a load that names no "ad_" key changes none.
    AdAttributes adAttributes;
    for (const auto& [name, value] : record.attributes) adAttributes.emplace(name, value);
    AdService::applyConfig(adAttributes);

    const std::string* badge = a.find("badge_on_open");
    if (!merge || badge) {
        badgeClearOnOpen = badge && RyxText::lowerAscii(RyxText::trim(*badge)) == "clear";
        NotificationService::setBadgeOnOpen(badgeClearOnOpen);
    }

    if (!merge) RyxWarnings::clearBeforeMark();

    if (const std::string* base = a.find("base_path")) PathScope::setBasePath(*base);
    if (const std::string* sandbox = a.find("base_path_sandbox"))
        PathScope::setBasePathSandbox(RyxText::lowerAscii(*sandbox) == "true");

    if (const std::string* reload = nonEmpty(a.find("debug_reload"))) {
        debugReloadMs = parseDuration(*reload);
        if (loadLogs_)
            base::logLine("[Config] debug_reload: " + (debugReloadMs ? std::to_string(*debugReloadMs) : "null") + "ms");
    }

    if (loadLogs_) {
        std::string splashKeys = "[";
        for (const auto& [name, value] : a) {
            if (name.find("splash") == std::string::npos) continue;
            splashKeys += (splashKeys.size() > 1 ? ", " : "") + name;
        }
        base::logLine("[Config] Parsing splash - attributes keys: " + splashKeys + "]");
    }
    if (const std::string* splash = a.firstOf({"splash_image", "splash"})) splashImage = *splash;
    if (loadLogs_)
        base::logLine("[Config] splashImage=" + loggableValue(splashImage.value_or("null")) +
                      ", splashAnimation=" + loggableValue(splashAnimation.value_or("null")));
    if (const std::string* animation = a.find("splash_animation")) splashAnimation = *animation;

    if (merge && record.hasAttributes) {
        TagAttributes merged = kept;
        for (const auto& [name, value] : record.attributes) merged.set(name, value);
        attributes = std::move(merged);
    }

    customVariables.clear();
    customTypedVariables.clear();
    for (const auto& [name, value] : attributes) {
        if (isReservedKey(name)) continue;
        customVariables[name] = value;
        customTypedVariables[name] = TagConfig::parseTypedValue(value);
    }

    if (services().applyAds) services().applyAds(attributes);

    const std::string* appId = attributes.firstOf({"app_id", "app-id"});
    setConfigAppId(appId ? std::optional<std::string>(RyxText::trim(*appId)) : std::nullopt);

    if (const std::string* defaults = attributes.find("defaults");
        defaults && *defaults == "none" && services().disableTagDefaults)
        services().disableTagDefaults();

    std::map<std::string, std::string> overrides;
    for (const auto& [name, value] : attributes) {
        if (name.starts_with("default-")) {
            overrides[name.substr(8)] = value;
            continue;
        }
        if (name.starts_with("tag-") && !value.empty() && services().registerCustomTag)
            services().registerCustomTag(name.substr(4), value);
    }
    if (!overrides.empty() && services().applyTagDefaultOverrides) services().applyTagDefaultOverrides(overrides);

    if (const std::string* peek = nonEmpty(attributes.find("show_ryx"))) {
        peekMode = *peek;
        ControlsConfig::setShowRyx(*peek);
    }

    if (!loadLogs_) return;
    base::logLine("[Config] Loaded attributes: " + redactedForLog(attributes));
    base::logLine("[Config] customTypedVariables: " + typedMapText(customTypedVariables));
}

void Config::setDarkMode(std::string_view value) {
    std::string mode = value == "true" ? "dark" : value == "false" ? "light" : std::string(value);
    // A call that keeps the mode writes nothing: each document's reset sets "light" again.
    if (mode == darkMode) return;
    if (loadLogs_)
        base::logLine("[Config] setDarkMode called: " + logQuoted(value) + " → " + logQuoted(mode) + " (was " +
                      logQuoted(darkMode) + ")");
    darkMode = mode;
    refreshEffectiveDarkMode();
}

void Config::refreshEffectiveDarkMode() {
    if (darkMode == "auto") return;
    std::string target = darkMode == "dark" || darkMode == "true" ? "dark" : "light";
    if (darkModeEffective.value() == target) return;
    auto apply = [this, target] {
        darkModeEffective.setValue(target);
        darkModeDark.setValue(target == "dark");
    };
    if (services().isBuildingFrame && services().isBuildingFrame() && services().runAfterFrame) {
        services().runAfterFrame(apply);
        return;
    }
    apply();
}

void Config::applyOrientation() {
    if (lastAppliedOrientation == orientation) return;
    lastAppliedOrientation = orientation;
    std::vector<std::string> wanted;
    if (orientation == "portrait") wanted = {"portraitUp"};
    else if (orientation == "landscape") wanted = {"landscapeLeft", "landscapeRight"};
    if (services().requestOrientations) services().requestOrientations(wanted);
}

std::optional<std::string> Config::getCustomVariable(std::string_view name) const {
    return TagConfig::lookup(customVariables, name);
}

std::optional<base::Value> Config::getCustomTypedVariable(std::string_view name) const {
    return TagConfig::lookup(customTypedVariables, name);
}

std::uint32_t Config::getPrimaryColor() const {
    std::uint32_t tagPrimary = TagConfig::instance().primaryColor;
    return tagPrimary != kNavy ? tagPrimary : primaryColor;
}

std::uint32_t Config::primaryColorFor(ColorBrightness brightness) const {
    if (brightness == ColorBrightness::light || primaryColorSet) return getPrimaryColor();
    std::uint32_t primary = getPrimaryColor();
    return primary != kNavy ? primary : kDarkPrimaryFromNavy;
}

ConfiguredColours ConfiguredColours::inForce() {
    const Config& config = Config::instance();
    return {.primary = config.getPrimaryColor(),
            .darkPrimary = config.primaryColorFor(ColorBrightness::dark),
            .navUnselected = TagConfig::instance().navUnselectedColor};
}

std::uint32_t Config::getBgColor() const {
    std::uint32_t tagBg = TagConfig::instance().bgColor;
    return tagBg != kWhite ? tagBg : bgColor;
}

std::optional<std::int64_t> Config::integerSetting(const TagAttributes& attributes, std::string_view snakeKey) {
    if (const std::string* value = attributes.find(snakeKey)) return RyxText::integer(*value);
    return std::nullopt;
}

std::int64_t Config::limit(std::string_view key, std::int64_t fallback, std::int64_t ceiling) const {
    std::int64_t chosen = integerSetting(attributes, key).value_or(fallback);
    if (chosen < 0) return 0;
    return chosen > ceiling ? ceiling : chosen;
}

std::optional<std::int64_t> Config::parseDuration(std::string_view text) {
    std::string lower = RyxText::lowerAscii(RyxText::trim(text));
    if (std::size_t every = lower.find("every"); every != std::string::npos) lower.erase(every, 5);
    std::string compact;
    for (char c : RyxText::trim(lower)) {
        if (c != '-' && !RyxText::isBlank(c)) compact += c;
    }
    auto wholeInt = [](std::string_view digits) -> std::optional<std::int64_t> {
        auto number = RyxText::parse(digits);
        if (!number || !number->isInt) return std::nullopt;
        return number->i;
    };
    if (compact.ends_with("ms")) return wholeInt(std::string_view(compact).substr(0, compact.size() - 2));
    if (compact.ends_with("s")) {
        auto number = RyxText::parse(std::string_view(compact).substr(0, compact.size() - 1));
        if (!number || !std::isfinite(number->asDouble() * 1000)) return std::nullopt;
        return static_cast<std::int64_t>(std::llround(number->asDouble() * 1000));
    }
    return wholeInt(compact);
}

} // namespace talvoapps
