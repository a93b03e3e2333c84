#include "talvo_core/src/preview/dev_url_reach.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::DevUrlReach;
using talvo_core::DevUrlVerdict;

std::string phoneBlocker(const std::string& host) {
    return "A phone can't reach " + host +
           ": that name only exists on this computer. Share the site (valet share or herd share) and use the https "
           "address it gives you as the Develop URL in the app's Settings, or run it on a simulator.";
}

std::string emulatorNote(const std::string& url) {
    return "The emulator reaches this computer at 10.0.2.2: loading " + url;
}

TEST(DevUrlReach, JudgesEachPlaceTheUrlMustBeReachedFrom) {
    const std::string local = "http://localhost:8000/index.ryx?x=1";
    const std::string shop = "http://shop.test/app/";
    const std::string shopWarning = "The emulator cannot see shop.test (only this computer can). Share it (valet share "
                                    "or herd share) and use that URL.";
    struct Row {
        std::string url;
        DevUrlReach reach;
        DevUrlVerdict verdict;
    };
    const std::vector<Row> rows = {
        {local,
         DevUrlReach::emulator,
         {"http://10.0.2.2:8000/index.ryx?x=1", emulatorNote("http://10.0.2.2:8000/index.ryx?x=1"), {}, {}}},
        {local, DevUrlReach::simulator, {local, {}, {}, {}}},
        {local, DevUrlReach::device, {{}, {}, {}, phoneBlocker("localhost")}},
        {"http://LocalHost:3000/#top",
         DevUrlReach::emulator,
         {"http://10.0.2.2:3000/#top", emulatorNote("http://10.0.2.2:3000/#top"), {}, {}}},
        {"http://127.0.0.1:8080/a",
         DevUrlReach::emulator,
         {"http://10.0.2.2:8080/a", emulatorNote("http://10.0.2.2:8080/a"), {}, {}}},
        {"http://[::1]:8080/a",
         DevUrlReach::emulator,
         {"http://10.0.2.2:8080/a", emulatorNote("http://10.0.2.2:8080/a"), {}, {}}},
        {"http://[::1]:8080/a", DevUrlReach::device, {{}, {}, {}, phoneBlocker("::1")}},
        {shop, DevUrlReach::emulator, {shop, {}, shopWarning, {}}},
        {shop, DevUrlReach::device, {{}, {}, {}, phoneBlocker("shop.test")}},
        {"http://app.localhost/", DevUrlReach::device, {{}, {}, {}, phoneBlocker("app.localhost")}},
        {"http://192.168.1.20:8000/", DevUrlReach::device, {"http://192.168.1.20:8000/", {}, {}, {}}},
        {"https://shop.example/", DevUrlReach::emulator, {"https://shop.example/", {}, {}, {}}},
        {"http://local host/", DevUrlReach::device, {"http://local host/", {}, {}, {}}},
        {"http://[::1/", DevUrlReach::device, {"http://[::1/", {}, {}, {}}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(talvo_core::devUrlFor(row.url, row.reach), row.verdict) << row.url << " " << int(row.reach);

    EXPECT_FALSE(talvo_core::isOnlyThisComputer("192.168.1.20"));
    EXPECT_TRUE(talvo_core::isOnlyThisComputer("SHOP.TEST"));
    EXPECT_EQ(talvo_core::devUrlNotAnswering("http://localhost:8000"),
              "The app's Develop URL http://localhost:8000 isn't answering. Start its server, then the preview "
              "follows.");
}

} // namespace
