// The component sheets in a headless window against the registry's loopback fake: the add sheet's
// look-ups by code and link and each way they fail, what typing does to a found component, the
// same code added twice and a look-up that never answers; the share sheet's code, link and copy
// buttons; the configure-tags sheet's rows and what it keeps.

#include "corvane/ui/tags/add_component_sheet.h"
#include "corvane/ui/tags/config_tags_sheet.h"
#include "corvane/ui/tags/share_component_sheet.h"

#include "base/clock.h"
#include "base/loop.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/registry_fake.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane {
namespace {

using testing::hasKey;
using testing::settleUntil;
using testing::tapKey;
using testing::typeText;

// Looks the widget up by key and reads its text from the widget's own arguments. A missing key
// gives an empty string, which lets a row that expects no found component compare its empty name
// directly. The cast is unchecked, so the key must sit on a Text widget.
std::string textOf(toolkit::HeadlessHost& host, const std::string& key) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    if (found.empty()) return {};
    return static_cast<const toolkit::Text&>(found[0].widget()).args.text;
}

// The same reading for text the user can select, which is how the share sheet shows its code and
// link. The widget type differs from the one textOf casts to, so the two helpers can't be swapped.
std::string selectableOf(toolkit::HeadlessHost& host, const std::string& key) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    if (found.empty()) return {};
    return static_cast<const toolkit::SelectableText&>(found[0].widget()).args.text;
}

// Reads a text button's current label, which is how the tests see a copy button turn from Copy to
// Copied and back.
std::string labelOf(toolkit::HeadlessHost& host, const std::string& key) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    if (found.empty()) return {};
    return static_cast<const toolkit::TextButton&>(found[0].widget()).args.label;
}

// The clipboard hands its text to a callback, and this returns right after asking, so it relies on
// the callback having run by then. An empty clipboard reads as an empty string.
std::string clipboardText() {
    std::string text;
    toolkit::Clipboard::instance().getText([&](std::optional<std::string> got) { text = got.value_or(""); });
    return text;
}

// A button counts as enabled when it has a press handler. A button that isn't on screen counts as
// disabled, so a false result alone doesn't prove that the button is there.
bool enabled(toolkit::HeadlessHost& host, const std::string& key) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    return !found.empty() && static_cast<const toolkit::FilledButton&>(found[0].widget()).args.onPressed != nullptr;
}

// Holds one sheet host with a store that talks to the fake registry. Members are built in the
// order they are declared, and that order matters: the site variable needs the fake's address, and
// the store needs the folder. They are torn down in reverse, so the host and its widgets go before
// the store, and the fake goes last.
class ComponentSheets : public ::testing::Test {
protected:
    // Puts an empty page under a navigator, so that a test can open sheets over it. The assertion
    // stops a test early when the fake has no address, before anything tries to use it.
    void SetUp() override {
        ASSERT_FALSE(fake.base().empty()) << "python3 and the fake start";
        Talvo::setColors(TalvoColors::dark());
        host.pumpWidget(Talvo::themed(
            toolkit::Navigator::make({.home = toolkit::Builder::make({.builder = [this](toolkit::BuildContext& c) {
                                          // The sheets are opened from a build context that lies
                                          // below the navigator, and the builder is the place to
                                          // get one. The pointer stays null until pumpWidget has
                                          // built the page.
                                          context = &c;
                                          return toolkit::SizedBox::make({});
                                      }})})));
    }
    // Makes the store's way of getting a registry client and counts each time it is used. The
    // count goes up when a client is asked for, so zero means that the text was turned away before
    // the registry came into play.
    UserComponents::RegistryOf counted() {
        return [this]() {
            ++requests;
            return testing::registryClientAt(fake.base());
        };
    }
    // Clears the last outcome first, so that a result left from an earlier sheet can't satisfy a
    // later check. The callback sets closed for either ending, while added holds a component only
    // when one was chosen.
    void openAdd(std::optional<std::string> code) {
        closed = false;
        added.reset();
        showAddComponentSheet(*context, store, std::move(code), [this](std::optional<talvo_core::UserComponent> c) {
            closed = true;
            added = std::move(c);
        });
        host.pump();
        // The first pump builds the sheet, and this one gives it 200 ms to finish opening before a
        // test taps on it.
        host.pump(std::chrono::milliseconds(200));
    }
    // Waits for either ending of a look-up, a found component or an error sentence, and returns
    // whether one appeared. It doesn't tell which, so each test checks that next. It also returns
    // at once if an earlier ending is still on screen.
    bool settled() {
        return settleUntil(
            host, [this] { return hasKey(host, "component-found-name") || hasKey(host, "component-add-error"); });
    }

