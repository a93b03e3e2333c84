#pragma once

// Small steps the IDE's HeadlessHost tests share: whether a keyed widget is shown, a tap on it
// followed by the frames it asks for, typed text and keys, frames until a condition holds, and how
// a frame painted by areas differs from one painted whole.

#include "base/loop.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/render_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace corvane::testing {

inline bool hasKey(toolkit::HeadlessHost& host, const std::string& key) {
    return !toolkit::find::byKey(host, toolkit::makeKey(key)).empty();
}

/// Taps the centre of the widget keyed `key`, then lets `settle` pass and pumps once more (a
/// task the tap started finishes in that frame).
inline void tapKey(toolkit::HeadlessHost& host, const std::string& key, toolkit::Duration settle = {}) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    ASSERT_FALSE(found.empty()) << key;
    host.tapAt(found[0].rect.center());
    host.pump(settle);
    host.pump();
}

/// Types `text` one character at a time, then pumps once.
inline void typeText(toolkit::HeadlessHost& host, const std::string& text) {
    for (char c : text) {
        toolkit::KeyEvent event =
            toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::fromCharacter(static_cast<char32_t>(c)));
        event.character = std::string(1, c);
        host.sendKeyEvent(event);
        host.sendKeyEvent(toolkit::KeyEvent::up(event.logicalKey));
    }
    host.pump();
}

/// Presses and lets go of `key` with `modifiers`, then pumps once.
inline void pressKey(toolkit::HeadlessHost& host, toolkit::LogicalKeyboardKey key,
                     toolkit::KeyModifiers modifiers = toolkit::KeyModifiers::none) {
    host.sendKeyEvent(toolkit::KeyEvent::down(key, modifiers));
    host.sendKeyEvent(toolkit::KeyEvent::up(key, modifiers));
    host.pump();
}

/// Frames of 16 ms and the loop's own work (files, workers) until `done` holds, for at most about
/// 5 s; whether it holds.
inline bool settleUntil(toolkit::HeadlessHost& host, const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 300 && !done(); ++i) {
        base::Loop::runUntil(done, 16);
        host.pump(16ms);
    }
    return done();
}

/// How the last frame, painted where it changed, differs beyond rounding from the same frame with
/// every repaint boundary and the frame itself painted whole (one more frame).
inline toolkit::ImageDifference wholeRepaintDifference(toolkit::HeadlessHost& host) {
    const toolkit::Image partial = host.renderToImage().clone();
    for (toolkit::RenderBox* box :
         host.findRenderObjects([](const toolkit::RenderBox& b) { return b.isRepaintBoundary(); }))
        box->markNeedsPaint();
    host.renderView().markNeedsPaint();
    host.pumpFrame();
    return toolkit::compareImages(partial, host.renderToImage(), 2);
}

} // namespace corvane::testing
