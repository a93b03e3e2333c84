#include "corvane/platform/open_panel.h"

#include "base/error.h"
#include "base/task.h"
#include "corvane/platform/file_selector.h"

#include <gtest/gtest.h>

namespace {

using corvane::FileSelector;
using corvane::OpenPanel;

// Records the options of each dialog and answers from its fields.
class FakeSelector final : public FileSelector {
public:
    base::Task<std::optional<std::string>> openFile(OpenOptions options) override {
        opened = std::move(options);
        co_return answer;
    }
    base::Task<std::optional<std::string>> saveFile(SaveOptions options) override {
        saved = std::move(options);
        co_return answer;
    }
    base::Task<std::optional<std::string>> chooseFolder(FolderOptions) override {
        if (failing) throw base::Exception("The portal is not running.");
        co_return answer;
    }

    std::optional<std::string> answer = "/chosen";
    bool failing = false;
    OpenOptions opened;
    SaveOptions saved;
};

TEST(OpenPanel, DialogsGoThroughTheFileSelector) {
    FakeSelector selector;
    FileSelector::Override use(selector);

    EXPECT_EQ(base::runTask(OpenPanel::chooseFolder()), "/chosen");
    EXPECT_EQ(base::runTask(OpenPanel::chooseFile()), "/chosen");
    EXPECT_TRUE(selector.opened.filters.empty());

    base::runTask(OpenPanel::chooseFile({"png", ".jpg"}, "Images"));
    ASSERT_EQ(selector.opened.filters.size(), 1u);
    EXPECT_EQ(selector.opened.filters[0].name, "Images");
    EXPECT_EQ(selector.opened.filters[0].patterns, (std::vector<std::string>{"*.png", "*.jpg"}));

    base::runTask(OpenPanel::chooseSaveLocation());
    EXPECT_EQ(selector.saved.suggestedName, "upload.jks");

    selector.answer = std::nullopt;
    EXPECT_EQ(base::runTask(OpenPanel::choose()), std::nullopt);
}

TEST(OpenPanel, ChooseGivesNothingWhenTheDialogFails) {
    FakeSelector selector;
    selector.failing = true;
    FileSelector::Override use(selector);
    EXPECT_EQ(base::runTask(OpenPanel::choose()), std::nullopt);
    EXPECT_THROW(base::runTask(OpenPanel::chooseFolder()), base::Exception);
}

} // namespace
