/*
 * Turns app configuration, ad actions and navigation counts into calls on a replaceable ad
 * backend, and mirrors the outcomes into readings. One settings object holds the state of the
 * current app run and is shared by the coroutines. Loads and shows resolve their unit, give up
 * early on a null backend, and go through the one-time start before they reach the backend. A show
 * loads first if asked to, clears the ready reading afterwards and starts the next load.
 * Exceptions from the backend are caught here and become log lines, events or negative results.
 */
#include "talvoapps/src/services/ad_service.h"

#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/ascii.h"
#include "base/log.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace talvoapps {

namespace {

constexpr std::string_view kAdLog = "AdService";

std::string replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The whole text must be a decimal integer: "12" gives 12, while an empty text, "12s", "+12" or a
// number beyond 64 bits gives none. Callers trim first where spaces are allowed.
std::optional<std::int64_t> integerOf(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

/// The value of a configuration key under its snake_case name, else its kebab-case spelling.
const std::string* configValue(const AdAttributes& attributes, std::string_view key) {
    if (auto found = attributes.find(key); found != attributes.end()) return &found->second;
    if (auto found = attributes.find(replaced(std::string(key), '_', '-')); found != attributes.end())
        return &found->second;
    return nullptr;
}

/// An element's (or the configuration's) attribute: prefix + key, then "_" as "-", then "-" as "_".
const std::string* optionValue(const AdAttributes& attributes, std::string_view prefix, std::string_view key) {
    const std::string name = std::string(prefix) + std::string(key);
    // The first spelling present wins. For the prefix "ad_" and the key "content_url" that is
    // "ad_content_url", then "ad-content-url".
    for (const std::string& spelling : {name, replaced(name, '_', '-'), replaced(name, '-', '_')})
        if (auto found = attributes.find(spelling); found != attributes.end()) return &found->second;
    return nullptr;
}

// An attribute present without a value counts as true, so naming the flag is enough to turn it on.
// Other words, such as "no", give false, and an absent attribute gives none, which
// AdOptions::merge leaves alone.
std::optional<bool> flagOf(const std::string* value) {
    if (!value) return std::nullopt;
    const std::string text = RyxText::trimmedLower(*value);
    return text == "true" || text == "1" || text == "yes" || text.empty();
}

// A blank value counts as unset, so it cannot override a default when options are merged.
std::optional<std::string> trimmedText(const std::string* value) {
    if (!value) return std::nullopt;
    std::string text(RyxText::trim(*value));
    if (text.empty()) return std::nullopt;
    return text;
}

struct Settings {
    std::optional<std::string> appId;
    std::optional<bool> testMode;
    std::optional<std::string> interstitialUnit, rewardedUnit, rewardedInterstitialUnit, appOpenUnit;
    int frequency = 0;
    std::int64_t pacingSeconds = 0;
    bool askConsent = false;
    AdRequestConfig requestConfig;
    AdOptions defaultOptions;
    int navigationCount = 0;
    // True while the backend is showing an ad; another show asked for meanwhile returns an empty
    // result.
    bool showing = false;
    bool initialized = false;
    // Set when the start begins and cleared only by a reset, so it also blocks a second start
    // after a failed one.
    bool initializing = false;
};

// Resets assign to this one instance, so a reference that a coroutine holds across an await stays
// valid but then sees the new run's values.
Settings& settings() {
    static Settings instance;
    return instance;
}

const RyxVariablePtr& reading(std::string_view name) { return AdReadings::get(name); }

// Only the name reaches the "event" reading. The data goes into the log line, where values other
// than strings appear as "…".
void fire(std::string_view name, const base::ValueMap& data = {}) {
    reading("event")->setValue(base::Value(name));
    std::string text;
    for (const auto& [key, value] : data) text += " " + key + "=" + (value.isString() ? value.asString() : "…");
    base::log(kAdLog, "event: " + std::string(name) + text);
}

void fireFailed(const std::string& error) {
    base::ValueMap data;
    data.set("error", base::Value(error));
    fire("failed", data);
}

// Null for banner and native, which have no ready reading; load and show turn those formats away
// because of it. Callers keep the pointer across awaits, so AdReadings::get must return a
// reference to something lasting, not to a temporary.
const RyxVariablePtr* readyOf(AdFormat format) {
    static const std::map<AdFormat, std::string_view> names = {
        {AdFormat::interstitial, "interstitial_ready"},
        {AdFormat::rewarded, "rewarded_ready"},
        {AdFormat::rewardedInterstitial, "rewarded_interstitial_ready"},
        {AdFormat::appOpen, "app_open_ready"}};
    auto found = names.find(format);
    return found == names.end() ? nullptr : &reading(found->second);
}

// Asks the hook at each call, so a newly set backend is used from the next operation on. A hook
// that returns null is replaced by a NullAdBackend, which lets callers use the result without a
// check.
std::shared_ptr<AdBackend> currentBackend() {
    std::shared_ptr<AdBackend> backend = AdService::backend()();
    return backend ? backend : std::make_shared<NullAdBackend>();
}

bool nullBackend() { return currentBackend()->isNull(); }

base::Task<void> initializeOnce() {
    Settings& s = settings();
    if (s.initialized || s.initializing) co_return;
    // Set before the first await, so a call that arrives while this one is suspended does not
    // start the backend a second time.
    s.initializing = true;
    try {
        // The local pointer keeps the same backend alive through both awaits, even if the hook is
        // changed meanwhile.
        std::shared_ptr<AdBackend> backend = currentBackend();
        co_await backend->initialize();
        if (s.askConsent) {
            const bool allowed = co_await backend->requestConsent();
            base::log(kAdLog, std::string("consent → canRequestAds=") + (allowed ? "true" : "false"));
        }
        // Spawned, so the start does not wait for the consent readings to be filled in.
        base::spawn(AdService::refreshConsentInfo(), "ad consent info");
        s.initialized = true;
        fire("initialized");
        // Loads ahead for the formats that have a configured unit, so that the first show can find
        // an ad ready. With no unit or options passed, load falls back to the configured ones.
        for (AdFormat format :
             {AdFormat::interstitial, AdFormat::rewarded, AdFormat::rewardedInterstitial, AdFormat::appOpen})
            if (AdService::defaultUnit(format))
                base::spawn(AdService::load(format, std::nullopt, std::nullopt), "ad load");
    } catch (const std::exception& error) {
        // A failed start is not tried again in this run.
        base::log(kAdLog, "initialize failed: " + std::string(error.what()));
        fireFailed(error.what());
    }
}

// The static initializer registers the resets once, however many entry points call this. A new app
// run also puts the readings back, while the other reset clears the settings alone.
void joinAdRuns() {
    static const bool joined = [] {
        RyxAppRun::join("AdService", [] {
            settings() = {};
            AdReadings::putBack();
        });
        base::ResettableState::join("AdService", [] { settings() = {}; });
        return true;
    }();
    (void)joined;
}

} // namespace

AdBackend::~AdBackend() = default;

// These labels are also the first part of event names, as in "rewarded_loaded" or
// "app_open_failed", so changing one changes the events an app sees.
std::string_view adFormatLabel(AdFormat format) {
    switch (format) {
    case AdFormat::banner: return "banner";
    case AdFormat::interstitial: return "interstitial";
    case AdFormat::rewarded: return "rewarded";
    case AdFormat::rewardedInterstitial: return "rewarded_interstitial";
    case AdFormat::appOpen: return "app_open";
    case AdFormat::native: return "native";
    }
    return {};
}

// Underscores become hyphens before the comparison, so "App_Open", "app-open" and "appopen" all
// give appOpen. Surrounding spaces are not removed here; parseAction trims its pieces beforehand.
std::optional<AdFormat> parseAdFormat(std::string_view text) {
    const std::string name = replaced(base::toLowerAscii(text), '_', '-');
    if (name == "interstitial") return AdFormat::interstitial;
    if (name == "rewarded" || name == "reward") return AdFormat::rewarded;
    if (name == "rewarded-interstitial" || name == "rewardedinterstitial") return AdFormat::rewardedInterstitial;
    if (name == "app-open" || name == "appopen") return AdFormat::appOpen;
    if (name == "banner") return AdFormat::banner;
    if (name == "native") return AdFormat::native;
    return std::nullopt;
}

// ---- Options

bool AdOptions::isEmpty() const {
    // The optional fields are tested for presence, not for their value, so a flag explicitly set
    // to false makes the options non-empty.
    return keywords.empty() && extras.empty() && !contentUrl && !nonPersonalized && !collapsible && !immersive &&
           !userId && !customData;
}

// Values set in `o` win, and what it leaves unset keeps the value of this object. Keywords are
// replaced as a whole list, while extras are merged key by key: {a:1, b:2} merged with {b:3} gives
// {a:1, b:3}.
AdOptions AdOptions::merge(const AdOptions& o) const {
    AdOptions out = *this;
    if (!o.keywords.empty()) out.keywords = o.keywords;
    if (o.contentUrl) out.contentUrl = o.contentUrl;
    // Copies whenever a value is present, so an explicit false in `o` can turn off a default of
    // true.
    if (o.nonPersonalized) out.nonPersonalized = o.nonPersonalized;
    if (o.collapsible) out.collapsible = o.collapsible;
    if (o.immersive) out.immersive = o.immersive;
    if (o.userId) out.userId = o.userId;
    if (o.customData) out.customData = o.customData;
    for (const auto& [key, value] : o.extras) out.extras[key] = value;
    return out;
}

// Empty options give an empty string; otherwise the fields that are unset are written as "null".
std::string AdOptions::text() const {
    if (isEmpty()) return {};
    auto flag = [](const std::optional<bool>& f) { return f ? (*f ? "true" : "false") : "null"; };
    std::string words;
    for (const std::string& word : keywords) words += (words.empty() ? "" : ",") + word;
    std::string extra;
    for (const auto& [key, value] : extras) extra += (extra.empty() ? "" : ",") + key + ":" + value;
    return "AdOptions(kw=[" + words + "] url=" + contentUrl.value_or("null") + " npa=" + flag(nonPersonalized) +
           " collapsible=" + collapsible.value_or("null") + " immersive=" + flag(immersive) +
           " ssv=" + userId.value_or("null") + "/" + customData.value_or("null") + " extras={" + extra + "})";
}

AdOptions AdOptions::fromAttributes(const AdAttributes& attributes, std::string_view prefix) {
    AdOptions options;
    if (const std::string* words = optionValue(attributes, prefix, "keywords"))
        options.keywords = parseKeywords(*words);
    options.contentUrl = trimmedText(optionValue(attributes, prefix, "content_url"));
    options.userId = trimmedText(optionValue(attributes, prefix, "user_id"));
    options.customData = trimmedText(optionValue(attributes, prefix, "verify"));
    options.nonPersonalized = flagOf(optionValue(attributes, prefix, "non_personalized"));
    options.immersive = flagOf(optionValue(attributes, prefix, "immersive"));
    // A value that parseCollapsible does not know leaves the option unset, just as if the
    // attribute were absent.
    if (const std::string* collapsible = optionValue(attributes, prefix, "collapsible"))
        options.collapsible = parseCollapsible(*collapsible);
    // With the prefix "ad_", the attribute "ad_extra-color" becomes the extra "color". Only this
    // spelling is matched, and the size test drops a name with nothing after the prefix.
    const std::string extraPrefix = std::string(prefix) + "extra-";
    for (const auto& [name, value] : attributes)
        if (name.size() > extraPrefix.size() && name.starts_with(extraPrefix))
            options.extras[name.substr(extraPrefix.size())] = value;
    return options;
}

// Pieces without "=" or with nothing before it are skipped. The first "=" splits, so "verify=a=b"
// gives the key "verify" and the value "a=b". Keys are lowercased, and of two equal keys the later
// one wins.
AdOptions AdOptions::fromPairs(const std::vector<std::string>& pieces) {
    AdAttributes map;
    for (const std::string& piece : pieces) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        map[RyxText::trimmedLower(std::string_view(piece).substr(0, equals))] =
            std::string(RyxText::trim(std::string_view(piece).substr(equals + 1)));
    }
    return fromAttributes(map, "");
}

