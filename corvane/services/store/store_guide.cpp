#include "corvane/services/store/store_guide.h"

#include "base/log.h"
#include "corvane/platform/desktop.h"
#include "talvo_core/src/project/service_address.h"

#include <algorithm>
#include <ctime>

namespace corvane {

namespace {

constexpr const char* kPlayConsole = "https://play.google.com/console";

const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

/// The titles, looked up by key.
const std::map<std::string, std::string>& titles() {
    static const std::map<std::string, std::string> table{
        {"apple-id", "Apple ID with two-factor"},
        {"apple-developer", "Join the Apple Developer Program"},
        {"apple-verify", "Apple checks your ID"},
        {"xcode", "Install Xcode (Mac only)"},
        {"apple-connect", "Connect App Store"},
        {"apple-app", "Create the app record"},
        {"play-account", "Create a Play Console account"},
        {"play-verify", "Google checks your ID"},
        {"play-connect", "Connect Google Play"},
        {"play-app", "Create the app"},
        {"play-closed-test", "Closed test: 12 testers, 14 days"},
        {"play-production", "Production access"},
    };
    return table;
}

GuideStep step(std::string key, std::string needs, std::string why, std::string duration, std::string linkLabel,
               std::optional<std::string> link, std::optional<int> waitDays = std::nullopt,
               std::optional<std::string> waitingLabel = std::nullopt,
               std::optional<std::string> channel = std::nullopt, bool macOnly = false) {
    std::string title = titles().at(key);
    return GuideStep{std::move(key),          std::move(title),     std::move(needs), std::move(why),
                     std::move(duration),     std::move(linkLabel), std::move(link),  waitDays,
                     std::move(waitingLabel), std::move(channel),   macOnly};
}

/// Not done, with no one said to have done it; the start and the reminder stay.
void clearDone(SetupStep& step) {
    step.done = false;
    step.by.reset();
    step.at.reset();
}

} // namespace

const std::map<Store, std::vector<GuideStep>>& kGuide() {
    static const std::map<Store, std::vector<GuideStep>> guide{
        {Store::apple,
         {
             step("apple-id", "An Apple Account with two-factor authentication turned on, in your legal name.",
                  "Apple requires it to join the Developer Program. An alias, nickname or company name as your name "
                  "delays the approval.",
                  "Minutes", "Open your Apple Account", "https://account.apple.com"),
             step("apple-developer",
                  "As an individual: your legal name, email, phone and street address (no P.O. box), and your own "
                  "card. As an organization: a D-U-N-S Number (free from Dun & Bradstreet), a work email on your "
                  "organization's domain, a public website, and the authority to sign for it.",
                  "Only members can publish to the App Store and TestFlight. It costs 99 USD per membership year "
                  "(shown in local currency when you enroll).",
                  "$99 a year · minutes to apply", "Open the Apple Developer Program",
                  "https://developer.apple.com/programs/enroll/"),
             step("apple-verify",
                  "Nothing but patience. Apple may ask for a government photo ID (for example, if you pay with "
                  "someone else's card); organizations may be asked for business documents.",
                  "Apple verifies who you are before you can sign its agreements. Individuals pay at enrollment, and "
                  "Apple says to contact them if there's no confirmation within 24 hours. Organizations are verified "
                  "first, then pay; getting a D-U-N-S Number first can take weeks.",
                  "Individuals: confirmed within 24 hours of paying · organizations: longer", "Enrollment help",
                  "https://developer.apple.com/help/account/membership/program-enrollment/", 1,
                  "Apple is checking your ID", "#apple-app-store"),
             step("xcode", "A Mac, and Xcode from the Mac App Store (free).",
                  "iPhone and iPad builds are made with Apple's tools, which run only on a Mac. Android builds don't "
                  "need it.",
                  "A large download", "Open Xcode in the App Store", "https://apps.apple.com/app/xcode/id497799835",
                  std::nullopt, std::nullopt, std::nullopt, /*macOnly=*/true),
             step("apple-connect",
                  "An App Store Connect API key, made by an Admin or the Account Holder in App Store Connect under "
                  "Users and Access → Integrations: its .p8 file (Apple lets you download it only once), its Key "
                  "ID, and your team's Issuer ID.",
                  "It lets Corvane upload your builds. Corvane opens the exact page, checks the key with Apple, and "
                  "keeps it in your computer's keychain.",
                  "10 minutes", "Open Accounts", std::nullopt),
             step("apple-app", "Your app's name and bundle ID, on App Store Connect's New App page.",
                  "Every App Store app starts as a record that only App Store Connect's website can create: Apple's "
                  "API can register a bundle ID, but not the app itself.",
                  "10 minutes", "Open App Store Connect", "https://appstoreconnect.apple.com/apps"),
         }},
        {Store::google,
         {
             step("play-account",
                  "A Google account, age 18 or over, and a credit or debit card (not prepaid). Choose a personal or "
                  "an organization account; an organization needs a D-U-N-S Number, which Google says can take up "
                  "to 30 days to get.",
                  "Only Play Console accounts can publish to Google Play. The fee is US$25, once.",
                  "$25 once · minutes to apply", "Open Play Console sign-up", "https://play.google.com/console/signup"),
             step("play-verify",
                  "Your legal name and address, a government ID and a card in that name if Google asks, verified "
                  "email and phone, and (personal accounts) an Android device signed in to the Play Console app.",
                  "Google verifies developers before they publish. If the details turn out to be invalid, the fee "
                  "isn't refunded.",
                  "Varies · payment checks: up to 5 days", "Open Play Console", kPlayConsole, 5,
                  "Google is checking your ID", "#google-play"),
             step("play-connect",
                  "A Google Cloud service account with a JSON key, given access to your app in Play Console.",
                  "It lets Corvane upload your builds to Google Play. Corvane keeps the key in your computer's "
                  "keychain.",
                  "15 minutes", "Open Accounts", std::nullopt),
             step("play-app", "Your app's name and default language, in Play Console (Create app).",
                  "Google Play apps are created in Play Console; uploads go to the app you make there.", "10 minutes",
                  "Open Play Console", kPlayConsole),
             step("play-closed-test",
                  "At least 12 people opted in to a closed test of your app, continuously, for the 14 days before "
                  "you apply. Testers who leave early don't count.",
                  "Google requires it of personal developer accounts created after November 13, 2023, before an app "
                  "can go to production.",
                  "14 days (personal accounts made after Nov 13, 2023)", "Open Play Console", kPlayConsole, 14,
                  "Closed test", "#tester-circle"),
             step("play-production",
                  "Your answers about the closed test, in Play Console's production-access application.",
                  "Once Google grants it, you can publish to everyone on Google Play.",
                  "Google reviews your application", "Open Play Console", kPlayConsole),
         }},
    };
    return guide;
}

StoreGuide::StoreGuide(Options options) : options_(std::move(options)) {
    if (!options_.files)
        options_.files = std::make_shared<StoreSetupFile>(StoreSetup::pathIn(Desktop::current().home()));
    if (!options_.now)
        options_.now = [] {
            return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        };
}

StoreGuide::~StoreGuide() = default;

StoreSetup& StoreGuide::setup() {
    if (!setup_) setup_ = options_.files->load();
    return *setup_;
}

void StoreGuide::changed() {
    // The pane shows the change at once; the record is written off the loop thread, and a failure
    // is said when the write answers.
    notifyListeners();
    std::weak_ptr<bool> alive = alive_;
    const std::string path = setup().path();
    options_.files->saveSoon(setup(), [this, alive, path](base::Status saved) {
        if (alive.expired()) return;
        std::optional<std::string> problem;
        // The change stays in memory, so the guide keeps showing it, and the pane says why it was not kept.
        if (!saved)
            problem = "Could not save your store setup in " + path + " (" + saved.error().message +
                      "). Your changes show here until Corvane closes.";
        if (problem == saveProblem_) return;
        if (problem) base::log("StoreGuide", *problem);
        saveProblem_ = std::move(problem);
        notifyListeners();
    });
}

base::Task<void> StoreGuide::refresh() {
    setup_ = options_.files->load();
    bool anything = false;
    for (const auto& [key, probe] : options_.probes) {
        std::optional<bool> answer;
        try {
            answer = co_await probe();
        } catch (const std::exception& failure) {
            base::log("StoreGuide", "The check of " + key + " failed: " + failure.what());
        }
        StoreSetup& record = setup();
        if (answer == true && !record.done(key)) {
            record.tick(key, options_.now(), "detected");
            anything = true;
        } else if (answer == false) {
            auto found = record.steps.find(key);
            if (found != record.steps.end() && found->second.by == "detected") {
                record.drop(key);
                anything = true;
            }
        }
    }
    if (anything) {
        changed();
        co_return;
    }
    notifyListeners();
}

std::vector<GuideStep> StoreGuide::steps(Store store) const {
    std::vector<GuideStep> shown;
    for (const GuideStep& step : kGuide().at(store))
        if (!step.macOnly) shown.push_back(step);
    return shown;
}

int StoreGuide::total(Store store) const { return static_cast<int>(steps(store).size()); }

bool StoreGuide::countsDone(Store store, const GuideStep& step) {
    if (setup().done(step.key)) return true;
    if (step.key == "xcode") return false;
    // Finishing a later step implies the earlier ones.
    const std::vector<GuideStep>& all = kGuide().at(store);
    bool later = false;
    for (const GuideStep& other : all) {
        if (later && other.key != "xcode" && setup().done(other.key)) return true;
        if (other.key == step.key) later = true;
    }
    return false;
}

int StoreGuide::doneCount(Store store) {
    int count = 0;
    for (const GuideStep& step : steps(store))
        if (countsDone(store, step)) ++count;
    return count;
}

std::optional<GuideStep> StoreGuide::nextStep(Store store) {
    for (const GuideStep& step : steps(store))
        if (!countsDone(store, step)) return step;
    return std::nullopt;
}

GuideState StoreGuide::stateOf(Store store, const GuideStep& step) {
    if (countsDone(store, step)) return GuideState::done;
    std::optional<SetupStep> own = record(step.key);
    if (step.waitDays && own && own->started) return GuideState::waiting;
    std::optional<GuideStep> next = nextStep(store);
    if (next && next->key == step.key) return GuideState::next;
    return GuideState::todo;
}

std::optional<SetupStep> StoreGuide::record(const std::string& key) {
    auto found = setup().steps.find(key);
    if (found == setup().steps.end()) return std::nullopt;
    return found->second;
}

void StoreGuide::tick(const std::string& key) {
    setup().tick(key, options_.now(), "ticked");
    changed();
}

void StoreGuide::untick(const std::string& key) {
    clearDone(setup().steps[key]);
    changed();
}

void StoreGuide::start(const std::string& key) {
    SetupStep& step = setup().steps[key];
    clearDone(step);
    step.started = options_.now();
    changed();
}

void StoreGuide::remind(const std::string& key, std::optional<Time> date) {
    setup().steps[key].remind = date;
    changed();
}

std::vector<GuideStep> StoreGuide::due() {
    std::vector<GuideStep> found;
    Time now = options_.now();
    for (Store store : {Store::apple, Store::google}) {
        for (const GuideStep& step : steps(store)) {
            if (countsDone(store, step)) continue;
            std::optional<SetupStep> own = record(step.key);
            if (own && own->remind && *own->remind <= now) found.push_back(step);
        }
    }
    return found;
}

std::vector<StoreReminder> StoreGuide::reminders() const {
    return storeReminders(options_.now(), /*xcodeMajor=*/std::nullopt);
}

std::optional<StoreGuide::Time> StoreGuide::appleMemberSince() {
    if (std::optional<SetupStep> membership = record(kMembership); membership && membership->started)
        return membership->started;
    if (std::optional<SetupStep> developer = record("apple-developer");
        developer && developer->done && developer->by == "ticked" && developer->at)
        return developer->at;
    return std::nullopt;
}

void StoreGuide::setAppleMemberSince(Time date) {
    SetupStep& membership = setup().steps[kMembership];
    membership.done = true;
    membership.by = "ticked";
    membership.at = options_.now();
    membership.started = date;
    changed();
}

void StoreGuide::seenRenewal(Time date) {
    std::optional<Time> since = appleMemberSince();
    SetupStep& membership = setup().steps[kMembership];
    if (!membership.started) membership.started = since;
    membership.remind = date;
    changed();
}

std::optional<std::string> StoreGuide::waitingLine(const GuideStep& step) {
    if (!step.waitDays) return std::nullopt;
    std::optional<SetupStep> own = record(step.key);
    if (!own || !own->started) return std::nullopt;
    std::chrono::sys_days began = talvo_core::localDay(*own->started);
    int days = static_cast<int>((talvo_core::localDay(options_.now()) - began).count());
    std::string label = step.waitingLabel.value_or(step.title);
    if (*step.waitDays >= 7)
        return label + ": day " + std::to_string(std::clamp(days + 1, 1, 999)) + " of " +
               std::to_string(*step.waitDays);
    std::string when;
    if (days <= 0) when = "today";
    else if (days == 1) when = "yesterday";
    else if (days < 7) when = kWeekdays[std::chrono::weekday(began).c_encoding()];
    else when = std::to_string(days) + " days ago";
    return label + " · started " + when;
}

std::string StoreGuide::learnMore(const GuideStep& step) {
    return talvo_core::ServiceAddress::current() + "/stores#" + step.key;
}

} // namespace corvane
