// Tag documents in the editor pane, in a headless window over a components store in a temporary
// folder and the registry's loopback fake: drafts opened once per tag, saved, closed with and
// without a question, inserted into the app, shared (saving first) and not shared again when
// unchanged; the tag editor's bar; the "Your tags" section and the tags an app uses.

#include "corvane/ui/editor/editor_pane.h"

#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/pane_fixture.h"
#include "corvane/tests/tools/registry_fake.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/tags/my_components_section.h"
#include "corvane/ui/tags/tag_draft.h"
#include "talvo_core/src/checker/user_tag_files.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::hasKey;
using testing::settleUntil;
using testing::tapKey;

// As the tidy lays it out, so that a tidy leaves it as it is.
constexpr const char* kPetsHome =
    "<app>\n    <config app_name=\"Pets\"></config>\n    <screen>\n        <p>Hello</p>\n    </screen>\n</app>\n";
// The tests compare this text byte for byte after an insert, so its layout matters. The title
// shown for it is made from the name: "pet-greeting" reads "Pet greeting" in messages, tile keys
// and tile names.
constexpr const char* kGreeting = "<tag name=\"pet-greeting\" who=\"Biscuit\">\n    <p>Hi $who</p>\n</tag>\n";

// Tries the filled button first, then the outlined one, because an editor button may be of either
// kind. A missing key or another widget gives an empty string, so a comparison with a real label
// fails instead of crashing.
std::string buttonLabel(toolkit::HeadlessHost& host, const std::string& key) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    if (found.empty()) return {};
    if (auto* filled = dynamic_cast<const toolkit::FilledButton*>(&found[0].widget())) return filled->args.label;
    if (auto* outlined = dynamic_cast<const toolkit::OutlinedButton*>(&found[0].widget())) return outlined->args.label;
    return {};
}

// A button counts as on when it has an onPressed handler. A missing key or another kind of widget
// also gives false, so a false result alone doesn't show that the button is there.
bool buttonOn(toolkit::HeadlessHost& host, const std::string& key) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    if (found.empty()) return false;
    if (auto* filled = dynamic_cast<const toolkit::FilledButton*>(&found[0].widget()))
        return filled->args.onPressed != nullptr;
    if (auto* outlined = dynamic_cast<const toolkit::OutlinedButton*>(&found[0].widget()))
        return outlined->args.onPressed != nullptr;
    return false;
}

// Gives an empty string for a missing key and for a widget that isn't a Text. An expectation of ""
// therefore holds both when nothing is shown and when the text is empty.
std::string textOf(toolkit::HeadlessHost& host, const std::string& key) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    if (found.empty()) return {};
    auto* text = dynamic_cast<const toolkit::Text*>(&found[0].widget());
    return text ? text->args.text : std::string();
}

// Each test gets its own fixture, and with it an empty store and a request count of zero. The pane
// and the test hold the same store object, so a test can change the store directly and watch the
// pane follow, or act in the pane and read the store. The tests also read the pane's own state,
// such as tagDrafts_, activeTag_ and ws_, next to what the window shows.
class TagDocuments : public testing::PaneFixture {
protected:
    TagDocuments() : PaneFixture({1600, 900}) {}

    // The base fixture is set up first, and the dark colours are in place before show() builds the
    // themed tree.
    void SetUp() override {
        PaneFixture::SetUp();
        Talvo::setColors(TalvoColors::dark());
    }

