// The GTK host in a real window on the test's X server (make test runs under xvfb-run); skipped
// without a display. The process runs GTK at scale 2, so logical and device pixels differ.

#include "toolkit/host/gtk_host.h"

#include "base/loop.h"
#include "toolkit/painting/image.h"
#include "toolkit/tests/gtk_window_fixture.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace toolkit {
namespace {

// Each test sets a root on the `host` it gets from the base fixture, waits with `showAndSettle`
// until the window is idle, then feeds events with `send` and reads the outcome straight away.
class GtkHostTest : public testing::GtkWindowFixture {
protected:
    // Waits for the 300 by 200 allocation as well as a frame, because showing a window is
    // asynchronous. The asserts return only from this helper, so after a timeout the test is
    // marked failed but its body goes on.
    void showAndSettle() {
        gtk_widget_show_all(window);
        ASSERT_TRUE(base::Loop::runUntil(
            [&] {
                return host->size() == Size{300, 200} && host->frameCount() > 0;
            },
            5000));
        settle();
    }
    /// Runs the loop until no frame is scheduled.
    void settle() {
        ASSERT_TRUE(base::Loop::runUntil([&] { return !host->binding().hasScheduledFrame(); }, 5000));
    }

    /// Sends a synthesized GDK event to the host widget.
    void send(GdkEventType type, double x, double y, unsigned button = 0, GdkScrollDirection direction = GDK_SCROLL_UP,
              GdkCrossingMode mode = GDK_CROSSING_NORMAL) {
        // The new event starts zeroed, and its modifier state stays 0. Held buttons are therefore
        // not described by the event, and the masks the tests expect have to come from the presses
        // and releases sent before.
        GdkEvent* event = gdk_event_new(type);
        GdkWindow* gdkWindow = gtk_widget_get_window(host->widget());
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        gdk_event_set_device(event, pointer);
        switch (type) {
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
            // Freeing the event drops a reference on its window, so each case takes one first.
            // Without it `gdk_event_free` would release a reference that belongs to the widget.
            event->button.window = GDK_WINDOW(g_object_ref(gdkWindow));
            event->button.x = x;
            event->button.y = y;
            event->button.button = button;
            break;
        case GDK_MOTION_NOTIFY:
            event->motion.window = GDK_WINDOW(g_object_ref(gdkWindow));
            event->motion.x = x;
            event->motion.y = y;
            break;
        case GDK_SCROLL:
            event->scroll.window = GDK_WINDOW(g_object_ref(gdkWindow));
            event->scroll.x = x;
            event->scroll.y = y;
            event->scroll.direction = direction;
            break;
        case GDK_ENTER_NOTIFY:
        case GDK_LEAVE_NOTIFY:
            event->crossing.window = GDK_WINDOW(g_object_ref(gdkWindow));
            event->crossing.x = x;
            event->crossing.y = y;
            event->crossing.mode = mode;
            break;
        default: break;
        }
        // Hands the event to the widget directly and returns after its handlers ran, so callers
        // can check results without running the loop.
        gtk_widget_event(host->widget(), event);
        gdk_event_free(event);
    }
};

// The logical size of 300 by 200 at scale 2 must give a frame of 600 by 400 device pixels.
// Changing only the colour has to paint again into the same surface, while a new size has to
// allocate another.
TEST_F(GtkHostTest, PaintsAtTheScaleFactorAndKeepsItsSurfaceUntilTheSizeChanges) {
    host->setRoot(DecoratedBox::make({.decoration = {.color = Color(0xff336699)}}));
    showAndSettle();
    EXPECT_EQ(GtkHost::current(), host);
    EXPECT_EQ(host->devicePixelRatio(), 2);
    const Image* frame = host->binding().renderView().frameImage();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 600);
    EXPECT_EQ(frame->height(), 400);

    // Both counters are read after settling, so no frame still pending from the first root can be
    // mistaken for the effect of the second.
    int allocations = host->binding().pipelineOwner().surfaceAllocations();
    int frames = host->frameCount();
    host->setRoot(DecoratedBox::make({.decoration = {.color = Color(0xff993366)}}));
    settle();
    EXPECT_GT(host->frameCount(), frames);
    EXPECT_EQ(host->binding().pipelineOwner().surfaceAllocations(), allocations);

    gtk_window_resize(GTK_WINDOW(window), 400, 250);
    // The resize is only a request until the window system answers it, hence the wait for the new
    // size.
    ASSERT_TRUE(base::Loop::runUntil([&] { return host->size() == Size{400, 250}; }, 5000));
    // The allocation ran the frame at once: the image already has the new size.
    EXPECT_EQ(host->binding().renderView().frameImage()->width(), 800);
    EXPECT_GT(host->binding().pipelineOwner().surfaceAllocations(), allocations);
}

