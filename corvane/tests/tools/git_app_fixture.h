#pragma once

// The set-up the history views' tests share: an app "petBlue" in a temporary library whose history
// is a real git store, saves that wait for their version, and a headless host made only when the
// view is shown (the store's git runs before it on real time: under the host's virtual clock a
// waiting `runTask` would move time on and end git at its time limit). The view is taken down
// and the app closed after each test.

#include "base/files.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace corvane::testing {

class GitAppFixture : public ::testing::Test {
protected:
    explicit GitAppFixture(AppLibrary::Files files) : files_(std::move(files)) {}

    void SetUp() override {
        controller = gitController(temp.path(), &preferences);
        base::runTask(controller->refresh());
        session = base::runTask(controller->createApp("petBlue", files_, "iPhone 15", {"phone"}));
        // The version the opening records comes first.
        base::runTask(session->history().idle());
    }
    void TearDown() override {
        if (host) host->pumpWidget(toolkit::SizedBox::make({}));
        host.reset();
        session.reset();
        if (controller) base::runTask(controller->closeApp());
    }
    /// Saves `text` with `message` and waits for its version.
    void edit(const std::string& path, const std::string& text, const std::string& message) {
        base::runTask(session->save(path, text, message));
        base::runTask(session->flushHistory());
        base::runTask(session->history().idle());
    }
    std::string onDisk(const std::string& path) {
        return base::readFile(std::filesystem::path(session->app().dir) / path).valueOr("");
    }
    bool settle(const std::function<bool()>& done) { return settleUntil(*host, done); }
    bool shows(const std::string& text) { return !toolkit::find::textContaining(*host, text).empty(); }

    TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    std::unique_ptr<toolkit::HeadlessHost> host;
    std::unique_ptr<CorvaneController> controller;
    std::shared_ptr<AppSession> session;

private:
    AppLibrary::Files files_;
};

} // namespace corvane::testing
