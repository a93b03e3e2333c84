#pragma once

// What the preview tests share: the engine set up as the program sets it up (its support folder a
// temporary one), a headless host, and a settle step that lets renders and fetches finish.

#include "corvane/tests/test_support.h"

#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "talvoapps/src/build/engine_setup.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace corvane::testing {

class PreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static TempFolder support;
        talvoapps::EngineSetup::install({.supportFolder = support.path(),
                                         .cacheFolder = support / "cache",
                                         .bundledDataFolder = base::testing::depsDir()});
    }
    void SetUp() override { talvoapps::EngineSetup::resetForTests(); }
    void TearDown() override {
        host.pumpWidget(toolkit::SizedBox::make({}));
        talvoapps::EngineSetup::resetForTests();
    }

    /// Frames and the loop's own work (renders, loopback fetches) until `done` holds, at most 5 s.
    bool settle(const std::function<bool()>& done = {}) {
        using namespace std::chrono_literals;
        for (int i = 0; i < 300; ++i) {
            if (done && done()) return true;
            base::Loop::runUntil([&] { return (done && done()) || base::spawnedCount() == 0; }, 16);
            host.pump(16ms);
            if (!done && base::spawnedCount() == 0 && !base::Loop::runPending()) break;
        }
        if (!done) host.pump(std::chrono::milliseconds(300));
        return !done || done();
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    bool showsKey(const std::string& key) { return !toolkit::find::byKey(host, toolkit::makeKey(key)).empty(); }

    TempFolder temp;
    toolkit::HeadlessHost host{{393, 852}, 1};
};

} // namespace corvane::testing
