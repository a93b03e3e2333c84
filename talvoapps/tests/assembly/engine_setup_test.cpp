#include "talvoapps/src/assembly/engine_setup.h"

#include "talvoapps/src/assembly/apps_build.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_colors.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_random.h"
#include "talvoapps/src/controls/language/ryx_variable_actions.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/src/tags/builders/chrome_services.h"
#include "talvoapps/src/tags/builders/snap_scroll_hooks.h"
#include "talvoapps/src/tags/tag_registry.h"
#include "talvoapps/src/tags/user_tags.h"

#include "base/files.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace talvoapps {
namespace {

TEST(EngineSetupTest, TheResetPutsBackWhatTestsChange) {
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
    TagConfig::instance().bgColor = 0xFF000000;
    PathScope::setBasePath("/app");
    UserTags::page()["left-over"] = UserTagDef{.tag = "left-over"};
    RyxPageVariables::create("leftOver", base::Value(1));
    DocumentSource::set({.appKey = "left over"});
    NetworkManager::baseUrl = "http://127.0.0.1:9/";
    int replacedBuilds = 0;
    ASSERT_TRUE(TagRegistry::rebind("box", [&](const TagDataPtr&, int, int, const ChildRenderer&) -> BuiltBuilder {
        ++replacedBuilds;
        return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::shrink(); };
    }));

    EngineSetup::resetAll();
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
    EXPECT_EQ(TagConfig::instance().bgColor, TagConfig::kDefaultBg);
    EXPECT_EQ(PathScope::basePath(), std::nullopt);
    EXPECT_TRUE(UserTags::page().empty());
    EXPECT_EQ(RyxPageVariables::find("leftOver"), nullptr);
    EXPECT_TRUE(DocumentSource::current().appKey.empty());
    EXPECT_TRUE(NetworkManager::baseUrl.empty());
    // The tag table is the engine's again: its own builder makes the box.
    AppsProcessor::htmlProcessor("<box><text>a</text></box>");
    EXPECT_EQ(replacedBuilds, 0);
}

TEST(EngineSetupTest, TheResetInstallsTheEngineAgainWithTheLastSettings) {
    const std::filesystem::path support = std::filesystem::temp_directory_path() / "engine-setup-test-support";
    EngineSetup::install({.supportFolder = support, .bundledDataFolder = base::testing::depsDir()});
    RyxScope::setSupportFolder("/elsewhere");
    RyxVariableActions::darkModeSetter.set([](std::string_view) {});

    EngineSetup::resetAll();
    // The folders and the run time's setters come back as the install left them.
    EXPECT_EQ(RyxScope::supportFolder(), support);
    Config::instance().setDarkMode("light");
    RyxVariableActions::darkModeSetter("dark");
    EXPECT_EQ(Config::instance().darkMode, "dark");
}

// The preview claims its app's folder at every render: the documents read from it keep one include
// loader, which reads the files as they are at each read, and so build alike.
TEST(EngineSetupTest, AFolderRunAgainKeepsTheLoaderOfItsIncludes) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "engine-setup-test-includes";
    const std::filesystem::path folder = root / "alpha";
    const std::filesystem::path other = root / "beta";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(base::writeFile(folder / "part.ryx", "<text>Part</text>").ok());

    NetworkManager::runFromFiles(folder.string());
    const std::shared_ptr<IncludeLoader> first = DocumentSource::current().includes;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DocumentSource::current().appKey, folder.string());
    NetworkManager::runFromFiles(folder.string());
    EXPECT_EQ(DocumentSource::current().includes, first);
    ASSERT_TRUE(base::writeFile(folder / "part.ryx", "<text>Edited</text>").ok());
    EXPECT_EQ(base::runTask(first->load(first->root() + "/part.ryx")).valueOr(""), "<text>Edited</text>");

    // Another folder, or another source set in between, gets a loader of its own.
    NetworkManager::runFromFiles(other.string());
    EXPECT_NE(DocumentSource::current().includes, first);
    EXPECT_EQ(DocumentSource::current().includes->root(), other.string());
    DocumentSource::set({.includes = first, .appKey = "elsewhere"});
    NetworkManager::runFromFiles(folder.string());
    EXPECT_NE(DocumentSource::current().includes, first);
    EXPECT_EQ(DocumentSource::current().includes->root(), folder.string());
    EXPECT_EQ(DocumentSource::current().appKey, folder.string());

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace
} // namespace talvoapps
