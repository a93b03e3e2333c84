#pragma once

// What the preview tests share: the engine set up as the program sets it up (its support folder a
// temporary one), a headless host, and a settle step that lets renders and fetches finish.

#include "corvane/tests/test_support.h"

#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

class PreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static TempFolder support;
        talvoapps::EngineSetup::install({.supportFolder = support.path(),
                                         .cacheFolder = support / "cache",
                                         .bundledDataFolder = base::testing::depsDir()});
    }
    void SetUp() override {
        // Tasks an earlier test left running are not this test's to wait for.
        spawnedBefore_ = base::spawnedCount();
    }
    void TearDown() override { host.pumpWidget(toolkit::SizedBox::make({})); }

    /// Frames and the loop's own work (renders, loopback fetches) until `done` holds, at most 5 s.
    bool settle(const std::function<bool()>& done = {}) {
        using namespace std::chrono_literals;
        for (int i = 0; i < 300; ++i) {
            if (done && done()) return true;
            base::Loop::runUntil([&] { return done ? done() : idle(); }, 16);
            host.pump(16ms);
            if (!done && idle() && !base::Loop::runPending()) break;
        }
        if (!done) host.pump(std::chrono::milliseconds(300));
        return !done || done();
    }
    /// A few frames with the loop's work between them, for a test that shows nothing happens.
    void frames(int count = 20) {
        using namespace std::chrono_literals;
        for (int i = 0; i < count; ++i) {
            base::Loop::runUntil([&] { return idle(); }, 16);
            host.pump(16ms);
        }
    }
    /// No task of this test's is running.
    bool idle() const { return base::spawnedCount() <= spawnedBefore_; }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    bool showsKey(const std::string& key) { return !toolkit::find::byKey(host, toolkit::makeKey(key)).empty(); }
    /// The fetchers the element views below the widget keyed `key` carry.
    std::vector<std::shared_ptr<talvoapps::RyxFetcher>> fetchersUnder(const std::string& key) {
        std::vector<std::shared_ptr<talvoapps::RyxFetcher>> fetchers;
        std::function<void(toolkit::Element&)> visit = [&](toolkit::Element& element) {
            if (const auto* view = dynamic_cast<const talvoapps::TalvoWidget*>(&element.widget()))
                if (view->fetcher()) fetchers.push_back(view->fetcher());
            element.visitChildren(visit);
        };
        for (const toolkit::FoundWidget& found : toolkit::find::byKey(host, toolkit::makeKey(key)))
            visit(*found.element);
        return fetchers;
    }

    std::size_t spawnedBefore_ = 0;
    TempFolder temp;
    toolkit::HeadlessHost host{{393, 852}, 1};
};

} // namespace corvane::testing
