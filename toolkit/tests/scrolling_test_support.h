#pragma once

// Pointer helpers for the scrolling tests: touch drags in a headless host with time stamps
// from its fake clock, pumping a frame between moves like a real display would.

#include "toolkit/host/headless_host.h"

#include <chrono>

namespace toolkit::testing {

class Finger {
public:
    explicit Finger(HeadlessHost& host, int pointer = 7) : host_(host), pointer_(pointer) {}

    void down(Offset at) {
        last_ = at;
        send(PointerEventKind::down, at);
    }
    /// Moves by `delta` in `steps` equal moves, each `step` after the last.
    void move(Offset delta, int steps = 10, std::chrono::milliseconds step = std::chrono::milliseconds(16)) {
        Offset from = last_;
        for (int i = 1; i <= steps; ++i) {
            host_.pump(step);
            Offset to{from.dx + delta.dx * i / steps, from.dy + delta.dy * i / steps};
            send(PointerEventKind::move, to);
        }
    }
    void up() { send(PointerEventKind::up, last_); }
    /// Holds still long enough that the release carries no velocity.
    void rest() { host_.pump(std::chrono::milliseconds(150)); }

    /// A whole drag: down at `at`, moved by `delta`, released (flung when `fling`).
    void drag(Offset at, Offset delta, bool fling) {
        down(at);
        if (fling) {
            move(delta, 5, std::chrono::milliseconds(8));
        } else {
            move(delta, 10, std::chrono::milliseconds(16));
            rest();
        }
        up();
    }

private:
    void send(PointerEventKind kind, Offset at) {
        PointerEvent e = makePointerEvent(kind, pointer_, at, host_.clock().now(), PointerDeviceKind::touch);
        e.delta = {at.dx - last_.dx, at.dy - last_.dy};
        last_ = at;
        host_.dispatchPointer(e);
    }

    HeadlessHost& host_;
    int pointer_;
    Offset last_{0, 0};
};

/// A mouse-wheel signal of `dy` (and `dx`) logical pixels at `at`.
inline void wheel(HeadlessHost& host, Offset at, double dy, double dx = 0) {
    PointerEvent e =
        makePointerEvent(PointerEventKind::scroll, 99, at, host.clock().now(), PointerDeviceKind::mouse, 0);
    e.scrollDelta = {dx, dy};
    host.dispatchPointer(e);
}

} // namespace toolkit::testing