    testing::RegistryFake fake;
    // Points the site at the fake for as long as the fixture lives, and must therefore stay below
    // the fake in this list.
    testing::ScopedEnv site{"TALVO_SITE", fake.base().c_str()};
    testing::TempFolder folder;
    int requests = 0;
    // Shared with the sheets. A test that needs another kind of client replaces it before opening
    // one, since a sheet gets the store at the moment it is shown.
    std::shared_ptr<UserComponents> store =
        std::make_shared<UserComponents>(talvo_core::ComponentLibrary((folder / "components").string()), counted());
    toolkit::HeadlessHost host{{1000, 800}};
    toolkit::BuildContext* context = nullptr;
    bool closed = false;
    std::optional<talvo_core::UserComponent> added;
};

TEST_F(ComponentSheets, AddSheetLooksUpCodesAndLinksAndWordsEachFailure) {
    const std::string host127 = fake.base().substr(std::string("http://").size());
    struct Row {
        std::string text;
        std::string name;  // the found component's, or empty
        std::string error; // the sentence under the field, or empty
        // How often a client may be asked for: 0 where the text holds no code, 1 where a look-up
        // is really made.
        int requests;
    };
    // The first four rows reach the same component by bare code, full link, link without a scheme
    // and app link. The /about/dfex2 row ends in a good code but under the wrong path, so it has
    // to be refused without a request.
    const Row rows[] = {
        {"dfex2", "Pet card", "", 1},
        {fake.base() + "/c/dfex2", "Pet card", "", 1},
        {host127 + "/c/dfex2", "Pet card", "", 1},
        {"corvane://c/dfex2", "Pet card", "", 1},
        {"rex42", "Rex banner", "", 1},
        {"huge", "Huge", "", 1},
        {"ab", "", "Enter a code like dfex2, or its link.", 0},
        {"   ", "", "Enter a code like dfex2, or its link.", 0},
        {fake.base() + "/about/dfex2", "", "Enter a code like dfex2, or its link.", 0},
        {"missing", "", "No component has that code.", 1},
        {"busy", "", "Too many tries. Wait a minute, then try again.", 1},
        {"drop", "", "Can't reach 127.0.0.1. Check your connection.", 1},
        {"notjson", "", "", 1}, // some sentence, never a component
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Counted afresh for each row, or the requests of earlier rows would add up.
        requests = 0;
        openAdd(std::nullopt);
        tapKey(host, "component-code-field");
        typeText(host, row.text);
        // Enter starts the look-up here. The next test uses the look-up button instead, so both
        // ways are covered.
        testing::pressKey(host, toolkit::LogicalKeyboardKey::enter);
        ASSERT_TRUE(settled());
        EXPECT_EQ(textOf(host, "component-found-name"), row.name);
        // The notjson row leaves both texts empty, so its wording isn't compared. The next check
        // still demands that an error is shown.
        if (!row.error.empty()) {
            EXPECT_EQ(textOf(host, "component-add-error"), row.error);
        }
        if (row.name.empty()) {
            EXPECT_TRUE(hasKey(host, "component-add-error"));
        }
        EXPECT_EQ(enabled(host, "component-add-yes"), !row.name.empty());
        EXPECT_EQ(requests, row.requests);
        // The extra 300 ms let the sheet close before the next row opens its own. Cancelling must
        // report back with no component, even in the rows where one had been found.
        tapKey(host, "component-add-cancel", std::chrono::milliseconds(300));
        EXPECT_TRUE(closed);
        EXPECT_FALSE(added);
    }
}

TEST_F(ComponentSheets, TypingHidesTheFoundOneAndTheSameCodeTwiceKeepsOneCopy) {
    openAdd("dfex2"); // a given code is looked up at once
    ASSERT_TRUE(settled());
    EXPECT_EQ(textOf(host, "component-found-name"), "Pet card");
    tapKey(host, "component-code-field");
    typeText(host, "x");
    // With one more character the field no longer names the component that was found, so the
    // component disappears and can't be added under a code it doesn't belong to.
    EXPECT_FALSE(hasKey(host, "component-found-name"));
    EXPECT_FALSE(enabled(host, "component-add-yes"));
    // Takes the extra character out again, and the button then looks up the restored code.
    testing::pressKey(host, toolkit::LogicalKeyboardKey::backspace);
    tapKey(host, "component-look-up");
    ASSERT_TRUE(settled());
    tapKey(host, "component-add-yes", std::chrono::milliseconds(300));
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->own);
    // Remembered to show that the second add hands back the stored component and not a new one
    // with another id.
    const std::string id = added->id;

    openAdd("dfex2");
    ASSERT_TRUE(settled());
    tapKey(host, "component-add-yes", std::chrono::milliseconds(300));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->id, id);
    EXPECT_EQ(store->components().value().size(), 1u);
}

