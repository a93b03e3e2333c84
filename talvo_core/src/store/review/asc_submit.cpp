#include "talvo_core/src/store/review/asc_submit.h"

#include "base/percent_encoding.h"
#include "talvo_core/src/store/clients/asc_records.h"

#include <charconv>
#include <utility>

namespace talvo_core {

namespace {

// Queries and bodies are built here, outside the coroutines (see STYLE: GCC 12 and brace lists).

const std::vector<std::string>& pastReviewStates() {
    static const std::vector<std::string> states = {"PENDING_DEVELOPER_RELEASE", "PENDING_APPLE_RELEASE",
                                                    "PROCESSING_FOR_APP_STORE",  "READY_FOR_SALE",
                                                    "READY_FOR_DISTRIBUTION",    "REPLACED_WITH_NEW_VERSION"};
    return states;
}

const std::vector<std::string>& preparingStates() {
    static const std::vector<std::string> states = {"PREPARE_FOR_SUBMISSION", "DEVELOPER_REJECTED", "REJECTED",
                                                    "METADATA_REJECTED", "INVALID_BINARY"};
    return states;
}

bool among(const std::string& state, const std::vector<std::string>& states) {
    for (const std::string& one : states)
        if (one == state) return true;
    return false;
}

std::string id(const std::string& text) { return base::percentEncode(text); }

AscQuery platformQuery() { return {{"filter[platform]", "IOS"}}; }
const char* const kBuildFields = "version,processingState,usesNonExemptEncryption,expired";

AscQuery buildsQuery(const std::string& appId, const std::string& version) {
    return {{"filter[app]", appId},
            {"filter[preReleaseVersion.version]", version},
            {"filter[preReleaseVersion.platform]", "IOS"},
            {"fields[builds]", kBuildFields},
            {"sort", "-uploadedDate"}};
}

AscQuery buildLookQuery(const std::string& appId, const std::string& version, std::int64_t number) {
    return {{"filter[app]", appId},
            {"filter[preReleaseVersion.version]", version},
            {"filter[version]", std::to_string(number)},
            {"fields[builds]", kBuildFields}};
}

AscQuery submissionsQuery(const std::string& appId) {
    return {{"filter[app]", appId}, {"filter[platform]", "IOS"}, {"filter[state]", "READY_FOR_REVIEW"}};
}
AscQuery itemsQuery() { return {{"include", "appStoreVersion"}}; }
AscQuery encryptionQuery() { return {{"fields[builds]", "usesNonExemptEncryption"}}; }

base::Value related(const std::string& name, const base::Value& reference) {
    return base::Value::map({{name, base::Value::map({{"data", reference}})}});
}

base::Value newVersionBody(const std::string& version, const std::string& appId) {
    return base::Value::map(
        {{"data", base::Value::map({{"type", "appStoreVersions"},
                                    {"attributes", base::Value::map({{"platform", "IOS"}, {"versionString", version}})},
                                    {"relationships", related("app", ascRef("apps", appId))}})}});
}

base::Value newSubmissionBody(const std::string& appId) {
    return base::Value::map({{"data", base::Value::map({{"type", "reviewSubmissions"},
                                                        {"attributes", base::Value::map({{"platform", "IOS"}})},
                                                        {"relationships", related("app", ascRef("apps", appId))}})}});
}

base::Value newItemBody(const std::string& submissionId, const std::string& versionId) {
    const base::Value relationships = related("reviewSubmission", ascRef("reviewSubmissions", submissionId));
    relationships.set("appStoreVersion", base::Value::map({{"data", ascRef("appStoreVersions", versionId)}}));
    return base::Value::map(
        {{"data", base::Value::map({{"type", "reviewSubmissionItems"}, {"relationships", relationships}})}});
}

base::Value sendBody(const std::string& submissionId) {
    const base::Value data = ascRef("reviewSubmissions", submissionId);
    data.set("attributes", base::Value::map({{"submitted", true}}));
    return base::Value::map({{"data", data}});
}

base::Value encryptionBody(const std::string& buildId, bool uses) {
    const base::Value data = ascRef("builds", buildId);
    data.set("attributes", base::Value::map({{"usesNonExemptEncryption", uses}}));
    return base::Value::map({{"data", data}});
}

base::Value attachBody(const std::string& buildId) { return base::Value::map({{"data", ascRef("builds", buildId)}}); }

// A whole decimal number ("12"); none for "12.1", "7a" or anything not text.
std::optional<std::int64_t> wholeNumber(const base::Value& value) {
    if (value.isInt()) return value.asInt();
    if (!value.isString() || value.asString().empty()) return std::nullopt;
    const std::string& text = value.asString();
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::string versionText(const base::Value& record) {
    const base::Value value = ascAttr(record, "version");
    if (value.isInt()) return std::to_string(value.asInt());
    return value.isString() ? value.asString() : std::string();
}

// The localization of `locale`, else the first listed; none for an empty list.
std::optional<base::Value> localizationFor(const std::vector<base::Value>& list, const std::string& locale) {
    for (const base::Value& one : list)
        if (ascText(one, "locale") == locale) return one;
    if (list.empty()) return std::nullopt;
    return list.front();
}

std::string noId(const std::string& what) {
    return "App Store Connect did not give the id of the new " + what +
           ": look in App Store Connect, then check again.";
}

// The "data"."id" of a create's answer; a `SubmitStop` when it has none.
std::string createdId(const std::optional<base::Value>& answer, const std::string& what) {
    const std::optional<std::string> made = answer ? ascId(answer->get("data")) : std::nullopt;
    if (!made) throw SubmitStop(noId(what));
    return *made;
}

std::string minutesOf(std::chrono::minutes limit) { return std::to_string(limit.count()); }

std::string encryptionStep(const std::string& build, bool uses, const std::string& source) {
    return "Answer export compliance for build " + build + ", if unanswered: " +
           (uses ? "uses non-exempt encryption (" + source + " = true)"
                 : "no non-exempt encryption (" + source + " = false)");
}

std::vector<std::string> contactLabels() { return {"first name", "last name", "phone", "email"}; }
std::vector<std::string> contactKeys() {
    return {"contactFirstName", "contactLastName", "contactPhone", "contactEmail"};
}

} // namespace

AscSubmit::AscSubmit(AscClient client, std::string bundleId, std::string versionString,
                     std::optional<bool> nonExemptEncryption, StoreSleep sleep)
    : client_(std::move(client)), bundleId_(std::move(bundleId)), versionString_(std::move(versionString)),
      nonExemptEncryption_(nonExemptEncryption), sleep_(sleep ? std::move(sleep) : StoreSleep(clockSleep)) {}

AscSubmit::~AscSubmit() = default;

base::Task<base::Value> AscSubmit::dataOf(std::string path, AscQuery query) {
    // A conditional expression among a co_await's arguments is miscompiled by GCC 12: decide first.
    std::optional<AscQuery> given;
    if (!query.empty()) given = std::move(query);
    const std::optional<base::Value> answer =
        co_await client_.send("GET", std::move(path), std::nullopt, std::move(given));
    co_return answer ? answer->get("data") : base::Value();
}

base::Task<SubmitPlan> AscSubmit::plan() {
    SubmitPlan plan("app_store");
    const std::string version = versionString_;
    plan.version = version;

    // The app.
    const std::vector<base::Value> apps = co_await client_.all("/v1/apps", ascBundleQuery(bundleId_));
    std::optional<base::Value> app;
    for (const base::Value& one : apps)
        if (ascText(one, "bundleId") == bundleId_) {
            app = one;
            break;
        }
    if (!app) {
        plan.missing.push_back("App Store Connect has no app for " + bundleId_ +
                               " yet: make it there first (Apps → +).");
        co_return plan;
    }
    appId_ = ascId(*app);
    if (!appId_) throw base::Exception("App Store Connect listed the app " + bundleId_ + " without an id.");
    const std::string appName = ascBlank(ascAttr(*app, "name")) ? bundleId_ : ascText(*app, "name");
    plan.app = appName + " (" + *appId_ + ")";

    // The version.
    const std::vector<base::Value> versions =
        co_await client_.all("/v1/apps/" + id(*appId_) + "/appStoreVersions", platformQuery());
    std::optional<base::Value> record;
    for (const base::Value& one : versions)
        if (ascText(one, "versionString") == version) {
            record = one;
            break;
        }
    if (record) {
        const std::string state = ascState(*record);
        if (state == "WAITING_FOR_REVIEW" || state == "IN_REVIEW") {
            plan.already = "Version " + version + " is already with App Review (" + state + ").";
            co_return plan;
        }
        if (among(state, pastReviewStates())) {
            plan.missing.push_back("Version " + version + " is past review (" + state +
                                   "): raise [app] version in talvo.toml for a new one.");
            co_return plan;
        }
        versionId_ = ascId(*record);
        if (!versionId_) throw base::Exception("App Store Connect listed version " + version + " without an id.");
    } else {
        for (const base::Value& other : versions)
            if (among(ascState(other), preparingStates())) {
                plan.missing.push_back("App Store Connect is preparing version " + ascText(other, "versionString") +
                                       ", and talvo.toml says " + version +
                                       ": change one to match (App Store Connect → the version's name, or [app] "
                                       "version).");
                co_return plan;
            }
        plan.addStep("Make version " + version, [this] { return makeVersion(); });
        plan.notes.push_back("Version " + version +
                             " is made by the submit; its details are checked before it is sent.");
    }

    // The build.
    const std::vector<base::Value> builds = co_await client_.all("/v1/builds", buildsQuery(*appId_, version));
    std::optional<base::Value> build;
    std::int64_t largest = 0;
    for (const base::Value& one : builds) {
        const std::optional<std::int64_t> number = wholeNumber(ascAttr(one, "version"));
        if (!number || (build && *number <= largest)) continue;
        build = one;
        largest = *number;
    }
    if (!build) {
        plan.missing.push_back("App Store Connect has no build of " + version + ": talvo publish ios uploads one.");
        co_return plan;
    }
    const std::string buildNumber = versionText(*build);
    plan.build = buildNumber;
    if (ascAttr(*build, "expired").asBool()) {
        plan.missing.push_back("Build " + buildNumber +
                               " has expired: upload a new one (talvo build ios, talvo publish ios).");
        co_return plan;
    }
    const std::string processing = ascText(*build, "processingState");
    if (processing == "FAILED" || processing == "INVALID") {
        plan.missing.push_back("Apple could not process build " + buildNumber + " (" + processing +
                               "): its email says why; upload a new one.");
        co_return plan;
    }
    buildId_ = ascId(*build);
    if (!buildId_) throw base::Exception("App Store Connect listed build " + buildNumber + " without an id.");
    if (processing != "VALID")
        plan.addStep("Wait for Apple to finish processing build " + buildNumber + " (up to " + minutesOf(kWaitLimit) +
                         " min)",
                     [this, largest] { return waitForBuild(largest); });
    if (ascAttr(*build, "usesNonExemptEncryption").isNone()) {
        if (nonExemptEncryption_)
            plan.addStep(encryptionStep(buildNumber, *nonExemptEncryption_, answerSource_),
                         [this] { return answerEncryption(); });
        else
            plan.missing.push_back("Export compliance for build " + buildNumber +
                                   " is unanswered: set talvo.toml [ios] non_exempt_encryption = false (or true), or "
                                   "answer it in App Store Connect.");
    }
    std::optional<std::string> attached;
    if (record) {
        const base::Value current = co_await dataOf("/v1/appStoreVersions/" + id(*versionId_) + "/build");
        attached = ascId(current);
    }
    if (!record || attached != buildId_)
        plan.addStep("Attach build " + buildNumber + " to version " + version, [this] { return attachBuild(); });

    const std::vector<std::string> needs = co_await readiness(*app, record);
    plan.missing.insert(plan.missing.end(), needs.begin(), needs.end());
    plan.notes.push_back(
        "App Privacy (the data the app collects) can't be read through Apple's API: it must be published (App Store "
        "Connect → App Privacy → Publish), or App Review refuses the submission and talvo shows Apple's words.");
    if (!record) {
        const base::Value appRecord = *app;
        plan.addStep("Check the new version has what App Review needs",
                     [this, appRecord] { return checkNewVersion(appRecord); });
    }

    // The review submission.
    const std::vector<base::Value> submissions =
        co_await client_.all("/v1/reviewSubmissions", submissionsQuery(*appId_));
    submissionId_ = submissions.empty() ? std::nullopt : ascId(submissions.front());
    bool holdsVersion = false;
    if (submissionId_ && record) {
        const std::vector<base::Value> items =
            co_await client_.all("/v1/reviewSubmissions/" + id(*submissionId_) + "/items", itemsQuery());
        for (const base::Value& item : items) {
            const std::optional<std::string> held = ascId(item.get("relationships").get("appStoreVersion").get("data"));
            if (held && held == versionId_) holdsVersion = true;
        }
    }
    if (!submissionId_) plan.addStep("Make a review submission", [this] { return makeSubmission(); });
    if (!holdsVersion) plan.addStep("Add version " + version + " to it", [this] { return addItem(); });
    plan.addStep("Send it to App Review", [this] { return sendForReview(); });
    co_return plan;
}

base::Task<std::vector<std::string>> AscSubmit::readiness(base::Value app, std::optional<base::Value> version) {
    std::vector<std::string> needs;
    const std::string locale = ascBlank(ascAttr(app, "primaryLocale")) ? "en-US" : ascText(app, "primaryLocale");
    const std::string appId = ascId(app).value_or("");
    if (ascAttr(app, "contentRightsDeclaration").isNone())
        needs.push_back("Content rights: store/app.json third_party_content and talvo listing, or App Store Connect → "
                        "App Information.");
    std::vector<std::string> more = co_await appInfoReadiness(appId, locale);
    needs.insert(needs.end(), more.begin(), more.end());
    more = co_await priceReadiness(appId);
    needs.insert(needs.end(), more.begin(), more.end());
    if (version) {
        more = co_await versionReadiness(*version, locale);
        needs.insert(needs.end(), more.begin(), more.end());
    }
    co_return needs;
}

base::Task<std::vector<std::string>> AscSubmit::appInfoReadiness(std::string appId, std::string locale) {
    std::vector<std::string> needs;
    const std::vector<base::Value> infos = co_await client_.all("/v1/apps/" + id(appId) + "/appInfos");
    std::optional<base::Value> info;
    for (const base::Value& one : infos) {
        const std::string state = ascState(one);
        if (state != "READY_FOR_SALE" && state != "READY_FOR_DISTRIBUTION") {
            info = one;
            break;
        }
    }
    if (!info && !infos.empty()) info = infos.front();
    const std::optional<std::string> infoId = info ? ascId(*info) : std::nullopt;
    if (!infoId) co_return needs;

    const std::vector<base::Value> localizations =
        co_await client_.all("/v1/appInfos/" + id(*infoId) + "/appInfoLocalizations");
    const std::optional<base::Value> localization = localizationFor(localizations, locale);
    if (!localization || ascBlank(ascAttr(*localization, "privacyPolicyUrl")))
        needs.push_back("A privacy policy URL (" + locale +
                        "): store/app.json privacy_url (talvo pages makes one) and talvo listing, or App Store "
                        "Connect → App Privacy.");
    const base::Value category = co_await dataOf("/v1/appInfos/" + id(*infoId) + "/primaryCategory");
    if (!category.isMap())
        needs.push_back("A primary category: store/app.json category and talvo listing, or App Store Connect → App "
                        "Information.");
    const base::Value declaration = co_await dataOf("/v1/appInfos/" + id(*infoId) + "/ageRatingDeclaration");
    bool anyAnswer = false;
    const base::Value answers = declaration.get("attributes");
    if (answers.isMap())
        for (const auto& [name, value] : *answers.asMap())
            if (!value.isNone()) anyAnswer = true;
    if (!anyAnswer)
        needs.push_back("The age rating questions: store/app.json age_rating and talvo listing, or App Store Connect → "
                        "App Information → Age Rating.");
    co_return needs;
}

base::Task<std::vector<std::string>> AscSubmit::priceReadiness(std::string appId) {
    std::vector<std::string> needs;
    bool priced = false;
    try {
        const base::Value schedule = co_await dataOf("/v1/apps/" + id(appId) + "/appPriceSchedule");
        if (const std::optional<std::string> scheduleId = ascId(schedule)) {
            const std::vector<base::Value> prices =
                co_await client_.all("/v1/appPriceSchedules/" + id(*scheduleId) + "/manualPrices");
            priced = !prices.empty();
        }
    } catch (const AscError& error) {
        if (error.status() != 404) throw;
    }
    if (!priced)
        needs.push_back("A price: store/app.json price \"free\" and talvo listing, or App Store Connect → Pricing and "
                        "Availability.");
    bool available = false;
    try {
        const base::Value availability = co_await dataOf("/v1/apps/" + id(appId) + "/appAvailabilityV2");
        available = !availability.isNone();
    } catch (const AscError& error) {
        if (error.status() != 404) throw;
    }
    if (!available)
        needs.push_back("The countries it is sold in: store/app.json availability \"all\" and talvo listing, or App "
                        "Store Connect → Pricing and Availability.");
    co_return needs;
}

base::Task<std::vector<std::string>> AscSubmit::versionReadiness(base::Value version, std::string locale) {
    std::vector<std::string> needs;
    const std::string versionString = ascText(version, "versionString");
    const std::string versionId = ascId(version).value_or("");
    if (ascBlank(ascAttr(version, "copyright")))
        needs.push_back("A copyright line for version " + versionString +
                        ": store/app.json copyright and talvo listing, or App Store Connect → the version.");
    const std::vector<base::Value> localizations =
        co_await client_.all("/v1/appStoreVersions/" + id(versionId) + "/appStoreVersionLocalizations");
    const std::optional<base::Value> localization = localizationFor(localizations, locale);
    if (!localization || ascBlank(ascAttr(*localization, "description")))
        needs.push_back("A description (" + locale +
                        "): store/listing.json and talvo listing, or App Store Connect → "
                        "the version.");
    if (!localization || ascBlank(ascAttr(*localization, "keywords")))
        needs.push_back("Keywords (" + locale +
                        "): store/listing.json and talvo listing, or App Store Connect → the "
                        "version.");
    if (!localization || ascBlank(ascAttr(*localization, "supportUrl")))
        needs.push_back("A support URL (" + locale +
                        "): store/app.json support_url (talvo pages makes one) and talvo listing, or App Store Connect "
                        "→ the version.");
    std::size_t shots = 0;
    const std::optional<std::string> localizationId = localization ? ascId(*localization) : std::nullopt;
    if (localizationId) {
        const std::vector<base::Value> sets =
            co_await client_.all("/v1/appStoreVersionLocalizations/" + id(*localizationId) + "/appScreenshotSets");
        for (const base::Value& set : sets) {
            const std::optional<std::string> setId = ascId(set);
            if (!setId || !ascText(set, "screenshotDisplayType").starts_with("APP_IPHONE")) continue;
            const std::vector<base::Value> inSet =
                co_await client_.all("/v1/appScreenshotSets/" + id(*setId) + "/appScreenshots");
            shots += inSet.size();
        }
    }
    if (shots == 0)
        needs.push_back("iPhone screenshots (" + locale +
                        "): store/screenshots and talvo listing, or App Store "
                        "Connect → the version.");
    const base::Value detail = co_await dataOf("/v1/appStoreVersions/" + id(versionId) + "/appStoreReviewDetail");
    const std::vector<std::string> keys = contactKeys();
    const std::vector<std::string> labels = contactLabels();
    std::string blank;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!ascBlank(ascAttr(detail, keys[i]))) continue;
        if (!blank.empty()) blank += ", ";
        blank += labels[i];
    }
    if (!blank.empty())
        needs.push_back("The App Review contact (" + blank +
                        "): store/app.json review and talvo listing, or App Store Connect → the version.");
    if (ascAttr(detail, "demoAccountRequired").asBool() &&
        (ascBlank(ascAttr(detail, "demoAccountName")) || ascBlank(ascAttr(detail, "demoAccountPassword"))))
        needs.push_back("The sign-in App Review should use (sign-in required is ticked): App Store Connect → the "
                        "version → App Review Information.");
    co_return needs;
}

