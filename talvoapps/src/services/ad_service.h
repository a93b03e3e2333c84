#pragma once

// AdService: the app's ads — the settings of `<config>` (`ad_…` keys), the request options, the
// `ad:` statement and the interstitial every N page navigations — over an ad backend. The ads
// themselves come from a phone's mobile-ads facility; this desktop has only `NullAdBackend`, which
// loads and shows nothing, so every path that needs a real backend stops there: `$ad.enabled` and
// the ready readings stay false, `$ad.consent_status` stays "unknown", and the statements after
// "ad:rewarded" never run. The parsing and merging run all the same, and a test puts a backend of
// its own in. Each app's run starts the service afresh.
//
// UI thread only.

#include "talvoapps/src/controls/network/run_services.h"

#include "base/hook.h"
#include "base/task.h"
#include "base/value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

enum class AdFormat { banner, interstitial, rewarded, rewardedInterstitial, appOpen, native };

/// "interstitial", "rewarded", "rewarded_interstitial", "app_open"; "banner" and "native".
std::string_view adFormatLabel(AdFormat format);
/// A format from its written name (lower-cased, "_" as "-"): "rewarded" or "reward", "app-open" or
/// "appopen", …; none for anything else.
std::optional<AdFormat> parseAdFormat(std::string_view text);

using AdAttributes = std::map<std::string, std::string, std::less<>>;

/// Request options of one slot, one statement or the app's defaults.
struct AdOptions {
    std::vector<std::string> keywords;
    std::optional<std::string> contentUrl;
    std::optional<bool> nonPersonalized;
    std::optional<std::string> collapsible; ///< "top" or "bottom"
    std::optional<bool> immersive;
    std::optional<std::string> userId;
    std::optional<std::string> customData;
    std::map<std::string, std::string> extras;

    bool operator==(const AdOptions&) const = default;
    bool isEmpty() const;
    /// The override's fields where set (its keywords when not empty), the extras joined.
    AdOptions merge(const AdOptions& override) const;
    std::string text() const;

    /// From attributes under `prefix` ("" for an element, "ad_" for the configuration).
    static AdOptions fromAttributes(const AdAttributes& attributes, std::string_view prefix);
    /// From "key=value" pieces of a statement.
    static AdOptions fromPairs(const std::vector<std::string>& pieces);
    static std::vector<std::string> parseKeywords(std::optional<std::string_view> text);
    static std::optional<std::string> parseCollapsible(std::string_view text);
};

/// App-wide request settings.
struct AdRequestConfig {
    std::optional<std::string> contentRating; ///< "G", "PG", "T" or "MA"
    std::optional<bool> childDirected;
    std::optional<bool> underAge;
    std::vector<std::string> testDevices;

    bool operator==(const AdRequestConfig&) const = default;
    bool isEmpty() const;
    static AdRequestConfig fromConfig(const AdAttributes& attributes);
    static std::optional<std::string> parseRating(std::string_view text);
};

struct AdShowResult {
    bool shown = false;
    bool earned = false;
    std::optional<std::string> error;
    /// {"shown", "earned"} and "error" when there is one.
    base::ValueMap eventData() const;
};

struct AdConsentInfo {
    std::string status = "unknown";
    bool canRequestAds = false;
    bool formAvailable = false;
    bool privacyOptionsRequired = true;
};

/// A mobile-ads facility. Calls may throw; the service turns failures into its "failed" event.
class AdBackend {
public:
    virtual ~AdBackend();
    virtual bool isNull() const { return false; }
    virtual base::Task<void> initialize() = 0;
    virtual base::Task<bool> requestConsent() = 0;
    virtual base::Task<AdConsentInfo> consentInfo() = 0;
    virtual base::Task<void> resetConsent() = 0;
    virtual base::Task<bool> load(AdFormat format, std::string unit, AdOptions options) = 0;
    virtual base::Task<AdShowResult> show(AdFormat format, std::string unit, AdOptions options) = 0;
    virtual base::Task<void> openInspector() = 0;
};

/// The desktop's backend: nothing loads or shows; consent answers the fixed values.
class NullAdBackend final : public AdBackend {
public:
    bool isNull() const override { return true; }
    base::Task<void> initialize() override { co_return; }
    base::Task<bool> requestConsent() override { co_return true; }
    base::Task<AdConsentInfo> consentInfo() override { co_return AdConsentInfo{}; }
    base::Task<void> resetConsent() override { co_return; }
    base::Task<bool> load(AdFormat, std::string, AdOptions) override { co_return false; }
    base::Task<AdShowResult> show(AdFormat, std::string, AdOptions) override { co_return AdShowResult{}; }
    base::Task<void> openInspector() override { co_return; }
};

/// A parsed "ad:" argument.
struct AdAction {
    std::string verb;
    std::optional<AdFormat> format;
    std::optional<std::string> subCommand;
    std::optional<std::string> unit;
    AdOptions options;
};

class AdService {
public:
    AdService() = delete;

    /// The backend: `NullAdBackend` here; a phone host or a test sets another.
    static base::Hook<std::shared_ptr<AdBackend>()>& backend();

    /// Every configuration load's attributes; a load without "ad_" or "ad-" keys changes nothing.
    static void applyConfig(const AdAttributes& attributes);
    /// Markup asks for ads (a configuration, an ad element): with a real backend, initialisation starts.
    static void activate();
    static base::Task<RyxAdResult> handleAction(std::string argument);
    static AdAction parseAction(std::string_view argument);
    /// A page was pushed: every `ad_frequency`-th shows the default interstitial.
    static void onNavigation();

    static base::Task<AdShowResult> show(AdFormat format, std::optional<std::string> unit,
                                         std::optional<AdOptions> options, bool loadIfNeeded);
    static base::Task<bool> load(AdFormat format, std::optional<std::string> unit, std::optional<AdOptions> options);
    static base::Task<bool> requestConsent();
    static base::Task<AdConsentInfo> refreshConsentInfo();
    static base::Task<void> resetConsent();

    /// The unit a format uses: the test unit in test mode, else the one given, else the default.
    static std::optional<std::string> resolveUnit(AdFormat format, std::optional<std::string_view> unit);
    static AdOptions resolveOptions(const std::optional<AdOptions>& options);
    /// "30", "30s", "2m", "1500ms" → 30, 30, 120, 2; anything else 0.
    static std::int64_t parseSeconds(std::string_view text);

    // What the settings are now (tests, diagnostics).
    static int frequency();
    static std::int64_t pacingSeconds();
    static std::optional<bool> testMode();
    static const AdRequestConfig& requestConfig();
    static const AdOptions& defaultOptions();
    static std::optional<std::string> defaultUnit(AdFormat format);

    /// Makes this the statements' `ad:` (`RyxRunServices`) and joins the app run's reset.
    static void install();
};

} // namespace talvoapps
