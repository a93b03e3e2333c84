/*
 * Turns a project's talvo.toml and markup into a store build plan, and that plan into the request
 * of the iOS or Android build engine. StoreBuildPlan::resolve drives a PlanResolver through
 * identity and source, then the build number, then settings and assets; these stages share one
 * plan under construction and the markup, which is read once. The first problem ends the work, and
 * finish returns either the plan or that problem, along with the notes gathered so far. The order
 * matters: paths need the project folder, and the later checks need the target already matched
 * with the watch rule.
 */
#include "talvo_core/src/store/ship/store_plan.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "talvo_core/src/project/app_folder.h"
#include "talvo_core/src/project/constant_pattern.h"
#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/project/push_rules.h"
#include "talvo_core/src/store/audit/android_needs.h"
#include "talvo_core/src/store/audit/purposes.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/audit/watch_rules.h"
#include "talvo_core/src/store/clients/ship_numbers.h"
#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/src/store/ship/plan_scans.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace talvo_core {

namespace {

namespace fs = std::filesystem;

// The whole text must be a number that fits 64 bits: "60" gives 60, while "60pt", "" and " 60"
// give none. from_chars takes a minus sign, so callers check the range themselves.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<double> positiveNumber(const std::string& text) {
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so "120px" fails the end test below. It
    // also reads "inf" and "nan" as numbers, which the finite test refuses; zero and negative
    // sizes are refused as well.
    const double number = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(number) || number <= 0) return std::nullopt;
    return number;
}

// The store's rules for an app id: a bundle id for the App Store, a Java package name for Play.
bool storeTakesId(StoreTarget target, const std::string& id) {
    // The two rules differ in both directions. "my-app" passes for the App Store, but Play refuses
    // it for its hyphen and for having one part; "com.my_app" passes for Play, but the App Store
    // rule has no underscore.
    static const base::Regex bundleId = constantPattern(R"re(^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*$)re");
    static const base::Regex packageName = constantPattern(R"re(^[A-Za-z][A-Za-z0-9_]*(\.[A-Za-z][A-Za-z0-9_]*)+$)re");
    return (target == StoreTarget::ios ? bundleId : packageName).matches(id);
}

std::string missingNote(const MissingPaths& missing) {
    const std::size_t count = missing.size();
    std::string text = std::to_string(count) + " file" + (count == 1 ? "" : "s") + " the RYX refers to " +
                       (count == 1 ? "is" : "are") + " not in the app: ";
    // Only the first three files are named, each with the markup file that refers to it. With five
    // missing, the text starts with "5 files" and lists three followed by an ellipsis.
    for (std::size_t i = 0; i < count && i < 3; ++i)
        text += (i ? ", " : "") + missing[i].first + " (from " + missing[i].second + ")";
    if (count > 3) text += ", …";
    return text + ". Built-in files can't fetch what a server makes; serve the app instead: talvo.toml [env] prod = "
                  "\"https://…\".";
}

// The steps of `resolve` that need no store, on one plan under construction.
class PlanResolver {
public:
    // The settings and the words are held by reference and must outlive the resolver. In resolve
    // both are coroutine parameters, so they live in the same frame as it does.
    PlanResolver(const TalvoToml& toml, StoreTarget target, const PlanWords& words)
        : toml_(toml), target_(target), words_(words), section_(sectionOf(target)) {
        plan_.target = target;
    }

    // Steps 1 to 9: false when the plan stopped.
    bool identityAndSource();
    // Step 10 with a given number.
    bool givenBuildNumber(std::int64_t number);
    void noStoreKey();
    void storeNumberFailed(const std::string& message);
    void storeLatest(std::optional<std::int64_t> latest);
    // Steps 11 to 19.
    void settingsAndAssets();

    const std::string& appId() const { return plan_.appId; }
    PlanResult finish();

private:
    // Records the problem but does not end anything by itself: the calling step must return at
    // once. A second call would replace the first problem.
    void stop(std::string code, std::string message) { problem_ = PlanProblem{std::move(code), std::move(message)}; }
    void note(std::string code, std::string message, bool warning) {
        notes_.push_back({std::move(code), std::move(message), warning});
    }
    std::string text(std::string_view key) const { return toml_[key].value_or(""); }
    // The key's path joined to the project folder and normalised; none when empty or absent.
    std::optional<std::string> resolved(std::string_view key) const;
    bool readMarkup(const std::string& folder);
    // The watch rule of the markup, over the texts read once.
    bool markupTargetsWear() const;
    bool ads();
    bool assets();
    bool launchLogo();
    bool launchAnimation();
    bool purposesAndSignIn();
    void pushAndTheRest();

