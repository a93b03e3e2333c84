#include "corvane/platform/window_to_front.h"

#include <utility>

namespace corvane {

namespace {

std::function<void()>& presenter() {
    static std::function<void()> present;
    return present;
}

} // namespace

base::Status WindowToFront::bringToFront() {
    if (!presenter()) return base::Error(kNoWindowMessage);
    presenter()();
    return base::Status();
}

void WindowToFront::setPresenter(std::function<void()> present) { presenter() = std::move(present); }

} // namespace corvane
