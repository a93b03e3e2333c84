// The texts a new user sees first, the four samples and the starter texts of the editor, check
// clean in the editor's own checker and render everything they hold on their preview device.

#include "corvane/models/corvane_controller.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/regex.h"
#include "corvane/tests/ui/preview/preview_test_support.h"
#include "corvane/ui/apps/new_app_dialog.h"
#include "corvane/ui/code/live_checks.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/preview/devices.h"
#include "corvane/ui/preview/ryx_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

struct Shown {
    std::string name;
    std::string text;
    std::string device;
};

std::vector<Shown> firstTexts() {
    std::vector<Shown> texts;
    for (const SampleApp& sample : sampleApps()) texts.push_back({sample.name, sample.home, sample.previewDevice});
    texts.push_back({"scratch", EditorPane::scratchText(), kDevices.front().name});
    texts.push_back({"new screen", EditorPane::starterText("My Profile"), kDevices.front().name});
    texts.push_back(
        {"sample template", std::string(NewAppDialog::templateText(NewAppTemplate::sample)), kDevices.front().name});
    texts.push_back(
        {"blank template", std::string(NewAppDialog::templateText(NewAppTemplate::blank)), kDevices.front().name});
    return texts;
}

/// The words of the text nodes and titles of `markup`, comments left out.
std::vector<std::string> wordsOf(const std::string& markup) {
    static const base::Regex comment = *base::Regex::compile(R"(<!--.*?-->)", {.dotAll = true});
    static const base::Regex between = *base::Regex::compile(R"(>([^<>]*[^<>\s][^<>]*)<)");
    static const base::Regex title = *base::Regex::compile(R"re(title="([^"]+)")re");
    const std::string bare = comment.replaceAll(markup, "");
    std::vector<std::string> words;
    for (const base::RegexMatch& match : between.findAll(bare)) {
        words.push_back(std::string(base::trimAscii(match.text(bare, 1))));
    }
    for (const base::RegexMatch& match : title.findAll(bare)) words.push_back(std::string(match.text(bare, 1)));
    return words;
}

class FirstTexts : public testing::PreviewTest {
protected:
    void render(const Shown& shown) {
        const DeviceSpec& device = deviceNamed(shown.device);
        host.setSize({device.width, device.height});
        host.pumpWidget(RyxPreview::make({.key = toolkit::makeKey("preview"), .text = shown.text, .device = device}));
        settle();
    }
};

TEST_F(FirstTexts, CheckCleanInTheEditorsChecker) {
    for (const Shown& shown : firstTexts()) {
        const std::filesystem::path folder = temp / shown.name;
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(base::writeFileAtomic((folder / "home.ryx").string(), shown.text).ok());
        const std::optional<talvo_core::RyxReport> report =
            checkOpenFileNow({.path = "home.ryx", .text = shown.text, .appFolder = folder.string()});
        ASSERT_TRUE(report) << shown.name;
        EXPECT_TRUE(report->problems().empty()) << shown.name << ":\n" << talvo_core::describe(*report);
    }
}

TEST_F(FirstTexts, RenderAllTheyHoldOnTheirDevice) {
    for (const Shown& shown : firstTexts()) {
        render(shown);
        const DeviceSpec& device = deviceNamed(shown.device);
        for (const std::string& words : wordsOf(shown.text)) {
            const std::vector<toolkit::FoundWidget> found = toolkit::find::text(host, words);
            ASSERT_FALSE(found.empty()) << shown.name << ": \"" << words << "\"";
            for (const toolkit::FoundWidget& each : found) {
                const toolkit::Rect rect = each.rect;
                EXPECT_GT(rect.width(), 0) << shown.name << ": \"" << words << "\"";
                EXPECT_GT(rect.height(), 0) << shown.name << ": \"" << words << "\"";
                EXPECT_GE(rect.left, 0) << shown.name << ": \"" << words << "\"";
                EXPECT_LE(rect.right, device.width + 0.5) << shown.name << ": \"" << words << "\"";
            }
        }
    }
}

// The featured card of petBlue has a warm gradient behind its title, and Atlas's two cards
// gradients of their own: none paints the black of a background the engine could not read.
TEST_F(FirstTexts, GradientsPaintTheirColours) {
    struct Case {
        const char* sample;
        const char* words;
    };
    for (const Case& c : {Case{"petBlue", "Sunbeam Seats"}, Case{"Atlas", "Visitors"}, Case{"Atlas", "Bookings"}}) {
        for (const Shown& shown : firstTexts()) {
            if (shown.name == c.sample) render(shown);
        }
        const std::vector<toolkit::FoundWidget> found = toolkit::find::text(host, c.words);
        ASSERT_EQ(found.size(), 1u) << c.words;
        const toolkit::Image frame = host.renderToImage();
        const toolkit::Rect rect = found[0].rect;
        // Just left of the words, inside the card's padding.
        const toolkit::Color colour =
            frame.colorAt(static_cast<int>(rect.left - 6), static_cast<int>(rect.center().dy));
        EXPECT_GT(colour.red() + colour.green() + colour.blue(), 200) << c.sample << " " << c.words;
        EXPECT_GT(std::max({colour.red(), colour.green(), colour.blue()}) -
                      std::min({colour.red(), colour.green(), colour.blue()}),
                  60)
            << c.sample << " " << c.words << ": not a colour";
    }
}

} // namespace
} // namespace corvane
