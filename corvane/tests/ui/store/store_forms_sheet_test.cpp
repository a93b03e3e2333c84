// The store forms sheet over audit reports, and the Ship extras' releases on their way.

#include "corvane/ui/store/store_forms_sheet.h"

#include "corvane/services/projects/store_records.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/deploy/ship_extras.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/text_input/text_editing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

using talvo_core::AuditItem;
using talvo_core::AuditVerdict;
using talvo_core::StoreAuditReport;
using talvo_core::StorePlatform;

// Takes its lists by value and moves them into the report. Notes may be left out, as many reports
// here need none.
StoreAuditReport reportOf(StorePlatform platform, std::vector<AuditItem> items, std::vector<std::string> answers,
                          std::vector<std::string> notes = {}) {
    return StoreAuditReport(platform, "app.aab", std::make_shared<talvo_core::RyxUse>(), std::move(items), {},
                            std::move(answers), std::move(notes));
}

class FormsSheet : public ::testing::Test {
protected:
    void show(StoreAuditReport report) {
        Talvo::setColors(TalvoColors::dark());
        // The sheet is the home of a Navigator, and its key changes at each call so that a second
        // show makes a new sheet.
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
            {.home = StoreFormsSheet::make(
                 {.key = toolkit::makeKey("forms-" + std::to_string(shows++)), .report = std::move(report)})})));
        host.pump();
    }
    // The underscore keeps it apart from the shows counter, since a data member and a function of
    // one class can't share a name.
    bool shows_(const std::string& text) { return !toolkit::find::text(host, text).empty(); }

    toolkit::HeadlessHost host{{720, 760}};
    int shows = 0;
};

TEST_F(FormsSheet, FixesAnswersAndNotesOfTheAppStore) {
    // One capability for each form of line: a verdict without a note, a verdict with one, and an
    // ok that needs no fix. The three answers give the copy buttons something to be told apart by.
    show(reportOf(StorePlatform::ios,
                  {{"capability", "Camera", AuditVerdict::usedUndeclared, ""},
                   {"capability", "Location", AuditVerdict::refused, "no purpose string"},
                   {"capability", "Photos", AuditVerdict::ok, ""}},
                  {"Data not collected", "Location: not linked", "Diagnostics: crash data"}, {"Checked 2 files."}));
    EXPECT_TRUE(shows_("Store forms · App Store"));
    EXPECT_TRUE(testing::hasKey(host, "store-forms-fix"));
    // The expected line is put together from the verdict's own mark and label, so a change of
    // wording there doesn't break the test. An empty note adds nothing after the label; a note
    // follows it in brackets.
    EXPECT_TRUE(shows_(std::string(talvo_core::auditVerdictMark(AuditVerdict::usedUndeclared)) +
                       " Camera: " + std::string(talvo_core::auditVerdictLabel(AuditVerdict::usedUndeclared))))
        << "an empty note has no brackets";
    EXPECT_TRUE(shows_(std::string(talvo_core::auditVerdictMark(AuditVerdict::refused)) + " Location: " +
                       std::string(talvo_core::auditVerdictLabel(AuditVerdict::refused)) + " (no purpose string)"));
    EXPECT_TRUE(shows_("APP PRIVACY: YOUR ANSWERS"));
    EXPECT_TRUE(shows_("· Checked 2 files."));
    toolkit::InMemoryClipboard clipboard;
    // The clipboard is a local whose address is held globally, so the instance is set back to null
    // before the test returns.
    toolkit::Clipboard::setInstance(&clipboard);
    // Copy buttons count from 0, so number 2 copies the third answer alone.
    testing::tapKey(host, "store-forms-copy-2");
    EXPECT_EQ(clipboard.text(), "Diagnostics: crash data");
    toolkit::Clipboard::setInstance(nullptr);
}

TEST_F(FormsSheet, AnAndroidReportWithNothingToFixOrDeclare) {
    // The one permission is ok, so the section of fixes is left out, and the empty answers bring
    // up the sentence that there is nothing to declare.
    show(reportOf(StorePlatform::android, {{"permission", "Internet", AuditVerdict::ok, ""}}, {}));
    EXPECT_TRUE(shows_("Store forms · Google Play"));
    EXPECT_TRUE(shows_("DATA SAFETY: YOUR ANSWERS"));
    EXPECT_TRUE(shows_("Play Console → your app → Policy → App content → Data safety"));
    EXPECT_TRUE(shows_("Open Play Console"));
    EXPECT_FALSE(testing::hasKey(host, "store-forms-fix"));
    EXPECT_TRUE(shows_("Nothing to declare: the app collects no data the store asks about."));
}

// Sets what the filter tests vary: id, platform, status, time and app. The version and build
// number are the same in each release, so they can't tell two rows apart.
Release release(std::string id, talvo_core::AppPlatform platform, ReleaseStatus status, std::string at,
                std::string app = "app-1") {
    Release r;
    r.id = std::move(id);
    r.projectId = std::move(app);
    r.platform = platform;
    r.versionName = "1.0.0";
    r.buildNumber = 3;
    r.status = status;
    r.createdAt = std::move(at);
    return r;
}

// Keeps the order of the releases, so comparing ids checks the order of the rows as well as the
// choice.
std::vector<std::string> idsOf(const std::vector<Release>& releases) {
    std::vector<std::string> ids;
    for (const Release& r : releases) ids.push_back(r.id);
    return ids;
}

// The list has two iOS releases of app-1, and the newer, ios-new, takes the platform's row. The
// release of app-2 has the latest time of the four but belongs to another app. That leaves ios-new
// and droid, in the order of the input.
TEST(ShipExtrasReleases, OneRowPerPlatformTheNewer) {
    using talvo_core::AppPlatform;
    // Newest first, as the controller keeps them.
    const std::vector<Release> releases = {
        release("ios-new", AppPlatform::ios, ReleaseStatus::uploaded, "2026-11-06T10:00:02Z"),
        release("droid", AppPlatform::android, ReleaseStatus::inReview, "2026-11-06T10:00:01Z"),
        release("other-app", AppPlatform::ios, ReleaseStatus::live, "2026-11-06T10:00:03Z", "app-2"),
        release("ios-live", AppPlatform::ios, ReleaseStatus::live, "2026-11-05T10:00:00Z"),
    };
    EXPECT_EQ(idsOf(ShipExtras::onTheirWay(releases, "app-1")), (std::vector<std::string>{"ios-new", "droid"}));
    EXPECT_TRUE(ShipExtras::onTheirWay(releases, "app-3").empty()) << "no card without releases";
    // A draft isn't on its way yet, so an app with nothing else gets no row.
    const std::vector<Release> drafts = {release("d", AppPlatform::ios, ReleaseStatus::draft, "2026-11-06T10:00:00Z")};
    EXPECT_TRUE(ShipExtras::onTheirWay(drafts, "app-1").empty());
}

} // namespace
} // namespace corvane
