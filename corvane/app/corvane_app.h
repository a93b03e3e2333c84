#pragma once

// The window's root: the menu bar over the view that the first-run record and the bootstrap
// choose: the first-run splash while a first run boots, the terms screen when an agreement is due,
// the main window once the bootstrap has finished, or "Could not start" when a returning start
// fails.

#include "base/clock.h"
#include "base/task.h"
#include "corvane/services/program/first_run.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <string>

namespace base {
class Preferences;
}

namespace corvane {

struct CorvaneAppArgs {
    toolkit::KeyPtr key;
    FirstRun firstRun;
    base::Preferences* preferences = nullptr;
    /// What the main window waits for after the bootstrap, before its first frame, for at most
    /// `CorvaneApp::kMostFontWait`: the registration of the fonts its screens draw with (the icon
    /// fonts, the code's font), so that frame draws the icons and the code rather than their
    /// fallbacks and lays its text out once. Null waits for nothing.
    std::function<base::Task<void>()> fontsReady;
};

/// "Could not start" over the failure's text, centred in a column 520 wide.
toolkit::WidgetPtr couldNotStartView(const std::string& failure);

/// The appearance around the application frame: the snack bars and the root navigator, whose
/// home is the menu bar over the chosen view.
class CorvaneApp final : public toolkit::StatelessWidgetOf<CorvaneApp, CorvaneAppArgs> {
public:
    /// How long one view cross-fades into the next.
    static constexpr base::Duration kSwitchDuration = std::chrono::milliseconds(150);
    /// How long the main window waits for `fontsReady` at most once the bootstrap has ended: the
    /// fonts are registered from copies already made, so only a slow disk or a busy machine comes
    /// near it, and then the window shows in the fallback fonts rather than later.
    static constexpr base::Duration kMostFontWait = std::chrono::milliseconds(100);

    using StatelessWidgetOf::StatelessWidgetOf;
    ~CorvaneApp() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

} // namespace corvane
