#pragma once

// Double taps: two taps within 300 ms, the second within 100 px of the first. After the first
// tap the recognizer holds that pointer's arena, so a competing tap recognizer only wins once
// the double-tap timeout has passed without a second tap.

#include "toolkit/gestures/recognizer.h"
#include "toolkit/gestures/tap.h"

#include <functional>
#include <map>
#include <memory>

namespace toolkit {

class DoubleTapGestureRecognizer : public GestureRecognizer {
public:
    DoubleTapGestureRecognizer();
    ~DoubleTapGestureRecognizer() override;

    std::function<void(const TapDownDetails&)> onDoubleTapDown;
    std::function<void()> onDoubleTap;
    std::function<void()> onDoubleTapCancel;

    void acceptGesture(int pointer) override {}
    void rejectGesture(int pointer) override;
    void dispose() override;

protected:
    bool isPointerAllowed(const PointerEvent& down) const override;
    void addAllowedPointer(const PointerEvent& down) override;

private:
    struct Tracker {
        int pointer = 0;
        Offset initialPosition;
        GestureArenaEntry entry;
        bool routed = false;
    };

    void trackTap(const PointerEvent& down);
    void handleEvent(const PointerEvent& event);
    void registerFirstTap(int pointer);
    void registerSecondTap(int pointer);
    void reject(int pointer);
    void reset();
    void freeze(Tracker& tracker);
    void clearTrackers();
    Tracker* find(int pointer);

    std::map<int, Tracker> trackers_;
    std::optional<Tracker> firstTap_;
    GestureTimer doubleTapTimer_;
};

} // namespace toolkit
