#pragma once

// The set-up the editor-pane tests share: the dark palette, a preferences file and a quiet
// controller over a temporary library, a headless host of the test's size, and the pane's state
// found once it is shown. The pane is taken down and the app closed after each test.

#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvane::testing {

class PaneFixture : public ::testing::Test {
protected:
    explicit PaneFixture(toolkit::Size size) : host(size) {}

    void SetUp() override {
        preferences = std::make_unique<base::Preferences>(temp / "preferences.json");
        controller = quietController(temp.path(), preferences.get(), git);
    }
    void TearDown() override {
        host.pumpWidget(toolkit::SizedBox::make({}));
        base::runTask(controller->closeApp());
    }

    /// Shows `view`, which holds one editor pane, and answers the pane's state.
    EditorPaneState& showPaneIn(toolkit::WidgetPtr view) {
        host.pumpWidget(std::move(view));
        auto found = toolkit::find::byType<EditorPane>(host);
        EXPECT_EQ(found.size(), 1u);
        return *static_cast<EditorPaneState*>(static_cast<toolkit::StatefulElement*>(found[0].element)->state());
    }

    toolkit::HeadlessHost host;
    TempFolder temp;
    std::unique_ptr<base::Preferences> preferences;
    std::shared_ptr<QuietGit> git = std::make_shared<QuietGit>();
    std::unique_ptr<CorvaneController> controller;
};

} // namespace corvane::testing