TEST_F(ComponentSheets, ALookUpThatNeverAnswersEndsAfterItsLimitAndItsLateAnswerIsDropped) {
    // The clock has to be replaced before the sheet opens, so that the look-up's limit is measured
    // in fake time and the test needn't wait for it.
    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    // The store waits on this for its client, so the look-up hangs before any request could be
    // sent. The lambda's copy and this one share the same outcome, which lets the test fail it
    // later.
    base::Completer<std::shared_ptr<RegistryClient>> never;
    store = std::make_shared<UserComponents>(talvo_core::ComponentLibrary((folder / "components").string()),
                                             [never] { return never.task(); });
    openAdd("dfex2");
    EXPECT_FALSE(hasKey(host, "component-add-error"));
    // Moves time exactly to the limit, and the pump after it lets the sheet show the sentence.
    clock.advance(kLookUpLimit);
    host.pump();
    EXPECT_EQ(textOf(host, "component-add-error"), "Can't reach 127.0.0.1. Check your connection.");
    never.fail(base::Error("late"));
    // The condition is never true, so the loop runs for its full allowance and the late failure
    // has time to arrive. The sentence must then be unchanged.
    base::Loop::runUntil([] { return false; }, 50);
    host.pump();
    EXPECT_EQ(textOf(host, "component-add-error"), "Can't reach 127.0.0.1. Check your connection.");
    EXPECT_FALSE(hasKey(host, "component-found-name"));
}

TEST_F(ComponentSheets, ShareSheetShowsCodeAndLinkAndOnlyTheLastCopiedRowReadsCopied) {
    // This client carries an account token, which sharing needs and looking up does not.
    store = std::make_shared<UserComponents>(talvo_core::ComponentLibrary((folder / "components").string()), [this] {
        ++requests;
        return testing::registryClientAt(fake.base(), "token");
    });
    const talvo_core::UserComponent own = store->putTag("<tag name=\"pet-greeting\">\n    <p>Hi</p>\n</tag>\n",
                                                        "Your tags", "blue", "pets", std::nullopt);
    bool done = false;
    showShareComponentSheet(*context, store, own, [&] { done = true; });
    ASSERT_TRUE(settleUntil(host, [&] { return hasKey(host, "component-code"); }));
    EXPECT_EQ(requests, 1);
    const std::string code = selectableOf(host, "component-code");
    EXPECT_EQ(code, "sh001");
    EXPECT_EQ(selectableOf(host, "component-link"), "127.0.0.1/c/" + code);
    EXPECT_EQ(labelOf(host, "component-code-copy"), "Copy");
    tapKey(host, "component-code-copy");
    EXPECT_EQ(clipboardText(), code);
    EXPECT_EQ(labelOf(host, "component-code-copy"), "Copied");
    tapKey(host, "component-link-copy");
    EXPECT_EQ(clipboardText(), "https://127.0.0.1/c/" + code);
    // Copying the link turns the code's button back to Copy, so the label always names what the
    // clipboard holds now.
    EXPECT_EQ(labelOf(host, "component-code-copy"), "Copy");
    EXPECT_EQ(labelOf(host, "component-link-copy"), "Copied");
    tapKey(host, "component-share-done", std::chrono::milliseconds(300));
    EXPECT_TRUE(done);

    // A component added from someone's code shows that code and sends nothing.
    openAdd("dfex2");
    ASSERT_TRUE(settled());
    tapKey(host, "component-add-yes", std::chrono::milliseconds(300));
    ASSERT_TRUE(added);
    // Adding the component has just used a client, so the count starts over before the share sheet
    // opens.
    requests = 0;
    showShareComponentSheet(*context, store, *added);
    ASSERT_TRUE(settleUntil(host, [&] { return hasKey(host, "component-code"); }));
    EXPECT_EQ(selectableOf(host, "component-code"), "dfex2");
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(hasKey(host, "component-share-changed"));
}

