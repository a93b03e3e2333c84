#include "base/json.h"
#include "base/value.h"
#include "talvo_core/src/store/audit/audit_report.h"
#include "talvo_core/src/store/audit/ryx_use.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::AuditItem;
using talvo_core::AuditVerdict;
using talvo_core::StoreAuditReport;
using talvo_core::StorePlatform;

StoreAuditReport reportOf(std::vector<AuditVerdict> verdicts, StorePlatform platform = StorePlatform::android) {
    std::vector<AuditItem> items;
    for (AuditVerdict verdict : verdicts) items.push_back({"Area", "name", verdict, ""});
    return StoreAuditReport(platform, "app.aab", std::make_shared<talvo_core::RyxUse>(), std::move(items), {}, {}, {});
}

TEST(AuditVerdict, LabelsMarksAndTextForms) {
    struct Row {
        AuditVerdict verdict;
        const char* label;
        const char* mark;
        const char* text;
    };
    const Row rows[] = {
        {AuditVerdict::ok, "OK", "✓", "AuditVerdict.ok"},
        {AuditVerdict::keep, "kept: the binary needs it", "●", "AuditVerdict.keep"},
        {AuditVerdict::declaredUnused, "declared but unused", "!", "AuditVerdict.declaredUnused"},
        {AuditVerdict::usedUndeclared, "used but undeclared", "✗", "AuditVerdict.usedUndeclared"},
        {AuditVerdict::refused, "the store refuses it", "✗", "AuditVerdict.refused"},
        {AuditVerdict::info, "note", "·", "AuditVerdict.info"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(talvo_core::auditVerdictLabel(row.verdict), row.label);
        EXPECT_EQ(talvo_core::auditVerdictMark(row.verdict), row.mark);
        EXPECT_EQ(talvo_core::auditVerdictText(row.verdict), row.text);
    }
}

TEST(StoreAuditReport, SummaryCountsAllButNotesAndNamesRefusedOnlyWhenThere) {
    using V = AuditVerdict;
    struct Row {
        const char* what;
        std::vector<V> verdicts;
        const char* summary;
    };
    const Row rows[] = {
        {"no items", {}, "0 used but undeclared, 0 declared but unused, 0 kept for the binary, 0 OK"},
        {"notes only", {V::info, V::info}, "0 used but undeclared, 0 declared but unused, 0 kept for the binary, 0 OK"},
        {"one refused",
         {V::refused, V::ok},
         "1 refused, 0 used but undeclared, 0 declared but unused, 0 kept for the binary, 1 OK"},
        {"two refused, one undeclared, five OK",
         {V::refused, V::ok, V::usedUndeclared, V::ok, V::ok, V::refused, V::ok, V::ok, V::info},
         "2 refused, 1 used but undeclared, 0 declared but unused, 0 kept for the binary, 5 OK"},
        {"every kind",
         {V::keep, V::declaredUnused, V::declaredUnused},
         "0 used but undeclared, 2 declared but unused, 1 kept for the binary, 0 OK"},
    };
    for (const Row& row : rows) EXPECT_EQ(reportOf(row.verdicts).summary(), row.summary) << row.what;
    EXPECT_EQ(reportOf({V::ok, V::info, V::info}).count(V::info), 2);
}

TEST(StoreAuditReport, JsonFormKeepsItsKeyOrderAndSortsCapabilities) {
    auto use = std::make_shared<talvo_core::RyxUse>(talvo_core::RyxUse::scan("/nonexistent"));
    use->report = talvo_core::DisclosureScanner::standard().scan("<notification><camera>");
    use->ryxAdTags = true;
    StoreAuditReport report(StorePlatform::ios, "/b/Runner.app", use,
                            {{"Network", "https only", AuditVerdict::ok, "no App Transport Security exceptions"}},
                            {{"Sentry", "diagnostics", "Frameworks/Sentry.framework"}}, {"an answer"}, {});
    EXPECT_EQ(base::dumpJson(report.toJson()),
              R"~({"platform":"ios","artifact":"/b/Runner.app","ryxCapabilities":["camera","notifications"],)~"
              R"~("ryxAds":false,"ryxAdTags":true,"items":[{"area":"Network","name":"https only","verdict":"ok",)~"
              R"~("note":"no App Transport Security exceptions"}],"sdks":[{"name":"Sentry","kind":"diagnostics",)~"
              R"~("evidence":"Frameworks/Sentry.framework"}],"answers":["an answer"],"notes":[]})~");
    EXPECT_FALSE((talvo_core::AuditSdk{"Sentry", "diagnostics", ""}.isAdOrTracking()));
    EXPECT_TRUE((talvo_core::AuditSdk{"AppsFlyer", "attribution", ""}.isAdOrTracking()));
}

} // namespace
