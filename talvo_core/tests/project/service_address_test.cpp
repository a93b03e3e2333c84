#include "talvo_core/src/project/service_address.h"

#include "base/log.h"
#include "base/preferences.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::ServiceAddress;

TEST(ServiceAddress, ThePreferenceMovesTheServiceAndBlankMeansTheBuiltInOne) {
    struct Case {
        const char* preference;
        std::string expected;
    };
    for (const Case& c :
         {Case{" http://127.0.0.1:5/app// ", "http://127.0.0.1:5/app"},
          Case{"https://staging.example.org", "https://staging.example.org"},
          Case{"   ", std::string(ServiceAddress::kDefault)}, Case{"/", std::string(ServiceAddress::kDefault)},
          // Only https, or plain http to this computer's 127.0.0.1, is taken: else the built-in one.
          Case{"HTTPS://Staging.example.org:8443/", "HTTPS://Staging.example.org:8443"},
          Case{"http://staging.example.org", std::string(ServiceAddress::kDefault)},
          Case{"http://localhost:5", std::string(ServiceAddress::kDefault)},
          Case{"http://127.0.0.2:5", std::string(ServiceAddress::kDefault)},
          Case{"ftp://127.0.0.1", std::string(ServiceAddress::kDefault)},
          Case{"https://", std::string(ServiceAddress::kDefault)},
          Case{"staging.example.org", std::string(ServiceAddress::kDefault)},
          Case{"javascript:alert(1)", std::string(ServiceAddress::kDefault)},
          Case{"https://exa mple.org", std::string(ServiceAddress::kDefault)}}) {
        base::Preferences preferences;
        ASSERT_TRUE(preferences.setString(ServiceAddress::kPreference, c.preference).ok());
        EXPECT_EQ(ServiceAddress::from(&preferences), c.expected) << c.preference;
    }
    base::Preferences wrongType;
    ASSERT_TRUE(wrongType.setInt(ServiceAddress::kPreference, 5).ok());
    EXPECT_EQ(ServiceAddress::from(&wrongType), ServiceAddress::kDefault);
    EXPECT_EQ(ServiceAddress::from(nullptr), ServiceAddress::kDefault);
}

TEST(ServiceAddress, ARefusedPreferenceIsLoggedOnce) {
    base::Preferences preferences;
    ASSERT_TRUE(preferences.setString(ServiceAddress::kPreference, "http://staging.example.org").ok());
    base::LogCapture log;
    EXPECT_EQ(ServiceAddress::from(&preferences), ServiceAddress::kDefault);
    EXPECT_EQ(ServiceAddress::from(&preferences), ServiceAddress::kDefault);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("[Service] The preference \"service_base\" (http://staging.example.org) is not an https "
                             "address (plain http only to 127.0.0.1): using https://talvoapps.com."));
}

TEST(ServiceAddress, TalvoSiteOverridesOnlyTheSite) {
    base::Preferences preferences;
    ASSERT_TRUE(preferences.setString(ServiceAddress::kPreference, "http://127.0.0.1:7").ok());
    auto scoped = ServiceAddress::preferences().scoped(&preferences);
    EXPECT_EQ(ServiceAddress::current(), "http://127.0.0.1:7");
    EXPECT_EQ(ServiceAddress::site({}), "http://127.0.0.1:7");
    EXPECT_EQ(ServiceAddress::site({{"TALVO_SITE", "  "}}), "http://127.0.0.1:7");
    EXPECT_EQ(ServiceAddress::site({{"TALVO_SITE", " https://staging.example.org// "}}), "https://staging.example.org");
    EXPECT_EQ(ServiceAddress::current(), "http://127.0.0.1:7");
}

TEST(ServiceAddress, HostOf) {
    EXPECT_EQ(ServiceAddress::hostOf("https://talvoapps.com/downloads/linux"), "talvoapps.com");
    EXPECT_EQ(ServiceAddress::hostOf("http://127.0.0.1:8123"), "127.0.0.1:8123");
    EXPECT_EQ(ServiceAddress::hostOf("not an address"), "not an address");
}

} // namespace
