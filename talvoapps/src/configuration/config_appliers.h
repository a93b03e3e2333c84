#pragma once

// ConfigAppliers: hand three groups of an app's settings to the services that keep them: the image
// cache (`cache_…` keys), the web-font cache (`font_…`, `google_fonts`, `font_urls`) and the server
// address with the sign-in endpoints (`server_url`, `auth_…`). The settings are read from what the
// document's `<config>` elements loaded (`Config::documentAttributes`), snake_case key first, then
// kebab-case. Both callers of a configuration load run the three right after it, in this order.
//
// The services are reached through `ConfigApplierServices`, which their subsystems fill in at start;
// a missing member means that setting is not handed anywhere. Nothing here logs a setting's value.
// UI thread only.

#include "base/error.h"
#include "base/task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

/// The image cache settings a configuration names; absent ones keep the cache's own.
struct ImageCacheSettings {
    std::optional<std::int64_t> maxAgeDays;
    std::optional<std::int64_t> maxSizeBytes;
    std::optional<std::int64_t> mediumWidth; // logical pixels
    std::optional<std::int64_t> smallWidth;  // logical pixels
    std::optional<std::int64_t> cleanupIntervalMinutes;

    bool operator==(const ImageCacheSettings&) const = default;
};

/// The sign-in endpoints a configuration names; absent ones are left as they were.
struct AuthSettings {
    std::optional<std::string> callbackScheme; // only when non-empty
    std::optional<std::string> exchangePath;
    std::optional<std::string> loginPath;
    std::optional<std::string> logoutPath;
    std::optional<std::string> tokenPath;

    bool operator==(const AuthSettings&) const = default;
};

/// One web font to load: a family at a weight, or a family from a font file's address.
struct FontLoad {
    std::string family;
    int weight = 400;
    std::optional<std::string> url;

    bool operator==(const FontLoad&) const = default;
};

struct ConfigApplierServices {
    std::function<void(const ImageCacheSettings&)> applyImageCache;

    /// The font cache's budget for the document shown: bytes (above 0), or none for the cache's
    /// own default budget.
    std::function<void(std::optional<std::int64_t> bytes)> setFontCacheMaxSize;
    std::function<void(const std::string& mode)> setFontDisplay;
    std::function<void(std::int64_t milliseconds)> setFontTimeout;
    /// Loads and registers one font; a failure is dropped by the applier.
    using LoadFont = std::function<base::Task<void>(FontLoad load)>;
    LoadFont loadFont;

    /// Sets the one server of an app run from files: none when accepted (or absent), else the
    /// refusal's text for the author.
    std::function<std::optional<std::string>(std::optional<std::string> url)> setServerUrl;
    std::function<void(const AuthSettings&)> configureAuth;
    /// Tells sign-in that the configuration has been applied (it waits for this).
    std::function<void()> markAuthConfigApplied;
};

class ConfigAppliers {
public:
    static ConfigApplierServices& services();
    static void setServices(ConfigApplierServices services);

    /// A new document is shown: the font cache's budget goes back to its default, and only the
    /// settings of a configuration loaded for this document are handed over from here on.
    static void beginDocument();
    /// Integer `cache_…` settings to the image cache; other values are ignored.
    static void applyCacheConfig();
    /// Font cache settings, then starts every font load; completes without waiting for the loads.
    /// The budget, `font_cache_max_size`, counts only from an app configuration loaded since the
    /// document began, and only above 0 bytes; otherwise the cache keeps its default.
    static base::Task<void> applyFontConfig();
    /// The server address, then the sign-in endpoints; always tells sign-in it was applied.
    static base::Task<void> applyAuthConfig();

    /// The loads `google_fonts` names ("Open+Sans:300;700, Lato" → Open Sans 300 and 700, Lato 400).
    static std::vector<FontLoad> parseGoogleFonts(std::string_view text);
    /// The loads `font_urls` names ("Brand=https://…/brand.ttf, Other=…").
    static std::vector<FontLoad> parseFontUrls(std::string_view text);
};

} // namespace talvoapps
