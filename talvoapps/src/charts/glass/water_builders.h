#pragma once

// WaterBuilders: the water element, its content seen through moving water. The content paints
// into a layer of its own; a snapshot of it (taken when it repainted, and every 100 ms for the
// first 3 s, then every second) is drawn each frame through the water program (`WaterProgram`),
// which bends it with waves, lights caustic lines, tints it and spreads rings from taps. The
// water's clock stands still while the element is off screen or motion is reduced; without the
// program the content shows as it is.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/notifier.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvoapps {

class ShaderProgram;
class TalvoWidgetState;

class WaterBuilders {
public:
    WaterBuilders() = delete;

    static BuiltBuilder buildWater(const TagDataPtr& record, int index, int siblingCount,
                                   const ChildRenderer& renderChild);
    static void install();
};

/// The look, read from the attributes each time it is asked for.
struct WaterLook {
    double intensity = 0.4; ///< 0..1
    double scale = 120;     ///< wavelength of the main waves, logical px (8..2000)
    double speed = 1;       ///< 0..10
    double chop = 0.3;      ///< 0..1
    double caustics = 0;    ///< 0..1, 0 off
    toolkit::Color tint{0}; ///< transparent: none
    double radius = 0;      ///< corner radius, logical px

    /// How far the waves may move the content, logical px (0..24).
    double displacement() const;
    /// Numbers that do not read are worked out as expressions by `host`, when there is one.
    static WaterLook read(const TagAttributes& attributes, TalvoWidgetState* host);
};

/// The water program of the process: loaded once, by the first water element.
class WaterShader {
public:
    WaterShader() = delete;
    static base::ValueNotifier<std::shared_ptr<const ShaderProgram>>& program();
    /// Tries the assets once per process; logs one line when neither loads.
    static void load();
    /// Forgets the program and that a load was tried (tests).
    static void forget();
};

/// A ring spreading from a tap.
struct WaterRipple {
    toolkit::Offset at; ///< where the tap went down, in the element
    double age = 0;     ///< s
};

struct RyxWaterArgs {
    toolkit::KeyPtr key;
    TagAttributes attributes;
    toolkit::WidgetPtr child;
};

class RyxWaterState;

class RyxWater final : public toolkit::StatefulWidgetOf<RyxWater, RyxWaterArgs, RyxWaterState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxWater() override;
    std::string debugName() const override { return "RyxWater"; }
};

class RyxWaterState final : public toolkit::TickerProviderStateMixin<RyxWater> {
public:
    static constexpr std::size_t kMaxRipples = 4;

    ~RyxWaterState() override;
    void initState() override;
    void dispose() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

    /// The water's clock (s) and the frames in which it moved.
    const base::ValueNotifier<double>& time() const { return time_; }
    const base::ValueNotifier<int>& frame() const { return frame_; }
    const std::vector<WaterRipple>& ripples() const { return ripples_; }
    WaterLook look();

private:
    void tick(std::chrono::microseconds elapsed);
    void tap(toolkit::Offset at);
    bool onScreen();

    std::unique_ptr<toolkit::Ticker> ticker_;
    base::ValueNotifier<double> time_{0};
    base::ValueNotifier<int> frame_{0};
    std::chrono::microseconds lastElapsed_{0};
    std::vector<WaterRipple> ripples_;
    int elapsedMs_ = 0;
    base::ListenerHandle programListener_;
};

/// Paints its child (the water's content) out of sight and the water program over the area from
/// a snapshot of it.
class RenderWater final : public toolkit::RenderProxyBox {
public:
    struct Inputs {
        std::shared_ptr<const ShaderProgram> program;
        const base::ValueNotifier<int>* frame = nullptr;
        std::function<int()> elapsedMs;
        std::function<double()> time;
        std::function<WaterLook()> look;
        std::function<std::vector<WaterRipple>()> ripples;
        double pixelRatio = 1;
    };
    explicit RenderWater(Inputs inputs);
    ~RenderWater() override;
    void update(Inputs inputs);
    /// The snapshot last taken; null before the first.
    const toolkit::Image& snapshot() const { return snapshot_; }
    /// The 29 uniforms of the last paint.
    const std::vector<float>& lastUniforms() const { return uniforms_; }

    void attach(toolkit::PipelineOwner& owner) override;
    void detach() override;
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;
    std::string debugName() const override { return "RenderWater"; }

private:
    bool refreshDue(int elapsedMs) const;
    void follow();

    Inputs inputs_;
    base::ListenerHandle frameListener_;
    int snapshotAtMs_ = -1;
    int snapshotPaints_ = -1;
    toolkit::Image snapshot_;
    std::uint64_t snapshots_ = 0; // snapshots taken
    toolkit::Image target_;
    std::vector<float> uniforms_;
    // What `target_` holds the water of.
    struct Drawn {
        const ShaderProgram* program = nullptr;
        std::uint64_t snapshot = 0;
        std::vector<float> uniforms;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };
    std::optional<Drawn> drawn_;
};

} // namespace talvoapps
