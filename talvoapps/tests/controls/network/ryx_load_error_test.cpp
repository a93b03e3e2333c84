#include "talvoapps/src/controls/network/ryx_load_error.h"

#include "talvoapps/tests/controls/language/warnings_support.h"

#include "base/log.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

class RyxLoadErrorTest : public WarningsTest {};

TEST_F(RyxLoadErrorTest, SaysWhatFailedAndRetries) {
    base::LogCapture log;
    int retries = 0;
    toolkit::HeadlessHost host({393, 852}, 1);
    host.pumpWidget(RyxLoadError::make({.url = "https://h/app/a", .error = "HTTP 500", .onRetry = [&] { ++retries; }}));
    EXPECT_EQ(warnings(), std::vector<std::string>{"network: Couldn't load https://h/app/a: HTTP 500"});
    EXPECT_TRUE(log.contains("[RYX] Couldn't load https://h/app/a: HTTP 500"));
    ASSERT_EQ(toolkit::find::text(host, "Couldn't load this page.").size(), 1u);
    const auto buttons = toolkit::find::byType<toolkit::TextButton>(host);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "Try again").size(), 1u);
    // Centred in the view.
    EXPECT_NEAR(buttons[0].rect.center().dx, 393 / 2.0, 1);
    host.tapAt(buttons[0].rect.center());
    host.pump();
    EXPECT_EQ(retries, 1);
}

} // namespace
} // namespace talvoapps