base::Task<void> AscSubmit::makeVersion() {
    const std::optional<base::Value> answer =
        co_await client_.send("POST", "/v1/appStoreVersions", newVersionBody(versionString_, appId_.value_or("")));
    versionId_ = createdId(answer, "version");
}

base::Task<void> AscSubmit::waitForBuild(std::int64_t number) {
    const std::int64_t looks = kWaitLimit / kPollEvery + 1;
    const std::string wanted = std::to_string(number);
    for (std::int64_t look = 0; look < looks; ++look) {
        const std::vector<base::Value> builds =
            co_await client_.all("/v1/builds", buildLookQuery(appId_.value_or(""), versionString_, number));
        std::optional<base::Value> found;
        for (const base::Value& one : builds)
            if (versionText(one) == wanted) {
                found = one;
                break;
            }
        const std::string state = found ? ascText(*found, "processingState") : std::string();
        if (state == "VALID") {
            const std::optional<std::string> ready = ascId(*found);
            if (!ready) throw SubmitStop("App Store Connect listed build " + wanted + " without an id.");
            buildId_ = ready;
            co_return;
        }
        if (state == "FAILED" || state == "INVALID")
            throw SubmitStop("Apple could not process build " + wanted + " (" + state +
                             "): its email says why; upload a new one.");
        if (look + 1 < looks) co_await sleep_(std::chrono::duration_cast<std::chrono::milliseconds>(kPollEvery));
    }
    throw SubmitStop("Build " + wanted + " was not ready after " + minutesOf(kWaitLimit) +
                     " min: run talvo submit ios again later.");
}