// Commas and white space both separate words and empty words are dropped, so "a, b,,c" gives a, b
// and c. A phrase with a space in it therefore becomes several keywords.
std::vector<std::string> AdOptions::parseKeywords(std::optional<std::string_view> text) {
    std::vector<std::string> words;
    if (!text) return words;
    std::string word;
    auto flush = [&] {
        std::string trimmed(RyxText::trim(word));
        if (!trimmed.empty()) words.push_back(std::move(trimmed));
        word.clear();
    };
    for (char c : *text) {
        if (c == ',' || base::isAsciiSpace(c)) flush();
        else word += c;
    }
    // The last word has no separator after it, so it has to be added here.
    flush();
    return words;
}

// "true" stands for the bottom position. Anything else besides "top" and "bottom", "false"
// included, gives none.
std::optional<std::string> AdOptions::parseCollapsible(std::string_view text) {
    const std::string value = RyxText::trimmedLower(text);
    if (value == "top") return std::string("top");
    if (value == "bottom" || value == "true") return std::string("bottom");
    return std::nullopt;
}

bool AdRequestConfig::isEmpty() const { return !contentRating && !childDirected && !underAge && testDevices.empty(); }

AdRequestConfig AdRequestConfig::fromConfig(const AdAttributes& attributes) {
    AdRequestConfig config;
    // Stricter than flagOf: only "true" counts, so "1", "yes" and an empty value all give false.
    // An absent key still gives none, which keeps "not stated" apart from "no".
    auto truth = [](const std::string* value) -> std::optional<bool> {
        if (!value) return std::nullopt;
        return RyxText::trimmedLower(*value) == "true";
    };
    if (const std::string* rating = configValue(attributes, "ad_content_rating"))
        config.contentRating = parseRating(*rating);
    config.childDirected = truth(configValue(attributes, "ad_child_directed"));
    config.underAge = truth(configValue(attributes, "ad_under_age"));
    if (const std::string* devices = configValue(attributes, "ad_test_devices"))
        config.testDevices = AdOptions::parseKeywords(*devices);
    return config;
}

