#include "talvo_core/src/store/audit/audit_report.h"

#include "base/value.h"
#include "talvo_core/src/store/audit/ryx_use.h"

#include <algorithm>

namespace talvo_core {

namespace {

struct VerdictWords {
    std::string_view name;
    std::string_view label;
    std::string_view mark;
};

constexpr VerdictWords kVerdictWords[] = {
    {"ok", "OK", "✓"},
    {"keep", "kept: the binary needs it", "●"},
    {"declaredUnused", "declared but unused", "!"},
    {"usedUndeclared", "used but undeclared", "✗"},
    {"refused", "the store refuses it", "✗"},
    {"info", "note", "·"},
};

const VerdictWords& wordsOf(AuditVerdict verdict) { return kVerdictWords[static_cast<int>(verdict)]; }

base::Value textList(const std::vector<std::string>& texts) {
    base::ValueList list;
    for (const std::string& text : texts) list.push_back(text);
    return base::Value::list(std::move(list));
}

} // namespace

std::string_view auditVerdictLabel(AuditVerdict verdict) { return wordsOf(verdict).label; }
std::string_view auditVerdictMark(AuditVerdict verdict) { return wordsOf(verdict).mark; }
std::string_view auditVerdictName(AuditVerdict verdict) { return wordsOf(verdict).name; }
std::string auditVerdictText(AuditVerdict verdict) { return "AuditVerdict." + std::string(wordsOf(verdict).name); }

base::Value AuditItem::toJson() const {
    return base::Value::map(
        {{"area", area}, {"name", name}, {"verdict", std::string(auditVerdictName(verdict))}, {"note", note}});
}

bool AuditSdk::isAdOrTracking() const { return kind == "ads" || kind == "analytics" || kind == "attribution"; }

StoreAuditReport::StoreAuditReport(StorePlatform platform, std::string artifact, std::shared_ptr<const RyxUse> use,
                                   std::vector<AuditItem> items, std::vector<AuditSdk> sdks,
                                   std::vector<std::string> answers, std::vector<std::string> notes)
    : platform_(platform), artifact_(std::move(artifact)), use_(std::move(use)), items_(std::move(items)),
      sdks_(std::move(sdks)), answers_(std::move(answers)), notes_(std::move(notes)) {}

int StoreAuditReport::count(AuditVerdict verdict) const {
    return static_cast<int>(std::count_if(items_.begin(), items_.end(),
                                          [verdict](const AuditItem& item) { return item.verdict == verdict; }));
}

bool hasAuditSdk(const std::vector<AuditSdk>& sdks, std::string_view name) {
    return std::any_of(sdks.begin(), sdks.end(), [name](const AuditSdk& sdk) { return sdk.name == name; });
}

void addAuditSdk(std::vector<AuditSdk>& sdks, const AuditSdkRow& row, std::string evidence) {
    if (!hasAuditSdk(sdks, row.name))
        sdks.push_back({std::string(row.name), std::string(row.kind), std::move(evidence)});
}

void sortAuditSdks(std::vector<AuditSdk>& sdks) {
    std::sort(sdks.begin(), sdks.end(), [](const AuditSdk& a, const AuditSdk& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
    });
}

std::string StoreAuditReport::summary() const {
    std::string line;
    if (int refused = count(AuditVerdict::refused)) line = std::to_string(refused) + " refused, ";
    return line + std::to_string(count(AuditVerdict::usedUndeclared)) + " used but undeclared, " +
           std::to_string(count(AuditVerdict::declaredUnused)) + " declared but unused, " +
           std::to_string(count(AuditVerdict::keep)) + " kept for the binary, " +
           std::to_string(count(AuditVerdict::ok)) + " OK";
}

base::Value StoreAuditReport::toJson() const {
    std::vector<std::string> capabilities = use_->capabilities();
    std::sort(capabilities.begin(), capabilities.end());
    base::ValueList items, sdks;
    for (const AuditItem& item : items_) items.push_back(item.toJson());
    for (const AuditSdk& sdk : sdks_)
        sdks.push_back(base::Value::map({{"name", sdk.name}, {"kind", sdk.kind}, {"evidence", sdk.evidence}}));
    return base::Value::map({{"platform", std::string(storePlatformName(platform_))},
                             {"artifact", artifact_},
                             {"ryxCapabilities", textList(capabilities)},
                             {"ryxAds", use_->ryxAds},
                             {"ryxAdTags", use_->ryxAdTags},
                             {"items", base::Value::list(std::move(items))},
                             {"sdks", base::Value::list(std::move(sdks))},
                             {"answers", textList(answers_)},
                             {"notes", textList(notes_)}});
}

} // namespace talvo_core