    // Shared by the steps. identityAndSource fills the project folder, the markup and watch_, and
    // the later steps rely on them.
    const TalvoToml& toml_;
    StoreTarget target_;
    const PlanWords& words_;
    // The talvo.toml table of the target. A Wear OS plan reads the "android" one, as sectionOf has
    // no table of its own for watches.
    std::string section_;
    StoreBuildPlan plan_;
    std::vector<PlanNote> notes_;
    std::optional<PlanProblem> problem_;
    MarkupFiles markup_;
    bool watch_ = false;
    // Set by purposesAndSignIn for iOS and used again by pushAndTheRest, so that the markup is
    // scanned for capabilities once.
    std::optional<DisclosureReport> report_;
};

// Needs plan_.projectDir, so it may be called only after identityAndSource. With the project in
// /work/app, "art/../icon.png" becomes /work/app/icon.png, and an absolute path keeps its place.
// The path is normalised as text only; whether a file is there is for the caller to check.
std::optional<std::string> PlanResolver::resolved(std::string_view key) const {
    const std::string value(base::trimAscii(text(key)));
    if (value.empty()) return std::nullopt;
    fs::path path(value);
    if (path.is_relative()) path = fs::path(plan_.projectDir) / path;
    return path.lexically_normal().string();
}

// Keeps the texts in markup_ for the scans that follow. One file that cannot be read stops the
// plan, because an ad or a capability in it would go unnoticed.
bool PlanResolver::readMarkup(const std::string& folder) {
    std::optional<MarkupFiles::Unreadable> unreadable;
    markup_ = MarkupFiles::read(folder, unreadable);
    if (!unreadable) return true;
    stop("unreadable-markup", unreadable->path + " could not be read (" + unreadable->reason +
                                  "): a store build reads every .ryx file of the app.");
    return false;
}

bool PlanResolver::markupTargetsWear() const {
    const std::vector<std::string_view> extensions = {".ryx"};
    // The texts come from markup_ through this lookup, so the rule judges the same contents as the
    // other scans.
    return appTargetsWear(plan_.scanFolder(), extensions,
                          [this](const std::string& relative) { return markup_.textOf(relative); });
}