base::Task<void> AscSubmit::answerEncryption() {
    const std::string buildId = buildId_.value_or("");
    const base::Value build = co_await dataOf("/v1/builds/" + id(buildId), encryptionQuery());
    if (!ascAttr(build, "usesNonExemptEncryption").isNone()) co_return;
    // The plan holds this step only when the project gave its answer.
    co_await client_.send("PATCH", "/v1/builds/" + id(buildId),
                          encryptionBody(buildId, nonExemptEncryption_.value_or(false)));
}

base::Task<void> AscSubmit::attachBuild() {
    co_await client_.send("PATCH", "/v1/appStoreVersions/" + id(versionId_.value_or("")) + "/relationships/build",
                          attachBody(buildId_.value_or("")));
}

base::Task<void> AscSubmit::checkNewVersion(base::Value app) {
    const base::Value version = co_await dataOf("/v1/appStoreVersions/" + id(versionId_.value_or("")));
    // A conditional expression among a co_await's arguments is miscompiled by GCC 12: decide first.
    std::optional<base::Value> record;
    if (version.isMap()) record = version;
    const std::vector<std::string> needs = co_await readiness(app, std::move(record));
    if (needs.empty()) co_return;
    std::string joined;
    for (const std::string& need : needs) joined += (joined.empty() ? "" : " ") + need;
    throw SubmitStop("Version " + versionString_ + " still needs: " + joined);
}

