// The Accounts screen and the phone dialogs through the real window, against a loopback fake of
// the family's web service: the doctor's rows above the keystore and Play cards; "Publish to
// Talvo Apps" with its code and QR, cancelled with no failure line; ticked again, the fake's phone
// claims the code, Allow links it, and the linked dialog lists that phone.

#include "corvane/tests/tools/registry_fake.h"
#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using scenario::Environment;
using scenario::Listing;
using scenario::Scenario;

TEST(AccountsRoad, TheDoctorAndTwoCards) {
    Scenario s("accounts", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("nav-footer-accounts"));
    ASSERT_TRUE(s.waitUntil("the doctor's rows and both cards", [](const Listing& listing) {
        return listing.has("env-tool-java") && listing.has("env-tool-git") &&
               listing.has("credential-card-androidKeystore") && listing.has("credential-card-playServiceAccount");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("accounts");
}

TEST(PhoneRoad, PairCancelPairAgainAllowAndListTheLinkedPhone) {
    corvane::testing::PythonFake fake("service_fake.py");
    ASSERT_FALSE(fake.base().empty()) << "python3 and the fake start";
    Scenario s("phones", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const Environment env = {{"TALVO_SITE", fake.base()}, {"TALVO_UPDATE_BASE", "http://127.0.0.1:9/downloads/linux"}};
    ASSERT_TRUE(s.agreeToPetBlue(env));
    ASSERT_TRUE(s.waitForStillness());

    // While the phone is awaited the run strip's progress circle turns: the window never stands still.
    ASSERT_TRUE(s.click("publish-preview-toggle"));
    ASSERT_TRUE(s.waitForKey("pairing-qr"));
    s.shot("pairing");
    ASSERT_TRUE(s.click("pairing-cancel"));
    ASSERT_TRUE(s.waitForNoKey("pairing-dialog"));
    ASSERT_TRUE(s.waitForStillness());
    EXPECT_FALSE(s.listing().has("publish-error")) << "a cancelled pairing is no failure";

    ASSERT_TRUE(s.click("publish-preview-toggle"));
    ASSERT_TRUE(s.waitForKey("pairing-allow"));
    s.shot("pairing_claimed");
    ASSERT_TRUE(s.click("pairing-allow"));
    ASSERT_TRUE(s.waitForNoKey("pairing-dialog"));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("publish-linked"));
    ASSERT_TRUE(s.waitForKey("linked-device-p1"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("linked");
}

} // namespace
