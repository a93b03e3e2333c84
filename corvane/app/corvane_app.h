#pragma once

// The window's root: the menu bar over the view that the first-run record and the bootstrap
// choose: the first-run splash while a first run boots, the terms screen when an agreement is due,
// the main window once the bootstrap has finished, or "Could not start" when a returning start
// fails.

#include "base/clock.h"
#include "corvane/services/program/first_run.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>

#include <string>

namespace base {
class Preferences;
}

namespace corvane {

struct CorvaneAppArgs {
    toolkit::KeyPtr key;
    FirstRun firstRun;
    base::Preferences* preferences = nullptr;
};

/// "Could not start" over the failure's text, centred in a column 520 wide.
toolkit::WidgetPtr couldNotStartView(const std::string& failure);

/// The appearance around the application frame: the snack bars and the root navigator, whose
/// home is the menu bar over the chosen view.
class CorvaneApp final : public toolkit::StatelessWidgetOf<CorvaneApp, CorvaneAppArgs> {
public:
    /// How long one view cross-fades into the next.
    static constexpr base::Duration kSwitchDuration = std::chrono::milliseconds(150);

    using StatelessWidgetOf::StatelessWidgetOf;
    ~CorvaneApp() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

} // namespace corvane
