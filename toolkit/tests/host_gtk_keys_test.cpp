// Keys, the input method and the clipboard of the GTK host in a real window on the test's X
// server (make test runs under xvfb-run); skipped without a display.

#include "toolkit/host/gtk_clipboard.h"
#include "toolkit/host/gtk_host.h"

#include "base/loop.h"
#include "toolkit/tests/gtk_window_fixture.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/align.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace toolkit {
namespace {

class GtkKeysTest : public testing::GtkWindowFixture {
protected:
    void SetUp() override {
        // The built-in input method, whatever the machine's is: it types plain keys itself.
        if (testing::gtkReady())
            g_object_set(gtk_settings_get_default(), "gtk-im-module", "gtk-im-context-simple", nullptr);
        GtkWindowFixture::SetUp();
    }

    /// Shows a focused field over `controller` and waits until it is laid out; `onKey` sees each
    /// key before the field does.
    void showField(FocusOnKeyEventCallback onKey = {}) {
        host->setRoot(Align::make(
            {.alignment = Alignment::topLeft(),
             .child = EditableText::make({.controller = &controller, .autofocus = true, .onKeyEvent = onKey})}));
        gtk_widget_show_all(window);
        gtk_widget_grab_focus(host->widget());
        ASSERT_TRUE(
            base::Loop::runUntil([&] { return host->frameCount() > 0 && !host->binding().hasScheduledFrame(); }, 5000));
    }

    /// Delivers a synthesized key press or release to the host widget; true when handled.
    bool sendKey(GdkEventType type, unsigned keyval, unsigned state = 0) {
        return testing::sendGdkKey(host->widget(), type, keyval, state);
    }
    void tap(unsigned keyval, unsigned state = 0) {
        sendKey(GDK_KEY_PRESS, keyval, state);
        sendKey(GDK_KEY_RELEASE, keyval, state);
    }

    TextEditingController controller;
};

TEST_F(GtkKeysTest, KeysTypeIntoTheFocusedFieldAndBackspaceDeletes) {
    showField();
    tap(gdk_unicode_to_keyval('H'), GDK_SHIFT_MASK);
    tap(gdk_unicode_to_keyval('i'));
    ASSERT_TRUE(base::Loop::runUntil([&] { return controller.text() == "Hi"; }, 5000)) << controller.text();
    EXPECT_TRUE(sendKey(GDK_KEY_PRESS, GDK_KEY_BackSpace));
    sendKey(GDK_KEY_RELEASE, GDK_KEY_BackSpace);
    EXPECT_TRUE(base::Loop::runUntil([&] { return controller.text() == "H"; }, 5000)) << controller.text();
    // With Control the key is a shortcut, not text: select all, then type over the selection.
    tap(gdk_unicode_to_keyval('a'), GDK_CONTROL_MASK);
    EXPECT_EQ(controller.text(), "H");
    EXPECT_EQ(controller.selection(), (TextSelection{0, 1}));
    tap(gdk_unicode_to_keyval('x'));
    EXPECT_TRUE(base::Loop::runUntil([&] { return controller.text() == "x"; }, 5000)) << controller.text();
    // Every press was matched by its release: nothing stays held.
    EXPECT_TRUE(host->binding().focusManager().keyboard().logicalKeysPressed().empty());
}

// The input method takes a plain key's press and commits its text; that text still reaches the
// field's key handler as the key that types it, so what the handler does with a typed key (an
// editor's extra carets) it does with committed text.
TEST_F(GtkKeysTest, CommittedTextGoesThroughTheKeyHandlersBeforeTheField) {
    std::vector<std::string> seen;
    showField([&](FocusNode&, const KeyEvent& event) {
        if (!event.isDown()) return KeyEventResult::ignored;
        seen.push_back(event.character);
        if (event.character != "x") return KeyEventResult::ignored;
        controller.setValue({controller.text() + "[x]", TextSelection::collapsed(controller.value().length() + 3)});
        return KeyEventResult::handled;
    });
    tap(gdk_unicode_to_keyval('a'));
    tap(gdk_unicode_to_keyval('x'));
    tap(gdk_unicode_to_keyval('b'));
    ASSERT_TRUE(base::Loop::runUntil([&] { return controller.text() == "a[x]b"; }, 5000)) << controller.text();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "x", "b"}));
    EXPECT_TRUE(host->binding().focusManager().keyboard().logicalKeysPressed().empty());
}

TEST_F(GtkKeysTest, ADeadKeyComposesInThePreeditAndCommitsTheComposedLetter) {
    showField();
    tap(GDK_KEY_dead_acute);
    EXPECT_GE(controller.composing().start, 0) << "the pending accent shows as composing text";
    tap(gdk_unicode_to_keyval('e'));
    ASSERT_TRUE(base::Loop::runUntil([&] { return controller.text() == "é"; }, 5000)) << controller.text();
    EXPECT_LT(controller.composing().start, 0);
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(1));
}

TEST_F(GtkKeysTest, AHeldKeyRepeatsAndLosingTheFocusForgetsHeldKeys) {
    showField();
    auto& keyboard = host->binding().focusManager().keyboard();
    sendKey(GDK_KEY_PRESS, GDK_KEY_Left);
    EXPECT_FALSE(keyboard.logicalKeysPressed().empty());
    sendKey(GDK_KEY_PRESS, GDK_KEY_Left); // the auto-repeat: still one key held
    EXPECT_EQ(keyboard.logicalKeysPressed().size(), 1u);
    GdkEvent* focusOut = gdk_event_new(GDK_FOCUS_CHANGE);
    focusOut->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(host->widget())));
    focusOut->focus_change.in = FALSE;
    gtk_widget_event(host->widget(), focusOut);
    gdk_event_free(focusOut);
    EXPECT_TRUE(keyboard.logicalKeysPressed().empty());
}

TEST_F(GtkKeysTest, TheClipboardRoundTripsTextAndIsInstalledByTheHost) {
    EXPECT_NE(dynamic_cast<GtkClipboard*>(&Clipboard::instance()), nullptr);
    GtkClipboard clipboard;
    clipboard.setText("Grüße ✓");
    std::optional<std::string> read;
    bool answered = false;
    clipboard.getText([&](std::optional<std::string> text) {
        read = std::move(text);
        answered = true;
    });
    ASSERT_TRUE(base::Loop::runUntil([&] { return answered; }, 5000));
    EXPECT_EQ(read, "Grüße ✓");
}

} // namespace
} // namespace toolkit