    // Creates an app from `files`, runs that task to its end and shows the pane over the new
    // session. Each test calls it first, since the session is null until then. The Navigator and
    // ScaffoldMessenger around the pane give its dialogs, sheets and snack bars somewhere to
    // appear.
    EditorPaneState& show(AppLibrary::Files files) {
        session = base::runTask(controller->createApp("Pets", std::move(files), "iPhone 15 Pro", {"phone"}));
        EditorPaneState& pane = showPaneIn(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make(
                 {.home = EditorPane::make(
                      {.controller = controller.get(),
                       .session = session,
                       .preferences = preferences.get(),
                       .openComponents = [store = store]() -> base::Task<std::shared_ptr<UserComponents>> {
                           // Returns the fixture's store and not a new one over the same folder.
                           // With a second object, the tests would be checking a store the pane
                           // doesn't use.
                           co_return store;
                       }})})})));
        // The pane opens its store after the first frame, so one pump starts that and the second
        // shows the result. The check below stops a later failure from being blamed on the tags
        // when the store simply wasn't there.
        host.pump();
        host.pump();
        EXPECT_EQ(pane.components_, store) << "the store opened after the first frame";
        return pane;
    }
    // The count goes up each time the store asks for a registry client, before anything is sent. A
    // share that needs no registry leaves `requests` as it was, which is how the sharing test
    // tells the two cases apart.
    UserComponents::RegistryOf counted() {
        return [this]() {
            ++requests;
            return testing::registryClientAt(fake.base(), "test-token");
        };
    }
    // For work that ends at a moment the test can't fix, such as a share that goes through the
    // loopback fake. A fixed number of pumps could check too early.
    bool settle(const std::function<bool()>& done) { return settleUntil(host, done); }

    // The order of these members matters: `store` is built from `folder` and from counted(), whose
    // function uses `fake` and `requests`, so those three are declared above it. Members are
    // destroyed in reverse order, so the fixture also lets go of the store before them.
    testing::RegistryFake fake;
    testing::TempFolder folder;
    int requests = 0;
    std::shared_ptr<UserComponents> store =
        std::make_shared<UserComponents>(talvo_core::ComponentLibrary((folder / "components").string()), counted());
    std::shared_ptr<AppSession> session;
};

TEST_F(TagDocuments, ADraftIsSavedOpenedOnceAndTitledInItsTab) {
    EditorPaneState& pane = show({{"home.ryx", kPetsHome}});
    // With no component given, a new draft is opened, and with no text given either it starts from
    // the template.
    pane.openTag(std::nullopt);
    host.pump();
    ASSERT_EQ(pane.tagDrafts_.size(), 1u);
    // The keys of the tab and of the editor are both built from the draft's tabId(). The key is
    // kept here because the tab must still be found under it after the save.
    const std::string tab = "tab-tag-" + pane.tagDrafts_[0]->tabId();
    EXPECT_TRUE(hasKey(host, tab));
    EXPECT_TRUE(hasKey(host, "tag-editor-" + pane.tagDrafts_[0]->tabId())) << "the editor replaces the code field";
    EXPECT_FALSE(toolkit::find::text(host, "My tag").empty()) << "the tab reads the template's title";
    EXPECT_EQ(buttonLabel(host, "tag-editor-save"), "Save");

    tapKey(host, "tag-editor-save");
    ASSERT_EQ(store->components().value().size(), 1u);
    EXPECT_EQ(buttonLabel(host, "tag-editor-save"), "Saved");
    // "Saved" is a label on a button that is off, so a second tap can't write the same draft
    // again.
    EXPECT_FALSE(buttonOn(host, "tag-editor-save"));

    // A colour makes it unsaved again.
    tapKey(host, "component-color-blue");
    EXPECT_EQ(pane.tagDrafts_[0]->color(), "blue");
    EXPECT_EQ(buttonLabel(host, "tag-editor-save"), "Save");

    // Opening the saved tag again shows its one tab; a file opened meanwhile keeps the tab.
    pane.openFile("home.ryx");
    host.pump();
    EXPECT_EQ(pane.activeTag_, nullptr);
    EXPECT_TRUE(hasKey(host, tab));
    // The draft still has its unsaved blue while the stored component has the old colour. The pane
    // must match them as one tag in spite of that and bring the open draft forward, or there would
    // be two drafts of one tag.
    pane.openTag(store->components().value()[0]);
    host.pump();
    EXPECT_EQ(pane.tagDrafts_.size(), 1u);
    EXPECT_EQ(pane.activeTag_, pane.tagDrafts_[0]);
}

