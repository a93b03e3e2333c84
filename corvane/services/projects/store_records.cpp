#include "corvane/services/projects/store_records.h"

#include "base/json.h"
#include "talvo_core/models/project.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>

namespace corvane {

namespace {

base::Result<std::string> requiredText(const base::ValueMap& row, std::string_view column) {
    const base::Value* value = row.find(column);
    if (!value || !value->isString()) return base::Error("The row has no text in \"" + std::string(column) + "\".");
    return value->asString();
}

base::Result<base::Value> jsonColumn(const base::ValueMap& row, std::string_view column) {
    auto text = requiredText(row, column);
    if (!text.ok()) return text.error();
    auto parsed = base::parseJson(*text);
    if (!parsed.ok()) return base::Error("The row's \"" + std::string(column) + "\" is not JSON.");
    return parsed.value();
}

std::chrono::sys_time<std::chrono::microseconds> timeOf(const std::string& iso) {
    return talvo_core::parseIso8601(iso).value_or(std::chrono::sys_time<std::chrono::microseconds>{});
}

} // namespace

base::ValueMap Credential::toMap() const {
    return {{"id", id},
            {"kind", kind},
            {"label", label},
            {"fields", base::dumpJson(base::Value::map(fields))},
            {"secret_ref", base::Value::textOrNone(secretRef)},
            {"status", status},
            {"last_validated_at", base::Value::textOrNone(lastValidatedAt)},
            {"status_detail", base::Value::textOrNone(statusDetail)}};
}

base::Result<Credential> Credential::fromMap(const base::ValueMap& row) {
    Credential credential;
    for (auto [column, target] :
         std::array<std::pair<std::string_view, std::string*>, 4>{{{"id", &credential.id},
                                                                   {"kind", &credential.kind},
                                                                   {"label", &credential.label},
                                                                   {"status", &credential.status}}}) {
        auto text = requiredText(row, column);
        if (!text.ok()) return text.error();
        *target = std::move(text.value());
    }
    auto fields = jsonColumn(row, "fields");
    if (!fields.ok()) return fields.error();
    if (!fields->isMap()) return base::Error("The row's \"fields\" is not a JSON object.");
    credential.fields = *fields->asMap();
    credential.secretRef = row.textAt("secret_ref");
    credential.lastValidatedAt = row.textAt("last_validated_at");
    credential.statusDetail = row.textAt("status_detail");
    return credential;
}

base::ValueMap Release::toMap() const {
    return {{"id", id},
            {"project_id", projectId},
            {"platform", platform},
            {"track", track},
            {"version_name", versionName},
            {"build_number", buildNumber},
            {"status", status},
            {"created_at", createdAt},
            {"updated_at", base::Value::textOrNone(updatedAt)},
            {"notes", base::Value::textOrNone(notes)},
            {"checklist", base::dumpJson(checklist)}};
}

base::Result<Release> Release::fromMap(const base::ValueMap& row) {
    Release release;
    for (auto [column, target] : std::array<std::pair<std::string_view, std::string*>, 7>{{
             {"id", &release.id},
             {"project_id", &release.projectId},
             {"platform", &release.platform},
             {"track", &release.track},
             {"version_name", &release.versionName},
             {"status", &release.status},
             {"created_at", &release.createdAt},
         }}) {
        auto text = requiredText(row, column);
        if (!text.ok()) return text.error();
        *target = std::move(text.value());
    }
    const base::Value* build = row.find("build_number");
    if (!build || !build->isInt()) return base::Error("The row has no whole number in \"build_number\".");
    release.buildNumber = build->asInt();
    release.updatedAt = row.textAt("updated_at");
    release.notes = row.textAt("notes");
    auto checklist = jsonColumn(row, "checklist");
    if (!checklist.ok()) return checklist.error();
    release.checklist = std::move(checklist.value());
    return release;
}

std::vector<Release> watched(const std::vector<Release>& releases) {
    static constexpr std::array<std::string_view, 5> kMoving = {"uploaded", "processing", "waitingForReview",
                                                                "inReview", "approved"};
    std::vector<const Release*> newest; // one per app and platform, in first-met order
    std::map<std::pair<std::string, std::string>, std::size_t> slot;
    for (const Release& release : releases) {
        auto [found, added] = slot.try_emplace({release.projectId, release.platform}, newest.size());
        if (added) {
            newest.push_back(&release);
        } else if (timeOf(release.createdAt) > timeOf(newest[found->second]->createdAt)) {
            newest[found->second] = &release;
        }
    }
    std::vector<Release> moving;
    for (const Release* release : newest) {
        if (std::find(kMoving.begin(), kMoving.end(), release->status) != kMoving.end()) moving.push_back(*release);
    }
    return moving;
}

} // namespace corvane
