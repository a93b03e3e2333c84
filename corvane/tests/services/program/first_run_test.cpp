#include "corvane/services/program/first_run.h"

#include "base/preferences.h"
#include "base/task.h"

#include <gtest/gtest.h>

namespace {

TEST(FirstRun, FlagsStartUnsetAndAreStored) {
    base::Preferences preferences;
    auto firstRun = base::runTask(corvane::FirstRun::load(preferences));
    EXPECT_TRUE(firstRun.isFirstRun());
    EXPECT_FALSE(firstRun.coachDismissed());

    base::runTask(firstRun.markSeen());
    EXPECT_FALSE(firstRun.isFirstRun());
    EXPECT_TRUE(preferences.getBool("corvane.first_run.seen.v1"));
    EXPECT_FALSE(firstRun.coachDismissed());

    base::runTask(firstRun.dismissCoach());
    EXPECT_TRUE(base::runTask(corvane::FirstRun::load(preferences)).coachDismissed());
}

} // namespace
