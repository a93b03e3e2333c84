#pragma once

// Config: the engine's process-wide configuration from `<config>` elements: theme colours, the dark
// mode and its effective value, the orientation lock, the platform word, the author-warning switch,
// user-tag limits, and every other attribute as a custom variable (raw text and typed value).
//
// A document's top-level `<config>` reloads it fully; one met while building merges into it. The
// settings it hands to other subsystems (orientation requests, ads, per-tag default styles, frame
// timing) go through `ConfigServices`, which those subsystems fill in at start.
//
// Loads log what they read with every secret value redacted. UI thread only.

#include "talvoapps/src/controls/records/tag_data.h"

#include "base/notifier.h"
#include "base/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// What the configuration asks of other subsystems. Each member may be empty (nothing is done).
struct ConfigServices {
    /// Preferred orientations: "portraitUp", "landscapeLeft", "landscapeRight"; empty means no lock.
    std::function<void(const std::vector<std::string>&)> requestOrientations;
    std::function<void(const TagAttributes&)> applyAds;
    std::function<void()> disableTagDefaults;
    std::function<void(const std::string& name, const std::string& style)> registerCustomTag;
    std::function<void(const std::map<std::string, std::string>& overrides)> applyTagDefaultOverrides;
    /// Whether a frame is being built now, and how to run something just after it.
    std::function<bool()> isBuildingFrame;
    std::function<void(std::function<void()>)> runAfterFrame;
};

enum class ColorBrightness { light, dark };

class Config {
public:
    static constexpr std::uint32_t kNavy = 0xFF0D2043;
    static constexpr std::uint32_t kWhite = 0xFFFFFFFF;
    /// The dark scheme's primary colour seeded from navy.
    static constexpr std::uint32_t kDarkPrimaryFromNavy = 0xFFB0C6FF;

    static constexpr std::int64_t kDefaultTagBodyMax = 2000;
    static constexpr std::int64_t kDefaultTagDepth = 8;
    static constexpr std::int64_t kDefaultTagsMax = 200;
    /// The engine's ceilings: no document raises the user-tag limits past these.
    static constexpr std::int64_t kCeilingTagBodyMax = 20000;
    static constexpr std::int64_t kCeilingTagDepth = 32;
    static constexpr std::int64_t kCeilingTagsMax = 2000;

    static Config& instance();
    static void setServices(ConfigServices services);
    static ConfigServices& services();

    /// Loads a `<config>` record's attributes: a full reload (`merge` false) or a merge. Never throws.
    void loadConfig(const TagData& record, bool merge = false);

    void setDarkMode(std::string_view value);
    void applyOrientation();

    std::optional<std::string> getCustomVariable(std::string_view name) const;
    std::optional<base::Value> getCustomTypedVariable(std::string_view name) const;

    std::uint32_t getPrimaryColor() const;
    std::uint32_t primaryColorFor(ColorBrightness brightness) const;
    std::uint32_t getBgColor() const;

    std::int64_t tagBodyMax() const { return limit("tag_body_max", kDefaultTagBodyMax, kCeilingTagBodyMax); }
    std::int64_t tagDepth() const { return limit("tag_depth", kDefaultTagDepth, kCeilingTagDepth); }
    std::int64_t tagsMax() const { return limit("tags_max", kDefaultTagsMax, kCeilingTagsMax); }

    /// "every 10s" → 10000, "500ms" → 500, "5000" → 5000, "1.5 s" → 1500; nothing when unreadable.
    static std::optional<std::int64_t> parseDuration(std::string_view text);
    /// Whether an attribute name holds a secret (keys, tokens, passwords): its value is never logged.
    static bool isSecretKey(std::string_view name);
    /// The attributes as log text, with secret values replaced.
    static std::string redactedForLog(const TagAttributes& attributes);
    /// Whether the configuration reads `name` itself (in either spelling), so it is no custom variable.
    static bool isReservedKey(std::string_view name);
    /// Every `<config>` key some part of the engine reads, sorted, each in the spellings written
    /// here (a reader takes "-" for "_" too): the configuration's own keys, those the appliers
    /// hand to other services, those other parts read by name, and those kept only as custom
    /// variables. The editor's checker is generated from this list, so a part that starts reading
    /// a key adds it here.
    static std::span<const std::string_view> readKeys();
    /// An integer setting under either spelling of the key (snake_case first); nothing when the
    /// value is missing or not an integer.
    static std::optional<std::int64_t> integerSetting(const TagAttributes& attributes, std::string_view snakeKey);