bool PlanResolver::identityAndSource() {
    // The id is checked before anything else, since it is what both stores know the app by and
    // later messages quote it.
    plan_.appId = text("app.id");
    plan_.name = text("app.name");
    if (plan_.appId.empty() || plan_.name.empty()) {
        stop("no-project",
             "A store build needs a talvo.toml with [app] name and id (the bundle id). " + words_.identityHint);
        return false;
    }
    const std::string& id = plan_.appId;
    // Matches the bare placeholder and everything below it, such as com.example.notes. An id like
    // com.examples.notes is let through, because the dot is part of the prefix.
    if (id == "com.example" || id.starts_with("com.example.")) {
        stop("placeholder-id",
             "[app] id = \"" + id + "\" is a placeholder: the stores need your own (com.yourname.app), for good.");
        return false;
    }
    if (!storeTakesId(target_, id)) {
        stop("bad-id", "[app] id = \"" + id + "\" is not an ID " + std::string(storeName(target_)) +
                           " takes: letters and digits in parts joined by dots, like com.yourname.app.");
        return false;
    }
    // The project folder is the one that holds talvo.toml; all relative paths and the default
    // output start from it.
    plan_.projectDir = fs::path(toml_.path()).parent_path().string();
    plan_.version = toml_["app.version"].value_or("1.0.0");
    static const base::Regex version = constantPattern(R"re(^[0-9]+(\.[0-9]+){0,2}$)re");
    if (!version.matches(plan_.version)) {
        stop("bad-version",
             "[app] version = \"" + plan_.version + "\": the stores take one to three numbers, like \"1.0.0\".");
        return false;
    }

    plan_.ryxFolder = toml_.ryxFolder();
    // The production URL decides the kind of app. With one, the app opens that address,
    // bundleFolder stays empty and stageFiles copies nothing; the markup folder is read only for
    // the checks. Without one, the project folder itself is built in and the first screen becomes
    // the start URL.
    const std::string prod = text("env.prod");
    if (!prod.empty()) {
        if (!prod.starts_with("https://")) {
            stop("not-https", "A store app opens an https:// URL; " + prod +
                                  " is not one. Or build the files in: " + words_.bundleHint + ".");
            return false;
        }
        plan_.startUrl = prod;
        if (!readMarkup(plan_.ryxFolder)) return false;
    } else {
        const std::optional<std::string> screen = AppFolder::firstScreen(plan_.projectDir);
        if (!screen) {
            stop("nothing-to-build",
                 "Nothing to build: no [env] prod URL in talvo.toml, and no .ryx files in " + plan_.projectDir + ".");
            return false;
        }
        plan_.startUrl = "file://{bundle}/app/" + *screen;
        plan_.bundleFolder = plan_.projectDir;
        if (!readMarkup(plan_.projectDir)) return false;
        const MissingPaths missing = missingBundlePaths(markup_);
        // Missing files are a warning and not a stop, so the build goes on without them.
        if (!missing.empty()) note("missing-from-bundle", missingNote(missing), true);
    }

    try {
        // An answer in talvo.toml wins, whether yes or no, and the markup is then not asked. A
        // setting that cannot be read raises FormatError, which becomes the "bad-wear" problem
        // rather than a guess from the markup.
        const std::optional<bool> fromToml = wearFromToml(&toml_);
        watch_ = fromToml ? *fromToml : markupTargetsWear();
    } catch (const FormatError& error) {
        stop("bad-wear", error.what());
        return false;
    }
    // This check and the next make the two sides agree. Past them watch_ is true exactly when the
    // target is Wear OS, and the later steps use either test.
    if (watch_ && target_ != StoreTarget::wear) {
        stop("watch-app", "This is a watch app (<config platform=\"wear\">, or talvo.toml [android] wear = true): it "
                          "renders as a watch on any device, so its store build is the Wear OS one for Google Play "
                          "(watch), not " +
                              std::string(storeLabel(target_)) + ".");
        return false;
    }
    if (!watch_ && target_ == StoreTarget::wear) {
        stop("not-watch-app", "This is not a watch app: a Wear OS build needs <config platform=\"wear\"> in its RYX "
                              "(or talvo.toml [android] wear = true).");
        return false;
    }
    // Set here, ahead of ads(), because the watch rule below needs it. It later also chooses the
    // player and decides whether the Android request carries an AdMob id.
    plan_.usesAds = usesAds(markup_);
    if (watch_ && plan_.usesAds) {
        stop("wear-ads", "This watch app shows ads (an <ad> or an ad_ setting), and AdMob has no ads for Wear OS: the "
                         "watch build has no ad SDK. Take them out.");
        return false;
    }
    if (watch_ && usesWebSignIn(plan_.scanFolder())) {
        stop("wear-sign-in", "This watch app signs in on the web (auth:login), and a Wear OS watch has no browser to "
                             "sign in with. Take it out of the watch app.");
        return false;
    }
    return true;
}

bool PlanResolver::givenBuildNumber(std::int64_t number) {
    // Zero and negative numbers stop the plan; 1 is the smallest number accepted, as shipBlockers
    // gives it.
    if (number < 1) {
        stop("bad-build-number", words_.buildNumberOption + " takes a whole number from 1.");
        return false;
    }
    plan_.buildNumber = number;
    return true;
}

void PlanResolver::noStoreKey() {
    if (target_ == StoreTarget::ios) {
        stop("no-store-key", "The build number comes from App Store Connect, which needs your API key: " +
                                 words_.connectApple + ". Or give one: " + words_.buildNumberOption + " 1.");
    } else {
        stop("no-store-key", "The build number comes from Google Play, which needs it connected: " +
                                 words_.connectGoogle + ". Or give one: " + words_.buildNumberOption + " 1.");
    }
}

void PlanResolver::storeNumberFailed(const std::string& message) {
    // The store's own message often ends its sentence already ("… in PEM form.").
    const std::string sentence = message.ends_with('.') ? message : message + ".";
    stop("store-number", std::string(storeName(target_)) + ": " + sentence + " " + words_.recheckKey + "; or " +
                             words_.buildNumberOption + " N.");
}