// Case does not matter, so " pg " gives "PG". An unknown rating gives none, which leaves the
// setting out of the request configuration.
std::optional<std::string> AdRequestConfig::parseRating(std::string_view text) {
    const std::string value = base::toUpperAscii(RyxText::trim(text));
    if (value == "G" || value == "PG" || value == "T" || value == "MA") return value;
    return std::nullopt;
}

base::ValueMap AdShowResult::eventData() const {
    base::ValueMap data;
    data.set("shown", base::Value(shown));
    data.set("earned", base::Value(earned));
    // The key exists only when there is an error, so readers must allow for its absence.
    if (error) data.set("error", base::Value(*error));
    return data;
}

// ---- The service

base::Hook<std::shared_ptr<AdBackend>()>& AdService::backend() {
    static base::Hook<std::shared_ptr<AdBackend>()> hook("AdService::backend", [] {
        static const std::shared_ptr<AdBackend> none = std::make_shared<NullAdBackend>();
        return none;
    });
    return hook;
}

// Without a key that starts with "ad_" or "ad-" this returns before activate, so such a
// configuration does not start the backend. A key that is absent leaves its setting as it was, so
// several calls add up.
void AdService::applyConfig(const AdAttributes& attributes) {
    joinAdRuns();
    const bool named = std::any_of(attributes.begin(), attributes.end(), [](const auto& entry) {
        return entry.first.starts_with("ad_") || entry.first.starts_with("ad-");
    });
    if (!named) return;
    Settings& s = settings();
    auto take = [&](std::string_view key, std::optional<std::string>& into) {
        if (const std::string* value = configValue(attributes, key)) into = *value;
    };
    take("ad_app_id", s.appId);
    take("ad_interstitial", s.interstitialUnit);
    take("ad_rewarded", s.rewardedUnit);
    take("ad_rewarded_interstitial", s.rewardedInterstitialUnit);
    take("ad_app_open", s.appOpenUnit);
    if (const std::string* value = configValue(attributes, "ad_test_mode"))
        s.testMode = RyxText::trimmedLower(*value) == "true";
    // Text that is not an integer gives 0, and the clamp keeps the cast to int in range: "-3"
    // gives 0 and "5000000000" gives 1 << 30. At 0, onNavigation shows nothing.
    if (const std::string* value = configValue(attributes, "ad_frequency"))
        s.frequency =
            static_cast<int>(std::clamp<std::int64_t>(integerOf(RyxText::trim(*value)).value_or(0), 0, 1 << 30));
    if (const std::string* value = configValue(attributes, "ad_pacing")) s.pacingSeconds = parseSeconds(*value);
    if (const std::string* value = configValue(attributes, "ad_consent"))
        s.askConsent = RyxText::trimmedLower(*value) == "true";
    // A non-empty request configuration replaces the earlier one as a whole, unlike the default
    // options below, which are merged field by field.
    if (AdRequestConfig config = AdRequestConfig::fromConfig(attributes); !config.isEmpty()) s.requestConfig = config;
    if (AdOptions options = AdOptions::fromAttributes(attributes, "ad_"); !options.isEmpty())
        s.defaultOptions = s.defaultOptions.merge(options);
    // Comes last because the start reads the consent setting and the default units filled in
    // above.
    activate();
}

