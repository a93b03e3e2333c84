// The path element: one vector shape from SVG path data or a point list, stroked and filled by
// its attributes and fitted into its box by an optional view box. With `in` naming a drawing
// surface it takes no space and hands its shape to that surface as an overlay instead.

#include "talvoapps/src/charts/paths/draw_overlays.h"
#include "talvoapps/src/charts/paths/path_points.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

// Used for an axis the layout leaves unbounded when no view box gives a length for it either.
constexpr double kPathDefaultSide = 100;

struct RyxPathArgs {
    TagAttributes attributes;
};

class RyxPathState;

class RyxPath final : public StatefulWidgetOf<RyxPath, RyxPathArgs, RyxPathState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxPath() override;
    std::string debugName() const override { return "RyxPath"; }
};

RyxPath::~RyxPath() = default;

/// The view box (x, y, width, height) of `viewbox`: exactly two point pairs, else none.
std::optional<Rect> viewBoxOf(const TagAttributes& attributes) {
    const std::string* text = attributes.find("viewbox");
    std::vector<Offset> points = PathBuilders::parsePoints(text ? std::string_view(*text) : std::string_view());
    // "0 0 24 24" makes two pairs and so a 24 by 24 box at the origin. "0 0 24" makes one pair,
    // since the lone 24 is dropped, and counts as no view box.
    if (points.size() != 2) return std::nullopt;
    return Rect::fromLTWH(points[0].dx, points[0].dy, points[1].dx, points[1].dy);
}

class PathPainter final : public CustomPainter {
public:
    PathPainter(std::optional<Path> path, RyxPathStyle style, std::optional<Rect> viewRect)
        : path_(std::move(path)), style_(std::move(style)), viewRect_(viewRect) {}

    void paint(Canvas& canvas, Size size) const override {
        if (!path_) return;
        canvas.save();
        // A view box without a positive width and height is ignored: dividing by it would give an
        // infinite or mirrored scale. The path is then drawn in its own units from the top left
        // corner.
        if (viewRect_ && viewRect_->width() > 0 && viewRect_->height() > 0) {
            // The smaller ratio keeps the whole view box visible, and the slack is split evenly. A
            // 50 by 25 view in a 100 by 100 box gives s = min(2, 4) = 2 and shifts of 0 and (100 -
            // 50) / 2 = 25.
            double s = std::min(size.width / viewRect_->width(), size.height / viewRect_->height());
            canvas.translate((size.width - viewRect_->width() * s) / 2, (size.height - viewRect_->height() * s) / 2);
            canvas.scale(s, s);
            // The last transform set acts on the points first, so the view box corner moves to the
            // origin before the scaling and centring above.
            canvas.translate(-viewRect_->left, -viewRect_->top);
        }
        // No screen scale is passed, so stroke width and dash lengths grow with s along with the
        // shape.
        style_.paint(canvas, *path_);
        canvas.restore();
    }
    bool shouldRepaint(const CustomPainter&) const override { return true; }

private:
    std::optional<Path> path_;
    RyxPathStyle style_;
    std::optional<Rect> viewRect_;
};

class RyxPathState final : public State<RyxPath> {
public:
    void initState() override { sync(); }
    void didUpdateWidget(const Widget&) override { sync(); }
    void dispose() override { drop(); }

    WidgetPtr build(BuildContext&) override {
        // sync() has run before each build, from initState or didUpdateWidget, so overlayTarget_
        // already matches the current attributes.
        if (overlayTarget_) return SizedBox::make({.width = 0.0, .height = 0.0});
        const TagAttributes& attributes = widget().args.attributes;
        auto painter = std::make_shared<PathPainter>(PathBuilders::parse(attributes), RyxPathStyle::of(attributes),
                                                     viewBoxOf(attributes));
        std::optional<Rect> view = viewBoxOf(attributes);
        return LayoutBuilder::make({.builder = [painter, view](BuildContext&, const BoxConstraints& constraints) {
            // Each axis is settled on its own. With a 24 by 24 view, a width limit of 300 and no
            // height limit, the box is 300 by 24, and the painter centres the shape at scale 1.
            double width = std::isfinite(constraints.maxWidth) ? constraints.maxWidth
                           : view                              ? view->width()
                                                               : kPathDefaultSide;
            double height = std::isfinite(constraints.maxHeight) ? constraints.maxHeight
                            : view                               ? view->height()
                                                                 : kPathDefaultSide;
            return CustomPaint::make({.painter = painter, .size = constraints.constrain(Size{width, height})});
        }});
    }

private:
    /// The surface id `in` names ("#" dropped), or none.
    std::optional<std::string> target() const {
        const std::string* text = widget().args.attributes.find("in");
        if (!text) return std::nullopt;
        // " #board " names "board"; a lone "#" names nothing, and the element then draws itself.
        std::string_view id = base::trimAscii(*text);
        if (id.starts_with('#')) id.remove_prefix(1);
        if (id.empty()) return std::nullopt;
        return std::string(id);
    }

    void sync() {
        std::optional<std::string> now = target();
        if (now != overlayTarget_) {
            // The old overlay must go while overlayTarget_ still holds the old id, because drop()
            // removes it under that id.
            drop();
            overlayTarget_ = now;
        }
        if (!overlayTarget_) return;
        const TagAttributes& attributes = widget().args.attributes;
        Path path = PathBuilders::parse(attributes).value_or(Path());
        RyxPathStyle style = RyxPathStyle::of(attributes);
        // Empty on the first run and after drop(). Later updates write into the same shared
        // overlay, so the surface is told of a change instead of getting a second entry.
        if (!overlay_) {
            overlay_ = std::make_shared<DrawOverlay>(DrawOverlay{std::move(path), std::move(style)});
            DrawOverlays::add(*overlayTarget_, overlay_);
            return;
        }
        overlay_->path = std::move(path);
        overlay_->style = std::move(style);
        DrawOverlays::changed(*overlayTarget_);
    }

    // Calling it twice does no harm, since the first call empties overlay_.
    void drop() {
        if (overlay_ && overlayTarget_) DrawOverlays::remove(*overlayTarget_, overlay_);
        overlay_.reset();
    }

    std::shared_ptr<DrawOverlay> overlay_;
    std::optional<std::string> overlayTarget_;
};

} // namespace

BuiltBuilder PathBuilders::buildPath(const TagDataPtr& record, int, int, const ChildRenderer&) {
    RyxPathArgs args{record ? record->attributes : TagAttributes()};
    return
        [args = std::move(args)](std::vector<WidgetPtr>) -> WidgetPtr { return std::make_shared<const RyxPath>(args); };
}

void PathBuilders::install() { TagRegistry::rebindBuilder("PathBuilders::buildPath", &buildPath); }

} // namespace talvoapps
