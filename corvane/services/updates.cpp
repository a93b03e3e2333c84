#include "corvane/services/updates.h"

namespace corvane {

SelfUpdater::~SelfUpdater() = default;

void SelfUpdater::problemSaid() {
    problem_.reset();
    notifyListeners();
}

void SelfUpdater::check(bool) {}

void SelfUpdater::installAndRestart() {}

void SelfUpdater::setAutomatic(bool on) {
    if (automatic_ == on) return;
    automatic_ = on;
    notifyListeners();
}

void SelfUpdater::report(UpdatePhase phase, std::string version, std::optional<std::string> problem) {
    phase_ = phase;
    version_ = std::move(version);
    problem_ = std::move(problem);
    notifyListeners();
}

Updates& Updates::instance() {
    static Updates state;
    return state;
}

void Updates::setSelfUpdater(std::shared_ptr<SelfUpdater> updater) {
    updaterListener_.reset();
    updater_ = std::move(updater);
    if (updater_) {
        updater_->setAutomatic(automatic_);
        updaterListener_ = base::ListenerHandle(*updater_, [this] { notifyListeners(); });
    }
    notifyListeners();
}

void Updates::setNotice(std::optional<std::string> notice, std::optional<std::string> whatsNew, std::string notesUrl) {
    notice_ = std::move(notice);
    whatsNew_ = notice_ ? std::move(whatsNew) : std::nullopt;
    notesUrl_ = std::move(notesUrl);
    notifyListeners();
}

void Updates::check() {
    if (updater_) updater_->check(/*manual=*/true);
}

void Updates::restartNow() {
    if (updater_ && updater_->phase() == UpdatePhase::staged) updater_->installAndRestart();
}

void Updates::setAutomatic(bool on) {
    automatic_ = on;
    if (updater_) updater_->setAutomatic(on);
    notifyListeners();
}

void Updates::noticeSeen() {
    notice_.reset();
    notifyListeners();
}

void Updates::reset() {
    updaterListener_.reset();
    updater_.reset();
    automatic_ = true;
    notice_.reset();
    whatsNew_.reset();
    notesUrl_.clear();
    notifyListeners();
}

base::Task<void> Updates::onQuit() { co_return; }

} // namespace corvane
