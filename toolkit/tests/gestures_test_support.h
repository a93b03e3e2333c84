#pragma once

// A pointer-event harness for gesture tests: a fake clock, a gesture binding over one
// full-size pointer listener that offers each down to the recognizers under test, and short
// helpers that send touch events with the clock's time stamps.

#include "base/clock.h"
#include "toolkit/gestures/gesture_binding.h"
#include "toolkit/gestures/recognizer.h"
#include "toolkit/gestures/render_pointer_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace toolkit::testing {

class GestureHarness : public ::testing::Test {
protected:
    GestureHarness() {
        root.layout(BoxConstraints::tight(Size{800, 600}));
        binding.setRootBox(&root);
        root.onPointerDown = [this](const PointerEvent& e) {
            for (GestureRecognizer* r : recognizers) r->addPointer(e);
        };
    }

    void send(PointerEventKind kind, int pointer, Offset position, int buttons = -1) {
        PointerEvent e = makePointerEvent(kind, pointer, position, clock.now(), deviceKind, buttons);
        auto last = lastPositions.find(pointer);
        if (last != lastPositions.end() && kind != PointerEventKind::down) e.delta = position - last->second;
        lastPositions[pointer] = position;
        binding.handlePointerEvent(e);
    }
    void down(int pointer, Offset p, int buttons = -1) { send(PointerEventKind::down, pointer, p, buttons); }
    void move(int pointer, Offset p) { send(PointerEventKind::move, pointer, p); }
    void up(int pointer, Offset p) { send(PointerEventKind::up, pointer, p); }
    void cancel(int pointer, Offset p) { send(PointerEventKind::cancel, pointer, p); }
    void wait(std::chrono::milliseconds ms) { clock.advance(ms); }

    /// Records callbacks as words, in order.
    std::vector<std::string> log;
    auto note(std::string word) {
        return [this, word] { log.push_back(word); };
    }

    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    GestureBinding binding;
    RenderPointerListener root{HitTestBehavior::opaque};
    std::vector<GestureRecognizer*> recognizers;
    PointerDeviceKind deviceKind = PointerDeviceKind::touch;
    std::map<int, Offset> lastPositions;
};

} // namespace toolkit::testing