// A store that knows the app with build 41 as its latest gives 42. None means the store has no app
// yet: the build gets number 1 and a warning, since an upload would still need the app to be made
// there.
void PlanResolver::storeLatest(std::optional<std::int64_t> latest) {
    if (!latest) {
        if (target_ == StoreTarget::ios) {
            note("no-app-record",
                 "App Store Connect has no app for " + plan_.appId +
                     " yet: build 1. Make the app record in App Store Connect before uploading.",
                 true);
        } else {
            note("no-app-record",
                 "Google Play has no app " + plan_.appId +
                     " yet: build 1. Make it in Play Console, and upload its first .aab there by hand (Play's rule) "
                     "before uploading here.",
                 true);
        }
    }
    plan_.buildNumber = latest ? *latest + 1 : 1;
}

bool PlanResolver::ads() {
    // The id is required only when the markup shows ads, but a given one must be well formed in
    // any case. A mistyped id therefore stops an app without ads too.
    const std::string admob(base::trimAscii(text(section_ + ".admob_app_id")));
    if (plan_.usesAds && admob.empty()) {
        stop("no-admob-id", "This app shows ads (its RYX has an <ad> or an ad_ setting), so the build needs its own "
                            "AdMob app id: talvo.toml [" +
                                section_ +
                                "] admob_app_id = \"ca-app-pub-…~…\" (AdMob → Apps → App settings). A store build "
                                "never carries Google's test id.");
        return false;
    }
    // The tilde is what tells an app id from an ad unit id: "ca-app-pub-12~34" passes and
    // "ca-app-pub-12/34" does not.
    static const base::Regex admobId = constantPattern(R"re(^ca-app-pub-[0-9]+~[0-9]+$)re");
    if (!admob.empty() && !admobId.matches(admob)) {
        stop("bad-admob-id", "[" + section_ + "] admob_app_id = \"" + admob +
                                 "\" is not an AdMob app id (ca-app-pub-<digits>~<digits>).");
        return false;
    }
    if (!admob.empty()) plan_.admobAppId = admob;
    return true;
}

bool PlanResolver::assets() {
    // Only the images that the target uses are resolved, so a missing iOS splash image cannot stop
    // an Android build. The banner is for the plain Android target; a watch gets a note instead.
    plan_.icon = resolved(section_ + ".icon");
    if (target_ == StoreTarget::ios) plan_.splashImage = resolved("ios.splash_image");
    if (target_ == StoreTarget::android) plan_.tvBanner = resolved("android.tv_banner");
    if (watch_ && !text("android.tv_banner").empty())
        note("wear-no-banner", "A watch bundle has no TV banner: talvo.toml [android] tv_banner is left out.", false);
    // Holds pointers into plan_, so the loop sees the paths just resolved. An image left empty is
    // skipped, and the first one that is not a regular file stops the plan with the name of its
    // setting.
    const std::pair<const std::optional<std::string>*, std::string> checks[] = {
        {&plan_.icon, "[" + section_ + "] icon"},
        {&plan_.splashImage, "[ios] splash_image"},
        {&plan_.tvBanner, "[android] tv_banner"},
    };
    for (const auto& [path, where] : checks) {
        if (!*path || isRegularFileAt(**path)) continue;
        stop("missing-file", **path + " is not there (talvo.toml " + where + ").");
        return false;
    }
    return true;
}

bool PlanResolver::launchLogo() {
    const std::optional<std::string> logo = resolved("app.splash_logo");
    const std::string sizeText(base::trimAscii(text("app.splash_logo_size")));
    // Three cases: an empty setting gives the default size, a readable one its number, and
    // anything else none. None matters only when there is a logo, because the function returns
    // before the size check without one.
    const std::optional<std::int64_t> size = sizeText.empty() ? kDefaultSplashLogoSize : wholeNumber(sizeText);
    plan_.splashLogoSize = size.value_or(kDefaultSplashLogoSize);
    if (!logo) return true;
    if (!isRegularFileAt(*logo)) {
        stop("missing-file", *logo + " is not there (talvo.toml [app] splash_logo).");
        return false;
    }
    // Both ends are allowed, so 24 and 400 pass while 23, 401 and "60pt" stop the plan. The test
    // applies to Android as well, where the logo then leads to a note only.
    if (!size || *size < 24 || *size > 400) {
        stop("bad-splash-logo-size", "[app] splash_logo_size = \"" + sizeText +
                                         "\" is not a size in points from 24 to 400 (the app icon is about 60).");
        return false;
    }
    // Relies on assets() having run first, as that is where the splash image is resolved.
    if (target_ == StoreTarget::ios && plan_.splashImage) {
        stop("splash-logo-and-image", "talvo.toml has both [app] splash_logo and [ios] splash_image; the launch screen "
                                      "shows one. Keep the one you want.");
        return false;
    }
    if (target_ == StoreTarget::ios) {
        plan_.splashLogo = logo;
    } else {
        note("splash-logo-ios-only",
             "[app] splash_logo is on iOS for now; Android shows its own launch screen (the app icon, centred, on "
             "Android 12 and later).",
             false);
    }
    return true;
}

