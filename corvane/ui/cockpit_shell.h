#pragma once

// CockpitShell: the main window once the bootstrap has finished: the navigation rail beside the
// body of the selected section. Sections whose panes belong to later parts of the IDE show a
// placeholder carrying their screen mark. Rebuilt whenever the controller notifies.

#include "toolkit/widgets/widget_of.h"

namespace corvane {

class CorvaneController;
class FirstRun;

struct CockpitShellArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    FirstRun* firstRun = nullptr;
};

class CockpitShell final : public toolkit::StatefulWidgetOf<CockpitShell, CockpitShellArgs> {
public:
    static constexpr const char* kNavCollapsedKey = "nav_collapsed";

    using StatefulWidgetOf::StatefulWidgetOf;
    ~CockpitShell() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
