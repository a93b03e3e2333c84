/*
 * Gathers the service addresses that different parts of the program build and compares them as one
 * line of text, so a part that ignores the shared preference shows up at once. The test goes
 * through three states: no preference, one that is refused, and one that is accepted.
 */
#include "corvane/ui/kit/chrome_services.h"

#include "base/preferences.h"
#include "corvane/platform/terms_agreement.h"
#include "corvane/services/program/updates.h"
#include "corvane/services/run/preview_publisher.h"
#include "talvo_core/src/install/player_binaries.h"
#include "talvo_core/src/project/service_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::ServiceAddress;

/// The family's service addresses each part of the program uses, as one text to compare.
std::string addresses() {
    // The updater contributes two values, the base it downloads from and the bare host, and both
    // must follow the preference.
    const corvane::SelfUpdaterSettings updates = corvane::LinuxUpdater::settingsFor({}, "/opt/corvane");
    return corvane::ServiceLinks::downloadPage() + " " + corvane::ServiceLinks::releaseNotes() + " " +
           corvane::ServiceLinks::siteHost() + " " + corvane::corvaneTerms().serviceBase() + " " +
           corvane::PreviewPublisher::siteFrom({}) + " " + talvo_core::Players::defaultBase() + " " + updates.base +
           " " + updates.serviceHost;
}

TEST(ServiceAddress, EveryPartOfTheProgramReadsTheOneSetting) {
    // The order is that of addresses(), so a new address has to be added at the same place in both
    // expected texts.
    const std::string builtIn =
        "https://talvoapps.com/corvane/download https://talvoapps.com/corvane/releases "
        "talvoapps.com https://talvoapps.com https://talvoapps.com https://talvoapps.com/cli/latest "
        "https://talvoapps.com/downloads/linux talvoapps.com";
    EXPECT_EQ(addresses(), builtIn);

    // Plain http elsewhere than this computer would carry messages and downloads in the clear.
    base::Preferences plain;
    // Storing the address succeeds; it is turned down only when read, and the built-in one is used
    // instead.
    ASSERT_TRUE(plain.setString(ServiceAddress::kPreference, "http://staging.example.org").ok());
    {
        // The inner block ends this override before the next one begins.
        auto scoped = ServiceAddress::preferences().scoped(&plain);
        EXPECT_EQ(addresses(), builtIn);
    }

    base::Preferences preferences;
    ASSERT_TRUE(preferences.setString(ServiceAddress::kPreference, "http://127.0.0.1:7/").ok());
    auto scoped = ServiceAddress::preferences().scoped(&preferences);
    EXPECT_EQ(addresses(), "http://127.0.0.1:7/corvane/download http://127.0.0.1:7/corvane/releases 127.0.0.1:7 "
                           "http://127.0.0.1:7 http://127.0.0.1:7 http://127.0.0.1:7/cli/latest "
                           "http://127.0.0.1:7/downloads/linux 127.0.0.1:7");
}

} // namespace