bool PlanResolver::launchAnimation() {
    // The file is checked before the watch rule below drops it, so a path that is wrong or not a
    // Lottie stops a watch plan as well.
    plan_.splashAnimation = resolved("app.splash_animation");
    if (plan_.splashAnimation) {
        if (!isRegularFileAt(*plan_.splashAnimation)) {
            stop("missing-file", *plan_.splashAnimation + " is not there (talvo.toml [app] splash_animation).");
            return false;
        }
        if (!isLottie(*plan_.splashAnimation)) {
            stop("bad-splash-animation", "[app] splash_animation = \"" + text("app.splash_animation") +
                                             "\" is not a Lottie: a .json with its size (w, h) and layers, as Lottie "
                                             "exports it.");
            return false;
        }
    }
    const std::string tile(base::trimAscii(text("app.splash_animation_tile")));
    std::optional<double> tileSize;
    if (!tile.empty()) {
        // Checked even when no animation is set, so a bad value is reported early. A good one
        // reaches the plan only together with an animation on iOS.
        tileSize = positiveNumber(tile);
        if (!tileSize) {
            stop("bad-splash-animation-tile", "[app] splash_animation_tile = \"" + tile +
                                                  "\" is not a size: the logo's size in the animation's own canvas "
                                                  "units (its w, h).");
            return false;
        }
    }
    if (watch_ && plan_.splashAnimation) {
        note("wear-no-splash", "A watch app opens without the launch animation: [app] splash_animation is left out.",
             false);
        // The plan must not keep the path, since androidRequest copies it without asking whether
        // the app is for a watch.
        plan_.splashAnimation.reset();
    }
    if (target_ == StoreTarget::ios && plan_.splashAnimation) plan_.splashAnimationTile = tileSize;
    return true;
}

bool PlanResolver::purposesAndSignIn() {
    if (!plan_.icon)
        note("no-icon", "No [" + section_ + "] icon in talvo.toml: the build keeps the Talvo Apps icon.", false);
    if (target_ == StoreTarget::ios) {
        plan_.purposes = purposesFrom(toml_.values());
        // Markup below node_modules is left out, so a capability that only a package's files
        // mention asks for no wording. The notes tell which usage keys still lack one; they do not
        // stop the plan.
        report_ = DisclosureScanner::standard().scan(markup_.joinedOutsideNodeModules());
        for (PlanNote& unworded : unwordedPurposes(*report_, plan_.purposes)) notes_.push_back(std::move(unworded));
        return true;
    }
    // A watch app with web sign-in has already been stopped, so the scheme is looked for on plain
    // Android only. The setting comes first and the markup second; an app with neither simply has
    // no scheme.
    if (target_ == StoreTarget::android && !watch_) {
        plan_.authScheme = authSchemeOf(text("android.auth_scheme"), markup_);
        if (plan_.authScheme && !isUrlScheme(*plan_.authScheme)) {
            stop("bad-auth-scheme", "The web sign-in scheme \"" + *plan_.authScheme +
                                        "\" is not a URL scheme (a letter, then letters, digits, + . -). talvo.toml "
                                        "[android] auth_scheme, or the RYX's <config auth_callback_scheme>.");
            return false;
        }
    }
    return true;
}

