#include "talvo_core/src/store/listings/listing_plan.h"

#include "base/json.h"
#include "talvo_core/src/store/clients/asc_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using talvo_core::ListingChange;
using talvo_core::ListingPlan;
using talvo_core::ListingResult;

TEST(ListingChange, TextFormShortensAndShowsTheDetailInstead) {
    const std::string sixty(60, 'a');
    const std::string sixtyOne(61, 'b');
    struct Case {
        ListingChange change;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{"title", "en-US", "Old", "New", std::nullopt}, "en-US title: \"Old\" → \"New\""},
        {{"category", std::nullopt, "", "UTILITIES", std::nullopt}, "category: \"\" → \"UTILITIES\""},
        {{"phoneScreenshots", "en-US", "a", "b", "replace 2 with 3"}, "en-US phoneScreenshots: replace 2 with 3"},
        {{"description", "de-DE", std::nullopt, "line one\nline two", std::nullopt},
         "de-DE description: \"\" → \"line one line two\""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.change.toString(), c.line);
    EXPECT_EQ(ListingChange::shortText(sixty), sixty);
    EXPECT_EQ(ListingChange::shortText(sixtyOne), std::string(57, 'b') + "...");
    // Characters, not bytes: 61 two-byte letters are cut after the 57th.
    std::string umlauts;
    for (int i = 0; i < 61; ++i) umlauts += "ü";
    std::string cut;
    for (int i = 0; i < 57; ++i) cut += "ü";
    EXPECT_EQ(ListingChange::shortText(umlauts), cut + "...");
    EXPECT_EQ(base::dumpJson(ListingChange{"price", std::nullopt, "", "Free", std::nullopt}.toJson()),
              R"({"what":"price","from":"","to":"Free"})");
}

TEST(ListingPlan, AppliesOnlyWithChangesAndNothingBlocking) {
    ListingPlan plan("app_store");
    EXPECT_FALSE(plan.canApply());
    EXPECT_EQ(base::dumpJson(plan.toJson()), R"({"store":"app_store","blocked":[],"changes":[]})");
    plan.changes.push_back({"title", "en-US", "", "Notes", std::nullopt});
    EXPECT_TRUE(plan.canApply());
    plan.blocked.push_back("Too long.");
    plan.notes.push_back("A note.");
    EXPECT_FALSE(plan.canApply());
    EXPECT_EQ(
        base::dumpJson(plan.toJson()),
        R"({"store":"app_store","blocked":["Too long."],"notes":["A note."],"changes":[{"what":"title","locale":"en-US","from":"","to":"Notes"}]})");
}

base::Task<void> stepOf(std::vector<std::string>* log, std::string name, bool fails) {
    co_await base::delay(0);
    log->push_back(name);
    if (fails) throw talvo_core::AscError(409, "The " + name + " write was refused.");
}

class RecordingUploader final : public talvo_core::ListingUploader {
public:
    std::vector<std::string> log;
    bool finishFails = false;
    base::Task<ListingPlan> plan(talvo_core::StoreListing, std::string) override { co_return ListingPlan("app_store"); }
    base::Task<void> finish() override { return stepOf(&log, "finish", finishFails); }
    base::Task<void> abandon() override { return stepOf(&log, "abandon", false); }
    talvo_core::ListingStep step(std::string name, bool fails = false) {
        std::vector<std::string>* into = &log;
        return [into, name, fails] { return stepOf(into, name, fails); };
    }
};

TEST(ListingUploader, TheApplyLoopStopsAtTheFirstFailureAndAbandons) {
    struct Case {
        const char* name;
        bool blocked;
        int failingStep; // 0 for none
        bool finishFails;
        bool ok;
        int done;
        std::optional<std::string> message;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"all pass", false, 0, false, true, 3, std::nullopt, {"one", "two", "three", "finish"}},
        {"the second fails",
         false,
         2,
         false,
         false,
         1,
         "App Store Connect (409): The two write was refused.",
         {"one", "two", "abandon"}},
        {"finish fails",
         false,
         0,
         true,
         false,
         3,
         "App Store Connect (409): The finish write was refused.",
         {"one", "two", "three", "finish", "abandon"}},
        {"blocked", true, 0, false, false, 0, "Blocked.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUploader uploader;
        uploader.finishFails = c.finishFails;
        ListingPlan plan("app_store");
        plan.changes.push_back({"title", "en-US", "", "Notes", std::nullopt});
        if (c.blocked) plan.blocked.push_back("Blocked.");
        plan.steps = {uploader.step("one", c.failingStep == 1), uploader.step("two", c.failingStep == 2),
                      uploader.step("three", c.failingStep == 3)};
        const ListingResult result = base::runTask(uploader.apply(std::move(plan)));
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.done, c.done);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(uploader.log, c.log);
    }
}

} // namespace
