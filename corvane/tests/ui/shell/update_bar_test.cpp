// The update bar's strips over the update state, and the one-time offer of a desktop entry when
// the program runs from an AppImage (over a recording process runner and a temporary data home).

#include "corvane/ui/shell/update_bar.h"

#include "base/files.h"
#include "base/preferences.h"
#include "corvane/platform/linux_desktop_entry.h"
#include "corvane/services/program/updates.h"
#include "talvo_core/tests/tools/fake_process_runner.h"
#include "toolkit/host/headless_host.h"

#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using CoreTempFolder = talvo_core::testing::TempFolder;

// The bar over its own environment, preferences, data home, runner and update state.
struct BarRig {
    // The world holds pointers to this rig's members and lambdas that capture it. The destructor's
    // body runs before the members are destroyed, so the world lets go of them in time.
    ~BarRig() { UpdateBar::world().reset(); }
    // Sets the world first and then builds the bar from it. Tests arrange the environment,
    // preferences and updates before calling this, as the bar's first build already depends on
    // them.
    void show() {
        UpdateBar::world().set({
            .environment = [this](std::string_view name) -> std::optional<std::string> {
                // The map's default comparison takes no string_view, hence the std::string made
                // for the lookup.
                auto found = environment.find(std::string(name));
                if (found == environment.end()) return std::nullopt;
                return found->second;
            },
            .preferences = &preferences,
            .desktopEntry = [this] { return desktopEntryService(LinuxDesktopEntry(runner, environment)); },
            .updates = &updates,
        });
        host.pumpWidget(UpdateBar::make({}));
        host.pump();
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    bool offered() { return shows(std::string(UpdateBar::kEntryOffer)); }
    // Taps the first match. A missing label ends this helper but not the calling test, because a
    // fatal assertion returns from its own function only.
    void tap(const std::string& label) {
        auto found = toolkit::find::text(host, label);
        ASSERT_FALSE(found.empty()) << label;
        host.tapAt(found[0].rect.center());
        host.pump();
    }
    // Asks a LinuxDesktopEntry over the same runner and environment as the bar's, so both mean the
    // same path.
    std::string entryFile() { return LinuxDesktopEntry(runner, environment).entryPath(); }
    // Gives one top per text, in the order asked, so that indexes match the caller's list. A text
    // that isn't found gives -1.
    std::vector<double> topsOf(const std::vector<std::string>& texts) {
        std::vector<double> tops;
        for (const auto& text : texts) {
            auto found = toolkit::find::textContaining(host, text);
            tops.push_back(found.empty() ? -1 : found[0].rect.top);
        }
        return tops;
    }

    // Declared before environment, whose initializers call home.path().
    CoreTempFolder home;
    // APPIMAGE is set from the start, so the offer appears by default and a test that doesn't want
    // it erases the entry.
    std::map<std::string, std::string> environment{{"XDG_DATA_HOME", home.path() + "/share"},
                                                   {"HOME", home.path()},
                                                   {"APPIMAGE", home.path() + "/Corvane.AppImage"}};
    base::Preferences preferences;
    talvo_core::testing::FakeProcessRunner runner;
    Updates updates;
    toolkit::HeadlessHost host{{1000, 400}};
};

// The rig is a plain struct beside the fixture because the table test below makes one per case by
// itself.
class UpdateBarTest : public ::testing::Test, public BarRig {};

// Declining still records that the question was asked, but runs no command and writes no entry
// file.
TEST_F(UpdateBarTest, AnAppImageOffersTheLauncherOnceAndOnlyAddInstallsIt) {
    show();
    ASSERT_TRUE(offered());
    tap("Not now");
    EXPECT_FALSE(offered());
    EXPECT_TRUE(preferences.getBool("linux.desktopEntryAsked"));
    EXPECT_TRUE(runner.commands.empty());
    EXPECT_FALSE(fs::exists(entryFile()));
}

TEST_F(UpdateBarTest, AddWritesTheEntryAndRegistersTheLinkSchemes) {
    show();
    ASSERT_TRUE(offered());
    tap("Add");
    EXPECT_FALSE(offered());
    EXPECT_TRUE(preferences.getBool("linux.desktopEntryAsked"));
    EXPECT_TRUE(fs::exists(entryFile()));
    ASSERT_FALSE(runner.commands.empty());
    // The runner records the command line, so the registration can be checked by its beginning.
    EXPECT_TRUE(runner.commands[0].starts_with("xdg-mime default")) << runner.commands[0];
}

// Each case changes one thing in a rig that would otherwise show the offer, so a failure points at
// that one condition.
TEST(UpdateBarOffer, NoOfferWhereItWouldBeWrong) {
    struct Case {
        const char* name;
        std::function<void(BarRig&)> arrange;
    };
    const std::vector<Case> cases = {
        {"no updates wanted", [](BarRig& t) { t.environment["TALVO_NO_UPDATE"] = "1"; }},
        {"not an AppImage", [](BarRig& t) { t.environment.erase("APPIMAGE"); }},
        {"asked before", [](BarRig& t) { (void)t.preferences.setBool("linux.desktopEntryAsked", true); }},
        {"entry installed",
         [](BarRig& t) {
             // The entry's parent folders are made first, since the rig starts with an empty
             // temporary home.
             fs::create_directories(fs::path(t.entryFile()).parent_path());
             ASSERT_TRUE(base::writeFile(t.entryFile(), "[Desktop Entry]\n").ok());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case keeps one case's change out of the next, and its destructor resets
        // the world at the end of each round.
        BarRig rig;
        c.arrange(rig);
        rig.show();
        EXPECT_FALSE(rig.offered());
        EXPECT_TRUE(rig.runner.commands.empty());
    }
}

TEST_F(UpdateBarTest, StripsComeInTheirOrderAndSayWhyAnUpdateWaits) {
    auto updater = std::make_shared<SelfUpdater>();
    updates.setSelfUpdater(updater);
    // With automatic downloads off, the strip for the available version has to give that as the
    // reason why it waits.
    updates.setAutomatic(false);
    updates.setNotice("Updated to 2.0", "Faster previews");
    updater->report(UpdatePhase::available, "2.1", "The update list failed its signature check.");
    show();
    EXPECT_TRUE(shows("Updated to 2.0. Faster previews"));
    EXPECT_TRUE(shows("Corvane 2.1 is available. Background downloads are off: Check for Updates… fetches it."));
    // Listed in the order expected from top to bottom: the notice, the problem, the available
    // version, the desktop entry offer.
    const auto tops = topsOf({"Updated to", "signature", "is available", "Add Corvane"});
    // Without this check a missing first strip, at -1, would pass as standing above the second.
    for (double top : tops) ASSERT_GE(top, 0);
    EXPECT_LT(tops[0], tops[1]);
    EXPECT_LT(tops[1], tops[2]);
    EXPECT_LT(tops[2], tops[3]);

    // OK dismisses the problem in the updater itself as well as its strip. The notice stays until
    // its own close button is tapped.
    tap("OK");
    EXPECT_FALSE(updater->problem());
    EXPECT_TRUE(toolkit::find::textContaining(host, "signature").empty());
    auto close = toolkit::find::byKey(host, toolkit::makeKey("update-notice-close"));
    ASSERT_EQ(close.size(), 1u);
    host.tapAt(close[0].rect.center());
    host.pump();
    EXPECT_FALSE(updates.notice());
    EXPECT_TRUE(toolkit::find::textContaining(host, "Updated to").empty());
}

TEST_F(UpdateBarTest, ANoticeWithoutWhatsNewEndsWithTheVersion) {
    // Leaves the desktop entry offer out, so the notice is shown without it.
    environment.erase("APPIMAGE");
    updates.setNotice("Updated to 2.0");
    show();
    // With no summary the text stops at the version, where the test above has "Updated to 2.0.
    // Faster previews".
    EXPECT_TRUE(shows("Updated to 2.0"));
    EXPECT_TRUE(shows("What's new"));
}

// The reasons are tried in order. With an AppImage and downloads off, the downloads are named;
// once they are on, the folder that can't be written is; with no AppImage at all, the tarball is.
TEST(UpdateBarWhy, FirstReasonThatHolds) {
    SelfUpdater updater;
    updater.setAppImage("/opt/Corvane.AppImage");
    updater.setAutomatic(false);
    EXPECT_EQ(UpdateBar::why(updater), "Background downloads are off: Check for Updates… fetches it.");
    updater.setAutomatic(true);
    EXPECT_EQ(UpdateBar::why(updater),
              "This AppImage can't replace itself (its folder isn't writable); download it from talvoapps.com.");
    updater.setAppImage(std::nullopt);
    EXPECT_EQ(UpdateBar::why(updater), "This copy was installed from a tarball, so it doesn't update itself: download "
                                       "the new one and unpack it over this one.");
}

} // namespace
} // namespace corvane