void PlanResolver::pushAndTheRest() {
    // Android and Wear OS need only the Firebase values and the notification icon, and leave here.
    // An icon that is not a PNG is dropped without a note.
    if (target_ != StoreTarget::ios) {
        plan_.firebase = firebaseFromToml(toml_);
        plan_.notificationIcon = notificationIconOf(toml_);
        if (plan_.notificationIcon && !isPng(*plan_.notificationIcon)) plan_.notificationIcon.reset();
        return;
    }
    RyxUse use;
    // For iOS the report of purposesAndSignIn is already there; the scan is the fallback for a
    // call without it.
    use.report = report_ ? *report_ : DisclosureScanner::standard().scan(markup_.joinedOutsideNodeModules());
    plan_.usesNotifications = use.uses("notifications");
    // One file outside node_modules that asks for a push token is enough for the whole app.
    for (const MarkupFiles::File& file : markup_.files())
        if (!file.underNodeModules && ryxWantsPushToken(file.text)) plan_.wantsPushToken = true;
    const std::string color = text("ios.splash_color");
    if (!color.empty()) plan_.splashColor = color;
    const std::string team = text("ios.team");
    if (!team.empty()) plan_.team = team;
    // The schemes are picked out of one text, and whatever stands between them serves as a
    // separator: "myapp, myapp-dev" gives the two schemes myapp and myapp-dev.
    static const base::Regex scheme = constantPattern(R"re([a-z][a-z0-9+.-]*)re");
    const std::string schemes = text("ios.url_schemes");
    for (const base::RegexMatch& match : scheme.findAll(schemes)) plan_.urlSchemes.emplace_back(match.text(schemes));
    // Only the exact text "true" turns this on; an absent value leaves it false.
    plan_.nonExemptEncryption = text("ios.non_exempt_encryption") == "true";
}

void PlanResolver::settingsAndAssets() {
    // Each step returns false once it has stopped the plan, and the short circuit keeps the rest
    // from running. The order counts: launchLogo needs the splash image of assets, and
    // pushAndTheRest uses the report of purposesAndSignIn.
    if (!ads() || !assets() || !launchLogo() || !launchAnimation() || !purposesAndSignIn()) return;
    pushAndTheRest();
}

// Moves the plan, the notes and the problem out, so it is called once, as the last use of the
// resolver. Notes are returned even when the plan stopped.
PlanResult PlanResolver::finish() {
    PlanResult result;
    result.notes = std::move(notes_);
    if (problem_) {
        result.problems.push_back(std::move(*problem_));
    } else {
        result.plan = std::move(plan_);
    }
    return result;
}

} // namespace

std::string_view sectionOf(StoreTarget target) { return target == StoreTarget::ios ? "ios" : "android"; }

base::Task<PlanResult> StoreBuildPlan::resolve(TalvoToml toml, StoreTarget target,
                                               std::optional<std::int64_t> buildNumber, ShipNumbers* numbers,
                                               PlanWords words) {
    // The local checks come before any store request, so a project with a bad id or version fails
    // without a connection.
    PlanResolver resolver(toml, target, words);
    if (!resolver.identityAndSource()) co_return resolver.finish();
    if (buildNumber) {
        if (!resolver.givenBuildNumber(*buildNumber)) co_return resolver.finish();
    } else {
        // A mistake of the calling code, not of the project, so it is thrown and not returned as a
        // problem.
        if (!numbers) throw base::Exception("A store build plan without a build number needs the store's numbers.");
        const bool connected = co_await numbers->connected(target);
        if (!connected) {
            resolver.noStoreKey();
            co_return resolver.finish();
        }
        std::optional<std::int64_t> latest;
        std::optional<std::string> failure;
        // Only StoreNumbersError becomes a problem with advice; any other exception leaves the
        // coroutine. An empty `latest` without a failure is a real answer, namely that the store
        // has no app.
        try {
            latest = co_await numbers->latest(target, resolver.appId());
        } catch (const StoreNumbersError& error) {
            failure = error.what();
        }
        if (failure) {
            resolver.storeNumberFailed(*failure);
            co_return resolver.finish();
        }
        resolver.storeLatest(latest);
    }
    resolver.settingsAndAssets();
    co_return resolver.finish();
}

std::optional<AppOrientation> StoreBuildPlan::orientation() const { return appOrientationOf(scanFolder()); }

PlayerFlavor StoreBuildPlan::androidPlayer() const {
    // Wear OS is tested first because it has a single player; a watch plan with ads never gets
    // this far, as resolve stops it.
    if (target == StoreTarget::wear) return PlayerFlavor::storeWear;
    return usesAds ? PlayerFlavor::storeAndroid : PlayerFlavor::storeAndroidNoAds;
}

