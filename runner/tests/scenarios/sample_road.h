#pragma once

// Steps the scenarios share: a JSON file of the home read whole, an app's id from its record, the
// first start through the terms to the phone sample in Build, and a folder opened there.

#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace scenario {

/// The JSON at `path`, or nothing when it cannot be read or parsed.
inline std::optional<base::Value> jsonAt(const std::filesystem::path& path) {
    auto text = base::readFile(path);
    if (!text.ok()) return std::nullopt;
    auto value = base::parseJson(*text);
    if (!value.ok()) return std::nullopt;
    return *value;
}

/// The id in the record of the library's app `app`, or empty.
inline std::string idOf(Scenario& s, const std::string& app) {
    const std::string key = s.appKey(app);
    return key.empty() ? key : key.substr(4);
}

/// Through the first start at 1920x1080 (both texts fit) to the phone sample in Build.
inline void startToPetBlue(Scenario& s) { ASSERT_TRUE(s.agreeToPetBlue()); }

/// Hands `folder` to the running window, in Build with another app shown, and waits until it
/// shows as the app with its preview's device, and then until the window is still.
inline void openFolderInBuild(Scenario& s, const std::filesystem::path& folder) {
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({folder.string()}), 0);
    ASSERT_TRUE(s.waitUntil("the folder to open", [&](const Listing& listing) {
        const std::string app = shownApp(listing);
        return !app.empty() && app != sample && listing.has("device-body");
    }));
    ASSERT_TRUE(s.waitForStillness());
}

} // namespace scenario