TEST_F(TagDocuments, ClosingAsksOnlyForUnsavedWorkThatIsNotBlank) {
    EditorPaneState& pane = show({{"home.ryx", kPetsHome}});
    // A template draft is unsaved work: the question comes, and Cancel keeps it.
    pane.openTag(std::nullopt);
    host.pump();
    auto draft = pane.tagDrafts_[0];
    pane.closeTag(draft);
    // The question is a dialog that may still be moving, so the window is run until it is still
    // before the text is looked for or a button is tapped.
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(toolkit::find::text(host, "Close My tag without saving?").empty());
    tapKey(host, "tag-close-cancel");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(pane.tagDrafts_.size(), 1u);
    // Cancel leaves nothing behind: the same draft asks again on the next close, and this time
    // "yes" removes it and leaves no tag active.
    pane.closeTag(draft);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    tapKey(host, "tag-close-yes");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(pane.tagDrafts_.empty());
    EXPECT_EQ(pane.activeTag_, nullptr);

    // A blank draft closes at once.
    pane.openTag(std::nullopt, "  \n");
    // A text of two spaces and a line break counts as blank, although it isn't empty. Nothing
    // would be lost, so one pump is enough and no dialog text may be found.
    host.pump();
    pane.closeTag(pane.tagDrafts_[0]);
    host.pump();
    EXPECT_TRUE(pane.tagDrafts_.empty());
    EXPECT_TRUE(toolkit::find::text(host, "Your changes since the last save are lost.").empty());
}

TEST_F(TagDocuments, InsertingADraftAddsItsFileAndNamesItInTheEntryFile) {
    EditorPaneState& pane = show({{"home.ryx", kPetsHome}});
    pane.openFile("home.ryx");
    // Puts the caret just before the paragraph, at offset 65 of the text, so that the instance
    // goes inside the screen. The text is plain ASCII, so the byte offset from find() is also the
    // character offset.
    pane.code().setSelection(toolkit::TextSelection::collapsed(static_cast<int>(std::string(kPetsHome).find("<p>"))));
    pane.openTag(std::nullopt, kGreeting);
    host.pump();
    EXPECT_TRUE(buttonOn(host, "tag-editor-insert"));
    tapKey(host, "tag-editor-insert");
    EXPECT_EQ(pane.activeTag_, nullptr) << "the file shows again";
    ASSERT_TRUE(pane.ws_.has("tags/pet-greeting.ryx"));
    EXPECT_EQ(pane.ws_.file("tags/pet-greeting.ryx")->text, kGreeting);
    // The entry file names the tag with a leading slash, while the workspace's own key for the
    // same file has none. Both forms are checked, since mixing them up would leave the app with a
    // file that its config doesn't name.
    EXPECT_EQ(talvo_core::configTags(pane.code().text()), std::vector<std::string>{"/tags/pet-greeting.ryx"});
    EXPECT_NE(pane.code().text().find("<pet-greeting"), std::string::npos);
    // The message comes in a form other than the text keyed "editor-snack", so that one is absent
    // or empty while the confirmation is found by its words.
    EXPECT_EQ(textOf(host, "editor-snack"), "");
    EXPECT_FALSE(toolkit::find::text(host, "<pet-greeting> is now in this app too, in tags/pet-greeting.ryx.").empty());

    // Inserted again, the app has it: only the instance goes in.
    const std::string before = pane.code().text();
    // The first insert switched back to the file, so the draft has to be made active again before
    // its insert button can be tapped.
    pane.chooseTag(pane.tagDrafts_[0]);
    host.pump();
    tapKey(host, "tag-editor-insert");
    // A second entry for the same path would show as a list of two here. The growth of the text
    // checked next therefore comes from the added instance and not from the config.
    EXPECT_EQ(talvo_core::configTags(pane.code().text()), std::vector<std::string>{"/tags/pet-greeting.ryx"});
    EXPECT_GT(pane.code().text().size(), before.size());
}

