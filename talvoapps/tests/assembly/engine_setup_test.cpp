#include "talvoapps/src/assembly/engine_setup.h"

#include "talvoapps/src/assembly/apps_build.h"
#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_colors.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_random.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/tags/builders/chrome_services.h"
#include "talvoapps/src/tags/builders/snap_scroll_hooks.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

TEST(EngineSetupTest, TheResetPutsBackWhatTestsChange) {
    EngineSetup::resetForTests();
    const std::uint32_t standInRed = ConfigColors::color("red");

    ChromeServices::setDrawerOpener([] {});
    ConfigColors::setResolver([](std::string_view) -> std::optional<std::uint32_t> { return 0xFF123456; });
    SnapScrollHooks::instance().specOf = nullptr;
    AppsBuildHooks::instance().builderFunction = nullptr;
    RyxPathHooks::relationResolver.set(
        [](const base::MapPtr&, std::string_view) { return std::optional<base::Value>(); });
    Config::instance().primaryColor = 0xFF00FF00;
    RyxWarnings::setEnabled(true);
    RyxWarnings::warn("attribute", "left over");
    DeviceInfo::setDescription({.platformWords = {"ios"}, .windowShortestSide = 390});
    WearPlatform::setWatchMode(true);
    RyxElementBudget::setLimit(10);
    auto keyText = [](const base::Value& item) { return RyxRandom::keyOf(item); };
    RyxRandom::loopOrder({base::Value(1), base::Value(2)}, "seed", keyText);

    EngineSetup::resetForTests();
    EXPECT_FALSE(ChromeServices::drawerOpener());
    EXPECT_EQ(ConfigColors::color("red"), standInRed);
    EXPECT_TRUE(SnapScrollHooks::instance().specOf);
    EXPECT_TRUE(AppsBuildHooks::instance().builderFunction);
    EXPECT_FALSE(RyxPathHooks::relationResolver);
    EXPECT_EQ(Config::instance().primaryColor, Config::kNavy);
    EXPECT_FALSE(RyxWarnings::enabled());
    EXPECT_TRUE(RyxWarnings::list().empty());
    EXPECT_EQ(DeviceInfo::description().platformWords, DeviceInfo::Description().platformWords);
    EXPECT_FALSE(WearPlatform::watchMode());
    EXPECT_EQ(RyxElementBudget::limit(), RyxElementBudget::kDocumentElements);
    EXPECT_EQ(RyxRandom::loopMemorySize(), 0u);
}

} // namespace
} // namespace talvoapps
