// The usual context menu of an editable text: a secondary click focuses the field, keeps a
// selection it falls inside (else moves the caret there) and shows Cut, Copy, Paste and Select
// All, each enabled only when it can act, then the owner's items; a chosen item acts on the field.

#include "toolkit/controls/text_context_menu.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/global_key.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

class TextContextMenuTest : public ::testing::Test {
protected:
    TextContextMenuTest() { Clipboard::setInstance(&clipboard); }

    void show(bool readOnly = false, std::vector<MenuItem> extra = {}) {
        host.pumpWidget(Align::make({})); // a navigator keeps its first home: start afresh
        EditableTextArgs args{.key = key, .controller = &controller, .readOnly = readOnly};
        args.onContextMenu = [extra](EditableTextState& field, Offset at) { showTextContextMenu(field, at, extra); };
        host.pumpWidget(Navigator::make(
            {.home = Align::make({.alignment = Alignment::topLeft(), .child = EditableText::make(std::move(args))})}));
        host.pump();
    }
    EditableTextState& state() { return *key->currentState(); }
    Offset at(int offset) {
        Rect caret = state().caretRectFor(offset);
        return state().renderEditable()->localToGlobal({caret.left + 1, (caret.top + caret.bottom) / 2});
    }
    void secondaryClick(Offset position) {
        host.dispatchPointer(
            makePointerEvent(PointerEventKind::down, 7, position, {}, PointerDeviceKind::mouse, kSecondaryButton));
        host.dispatchPointer(makePointerEvent(PointerEventKind::up, 7, position, {}, PointerDeviceKind::mouse, 0));
        ASSERT_TRUE(host.pumpAndSettle().ok());
    }
    void choose(const std::string& label) {
        auto found = find::text(host, label);
        ASSERT_FALSE(found.empty()) << label;
        host.tapAt(found.back().rect.center());
        ASSERT_TRUE(host.pumpAndSettle().ok());
    }

    InMemoryClipboard clipboard;
    TextEditingController controller{"hello world"};
    HeadlessHost host{{600, 400}};
    std::shared_ptr<GlobalKey<EditableTextState>> key = makeGlobalKey<EditableTextState>("field");
};

TEST_F(TextContextMenuTest, ItemsAreEnabledOnlyWhereTheyCanAct) {
    struct Row {
        const char* what;
        std::string text;
        TextSelection selection;
        bool readOnly;
        std::vector<bool> enabled; // Cut, Copy, Paste, Select All
    };
    const std::vector<Row> rows = {
        {"a range", "hello", {0, 3}, false, {true, true, true, true}},
        {"a caret", "hello", TextSelection::collapsed(2), false, {false, false, true, true}},
        {"a range, read-only", "hello", {0, 3}, true, {false, true, false, true}},
        {"an empty field", "", TextSelection::collapsed(0), false, {false, false, true, false}},
    };
    for (const Row& row : rows) {
        controller.setValue({row.text, row.selection});
        show(row.readOnly);
        const std::vector<MenuItem> items = textContextMenuItems(state());
        ASSERT_EQ(items.size(), 4u) << row.what;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(items[i].enabled, row.enabled[i]) << row.what << " " << items[i].label;
    }
    controller.setValue({"hello", {0, 3}});
    show();
    const std::vector<MenuItem> more = textContextMenuItems(state(), {MenuItem{.label = "Mine"}});
    ASSERT_EQ(more.size(), 6u);
    EXPECT_TRUE(more[4].separator);
    EXPECT_EQ(more[5].label, "Mine");
}

TEST_F(TextContextMenuTest, ASecondaryClickKeepsTheSelectionItFallsInsideAndTheChosenItemActs) {
    controller.setValue({"hello world", {0, 5}});
    show();
    secondaryClick(at(2));
    EXPECT_EQ(controller.selection(), (TextSelection{0, 5}));
    choose("Copy");
    EXPECT_EQ(clipboard.text(), "hello");
    EXPECT_TRUE(find::text(host, "Paste").empty()) << "choosing closes the menu";
    EXPECT_TRUE(state().focusNode().hasFocus()) << "the click focused the field, which has it back";

    // Outside the selection the caret moves to the click first.
    secondaryClick(at(8));
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(8));
    choose("Select All");
    EXPECT_EQ(controller.selection(), (TextSelection{0, 11}));
    secondaryClick(at(3));
    choose("Cut");
    EXPECT_EQ(controller.text(), "");
    EXPECT_EQ(clipboard.text(), "hello world");
}

TEST_F(TextContextMenuTest, OwnersItemsFollowAndRunAfterTheMenuCloses) {
    int chosen = 0;
    show(false, {MenuItem{.label = "Make it so", .onSelected = [&chosen] { ++chosen; }}});
    secondaryClick(at(1));
    choose("Make it so");
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(find::text(host, "Make it so").empty());
}

} // namespace
} // namespace toolkit
