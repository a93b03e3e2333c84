/*
 * Turns credential and release rows into checked records and back, maps enumerations to the names
 * that rows store, and picks the releases whose status may still change. Each `fromMap` returns at
 * the first column that does not fit, so a caller gets either a whole record or one error message.
 * The `toMap` methods write the same columns, with nested data as JSON text and enumerations by
 * name. Times stay texts in the records and are parsed to check them, and again in `watched` to
 * compare them.
 */
#include "corvane/services/projects/store_records.h"

#include "base/json.h"
#include "talvo_core/models/project.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

namespace corvane {

namespace {

// An empty text passes; a missing column, NULL or a value of another type is an error.
base::Result<std::string> requiredText(const base::ValueMap& row, std::string_view column) {
    const base::Value* value = row.find(column);
    if (!value || !value->isString()) return base::Error("The row has no text in \"" + std::string(column) + "\".");
    return value->asString();
}

// The parser's own error is replaced by one that names the column, as a caller sees only the row.
base::Result<base::Value> jsonColumn(const base::ValueMap& row, std::string_view column) {
    auto text = requiredText(row, column);
    if (!text.ok()) return text.error();
    auto parsed = base::parseJson(*text);
    if (!parsed.ok()) return base::Error("The row's \"" + std::string(column) + "\" is not JSON.");
    return parsed.value();
}

// A text that does not parse counts as the epoch, and so as older than any later date.
// `Release::fromMap` refuses such a text, so this matters for records built in another way.
std::chrono::sys_time<std::chrono::microseconds> timeOf(const std::string& iso) {
    return talvo_core::parseIso8601(iso).value_or(std::chrono::sys_time<std::chrono::microseconds>{});
}

} // namespace

namespace {

// `name` is what rows hold: after a change to it, `fromMap` would refuse the rows stored under the
// old one. `label` is not read back and may change freely.
struct KindName {
    CredentialKind kind;
    std::string_view name;
    std::string_view label;
};
// `nameOf` and `labelOf` use the enumerator's value as the index, so the entries must stand in the
// order of `CredentialKind`: `ascApiKey` has the value 1 and stands at index 1. The lookup by name
// goes by the `kind` member instead.
constexpr std::array<KindName, 4> kKinds{{
    {CredentialKind::appleTeamId, "appleTeamId", "Apple Team ID"},
    {CredentialKind::ascApiKey, "ascApiKey", "App Store Connect API key"},
    {CredentialKind::androidKeystore, "androidKeystore", "Android upload keystore"},
    {CredentialKind::playServiceAccount, "playServiceAccount", "Play service account"},
}};
// Position is the only link to `ValidationStatus`, in both directions: "valid" is found at index
// 2, which is cast to the enumerator with the value 2. A new status must take the same place here
// and in the enumeration, or names and values shift against each other.
constexpr std::array<std::string_view, 4> kStatusNames{"unknown", "checking", "valid", "invalid"};

} // namespace

std::string_view nameOf(CredentialKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }
std::string_view labelOf(CredentialKind kind) { return kKinds[static_cast<std::size_t>(kind)].label; }

// The match is exact and minds case, so "AppleTeamId" finds nothing.
std::optional<CredentialKind> credentialKindNamed(std::string_view name) {
    for (const KindName& entry : kKinds)
        if (entry.name == name) return entry.kind;
    return std::nullopt;
}

std::string_view nameOf(ValidationStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }

std::optional<ValidationStatus> validationStatusNamed(std::string_view name) {
    for (std::size_t i = 0; i < kStatusNames.size(); ++i)
        if (kStatusNames[i] == name) return static_cast<ValidationStatus>(i);
    return std::nullopt;
}

base::ValueMap Credential::toMap() const {
    return {{"id", id},
            {"kind", std::string(nameOf(kind))},
            {"label", label},
            {"fields", base::dumpJson(base::Value::map(fields))},
            {"secret_ref", base::Value::textOrNone(secretRef)},
            {"status", std::string(nameOf(status))},
            {"last_validated_at", base::Value::textOrNone(lastValidatedAt)},
            {"status_detail", base::Value::textOrNone(statusDetail)}};
}

base::Result<Credential> Credential::fromMap(const base::ValueMap& row) {
    Credential credential;
    auto id = requiredText(row, "id");
    if (!id.ok()) return id.error();
    credential.id = std::move(id.value());
    auto label = requiredText(row, "label");
    if (!label.ok()) return label.error();
    credential.label = std::move(label.value());
    auto kind = requiredText(row, "kind");
    if (!kind.ok()) return kind.error();
    const std::optional<CredentialKind> known = credentialKindNamed(*kind);
    if (!known) return base::Error("The row's kind \"" + *kind + "\" is not a kind of credential.");
    credential.kind = *known;

    // NULL has to be sorted out before `jsonColumn`, which would refuse it as a column without
    // text.
    if (row.find("fields") && !row.find("fields")->isNone()) {
        auto fields = jsonColumn(row, "fields");
        if (!fields.ok()) return fields.error();
        if (!fields->isMap()) return base::Error("The row's \"fields\" is not a JSON object.");
        credential.fields = *fields->asMap();
        // JSON also allows numbers and nested values here, so each value is checked after parsing:
        // {"issuer": 5} is refused with an error that names "issuer".
        for (const auto& [key, value] : credential.fields)
            if (!value.isString()) return base::Error("The row's field \"" + key + "\" is not text.");
    }
    if (const std::optional<std::string> status = row.textAt("status")) {
        const std::optional<ValidationStatus> named = validationStatusNamed(*status);
        if (!named) return base::Error("The row's status \"" + *status + "\" is not a check status.");
        credential.status = *named;
    }
    credential.secretRef = row.textAt("secret_ref");
    credential.lastValidatedAt = row.textAt("last_validated_at");
    // Parsed only to check it; the record keeps the text as the row had it, and `toMap` writes
    // that same text.
    if (credential.lastValidatedAt && !talvo_core::parseIso8601(*credential.lastValidatedAt))
        return base::Error("The row's \"last_validated_at\" is not a time: " + *credential.lastValidatedAt);
    credential.statusDetail = row.textAt("status_detail");
    return credential;
}

// No value means keep, so a copy cannot drop a time or detail: going from invalid with a detail to
// valid without one leaves the old detail. An empty text replaces it.
Credential Credential::copyWith(std::optional<std::string> validatedAt, ValidationStatus newStatus,
                                std::optional<std::string> detail) const {
    Credential copy = *this;
    copy.status = newStatus;
    if (validatedAt) copy.lastValidatedAt = std::move(validatedAt);
    if (detail) copy.statusDetail = std::move(detail);
    return copy;
}

namespace {

struct StatusName {
    ReleaseStatus status;
    std::string_view name;
    std::string_view label;
};
// Indexed by the enumerator's value like `kKinds`: `waitingForReview` is the fifth enumerator,
// with the value 4, and must stand at index 4.
constexpr std::array<StatusName, 10> kReleaseStatuses{{
    {ReleaseStatus::draft, "draft", "Draft"},
    {ReleaseStatus::building, "building", "Building"},
    {ReleaseStatus::uploaded, "uploaded", "Uploaded"},
    {ReleaseStatus::processing, "processing", "Processing"},
    {ReleaseStatus::waitingForReview, "waitingForReview", "Waiting for review"},
    {ReleaseStatus::inReview, "inReview", "In review"},
    {ReleaseStatus::approved, "approved", "Approved"},
    {ReleaseStatus::live, "live", "Live"},
    {ReleaseStatus::rejected, "rejected", "Rejected"},
    {ReleaseStatus::failed, "failed", "Failed"},
}};

/// The largest build number a store takes (Google Play's version codes stop below 2^31).
constexpr std::int64_t kLargestBuildNumber = 2147483647;

// The range is tested before the cast, because converting a real that does not fit an integer type
// is undefined. The limit plus one is exact as a double, so 2147483647.9 passes and gives
// 2147483647, while 2147483648.0 fails. A real of -0.5 fails too, although truncating it would
// give 0.
base::Result<std::int64_t> buildNumberOf(const base::ValueMap& row) {
    const base::Value* build = row.find("build_number");
    if (build && build->isInt() && build->asInt() >= 0 && build->asInt() <= kLargestBuildNumber) return build->asInt();
    // A real is truncated, as a number written by another program may be; only finite ones in range.
    if (build && build->isDouble() && std::isfinite(build->asDouble()) && build->asDouble() >= 0 &&
        build->asDouble() < static_cast<double>(kLargestBuildNumber) + 1)
        return static_cast<std::int64_t>(build->asDouble());
    return base::Error("The row has no build number from 0 to 2147483647 in \"build_number\".");
}

base::Result<std::map<std::string, bool>> checklistOf(const base::ValueMap& row) {
    std::map<std::string, bool> checklist;
    const base::Value* column = row.find("checklist");
    if (!column || column->isNone()) return checklist;
    // The usual empty checklists, of this form and of earlier rows, read without a JSON parse.
    if (column->isString() && (column->asString() == "{}" || column->asString() == "[]")) return checklist;
    // Empty forms with other spacing, such as "[ ]", miss the comparison above and come through
    // here, which is why the empty list is tested again after parsing.
    auto parsed = jsonColumn(row, "checklist");
    if (!parsed.ok()) return parsed.error();
    // Rows written before the checklist was a map hold an empty list.
    if (parsed->isList() && parsed->size() == 0) return checklist;
    // A list with items ends here too, since its entries carry no true or false to read.
    if (!parsed->isMap()) return base::Error("The row's \"checklist\" is not a JSON object.");
    for (const auto& [key, value] : *parsed->asMap()) {
        if (!value.isBool()) return base::Error("The row's checklist item \"" + key + "\" is not true or false.");
        checklist[key] = value.asBool();
    }
    return checklist;
}

} // namespace

std::string_view nameOf(ReleaseStatus status) { return kReleaseStatuses[static_cast<std::size_t>(status)].name; }
std::string_view labelOf(ReleaseStatus status) { return kReleaseStatuses[static_cast<std::size_t>(status)].label; }

std::optional<ReleaseStatus> releaseStatusNamed(std::string_view name) {
    for (const StatusName& entry : kReleaseStatuses)
        if (entry.name == name) return entry.status;
    return std::nullopt;
}

base::ValueMap Release::toMap() const {
    // Starts as a map, so that an empty checklist is still dumped as an object and not as NULL.
    base::Value items = base::Value::map();
    for (const auto& [key, done] : checklist) items.set(key, done);
    return {{"id", id},
            {"project_id", projectId},
            {"platform", std::string(talvo_core::nameOf(platform))},
            {"track", track},
            {"version_name", versionName},
            {"build_number", buildNumber},
            {"status", std::string(nameOf(status))},
            {"created_at", createdAt},
            {"updated_at", base::Value::textOrNone(updatedAt)},
            {"notes", base::Value::textOrNone(notes)},
            {"checklist", base::dumpJson(items)}};
}

base::Result<Release> Release::fromMap(const base::ValueMap& row) {
    Release release;
    std::string platform;
    // Each required column is paired with the address of the text it fills, and the first one
    // missing in this order gives the error. The platform goes to a local text, as it must be
    // turned into an enumerator before the record can hold it.
    for (auto [column, target] : std::array<std::pair<std::string_view, std::string*>, 6>{{
             {"id", &release.id},
             {"project_id", &release.projectId},
             {"platform", &platform},
             {"track", &release.track},
             {"version_name", &release.versionName},
             {"created_at", &release.createdAt},
         }}) {
        auto text = requiredText(row, column);
        if (!text.ok()) return text.error();
        *target = std::move(text.value());
    }
    const std::optional<talvo_core::AppPlatform> known = talvo_core::appPlatformNamed(platform);
    if (!known) return base::Error("The row's platform \"" + platform + "\" is not a platform of releases.");
    release.platform = *known;
    // `textAt` gives nothing for a missing status and also for one that is not text, so the second
    // branch looks at the column itself: NULL or no column keeps the default draft, while a number
    // is an error.
    if (const std::optional<std::string> status = row.textAt("status")) {
        const std::optional<ReleaseStatus> named = releaseStatusNamed(*status);
        if (!named) return base::Error("The row's status \"" + *status + "\" is not a release status.");
        release.status = *named;
    } else if (const base::Value* status = row.find("status"); status && !status->isNone()) {
        return base::Error("The row's status is not text.");
    }
    auto build = buildNumberOf(row);
    if (!build.ok()) return build.error();
    release.buildNumber = *build;
    // `watched` orders releases by this time, so a text that cannot be read is stopped here.
    if (!talvo_core::parseIso8601(release.createdAt))
        return base::Error("The row's \"created_at\" is not a time: " + release.createdAt);
    release.updatedAt = row.textAt("updated_at");
    if (release.updatedAt && !talvo_core::parseIso8601(*release.updatedAt))
        return base::Error("The row's \"updated_at\" is not a time: " + *release.updatedAt);
    release.notes = row.textAt("notes");
    auto checklist = checklistOf(row);
    if (!checklist.ok()) return checklist.error();
    release.checklist = std::move(checklist.value());
    return release;
}

// The newest release is chosen first and its status tested after. The other order would bring back
// outdated releases: when build 7 is live and the older build 6 is still in review, 7 takes the
// slot, is not moving, and the app yields nothing for that platform.
std::vector<Release> watched(const std::vector<Release>& releases) {
    static constexpr std::array<ReleaseStatus, 5> kMoving = {ReleaseStatus::uploaded, ReleaseStatus::processing,
                                                             ReleaseStatus::waitingForReview, ReleaseStatus::inReview,
                                                             ReleaseStatus::approved};
    // One per app and platform, in first-met order, with its time read once. The keys point into
    // `releases`, which outlives them.
    std::vector<std::pair<const Release*, std::chrono::sys_time<std::chrono::microseconds>>> newest;
    // Holds indexes into `newest` rather than pointers, which would dangle when the vector grows.
    std::map<std::pair<std::string_view, talvo_core::AppPlatform>, std::size_t> slot;
    for (const Release& release : releases) {
        // The index offered is the one the next `emplace_back` fills, so a new key must be
        // followed by exactly one append. For a known key the stored index stays: with releases of
        // app A, app B and A again on one platform, the third finds index 0.
        auto [found, added] = slot.try_emplace({release.projectId, release.platform}, newest.size());
        const auto at = timeOf(release.createdAt);
        if (added) {
            newest.emplace_back(&release, at);
        } else if (at > newest[found->second].second) {
            // Overwritten in place, so the app and platform keep the position of their first
            // release.
            newest[found->second] = {&release, at};
        }
    }
    std::vector<Release> moving;
    for (const auto& [release, at] : newest) {
        // The release is copied, so the result does not depend on `releases` as the pointers in
        // `newest` do.
        if (std::find(kMoving.begin(), kMoving.end(), release->status) != kMoving.end()) moving.push_back(*release);
    }
    return moving;
}

} // namespace corvane
