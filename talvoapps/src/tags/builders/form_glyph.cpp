// Optical centring of one-symbol labels and the centred label box of buttons.

#include "talvoapps/src/tags/builders/form_glyph.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/tags/builders/form_builders.h"

#include "base/regex.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>
#include <map>
#include <memory>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kRasterScale = 4;
constexpr int kInkAlpha = 96;
constexpr double kLeastShift = 0.25;

} // namespace

std::optional<std::string> FormBuilders::singleGlyph(const TagData& record) {
    if (record.children.size() != 1) return std::nullopt;
    const TagDataPtr& child = record.children.front();
    if (!child || child->tag != "text" || !child->attributes.empty() || !child->text) return std::nullopt;
    const std::string_view glyph = RyxText::trim(*child->text);
    if (glyph.empty()) return std::nullopt;
    std::size_t length = 0;
    RyxText::decode(glyph, 0, length);
    if (length != glyph.size()) return std::nullopt;
    static const base::Regex letterOrDigit = base::Regex::compile(R"([\p{L}\p{N}])").value();
    if (letterOrDigit.search(glyph)) return std::nullopt;
    return std::string(glyph);
}

double FormBuilders::opticalGlyphShift(const std::string& glyph, const TextStyle& style, double textScale) {
    TextStyle black = style;
    black.color = Color(0xFF000000);
    ParagraphStyle paragraphStyle{
        .textDirection = TextDirection::ltr, .textStyle = black, .textScaleFactor = textScale, .softWrap = false};
    auto paragraph = Paragraph::create(TextSpan(glyph), paragraphStyle);
    if (!paragraph) return 0;
    paragraph->layout(std::numeric_limits<double>::infinity());
    const double w = paragraph->maxIntrinsicWidth();
    const double h = paragraph->height();
    const int rasterWidth = static_cast<int>(std::ceil(kRasterScale * w)) + 8;
    const int rasterHeight = static_cast<int>(std::ceil(kRasterScale * h));
    if (rasterWidth <= 8 || rasterHeight <= 0) return 0;
    Image raster = Image::create(rasterWidth, rasterHeight);
    if (raster.isNull()) return 0;
    {
        Canvas canvas(raster);
        canvas.scale(kRasterScale, kRasterScale);
        canvas.drawParagraph(*paragraph, Offset{1, 0});
    }
    std::optional<int> first;
    int last = 0;
    for (int y = 0; y < rasterHeight; ++y) {
        for (int x = 0; x < rasterWidth; ++x) {
            if (static_cast<int>(raster.pixel(x, y) >> 24) > kInkAlpha) {
                if (!first) first = y;
                last = y;
                break;
            }
        }
    }
    if (!first) return 0;
    return h / 2 - ((*first + last + 1) / 2.0) / kRasterScale;
}

namespace {

/// Measured shifts by key, for the life of the process.
std::map<std::string, double, std::less<>>& shifts() {
    static std::map<std::string, double, std::less<>> map;
    return map;
}

struct OpticalGlyphArgs {
    std::string glyph;
    WidgetPtr child;
};

class OpticalGlyphState;

class OpticalGlyph final : public StatefulWidgetOf<OpticalGlyph, OpticalGlyphArgs, OpticalGlyphState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~OpticalGlyph() override;
    std::string debugName() const override { return "OpticalGlyph"; }
};

OpticalGlyph::~OpticalGlyph() = default;

std::string numberText(std::optional<double> number) { return number ? RyxText::doubleText(*number) : ""; }

class OpticalGlyphState final : public State<OpticalGlyph> {
public:
    void dispose() override { *alive_ = false; }

    WidgetPtr build(BuildContext& context) override {
        const TextStyle style = DefaultTextStyle::of(context).style;
        const MediaQueryData* media = MediaQuery::maybeOf(context);
        const double scale = media ? media->textScaleFactor : 1;
        const std::string& glyph = widget().args.glyph;
        std::string key = glyph + "|" + style.fontFamily.value_or("") + "|" + numberText(style.fontSize) + "|" +
                          (style.fontWeight ? std::to_string(static_cast<int>(*style.fontWeight)) : "") + "|" +
                          numberText(style.height) + "|" + RyxText::doubleText(14 * scale);
        auto found = shifts().find(key);
        if (found == shifts().end()) {
            if (key != lastKey_) {
                lastKey_ = key;
                std::weak_ptr<bool> alive = alive_;
                SchedulerBinding::instance()->addPostFrameCallback([this, alive, key, glyph, style, scale] {
                    double shift = FormBuilders::opticalGlyphShift(glyph, style, scale);
                    shifts().emplace(key, std::isfinite(shift) ? shift : 0);
                    if (!alive.expired() && *alive.lock() && mounted()) setState();
                });
            }
            return widget().args.child;
        }
        if (std::fabs(found->second) < kLeastShift) return widget().args.child;
        return Transform::translate(Offset{0, found->second}, widget().args.child);
    }

private:
    std::string lastKey_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// Centres its child; a child bigger than the box overflows evenly on both sides.
class RenderCentredLabel final : public RenderShiftedBox {
public:
    std::string debugName() const override { return "RenderCentredLabel"; }

protected:
    void performLayout() override {
        const BoxConstraints& c = boxConstraints();
        if (!child()) {
            setSize(c.smallest());
            return;
        }
        child()->layout(childConstraints(c), ParentUsesSize::yes);
        const Size childSize = child()->size();
        const Size own = c.constrain(childSize);
        setSize(own);
        setChildOffset(Offset{(own.width - childSize.width) / 2, (own.height - childSize.height) / 2});
    }
    Size computeDryLayout(const BoxConstraints& c) override {
        if (!child()) return c.smallest();
        return c.constrain(child()->getDryLayout(childConstraints(c)));
    }

private:
    BoxConstraints childConstraints(const BoxConstraints& c) {
        BoxConstraints inner = c;
        if (c.hasBoundedWidth()) {
            const double least = child()->getMinIntrinsicWidth(kInfinity);
            if (c.maxWidth < least) {
                inner.minWidth = 0;
                inner.maxWidth = least;
            }
        }
        if (c.hasBoundedHeight()) {
            const double least = child()->getMinIntrinsicHeight(inner.maxWidth);
            if (c.maxHeight < least) {
                inner.minHeight = 0;
                inner.maxHeight = least;
            }
        }
        return inner;
    }
};

class CentredLabel final : public SingleChildRenderObjectWidget {
public:
    explicit CentredLabel(WidgetPtr child) : SingleChildRenderObjectWidget(nullptr, std::move(child)) {}
    ~CentredLabel() override;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderCentredLabel>();
    }
    void updateRenderObject(BuildContext&, RenderObject&) const override {}
    std::string debugName() const override { return "CentredLabel"; }
};

CentredLabel::~CentredLabel() = default;

} // namespace

WidgetPtr FormGlyph::opticalGlyph(std::string glyph, WidgetPtr child) {
    return OpticalGlyph::make({.glyph = std::move(glyph), .child = std::move(child)});
}

WidgetPtr FormGlyph::centredLabel(WidgetPtr child) { return std::make_shared<const CentredLabel>(std::move(child)); }

} // namespace talvoapps
