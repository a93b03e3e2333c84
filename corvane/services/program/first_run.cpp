#include "corvane/services/program/first_run.h"

#include "base/error.h"
#include "base/preferences.h"

namespace corvane {

namespace {

void store(base::Preferences& preferences, const char* key) {
    if (auto saved = preferences.setBool(key, true); !saved.ok()) throw base::Exception(saved.error().message);
}

} // namespace

base::Task<FirstRun> FirstRun::load(base::Preferences& preferences) { co_return FirstRun(preferences); }

bool FirstRun::isFirstRun() const { return !preferences_->getBool(kSeenKey); }

bool FirstRun::coachDismissed() const { return preferences_->getBool(kCoachDismissedKey); }

base::Task<void> FirstRun::markSeen() {
    store(*preferences_, kSeenKey);
    co_return;
}

base::Task<void> FirstRun::dismissCoach() {
    store(*preferences_, kCoachDismissedKey);
    co_return;
}

} // namespace corvane
