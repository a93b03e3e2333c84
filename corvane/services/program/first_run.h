#pragma once

// FirstRun: whether the program runs for the first time and whether the editor's coach mark was
// dismissed, as two flags of the preferences store.

#include "base/task.h"

namespace base {
class Preferences;
}

namespace corvane {

class FirstRun {
public:
    static constexpr const char* kSeenKey = "corvane.first_run.seen.v1";
    static constexpr const char* kCoachDismissedKey = "corvane.first_run.coach_dismissed.v1";
    /// Set once the developer answered the offer to add the desktop menu entry.
    static constexpr const char* kDesktopEntryAskedKey = "linux.desktopEntryAsked";

    static base::Task<FirstRun> load(base::Preferences& preferences);

    bool isFirstRun() const;
    bool coachDismissed() const;
    /// Each completes when stored; a failed save fails the task.
    base::Task<void> markSeen();
    base::Task<void> dismissCoach();

private:
    explicit FirstRun(base::Preferences& preferences) : preferences_(&preferences) {}

    base::Preferences* preferences_;
};

} // namespace corvane
