#pragma once

// A drawing surface on a headless host, for the drawing tests: shows a surface with given
// attributes and layer children, hands out its state and readings, and draws strokes with
// synthetic pointers.

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "base/loop.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace talvoapps {

class DrawSurfaceTest : public ::testing::Test {
protected:
    using LayerSpecs = std::vector<std::map<std::string, std::string>>;

    void TearDown() override { host_.pumpWidget(toolkit::SizedBox::shrink()); }

    /// Shows a surface filling the host and answers its state.
    DrawSurfaceState& show(DrawAttributes attributes, LayerSpecs layers = {}) {
        DrawSurfaceArgs args;
        args.attributes = std::move(attributes);
        args.layerSpecs = std::move(layers);
        host_.pumpWidget(DrawSurface::make(std::move(args)));
        host_.pumpFrame();
        return state();
    }
    DrawSurfaceState& state() {
        auto found = toolkit::find::byType<DrawSurface>(host_);
        EXPECT_FALSE(found.empty());
        return *dynamic_cast<DrawSurfaceState*>(static_cast<toolkit::StatefulElement*>(found.front().element)->state());
    }
    /// The reading "<id>.<name>", or none when it is not registered.
    static std::optional<base::Value> reading(std::string_view id, std::string_view name) {
        RyxVariablePtr notifier = MediaStateRegistry::get(std::string(id) + "." + std::string(name));
        return notifier ? std::optional<base::Value>(notifier->value()) : std::nullopt;
    }
    /// A pen stroke through the points (logical pixels of the host), one pointer.
    void stroke(const std::vector<toolkit::Offset>& points, int pointer = 1) {
        using toolkit::PointerEventKind;
        for (std::size_t i = 0; i < points.size(); ++i) {
            toolkit::PointerEvent event;
            event.kind = i == 0 ? PointerEventKind::down : PointerEventKind::move;
            event.pointer = pointer;
            event.buttons = 1;
            event.position = event.localPosition = points[i];
            host_.dispatchPointer(event);
        }
        toolkit::PointerEvent up;
        up.kind = PointerEventKind::up;
        up.pointer = pointer;
        up.position = up.localPosition = points.back();
        host_.dispatchPointer(up);
        host_.pumpFrame();
    }
    /// Runs the loop and frames until `done` holds: the store, file and fill threads answer in real
    /// time.
    bool waitFor(const std::function<bool()>& done) {
        return base::Loop::runUntil(
            [&] {
                host_.pumpFrame();
                return done();
            },
            10000);
    }
    void command(std::string_view id, std::string_view verb, std::optional<std::string> argument = std::nullopt) {
        MediaCommandRegistry::dispatch(id, verb, argument);
        host_.pumpFrame();
    }

    toolkit::HeadlessHost host_{{400, 400}, 1};
};

} // namespace talvoapps