TEST_F(TagDocuments, SharingSavesFirstAndAnUnchangedSharedTagAsksNothing) {
    // The fake's address is empty when it couldn't start. Stopping here gives the reason at once
    // instead of a wait for a code that can't come.
    ASSERT_FALSE(fake.base().empty()) << "python3 and the fake start";
    EditorPaneState& pane = show({{"home.ryx", kPetsHome}});
    pane.openTag(std::nullopt, kGreeting);
    host.pump();
    EXPECT_EQ(buttonLabel(host, "tag-editor-share"), "Share…");
    tapKey(host, "tag-editor-share");
    ASSERT_TRUE(settle([&] { return hasKey(host, "component-code"); }));
    ASSERT_EQ(store->components().value().size(), 1u) << "saved before sharing";
    EXPECT_EQ(requests, 1);
    tapKey(host, "component-share-done");
    ASSERT_TRUE(settle([&] { return !hasKey(host, "component-code"); }));
    // The code has to reach the open draft as well as the store, because the next tap on share
    // decides from the draft whether anything needs to be sent.
    ASSERT_TRUE(pane.tagDrafts_[0]->component()->code.has_value()) << "the draft knows its code";
    EXPECT_EQ(buttonLabel(host, "tag-editor-share"), "Share…");

    // Unchanged and shared: the sheet shows the code it has, without a request.
    tapKey(host, "tag-editor-share");
    ASSERT_TRUE(settle([&] { return hasKey(host, "component-code"); }));
    EXPECT_EQ(requests, 1);
    tapKey(host, "component-share-done");
    ASSERT_TRUE(settle([&] { return !hasKey(host, "component-code"); }));

    // Changed since sharing, it updates the shared version and says so.
    pane.tagDrafts_[0]->setIcon("pets");
    host.pump();
    EXPECT_EQ(buttonLabel(host, "tag-editor-share"), "Update Shared");
    tapKey(host, "tag-editor-share");
    // An update keeps the code the tag already has, so it can be read before the share has ended
    // and used in the message that is waited for.
    const std::string code = *pane.tagDrafts_[0]->component()->code;
    ASSERT_TRUE(settle([&] {
        return !toolkit::find::text(host, "Anyone who adds " + code + " now gets this version of Pet greeting.")
                    .empty();
    }));
    // One request for the first share, none for the unchanged one and one for the update make two.
    EXPECT_EQ(requests, 2);
}

TEST_F(TagDocuments, ADraftClosedWhileItsShareRunsLosesNothing) {
    ASSERT_FALSE(fake.base().empty()) << "python3 and the fake start";
    EditorPaneState& pane = show({{"home.ryx", kPetsHome}});
    pane.openTag(std::nullopt, kGreeting);
    host.pump();
    tapKey(host, "tag-editor-share");
    ASSERT_TRUE(settle([&] { return hasKey(host, "component-code"); }));
    // The share sheet is still open at this point, so the rest of the share must work without a
    // draft in the pane. The code has to be written to the stored component, or it would be lost
    // with the draft.
    pane.closeTag(pane.tagDrafts_[0]); // saved, so it closes without a question
    host.pump();
    EXPECT_TRUE(pane.tagDrafts_.empty());
    tapKey(host, "component-share-done");
    ASSERT_TRUE(settle([&] { return !hasKey(host, "component-code"); }));
    ASSERT_EQ(store->components().value().size(), 1u);
    EXPECT_TRUE(store->components().value()[0].code.has_value()) << "the share was kept";
}

TEST_F(TagDocuments, AnotherPersonsTagCannotBeShared) {
    EditorPaneState& pane = show({{"home.ryx", kPetsHome}});
    talvo_core::SharedComponent shared;
    shared.code = "dfex2";
    shared.name = "Pet card";
    shared.kind = "tag";
    shared.ryx = "<tag name=\"pet-card\">\n    <p>Card</p>\n</tag>\n";
    // Adopting puts someone else's component in the store and marks it as not the user's own. That
    // mark, and not a missing code, is what turns the share button off.
    const talvo_core::UserComponent adopted = store->adopt(shared);
    pane.openTag(adopted);
    host.pump();
    EXPECT_FALSE(adopted.own);
    EXPECT_FALSE(buttonOn(host, "tag-editor-share"));
}