    /// Back to the state at creation, process-wide values included (for tests and a fresh engine).
    void reset();

    /// A new document begins: `documentAttributes` starts empty.
    void beginDocument();
    /// The attributes of the `<config>` elements loaded since the document being shown began,
    /// wherever they stand (top level, inside an `<app>` or a screen): what the configuration
    /// appliers hand to other services, so none of a document shown before reaches them.
    const TagAttributes& documentAttributes() const { return documentAttributes_; }

    std::uint32_t primaryColor = kNavy;
    bool primaryColorSet = false;
    std::uint32_t bgColor = kWhite;
    std::optional<std::uint32_t> darkBgColor;
    std::string platform;
    std::string orientation = "all";
    std::string darkMode = "light";
    base::ValueNotifier<std::string> darkModeEffective{"light"};
    base::ValueNotifier<bool> darkModeDark{false};
    TagAttributes attributes;
    std::map<std::string, std::string, std::less<>> customVariables;
    std::map<std::string, base::Value, std::less<>> customTypedVariables;
    bool debugWarnings = false;
    std::optional<std::int64_t> debugReloadMs;
    std::optional<std::string> splashImage;
    std::optional<std::string> splashAnimation;

    // Process-wide values a load sets for other subsystems.
    bool badgeClearOnOpen = false;
    std::optional<std::string> configAppId;
    std::optional<std::string> lastAppliedOrientation;
    /// The markup peek mode; set by a non-empty `show_ryx`, never cleared by a later load.
    std::optional<std::string> peekMode;

private:
    Config() = default;
    void resetToDefaults();
    /// Keeps the declared app id (`app_id`, else `app-id`, trimmed) and hands it to the app database.
    void setConfigAppId(std::optional<std::string> appId);
    void refreshEffectiveDarkMode();
    void loadSteps(const TagData& record, bool merge);
    std::int64_t limit(std::string_view key, std::int64_t fallback, std::int64_t ceiling) const;
    /// Notes a load of `record` among the loads of the document under way; true when it describes
    /// a configuration other than the one logged at its place in the document logged last, so a
    /// render that loads the same configuration again writes none of its lines.
    bool noteLoad(const TagData& record, bool merge);

    /// What the diagnostic lines of one logged load describe.
    struct LoggedLoad {
        std::string tag;
        TagAttributes attributes;
        bool merge = false;
        TagAttributes merged; // the attributes a merge leaves in force, which the merge's lines show
    };
    /// The most loads of one document remembered; the loads past them are logged each time.
    static constexpr std::size_t kLoggedLoadsKept = 16;

    TagAttributes documentAttributes_;
    std::vector<LoggedLoad> loggedLoads_; // the loads of the document logged last, in its order
    std::size_t documentLoads_ = 0;       // the loads since the document under way began
    bool loadLogs_ = true; // whether the load under way writes its lines (a call outside a load always does)
};

/// The configured colours that controls read while a frame builds them. A control takes them when
/// it is made, from the configuration in force then (its document's, while its document builds):
/// a frame builds the controls of every document shown, whichever of them rendered last.
struct ConfiguredColours {
    std::uint32_t primary = Config::kNavy;     ///< `Config::getPrimaryColor`: the word "primary", a light page's
    std::uint32_t darkPrimary = Config::kNavy; ///< `Config::primaryColorFor` a dark page
    std::uint32_t navUnselected = 0;           ///< `TagConfig::navUnselectedColor`

    static ConfiguredColours inForce();
    std::uint32_t primaryFor(bool dark) const { return dark ? darkPrimary : primary; }
};

} // namespace talvoapps