void AdService::activate() {
    joinAdRuns();
    if (nullBackend()) return;
    base::spawn(initializeOnce(), "ad initialize");
}

std::int64_t AdService::parseSeconds(std::string_view text) {
    const std::string value = RyxText::trimmedLower(text);
    auto number = [](std::string_view part) { return integerOf(part).value_or(0); };
    // "ms" also ends in "s", so it must be tested before "s". "1500ms" rounds to 2 and "400ms" to
    // 0, "2m" gives 120, and "90s" and "90" both give 90. A number that is not an integer, as in
    // "1.5m", gives 0.
    if (value.ends_with("ms")) {
        const double seconds = static_cast<double>(number(std::string_view(value).substr(0, value.size() - 2))) / 1000;
        return static_cast<std::int64_t>(std::round(seconds));
    }
    if (value.ends_with("m")) return number(std::string_view(value).substr(0, value.size() - 1)) * 60;
    if (value.ends_with("s")) return number(std::string_view(value).substr(0, value.size() - 1));
    return number(value);
}

// Banner and native have no configured unit, so they need one passed in unless test mode supplies
// it.
std::optional<std::string> AdService::defaultUnit(AdFormat format) {
    const Settings& s = settings();
    switch (format) {
    case AdFormat::interstitial: return s.interstitialUnit;
    case AdFormat::rewarded: return s.rewardedUnit;
    case AdFormat::rewardedInterstitial: return s.rewardedInterstitialUnit;
    case AdFormat::appOpen: return s.appOpenUnit;
    default: return std::nullopt;
    }
}