TEST_F(ComponentSheets, AFailedShareReadsAsItsSentenceAndCanBeTriedAgain) {
    // Without the account's token the share is refused before anything is sent.
    store = std::make_shared<UserComponents>(talvo_core::ComponentLibrary((folder / "components").string()), counted());
    const talvo_core::UserComponent own = store->putTag("<tag name=\"pet-greeting\">\n    <p>Hi</p>\n</tag>\n",
                                                        "Your tags", "blue", "pets", std::nullopt);
    // The sheet is opened without a callback for its closing, which it accepts.
    showShareComponentSheet(*context, store, own);
    ASSERT_TRUE(settleUntil(host, [&] { return hasKey(host, "component-share-error"); }));
    EXPECT_EQ(textOf(host, "component-share-error"),
              "Sharing needs this computer linked to 127.0.0.1. Turn on Publish to Talvo Apps under the preview to "
              "link it.");
    EXPECT_FALSE(hasKey(host, "component-code"));
    tapKey(host, "component-share-retry");
    ASSERT_TRUE(settleUntil(host, [&] { return hasKey(host, "component-share-error"); }));
    // The sentence is the same after both attempts, so only the count proves that the retry asked
    // for a client again.
    EXPECT_EQ(requests, 2);
}

TEST(ConfigTagsRows, FilesThenSharedTagsThenTheOtherEntriesEachOnce) {
    using Rows = std::vector<ConfigTagsRow>;
    // Each row pairs the label shown with the reference written to the tag, as in "Pet card" with
    // "talvo:dfex2". Files and unknown entries have no title of their own and use the reference
    // for both.
    struct Case {
        std::vector<std::string> current, files;
        std::vector<std::pair<std::string, std::string>> shared;
        Rows rows;
    };
    // In the second case talvo:dfex2 stands before lib/old.ryx in the current list and is also a
    // shared tag, so it appears once under its title. Only lib/old.ryx is left over for the end.
    const Case cases[] = {
        {{}, {}, {}, {}},
        {{"/tags/cards.ryx", "talvo:dfex2", "lib/old.ryx"},
         {"/tags/cards.ryx", "/tags/pet-greeting.ryx"},
         {{"Pet card", "talvo:dfex2"}},
         {{"/tags/cards.ryx", "/tags/cards.ryx"},
          {"/tags/pet-greeting.ryx", "/tags/pet-greeting.ryx"},
          {"Pet card", "talvo:dfex2"},
          {"lib/old.ryx", "lib/old.ryx"}}},
        // repeats and blanks of a hand-written <config tags>
        {{"a.ryx", "", "  ", "a.ryx", "b.ryx"}, {}, {}, {{"a.ryx", "a.ryx"}, {"b.ryx", "b.ryx"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(configTagsRows(c.current, c.files, c.shared), c.rows);
}

TEST_F(ComponentSheets, ConfigTagsSheetKeepsUnknownEntriesTickedAndReturnsTickedRefsInRowOrder) {
    // Two kinds of nothing are told apart: no value means the sheet was cancelled, and an empty
    // list means it was confirmed with nothing ticked.
    std::optional<std::vector<std::string>> result;
    bool closed = false;
    auto open = [&](std::vector<std::string> current, std::vector<std::string> files,
                    std::vector<std::pair<std::string, std::string>> shared) {
        closed = false;
        result.reset();
        showConfigTagsSheet(*context, std::move(current), std::move(files), std::move(shared),
                            [&](std::optional<std::vector<std::string>> refs) {
                                closed = true;
                                result = std::move(refs);
                            });
        host.pump();
        host.pump(std::chrono::milliseconds(200));
    };
    // The rows are the file, the shared tag and the unknown entry, with the last two ticked at
    // first. The taps tick the file and untick the shared tag, so the file comes first in the
    // result although lib/old.ryx led the current list.
    open({"lib/old.ryx", "talvo:dfex2"}, {"/tags/pet-greeting.ryx"}, {{"Pet card", "talvo:dfex2"}});
    EXPECT_TRUE(hasKey(host, "tags-config-lib/old.ryx"));
    tapKey(host, "tags-config-/tags/pet-greeting.ryx");
    tapKey(host, "tags-config-talvo:dfex2");
    tapKey(host, "tags-config-yes", std::chrono::milliseconds(300));
    ASSERT_TRUE(closed);
    EXPECT_EQ(result, (std::vector<std::string>{"/tags/pet-greeting.ryx", "lib/old.ryx"}));

    open({}, {}, {});
    EXPECT_EQ(textOf(host, "tags-config-none"), "No tags files or shared tags yet.");
    tapKey(host, "tags-config-yes", std::chrono::milliseconds(300));
    EXPECT_EQ(result, std::vector<std::string>{});

    // The entry a.ryx is ticked here, yet cancelling returns no list at all, so a caller can leave
    // the tag as it was.
    open({"a.ryx"}, {}, {});
    tapKey(host, "tags-config-cancel", std::chrono::milliseconds(300));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(result);
}

} // namespace
} // namespace corvane
