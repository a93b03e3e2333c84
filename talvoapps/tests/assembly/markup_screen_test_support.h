#pragma once

// A fixture for tests of markup in use: the engine as the program installs it, a screen of markup
// on a page stack in a headless phone-sized host, and taps, keys and queries of what it shows.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/task.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace talvoapps {

class MarkupScreenTest : public ::testing::Test {
protected:
    void TearDown() override {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        base::cancelSpawnedTasks();
    }

    /// Shows the markup on a fresh page stack and lets it settle.
    void show(std::string_view markup) {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        host_.pumpWidget(toolkit::Navigator::make({.home = AppsProcessor::htmlProcessor(markup)}));
        settleRyxScreen(host_);
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host_, text).empty(); }
    /// Taps the first laid-out text and lets the screen settle.
    void tap(const std::string& text) {
        ASSERT_TRUE(tapText(host_, text)) << "no text " << text << "\n" << host_.dumpRenderTree();
        settleRyxScreen(host_);
    }
    void press(toolkit::LogicalKeyboardKey key) {
        host_.sendKeyEvent(toolkit::KeyEvent::down(key));
        host_.sendKeyEvent(toolkit::KeyEvent::up(key));
        settleRyxScreen(host_);
    }

    toolkit::HeadlessHost host_{{393, 852}, 1};
};

} // namespace talvoapps
