#pragma once

// Small steps the IDE's HeadlessHost tests share: whether a keyed widget is shown, a tap on it
// followed by the frames it asks for, typed text and keys, frames until a condition holds, and how
// a frame painted by areas differs from one painted whole.

#include "corvane/tests/tools/ink_contrast.h"

#include "base/loop.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/render_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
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

/// The contrast ratio (as WCAG counts it, 1 to 21) between the ink and the ground of the last
/// frame's pixels in `rect` (logical pixels at a ratio of 1): the ground is the commonest colour
/// there, the ink the pixel that differs most from it.
inline double inkContrast(toolkit::HeadlessHost& host, const toolkit::Rect& rect) {
    const toolkit::Image& frame = host.renderToImage();
    std::map<std::uint32_t, int> counts;
    const int left = std::max(0, static_cast<int>(rect.left)), top = std::max(0, static_cast<int>(rect.top));
    const int right = std::min(frame.width(), static_cast<int>(rect.right));
    const int bottom = std::min(frame.height(), static_cast<int>(rect.bottom));
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) ++counts[frame.pixel(x, y) | 0xFF000000u];
    return inkContrastOf(counts);
}

/// The contrast of the text `text` shown in the host (1 when it is not shown).
inline double textContrast(toolkit::HeadlessHost& host, const std::string& text) {
    auto found = toolkit::find::textContaining(host, text);
    EXPECT_FALSE(found.empty()) << text;
    return found.empty() ? 1 : inkContrast(host, found.front().rect);
}

} // namespace corvane::testing