std::optional<std::string> AdService::resolveUnit(AdFormat format, std::optional<std::string_view> unit) {
    // In test mode the fixed unit of the format wins over both the passed and the configured unit.
    // An unset test mode counts as off.
    if (settings().testMode == true) {
        switch (format) {
        case AdFormat::banner: return "ca-app-pub-3940256099942544/6300978111";
        case AdFormat::interstitial: return "ca-app-pub-3940256099942544/1033173712";
        case AdFormat::rewarded: return "ca-app-pub-3940256099942544/5224354917";
        case AdFormat::rewardedInterstitial: return "ca-app-pub-3940256099942544/5354046379";
        case AdFormat::appOpen: return "ca-app-pub-3940256099942544/9257395921";
        case AdFormat::native: return "ca-app-pub-3940256099942544/2247696110";
        }
    }
    if (unit) {
        std::string trimmed(RyxText::trim(*unit));
        // A blank unit counts as not given and falls back to the configured one.
        if (!trimmed.empty()) return trimmed;
    }
    return defaultUnit(format);
}

AdOptions AdService::resolveOptions(const std::optional<AdOptions>& options) {
    return options ? settings().defaultOptions.merge(*options) : settings().defaultOptions;
}

// The arguments are taken by value because the coroutine can outlive the caller's own, as it does
// when spawned. Without a unit or with a null backend it returns false and leaves the ready
// reading and the events untouched; otherwise both tell the outcome.
base::Task<bool> AdService::load(AdFormat format, std::optional<std::string> unit, std::optional<AdOptions> options) {
    const std::optional<std::string> resolved = resolveUnit(format, unit);
    if (!resolved || nullBackend()) co_return false;
    co_await initializeOnce();
    const RyxVariablePtr* ready = readyOf(format);
    if (!ready) co_return false;
    bool loaded = false;
    try {
        // The temporary pointer lives until the end of the whole expression, so the backend
        // outlasts the await.
        loaded = co_await currentBackend()->load(format, *resolved, resolveOptions(options));
    } catch (const std::exception& error) {
        base::log(kAdLog, "backend error: " + std::string(error.what()));
        fireFailed(error.what());
    }
    (*ready)->setValue(base::Value(loaded));
    // After an exception this is the second event: "failed" comes first, then for instance
    // "rewarded_failed".
    fire(std::string(adFormatLabel(format)) + (loaded ? "_loaded" : "_failed"));
    co_return loaded;
}