TEST_F(TagDocuments, TheSectionFollowsTheStoreAndOpensAnAppTagsFile) {
    EditorPaneState& pane =
        show({{"home.ryx", kPetsHome}, {"tags/pet-card.ryx", "<tag name=\"pet-card\">\n    <p>Card</p>\n</tag>\n"}});
    ASSERT_TRUE(hasKey(host, "my-components"));
    const std::vector<talvo_core::FoundTag> found = pane.appTags();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(textOf(host, "my-components-count"), "1");
    // The app's tag names its file by its full path; "Open" finds the workspace's file.
    EXPECT_TRUE(fs::path(found[0].file).is_absolute());
    // The tag carries an absolute path, while the pane names its files relative to the app's
    // folder, so the path is turned into "tags/pet-card.ryx" on the way.
    pane.openAppFile(found[0].file);
    host.pump();
    EXPECT_EQ(pane.file_, "tags/pet-card.ryx");

    // Collapsed, the tiles go and the count stays.
    EXPECT_TRUE(hasKey(host, "component-Pet card"));
    // The header is a switch. The second tap below opens the section again, which the later checks
    // need because a collapsed section has no tiles.
    tapKey(host, "my-components");
    EXPECT_FALSE(hasKey(host, "component-Pet card"));
    EXPECT_EQ(textOf(host, "my-components-count"), "1");
    tapKey(host, "my-components");

    // A saved tag brings its tile.
    store->putTag(kGreeting, "Your tags", "teal", "widgets", std::nullopt);
    host.pump();
    EXPECT_TRUE(hasKey(host, "component-Pet greeting"));
    EXPECT_EQ(textOf(host, "my-components-count"), "2");

    // Inserted into the app, the saved tag keeps its one tile: the app's copy is the store's own.
    pane.openFile("home.ryx");
    host.pump();
    pane.insertTagDefinition(talvo_core::TagDefinition::parse(kGreeting), std::string(kGreeting));
    ASSERT_TRUE(settle([&] { return pane.appTags().size() == 2; })) << "the tag's file is in the app";
    host.pump();
    // The app now has two tags and the store one, three in all, but the greeting is in both with
    // the same text. It is shown once, so the count stays at 2.
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("component-Pet greeting")).size(), 1u);
    EXPECT_EQ(textOf(host, "my-components-count"), "2");
}

TEST_F(TagDocuments, AnEmptySectionSaysHowToMakeOne) {
    // Neither the app nor the store has a tag here. An app tag alone would already fill the
    // section, as in the test above.
    show({{"home.ryx", kPetsHome}});
    EXPECT_TRUE(hasKey(host, "my-components-empty"));
    EXPECT_EQ(textOf(host, "my-components-count"), "0");
}

TEST_F(TagDocuments, TheTagsAnAppUsesAreChosenInTheSheet) {
    EditorPaneState& pane =
        show({{"home.ryx", kPetsHome}, {"tags/pet-card.ryx", "<tag name=\"pet-card\"><p>x</p></tag>\n"}});
    pane.configTags();
    ASSERT_TRUE(host.pumpAndSettle().ok());
    ASSERT_TRUE(hasKey(host, "tags-config-/tags/pet-card.ryx"));
    // A tap on the row only changes the tick in the sheet. The entry file is rewritten when "yes"
    // is tapped, so both taps are needed each time.
    tapKey(host, "tags-config-/tags/pet-card.ryx");
    tapKey(host, "tags-config-yes");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(talvo_core::configTags(pane.ws_.file("home.ryx")->text), std::vector<std::string>{"/tags/pet-card.ryx"});

    // Unticked again, the attribute goes.
    pane.configTags();
    ASSERT_TRUE(host.pumpAndSettle().ok());
    tapKey(host, "tags-config-/tags/pet-card.ryx");
    tapKey(host, "tags-config-yes");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // The whole text is compared, so neither an empty attribute nor a stray space may be left in
    // the config tag.
    EXPECT_EQ(pane.ws_.file("home.ryx")->text, kPetsHome);
}