std::string StoreBuildPlan::defaultOutput() const {
    // Only ASCII letters and digits of the name go into the file name. "My App 2!" in version
    // 1.0.0 with build 7 gives "MyApp2-1.0.0-7" plus the extension, and a name with none of them
    // gives "App". The build number keeps successive builds from overwriting each other.
    std::string safe;
    for (char c : name)
        if (base::isAsciiLetter(c) || base::isAsciiDigit(c)) safe += c;
    if (safe.empty()) safe = "App";
    std::string file = safe + "-" + version + "-" + std::to_string(buildNumber);
    if (target == StoreTarget::wear) file += "-wear";
    file += "." + std::string(storeBundleExtension(target));
    return (fs::path(projectDir) / "build" / file).string();
}

std::optional<PrivateFolder> StoreBuildPlan::stageFiles() const {
    // An app opened from a URL has no files to build in, so none is the normal answer here and not
    // a failure.
    if (!bundleFolder) return std::nullopt;
    base::Result<PrivateFolder> folder = PrivateFolder::make("talvo-build-files-");
    if (!folder.ok()) throw base::Exception(folder.error().message);
    if (base::Status copied = AppFolder::copyApp(*bundleFolder, folder->path()); !copied.ok())
        throw base::Exception(copied.error().message);
    // The caller takes over the folder and must keep it alive until the build has read the files.
    return std::move(folder).value();
}

AndroidStoreBuildRequest StoreBuildPlan::androidRequest(const std::optional<std::string>& staged,
                                                        const std::optional<std::string>& dataKey,
                                                        AndroidUploadKey uploadKey, std::string output,
                                                        std::string player,
                                                        const std::optional<std::string>& syncKey) const {
    AndroidStoreBuildRequest request;
    if (firebase) request.firebase = std::map<std::string, std::string>(firebase->begin(), firebase->end());
    request.notificationIcon = notificationIcon;
    request.splashAnimation = splashAnimation;
    // The needs are scanned anew from the markup folder when the request is made; the second
    // argument says that the app has no ads.
    request.needs = AndroidNeeds::scan(scanFolder(), !usesAds);
    request.appId = appId;
    request.applicationId = appId;
    request.syncKey = syncKey;
    request.dataKey = dataKey;
    request.orientation = orientation();
    // An id set for an app without ads is not passed on, in line with the player without ads that
    // androidPlayer chooses.
    if (usesAds) request.admobAppId = admobAppId;
    request.authScheme = authScheme;
    request.player = std::move(player);
    request.label = name;
    request.versionName = version;
    request.versionCode = buildNumber;
    request.releaseUrl = startUrl;
    // The engine gets the staged copy and not the project folder. It is empty for an app that
    // opens from a URL.
    request.filesFolder = staged;
    request.icon = icon;
    request.tvBanner = tvBanner;
    request.output = std::move(output);
    request.uploadKey = std::move(uploadKey);
    return request;
}

StoreBuildRequest StoreBuildPlan::iosRequest(const std::optional<std::string>& staged,
                                             const std::optional<std::string>& dataKey, std::string output,
                                             std::string player, const std::optional<std::string>& syncKey) const {
    StoreBuildRequest request;
    request.usesNotifications = usesNotifications;
    request.wantsPushToken = wantsPushToken;
    request.appId = appId;
    request.bundleId = appId;
    request.syncKey = syncKey;
    request.dataKey = dataKey;
    request.orientation = appOrientationOf(scanFolder());
    request.admobAppId = admobAppId;
    request.nonExemptEncryption = nonExemptEncryption;
    // The player counts as zipped by its file name alone: a path ending in ".zip" sets the flag,
    // anything else leaves it off.
    request.player = PlayerSource{player, player.ends_with(".zip")};
    request.name = name;
    request.version = version;
    request.buildNumber = buildNumber;
    request.releaseUrl = startUrl;
    request.filesFolder = staged;
    request.output = std::move(output);
    request.urlSchemes = urlSchemes;
    request.purposes = purposes;
    request.icon = icon;
    request.splashColor = splashColor;
    request.splashImage = splashImage;
    request.splashLogo = splashLogo;
    request.splashLogoSize = static_cast<int>(splashLogoSize);
    request.splashAnimation = splashAnimation;
    request.splashAnimationTile = splashAnimationTile;
    request.team = team;
    return request;
}

} // namespace talvo_core