TEST_F(GtkHostTest, GdkEventsBecomePointerEventsInLogicalPixels) {
    std::vector<std::string> seen;
    // Builds one handler per event kind, writing entries such as "move 15,25 p1 b3": name,
    // position, pointer number and button mask. `name` is captured by value because the handler
    // outlives this call; `seen` is shared by reference.
    auto record = [&](const char* name) {
        return [&seen, name](const PointerEvent& e) {
            seen.push_back(std::string(name) + " " + std::to_string(int(e.position.dx)) + "," +
                           std::to_string(int(e.position.dy)) + " p" + std::to_string(e.pointer) + " b" +
                           std::to_string(e.buttons) +
                           (e.kind == PointerEventKind::scroll ? " d" + std::to_string(int(e.scrollDelta.dy)) : ""));
        };
    };
    // The listener has no child to be hit, so the opaque behaviour is what makes it a target over
    // the whole window.
    host->setRoot(Listener::make({.onPointerDown = record("down"),
                                  .onPointerMove = record("move"),
                                  .onPointerUp = record("up"),
                                  .onPointerHover = record("hover"),
                                  .onPointerSignal = record("scroll"),
                                  .behavior = HitTestBehavior::opaque}));
    showAndSettle();

    send(GDK_MOTION_NOTIFY, 5, 6);
    send(GDK_BUTTON_PRESS, 10, 20, 1);
    send(GDK_BUTTON_PRESS, 10, 20, 3); // a second button while the first is held: a move
    send(GDK_MOTION_NOTIFY, 15, 25);
    send(GDK_BUTTON_RELEASE, 15, 25, 3);
    send(GDK_BUTTON_RELEASE, 15, 25, 1);
    send(GDK_BUTTON_PRESS, 30, 40, 1); // a new contact: a new pointer
    send(GDK_BUTTON_RELEASE, 30, 40, 1);
    send(GDK_BUTTON_RELEASE, 30, 40, 1); // a release without a press is dropped
    send(GDK_SCROLL, 50, 60, 0, GDK_SCROLL_DOWN);
    // Button 1 counts as 1 and button 3 as 2, so holding both gives b3. Only the first press is a
    // down and only the last release an up. The hover before any contact is p0, the second contact
    // is p2, and one scroll step down is 50 logical pixels.
    EXPECT_EQ(seen, (std::vector<std::string>{"hover 5,6 p0 b0", "down 10,20 p1 b1", "move 10,20 p1 b3",
                                              "move 15,25 p1 b3", "move 15,25 p1 b1", "up 15,25 p1 b0",
                                              "down 30,40 p2 b1", "up 30,40 p2 b0", "scroll 50,60 p2 b0 d50"}));
    // This asks whether the host is the focus widget within its window, which holds even if the
    // window itself has no keyboard focus on the X server.
    EXPECT_TRUE(gtk_widget_is_focus(host->widget()));
}

TEST_F(GtkHostTest, TheMouseTrackersCursorBecomesTheWindowCursorAndAPlainLeaveExits) {
    std::vector<std::string> seen;
    host->setRoot(
        Align::make({.alignment = Alignment::topLeft(),
                     .child = SizedBox::make(
                         {.width = 50,
                          .height = 50,
                          .child = MouseRegion::make({.onEnter = [&](const PointerEvent&) { seen.push_back("enter"); },
                                                      .onExit = [&](const PointerEvent&) { seen.push_back("exit"); },
                                                      .cursor = MouseCursor::text})})}));
    showAndSettle();
    GdkWindow* gdkWindow = gtk_widget_get_window(host->widget());
    send(GDK_ENTER_NOTIFY, 10, 10);
    // The returned cursor is borrowed, so nothing is released here. It is kept to compare by
    // address below: coming back into the region must set the same cursor object again, not merely
    // a similar one.
    GdkCursor* inside = gdk_window_get_cursor(gdkWindow);
    ASSERT_NE(inside, nullptr);
    send(GDK_MOTION_NOTIFY, 200, 150);
    EXPECT_NE(gdk_window_get_cursor(gdkWindow), inside);
    send(GDK_MOTION_NOTIFY, 20, 20);
    EXPECT_EQ(gdk_window_get_cursor(gdkWindow), inside);

    // A grab's crossing and a leave with a button held keep the pointer; a plain leave exits.
    send(GDK_LEAVE_NOTIFY, 20, 20, 0, GDK_SCROLL_UP, GDK_CROSSING_GRAB);
    send(GDK_BUTTON_PRESS, 20, 20, 1);
    send(GDK_LEAVE_NOTIFY, 20, 20);
    send(GDK_BUTTON_RELEASE, 20, 20, 1);
    // The entries come from the enter at 10,10, the move out to 200,150 and the move back to
    // 20,20. Neither leave sent since then, nor the button's release, may have added an exit.
    EXPECT_EQ(seen, (std::vector<std::string>{"enter", "exit", "enter"}));
    send(GDK_LEAVE_NOTIFY, 20, 20);
    EXPECT_EQ(seen, (std::vector<std::string>{"enter", "exit", "enter", "exit"}));
}

} // namespace
} // namespace toolkit