TEST_F(TagDocuments, ATileMenuFollowsWhoseTagItIsAndARenameToBlanksDoesNothing) {
    show({{"home.ryx", kPetsHome}});
    talvo_core::SharedComponent shared;
    shared.code = "dfex2";
    shared.name = "Pet card";
    shared.kind = "tag";
    shared.ryx = "<tag name=\"pet-card\">\n    <p>Card</p>\n</tag>\n";
    store->adopt(shared);
    store->putTag(kGreeting, "Your tags", "teal", "widgets", std::nullopt);
    host.pump();
    // A tile's menu opens on the secondary mouse button, so the press and release are sent by hand
    // at the tile's centre, both with pointer 7 so that they form one click. An ASSERT that fails
    // in here leaves only the lambda, and the test goes on.
    auto menuOf = [&](const std::string& name) {
        auto tile = toolkit::find::byKey(host, toolkit::makeKey("component-" + name));
        ASSERT_FALSE(tile.empty()) << name;
        host.dispatchPointer(toolkit::makePointerEvent(toolkit::PointerEventKind::down, 7, tile[0].rect.center(), {},
                                                       toolkit::PointerDeviceKind::mouse, toolkit::kSecondaryButton));
        host.dispatchPointer(toolkit::makePointerEvent(toolkit::PointerEventKind::up, 7, tile[0].rect.center(), {},
                                                       toolkit::PointerDeviceKind::mouse, 0));
        ASSERT_TRUE(host.pumpAndSettle().ok());
    };
    // The point is in the bottom left corner of the 1600 by 900 window, away from the menu, so the
    // tap closes it without choosing anything.
    auto closeMenu = [&] {
        host.tapAt({5, 890});
        ASSERT_TRUE(host.pumpAndSettle().ok());
    };
    // Someone else's tag: no "Edit…", and "Update Shared Version" is off.
    menuOf("Pet card");
    EXPECT_FALSE(hasKey(host, "component-edit"));
    EXPECT_TRUE(hasKey(host, "component-share"));
    ASSERT_TRUE(hasKey(host, "component-update"));
    closeMenu();
    // The user's own saved tag can be edited; never shared, there is nothing to update.
    menuOf("Pet greeting");
    EXPECT_TRUE(hasKey(host, "component-edit"));
    tapKey(host, "component-rename");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    ASSERT_TRUE(hasKey(host, "component-rename-field"));
    // The dialog opens with the present name in its field. It has to go first, or the blanks would
    // only be added to a name that is valid.
    testing::pressKey(host, toolkit::LogicalKeyboardKey::backspace);
    testing::typeText(host, "   ");
    tapKey(host, "component-rename-yes");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(hasKey(host, "component-rename-field")) << "blanks rename nothing; the dialog stays";
    testing::typeText(host, "Hello card");
    tapKey(host, "component-rename-yes");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(hasKey(host, "component-rename-field"));
    // The tile's key is made from its name, so finding the new key shows that the rename reached
    // the store and came back to the section.
    EXPECT_TRUE(hasKey(host, "component-Hello card"));
}

TEST(MyComponentsTexts, RemoveTextsAndAppTagTiles) {
    talvo_core::UserComponent component;
    // Without a code nobody else can have added the component, so the text speaks of the user's
    // own code. Once it has a code, the text speaks of the people who added it.
    EXPECT_EQ(MyComponentsSection::removeText(component),
              "It leaves your palette. Code you already added it to stays as it is.");
    component.code = "dfex2";
    EXPECT_EQ(MyComponentsSection::removeText(component),
              "It leaves your palette. People who added it by its code keep theirs.");
    const talvo_core::FoundTag tag{talvo_core::TagDefinition::parse(kGreeting), "/apps/pets/tags/pet-greeting.ryx"};
    const talvo_core::UserComponent tile = MyComponentsSection::appTagComponent(tag);
    // The "app:" prefix marks the tile as one made from a file of the app and not from the store.
    // The file's path travels in the category, and the source is left empty.
    EXPECT_EQ(tile.id, "app:pet-greeting");
    EXPECT_EQ(tile.name, "Pet greeting");
    EXPECT_EQ(tile.category, "/apps/pets/tags/pet-greeting.ryx");
    EXPECT_EQ(tile.kind, "component");
    EXPECT_TRUE(tile.ryx.empty());

    // An app tag the store holds as it is has no tile of its own; an edited copy keeps its tile.
    talvo_core::UserComponent saved;
    saved.kind = "tag";
    // The extra line break at the end must not count as a difference, or a tag would get a second
    // tile merely for how its file ends.
    saved.ryx = std::string(kGreeting) + "\n";
    const talvo_core::FoundTag edited{
        talvo_core::TagDefinition::parse("<tag name=\"pet-greeting\">\n    <p>Hi</p>\n</tag>\n"), "/apps/b.ryx"};
    EXPECT_TRUE(MyComponentsSection::ownTagsShown({tag}, {saved}).empty());
    // Both app tags are called pet-greeting, but only the first has the saved text. The edited one
    // stays, so the match goes by content and not by name alone.
    EXPECT_EQ(MyComponentsSection::ownTagsShown({tag, edited}, {saved}).size(), 1u);
    saved.kind = "component";
    EXPECT_EQ(MyComponentsSection::ownTagsShown({tag}, {saved}).size(), 1u) << "only a tag of the store";
}

} // namespace
} // namespace corvane
