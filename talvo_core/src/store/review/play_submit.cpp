/*
 * Moves the release with the highest version code on a chosen Google Play track to production and
 * sends it for review. Planning opens a temporary edit, reads the tracks and store listing through
 * it, deletes it, and leaves the chosen release and code in members. The two steps it adds work in
 * a second edit: the first opens it and stores its id and token, and the second commits it, so
 * they must run in that order. The closing look reads production through an edit of its own. The
 * steps capture this object, so it must outlive the plan.
 */
#include "talvo_core/src/store/review/play_submit.h"

#include "base/percent_encoding.h"

#include <charconv>
#include <exception>

namespace talvo_core {

namespace {

std::string appPathOf(const std::string& packageName) { return "/applications/" + base::percentEncode(packageName); }

// Throws on a missing, non-string or empty id, so no edit path is ever built around an empty
// segment.
std::string editIdFrom(const base::Value& answer) {
    const base::Value id = answer.get("id");
    if (id.isString() && !id.asString().empty()) return id.asString();
    throw PlayApiException("open an edit gave no edit id");
}

// Finds the status in the exception's text, so it depends on the client's messages carrying
// "(404)" in just that form.
bool is404(const PlayApiException& error) {
    return std::string_view(error.what()).find("(404)") != std::string_view::npos;
}

// A version code element as an integer; -1 when it does not read as one.
std::int64_t codeOf(const base::Value& value) {
    // The whole text must be digits: "42" gives 42, while "42a" stops early and gives -1, as do an
    // empty text and an overflowing number. Since readApp starts its best code at -1, such codes
    // are never chosen.
    std::string text = value.isString() ? value.asString() : value.isInt() ? std::to_string(value.asInt()) : "";
    std::int64_t number = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0) return -1;
    return number;
}

// Also used for release statuses. Anything but a string or an integer becomes an empty string.
std::string codeText(const base::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isInt()) return std::to_string(value.asInt());
    return std::string();
}

bool blankText(const base::Value& value) {
    return !value.isString() || value.asString().find_first_not_of(" \t\r\n") == std::string::npos;
}

// Builds a release with one code, even when the chosen one holds several: from a release with 41
// and 42 where 42 was picked, only "42" is sent. The name and notes are copied when present; other
// fields, such as a staged rollout's fraction, are left behind, because "completed" means a full
// rollout.
base::Value productionBody(const base::Value& chosen, const std::string& code) {
    const base::Value release = base::Value::map();
    if (chosen.contains("name")) release.set("name", chosen.get("name"));
    release.set("versionCodes", base::Value::list({base::Value(code)}));
    release.set("status", "completed");
    if (chosen.contains("releaseNotes")) release.set("releaseNotes", chosen.get("releaseNotes"));
    return base::Value::map({{"track", "production"}, {"releases", base::Value::list({release})}});
}

struct Field {
    const char* key;
    const char* label;
};
const Field kListingFields[] = {
    {"title", "An app name"}, {"shortDescription", "A short description"}, {"fullDescription", "A full description"}};

// The listing needs at least `least` images of `kind`; one phone screenshot, for example, is still
// reported as missing.
struct ImageNeed {
    const char* kind;
    std::size_t least;
    const char* label;
};
const ImageNeed kImageNeeds[] = {{"icon", 1, "An app icon"},
                                 {"featureGraphic", 1, "A feature graphic"},
                                 {"phoneScreenshots", 2, "Two phone screenshots"}};

const char* const kAppContentNote =
    "The content rating, Data safety, target audience, app access and ads answers can't be read through Play's API: "
    "Play Console → Policy → App content. If one is missing, Play refuses the release and talvo shows its words.";

// The status of the first production release holding `code`, or none.
std::optional<std::string> statusHolding(const base::Value& track, const std::string& code) {
    // A release that holds the code but has no readable status gives an empty string, which
    // callers can tell apart from none.
    const base::Value releases = track.get("releases");
    for (std::size_t i = 0; i < releases.size(); ++i) {
        const base::Value release = releases.at(i);
        const base::Value codes = release.get("versionCodes");
        for (std::size_t j = 0; j < codes.size(); ++j)
            if (codeText(codes.at(j)) == code) return codeText(release.get("status"));
    }
    return std::nullopt;
}

} // namespace

