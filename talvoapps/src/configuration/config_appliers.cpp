#include "talvoapps/src/configuration/config_appliers.h"

#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "base/hook.h"
#include "base/value.h"

#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

namespace talvoapps {

namespace {

// The appliers read what this document's `<config>` elements loaded, wherever they stand: the app
// builder fills `TagConfig` only from an `<app>`'s configuration part, and a top-level `<config>`
// loads `Config` alone.

std::optional<std::string> textSetting(std::string_view snake) {
    const std::string* value = Config::instance().documentAttributes().find(snake);
    if (!value) return std::nullopt;
    return *value;
}

/// The typed value (`TagConfig::parseTypedValue`); none when missing or when it did not convert.
std::optional<base::Value> typedSetting(std::string_view snake) {
    std::optional<std::string> text = textSetting(snake);
    if (!text) return std::nullopt;
    base::Value value = TagConfig::parseTypedValue(*text);
    if (value.isNone()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> integerSetting(std::string_view snake) {
    std::optional<base::Value> value = typedSetting(snake);
    if (!value || !value->isInt()) return std::nullopt;
    return value->asInt();
}

/// A setting's text, trimmed, when it is not empty.
std::optional<std::string> nonEmptySetting(std::string_view snake) {
    std::optional<std::string> value = textSetting(snake);
    if (!value) return std::nullopt;
    std::string trimmed(RyxText::trim(*value));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

/// The document's font cache budget: `font_cache_max_size` of a configuration loaded for this
/// document, when above 0; none (the cache's default) otherwise. A budget of 0 or less would empty
/// the cache, so it is refused with a warning.
std::optional<std::int64_t> documentFontBudget() {
    std::optional<std::int64_t> bytes = integerSetting("font_cache_max_size");
    if (bytes && *bytes <= 0) {
        RyxWarnings::warn(RyxWarningKind::config,
                          "<config font_cache_max_size=\"" + std::to_string(*bytes) +
                              "\">: expected a number of bytes above 0; the font cache keeps its default budget.");
        return std::nullopt;
    }
    return bytes;
}

/// Runs one font load and drops its failure: a font that does not load leaves the fallback font.
base::Task<void> loadDroppingErrors(ConfigApplierServices::LoadFont loadFont, FontLoad load) {
    try {
        co_await loadFont(std::move(load));
    } catch (...) {}
}

} // namespace

ConfigApplierServices& ConfigAppliers::services() {
    static base::Hook<ConfigApplierServices> hook("ConfigAppliers services");
    return hook.get();
}

void ConfigAppliers::setServices(ConfigApplierServices newServices) { services() = std::move(newServices); }

void ConfigAppliers::beginDocument() {
    Config::instance().beginDocument();
    if (services().setFontCacheMaxSize) services().setFontCacheMaxSize(std::nullopt);
}

void ConfigAppliers::applyCacheConfig() {
    ImageCacheSettings settings{
        .maxAgeDays = integerSetting("cache_max_age"),
        .maxSizeBytes = integerSetting("cache_max_size"),
        .mediumWidth = integerSetting("cache_medium_width"),
        .smallWidth = integerSetting("cache_small_width"),
        .cleanupIntervalMinutes = integerSetting("cache_cleanup_interval"),
    };
    if (settings != ImageCacheSettings{} && services().applyImageCache) services().applyImageCache(settings);
}

std::vector<FontLoad> ConfigAppliers::parseGoogleFonts(std::string_view text) {
    std::vector<FontLoad> loads;
    for (std::string_view rawEntry : base::splitAt(text, ',')) {
        std::string_view entry = RyxText::trim(rawEntry);
        if (entry.empty()) continue;
        std::vector<std::string_view> parts = base::splitAt(entry, ':');
        std::string family(RyxText::trim(parts[0]));
        for (char& c : family) {
            if (c == '+') c = ' ';
        }
        family = std::string(RyxText::trim(family));
        if (family.empty()) continue;
        if (parts.size() < 2) {
            loads.push_back({.family = family});
            continue;
        }
        for (std::string_view piece : base::splitAt(parts[1], ';')) {
            std::optional<std::int64_t> weight = RyxText::integer(piece);
            bool usable = weight && *weight > 0 && *weight <= 1000;
            loads.push_back({.family = family, .weight = usable ? static_cast<int>(*weight) : 400});
        }
    }
    return loads;
}

std::vector<FontLoad> ConfigAppliers::parseFontUrls(std::string_view text) {
    std::vector<FontLoad> loads;
    for (std::string_view rawEntry : base::splitAt(text, ',')) {
        std::string_view entry = RyxText::trim(rawEntry);
        std::size_t equals = entry.find('=');
        if (entry.empty() || equals == std::string_view::npos || equals == 0 || equals + 1 >= entry.size()) continue;
        std::string family(RyxText::trim(entry.substr(0, equals)));
        std::string url(RyxText::trim(entry.substr(equals + 1)));
        if (family.empty() || url.empty()) continue;
        loads.push_back({.family = std::move(family), .url = std::move(url)});
    }
    return loads;
}

base::Task<void> ConfigAppliers::applyFontConfig() {
    const ConfigApplierServices& hooks = services();
    if (auto budget = documentFontBudget(); budget && hooks.setFontCacheMaxSize) hooks.setFontCacheMaxSize(budget);

    if (auto display = nonEmptySetting("font_display")) {
        std::string mode = RyxText::lowerAscii(*display);
        if (mode == "block" || mode == "swap" || mode == "optional") {
            if (hooks.setFontDisplay) hooks.setFontDisplay(mode);
        } else {
            RyxWarnings::warn(RyxWarningKind::config,
                              "<config font_display=\"" + mode + "\">: expected block, swap or optional.");
        }
    }

    std::optional<std::int64_t> timeout;
    if (auto typed = typedSetting("font_timeout"); typed && typed->isInt()) timeout = typed->asInt();
    else if (auto raw = textSetting("font_timeout")) timeout = RyxText::integer(*raw);
    if (timeout && *timeout >= 0 && hooks.setFontTimeout) hooks.setFontTimeout(*timeout);

    std::vector<FontLoad> loads;
    if (auto fonts = textSetting("google_fonts")) loads = parseGoogleFonts(*fonts);
    if (auto urls = textSetting("font_urls")) {
        for (FontLoad& load : parseFontUrls(*urls)) loads.push_back(std::move(load));
    }
    if (hooks.loadFont) {
        for (FontLoad& load : loads) base::spawn(loadDroppingErrors(hooks.loadFont, std::move(load)), "font load");
    }
    co_return;
}

base::Task<void> ConfigAppliers::applyAuthConfig() {
    const ConfigApplierServices& hooks = services();
    if (hooks.setServerUrl) {
        if (std::optional<std::string> refusal = hooks.setServerUrl(textSetting("server_url")))
            RyxWarnings::warn(RyxWarningKind::config, *refusal);
    }
    std::optional<std::string> scheme = nonEmptySetting("auth_callback_scheme");
    std::optional<std::string> tokenPath = nonEmptySetting("auth_token_path");
    if ((scheme || tokenPath) && hooks.configureAuth) {
        hooks.configureAuth({
            .callbackScheme = scheme,
            .exchangePath = textSetting("auth_exchange_path"),
            .loginPath = textSetting("auth_login_path"),
            .logoutPath = textSetting("auth_logout_path"),
            .tokenPath = textSetting("auth_token_path"),
        });
    }
    if (hooks.markAuthConfigApplied) hooks.markAuthConfigApplied();
    co_return;
}

} // namespace talvoapps