base::Task<void> AscSubmit::makeSubmission() {
    const std::optional<base::Value> answer =
        co_await client_.send("POST", "/v1/reviewSubmissions", newSubmissionBody(appId_.value_or("")));
    submissionId_ = createdId(answer, "review submission");
}

base::Task<void> AscSubmit::addItem() {
    co_await client_.send("POST", "/v1/reviewSubmissionItems",
                          newItemBody(submissionId_.value_or(""), versionId_.value_or("")));
}

base::Task<void> AscSubmit::sendForReview() {
    const std::string submission = submissionId_.value_or("");
    co_await client_.send("PATCH", "/v1/reviewSubmissions/" + id(submission), sendBody(submission));
}

base::Task<std::optional<std::string>> AscSubmit::closingLook() {
    std::optional<std::string> state;
    for (int look = 0; look < kClosingLooks; ++look) {
        const base::Value version = co_await dataOf("/v1/appStoreVersions/" + id(versionId_.value_or("")));
        if (const std::string read = ascState(version); !read.empty()) state = read;
        if (state == "WAITING_FOR_REVIEW" || state == "IN_REVIEW") break;
        co_await sleep_(std::chrono::duration_cast<std::chrono::milliseconds>(kClosingPause));
    }
    co_return state;
}

base::Task<SubmitResult> AscSubmit::submit(SubmitPlan plan, SubmitStepCallback onStep) {
    co_return co_await runSubmit(std::move(plan), std::move(onStep), [this] { return closingLook(); });
}

} // namespace talvo_core