base::Task<AdShowResult> AdService::show(AdFormat format, std::optional<std::string> unit,
                                         std::optional<AdOptions> options, bool loadIfNeeded) {
    Settings& s = settings();
    const std::optional<std::string> resolved = resolveUnit(format, unit);
    // A missing unit, a null backend and a show already in progress all end here with an empty
    // result and no event.
    if (!resolved || nullBackend() || s.showing) co_return AdShowResult{};
    co_await initializeOnce();
    const RyxVariablePtr* ready = readyOf(format);
    if (!ready) co_return AdShowResult{};
    // Anything but true counts as not ready. Without loadIfNeeded the call then ends instead of
    // making the user wait for a load.
    if ((*ready)->value() != base::Value(true)) {
        if (!loadIfNeeded) co_return AdShowResult{};
        (void)co_await load(format, unit, options);
    }
    AdShowResult result;
    s.showing = true;
    // The catch lets the lines below run after a failure too. If `showing` stayed true, every
    // later show in this run would return at once.
    try {
        result = co_await currentBackend()->show(format, *resolved, resolveOptions(options));
    } catch (const std::exception& error) {
        base::log(kAdLog, "backend error: " + std::string(error.what()));
        fireFailed(error.what());
        result = AdShowResult{.error = std::string(error.what())};
    }
    s.showing = false;
    (*ready)->setValue(base::Value(false));
    const std::string label(adFormatLabel(format));
    // For the rewarded formats the reward decides, not the display: without one the event is
    // "_dismissed", even if no ad appeared. The other formats report only an ad that was not
    // shown, as "_failed".
    if (format == AdFormat::rewarded || format == AdFormat::rewardedInterstitial) {
        reading("rewarded_earned")->setValue(base::Value(result.earned));
        if (!result.earned) fire(label + "_dismissed", result.eventData());
    } else if (!result.shown) {
        fire(label + "_failed", result.eventData());
    }
    // Fetches the next ad with the same unit and options in the background, so the caller gets its
    // result at once; load then sets the ready reading again.
    base::spawn(load(format, unit, options), "ad reload");
    co_return result;
}

