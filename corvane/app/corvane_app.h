#pragma once

// The window's root: the menu bar over the view that the first-run record and the bootstrap
// choose: the first-run splash while a first run boots, the terms screen when an agreement is due,
// the main window once the bootstrap has finished, or "Could not start" when a returning start
// fails.

#include "corvane/services/first_run.h"
#include "toolkit/widgets/widget_of.h"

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

class CorvaneApp final : public toolkit::StatefulWidgetOf<CorvaneApp, CorvaneAppArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~CorvaneApp() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