PlaySubmit::PlaySubmit(PlayClient client, std::string packageName, std::string fromTrack)
    : client_(std::move(client)), packageName_(std::move(packageName)), fromTrack_(std::move(fromTrack)) {}

PlaySubmit::~PlaySubmit() = default;

base::Task<SubmitPlan> PlaySubmit::plan() {
    SubmitPlan plan("google_play");
    plan.app = packageName_;
    token_ = co_await client_.fetchAccessToken();
    const std::string app = appPathOf(packageName_);

    std::optional<std::string> edit;
    try {
        const base::Value opened = co_await client_.send(token_, "POST", app + "/edits", std::nullopt, "open an edit");
        edit = editIdFrom(opened);
    } catch (const PlayApiException& error) {
        // Only a 404 is read as an app that Play does not have; other errors end planning.
        if (!is404(error)) throw;
    }
    if (!edit) {
        plan.missing.push_back("Google Play has no app " + packageName_ +
                               " yet: make it in Play Console, and upload a first build there.");
        co_return plan;
    }

    const std::string editPath = app + "/edits/" + base::percentEncode(*edit);
    // The error is kept rather than handled in the catch block, because C++ does not allow
    // co_await inside a handler and the edit must still be deleted.
    std::exception_ptr failure;
    Reading reading = Reading::endEarly;
    try {
        reading = co_await readApp(plan, editPath);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs whether or not the reading failed. An error from the delete is reported only when there
    // is no earlier one, so it can't hide the cause.
    try {
        co_await client_.send(token_, "DELETE", editPath, std::nullopt, "close the edit");
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    if (reading == Reading::endEarly) co_return plan;

    plan.addStep("Put version code " + code_ + " on production, rolled out to everyone once approved",
                 [this] { return putOnProduction(); });
    plan.addStep("Send it for review (changesNotSentForReview=false)", [this] { return sendForReview(); });
    co_return plan;
}

// `edit` is the full path of the edit, not its bare id. Results go into `plan`, `release_` and
// `code_`; endEarly means that no steps are to be added.
base::Task<PlaySubmit::Reading> PlaySubmit::readApp(SubmitPlan& plan, std::string edit) {
    const base::Value track = co_await client_.send(token_, "GET", edit + "/tracks/" + base::percentEncode(fromTrack_),
                                                    std::nullopt, "read the " + fromTrack_ + " track");
    // Picks the highest code across all releases and remembers its release. With codes [41] and
    // [43, 42], best goes to 41, then 43, and 42 is skipped, so `release_` is the second one. On
    // equal codes the first release stays.
    std::int64_t best = -1;
    const base::Value releases = track.get("releases");
    for (std::size_t i = 0; i < releases.size(); ++i) {
        const base::Value codes = releases.at(i).get("versionCodes");
        for (std::size_t j = 0; j < codes.size(); ++j) {
            const std::int64_t code = codeOf(codes.at(j));
            if (code <= best) continue;
            best = code;
            release_ = releases.at(i);
        }
    }
    if (best < 0) {
        // Drops a release remembered by an earlier plan on this object.
        release_.reset();
        plan.missing.push_back("The " + fromTrack_ + " track has no release: talvo publish android puts one there.");
        co_return Reading::endEarly;
    }
    code_ = std::to_string(best);
    plan.build = code_;
    plan.version = blankText(release_->get("name")) ? code_ : release_->get("name").asString();

    // A production track Google Play does not have yet holds nothing.
    base::Value production = base::Value::map();
    try {
        production = co_await client_.send(token_, "GET", edit + "/tracks/production", std::nullopt,
                                           "read the production track");
    } catch (const PlayApiException& error) {
        if (!is404(error)) throw;
    }
    // A draft holding the code does not count as being on production, so planning goes on; with
    // another status, such as "inProgress", the plan ends here as already done.
    const base::Value onProduction = production.get("releases");
    for (std::size_t i = 0; i < onProduction.size(); ++i) {
        const base::Value release = onProduction.at(i);
        const std::string status = codeText(release.get("status"));
        const base::Value codes = release.get("versionCodes");
        for (std::size_t j = 0; j < codes.size(); ++j)
            if (codeText(codes.at(j)) == code_ && status != "draft") {
                plan.already = "Version code " + code_ + " is already on production (" + status + ").";
                co_return Reading::endEarly;
            }
    }

    const base::Value details =
        co_await client_.send(token_, "GET", edit + "/details", std::nullopt, "read the app details");
    const std::string language =
        blankText(details.get("defaultLanguage")) ? std::string("en-US") : details.get("defaultLanguage").asString();
    const std::string listingPath = edit + "/listings/" + base::percentEncode(language);
    base::Value listing = base::Value::map();
    try {
        listing = co_await client_.send(token_, "GET", listingPath, std::nullopt, "read the listing");
    } catch (const PlayApiException& error) {
        // A listing that does not exist stays an empty map, so the loop below reports each text
        // field as missing.
        if (!is404(error)) throw;
    }
    for (const Field& field : kListingFields)
        if (blankText(listing.get(field.key)))
            plan.missing.push_back(std::string(field.label) + " (" + language +
                                   "): store/listing.json and talvo listing, or Play Console → Main store listing.");
    for (const ImageNeed& need : kImageNeeds) {
        const std::string kind = need.kind;
        const base::Value images =
            co_await client_.send(token_, "GET", listingPath + "/" + kind, std::nullopt, "read the " + kind);
        if (images.get("images").size() < need.least)
            plan.missing.push_back(std::string(need.label) + " (" + language +
                                   "): store/play and talvo listing, or Play Console → Main store listing.");
    }
    // Gaps found above do not end the reading, so a plan can carry both missing entries and steps.
    plan.notes.push_back(kAppContentNote);
    co_return Reading::goOn;
}

// Takes a fresh token and edit, since planning deleted its own. Both are stored for sendForReview,
// and the change stays pending inside the edit until that commit.
base::Task<void> PlaySubmit::putOnProduction() {
    runToken_ = co_await client_.fetchAccessToken();
    const std::string app = appPathOf(packageName_);
    const base::Value opened = co_await client_.send(runToken_, "POST", app + "/edits", std::nullopt, "open an edit");
    runEdit_ = editIdFrom(opened);
    co_await client_.send(runToken_, "PUT", app + "/edits/" + base::percentEncode(*runEdit_) + "/tracks/production",
                          productionBody(release_.value_or(base::Value::map()), code_),
                          "put the release on production");
}

// Commits the edit that putOnProduction opened, with the same token. The commit is what makes the
// production change take effect, so this step must come second.
base::Task<void> PlaySubmit::sendForReview() {
    co_await client_.send(runToken_, "POST",
                          appPathOf(packageName_) + "/edits/" + base::percentEncode(runEdit_.value_or("")) +
                              ":commit?changesNotSentForReview=false",
                          std::nullopt, "send for review");
}

base::Task<std::optional<std::string>> PlaySubmit::productionStatus(std::string token, std::string edit) {
    const base::Value track = co_await client_.send(token, "GET", edit + "/tracks/production");
    co_return statusHolding(track, code_);
}

// Needs a new edit because the run's edit is used up by its commit. Gives the status of the
// release holding `code_`, or none when production does not have it.
base::Task<std::optional<std::string>> PlaySubmit::closingLook() {
    const std::string token = co_await client_.fetchAccessToken();
    const std::string app = appPathOf(packageName_);
    const base::Value opened = co_await client_.send(token, "POST", app + "/edits");
    const std::string edit = app + "/edits/" + base::percentEncode(editIdFrom(opened));
    std::exception_ptr failure;
    std::optional<std::string> status;
    try {
        status = co_await productionStatus(token, edit);
    } catch (...) {
        failure = std::current_exception();
    }
    // This edit was opened only for reading, so it is deleted even after a failed read, and the
    // read's error takes precedence.
    try {
        co_await client_.send(token, "DELETE", edit);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    co_return status;
}

// The plan must come from this same object, because the steps and the closing look use the `code_`
// and `release_` that plan() stored.
base::Task<SubmitResult> PlaySubmit::submit(SubmitPlan plan, SubmitStepCallback onStep) {
    co_return co_await runSubmit(std::move(plan), std::move(onStep), [this] { return closingLook(); });
}

} // namespace talvo_core