base::Task<bool> AdService::requestConsent() {
    // With a null backend the answer is true without asking anyone, whereas an exception further
    // down leaves it false.
    if (nullBackend()) co_return true;
    co_await initializeOnce();
    bool allowed = false;
    try {
        allowed = co_await currentBackend()->requestConsent();
    } catch (const std::exception& error) {
        fireFailed(error.what());
    }
    // Asking may have changed the status, so the consent readings are fetched again, also after a
    // failure.
    base::spawn(refreshConsentInfo(), "ad consent info");
    co_return allowed;
}

// On failure the two readings keep their earlier values and the caller gets a default info, so the
// result alone does not tell an error from an empty status.
base::Task<AdConsentInfo> AdService::refreshConsentInfo() {
    if (nullBackend()) co_return AdConsentInfo{};
    try {
        AdConsentInfo info = co_await currentBackend()->consentInfo();
        reading("consent_status")->setValue(base::Value(info.status));
        reading("privacy_options_required")->setValue(base::Value(info.privacyOptionsRequired));
        co_return info;
    } catch (const std::exception& error) {
        base::log(kAdLog, "consentInfo failed: " + std::string(error.what()));
    }
    co_return AdConsentInfo{};
}

// The readings are refreshed even when the reset throws, so they follow what the backend now
// reports.
base::Task<void> AdService::resetConsent() {
    if (nullBackend()) co_return;
    try {
        co_await currentBackend()->resetConsent();
    } catch (const std::exception& error) {
        base::log(kAdLog, "resetConsent failed: " + std::string(error.what()));
    }
    (void)co_await refreshConsentInfo();
}

void AdService::onNavigation() {
    Settings& s = settings();
    // The frequency test also guards the remainder below against a division by zero. Navigations
    // that return here are not counted.
    if (s.frequency <= 0 || !s.interstitialUnit || nullBackend()) return;
    ++s.navigationCount;
    // With a frequency of 3, the third, sixth and ninth counted navigations go on to the
    // interstitial.
    if (s.navigationCount % s.frequency != 0) return;
    base::log(kAdLog, "navigation #" + std::to_string(s.navigationCount) + " → interstitial (every " +
                          std::to_string(s.frequency) + ")");
    base::spawn(show(AdFormat::interstitial, std::nullopt, std::nullopt, true), "ad interstitial");
}

// "rewarded:unit1:user_id=7,verify=x" gives the verb and format rewarded, the unit "unit1", and
// the options user id "7" and custom data "x". "load:app-open:unit1" gives the verb "load" with
// the format appOpen, because "load" and "consent" take the next piece for themselves.
AdAction AdService::parseAction(std::string_view argument) {
    std::vector<std::string> pieces;
    for (std::string_view piece : base::splitAt(RyxText::trim(argument), ':'))
        pieces.emplace_back(RyxText::trim(piece));
    AdAction action;
    if (!pieces.empty()) action.verb = base::toLowerAscii(pieces.front());
    std::vector<std::string> rest;
    if (pieces.size() >= 2) rest.assign(pieces.begin() + 1, pieces.end());
    if (action.verb == "load") {
        if (!rest.empty()) {
            action.format = parseAdFormat(rest.front());
            rest.erase(rest.begin());
        }
    } else if (action.verb == "consent") {
        if (!rest.empty()) {
            action.subCommand = base::toLowerAscii(rest.front());
            rest.erase(rest.begin());
        }
    } else {
        // The verb itself names the format here; one that is no format, such as "inspector",
        // leaves it unset.
        action.format = parseAdFormat(action.verb);
    }
    std::vector<std::string> optionPieces;
    for (const std::string& piece : rest) {
        // A piece with "=" holds options, separated by commas. The first other non-empty piece is
        // the unit, and further ones are ignored.
        if (piece.find('=') != std::string::npos) {
            for (std::string_view part : base::splitAt(piece, ',')) optionPieces.emplace_back(part);
        } else if (!piece.empty() && !action.unit) {
            action.unit = piece;
        }
    }
    action.options = AdOptions::fromPairs(optionPieces);
    return action;
}

// Takes its text by value, and `action` lives in the coroutine's frame, so the reference `verb`
// stays valid across the awaits below. The answer's event carries the show result or the consent
// status; the remaining verbs leave the answer at its defaults.
base::Task<RyxAdResult> AdService::handleAction(std::string argument) {
    joinAdRuns();
    const AdAction action = parseAction(argument);
    base::log(kAdLog, "ad:" + argument + " → " + action.verb + (action.subCommand ? ":" + *action.subCommand : ""));
    const std::optional<AdOptions> options =
        action.options.isEmpty() ? std::nullopt : std::optional<AdOptions>(action.options);
    const std::string& verb = action.verb;
    RyxAdResult answer;
    if (verb == "interstitial" || verb == "app-open" || verb == "app_open") {
        const AdFormat format = verb == "interstitial" ? AdFormat::interstitial : AdFormat::appOpen;
        // Only an interstitial is loaded on demand. An app-open ad is shown just when one is
        // ready.
        AdShowResult result = co_await show(format, action.unit, options, format == AdFormat::interstitial);
        answer.event = result.eventData();
    } else if (verb == "rewarded" || verb == "reward" || verb == "rewarded-interstitial" ||
               verb == "rewarded_interstitial") {
        // The separator after "rewarded" tells the rewarded interstitial, in both spellings, from
        // plain "rewarded" and "reward".
        const AdFormat format = verb.starts_with("rewarded-") || verb.starts_with("rewarded_")
                                    ? AdFormat::rewardedInterstitial
                                    : AdFormat::rewarded;
        AdShowResult result = co_await show(format, action.unit, options, true);
        answer.event = result.eventData();
        // Only the rewarded verbs set this, so what follows the action depends on the reward being
        // earned.
        answer.proceed = result.earned;
    } else if (verb == "consent") {
        // Any sub-command other than "reset" and "status", or none at all, asks for consent.
        const std::string sub = action.subCommand.value_or("");
        if (sub == "reset") co_await resetConsent();
        else if (sub == "status") (void)co_await refreshConsentInfo();
        else (void)co_await requestConsent();
        answer.event.set("consent_status", reading("consent_status")->value());
    } else if (verb == "inspector") {
        if (!nullBackend()) {
            try {
                co_await initializeOnce();
                co_await currentBackend()->openInspector();
            } catch (const std::exception& error) {
                base::log(kAdLog, "inspector: " + std::string(error.what()));
            }
        }
    } else if (verb == "load") {
        if (action.format) (void)co_await load(*action.format, action.unit, options);
        else base::log(kAdLog, "ad:load — unknown format in \"" + argument + "\"");
    } else {
        base::log(kAdLog, "Unknown ad command: " + argument);
    }
    co_return answer;
}

int AdService::frequency() { return settings().frequency; }
std::int64_t AdService::pacingSeconds() { return settings().pacingSeconds; }
std::optional<bool> AdService::testMode() { return settings().testMode; }
const AdRequestConfig& AdService::requestConfig() { return settings().requestConfig; }
const AdOptions& AdService::defaultOptions() { return settings().defaultOptions; }

void AdService::install() {
    joinAdRuns();
    // The text is moved into the coroutine's own parameter, so it stays valid after this lambda
    // has returned.
    RyxRunServices::hook().get().ad = [](std::string text) { return handleAction(std::move(text)); };
}

} // namespace talvoapps
