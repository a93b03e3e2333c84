#include "corvane/ui/editor/edit_glow_layer.h"

#include "base/utf16.h"
#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/ui/editor/edit_glow.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/widgets/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

namespace corvane {

using toolkit::Color;
using toolkit::Rect;

// ---- the looks ----------------------------------------------------------------------------------

namespace {

std::unique_ptr<toolkit::Paragraph> oneCharacter(char32_t character, const toolkit::TextStyle& style) {
    std::string text;
    base::appendUtf8(text, character);
    auto paragraph = toolkit::Paragraph::create(toolkit::TextSpan(std::move(text), style),
                                                {.textDirection = toolkit::TextDirection::ltr, .textStyle = style});
    paragraph->layout(std::numeric_limits<double>::infinity());
    return paragraph;
}

} // namespace

GlowLooks::Glyph::Glyph(char32_t character, const toolkit::TextStyle& base, Color glyph, Color halo, double blur,
                        bool secondHalo) {
    toolkit::TextStyle plain = base;
    plain.color = glyph;
    plain.shadows = std::vector<toolkit::Shadow>{};
    text_ = oneCharacter(character, plain);
    // Painted as its glyphs alone, without asking Pango at every frame.
    text_->prepareGlyphs();
    std::vector<toolkit::Shadow> shadows = {{.color = halo, .blurRadius = blur}};
    if (secondHalo)
        shadows.push_back({.color = halo.withAlpha(int(std::lround(halo.alpha() * 0.6))), .blurRadius = blur * 2.2});
    toolkit::TextStyle shaded = base;
    shaded.color = Color(0);
    shaded.shadows = std::move(shadows);
    shade_ = oneCharacter(character, shaded);
    // The halo's ink and the glyph's box and ink, and a pixel for the halo's snapping.
    reach_ = shade_->inkBounds()
                 .expandToInclude(text_->inkBounds())
                 .expandToInclude(Rect::fromLTWH(0, 0, text_->maxIntrinsicWidth(), text_->height()))
                 .inflate(1);
}

GlowLooks::Glyph::~Glyph() = default;

// The halo is blurred once per look and scale and then copied: blurring two shadows for each of a
// few hundred characters on every frame would take far longer than the frame has.
void GlowLooks::Glyph::paint(toolkit::Canvas& canvas, toolkit::Offset at) const {
    double scale = canvas.getTransform().getMaxScaleOnAxis();
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    if (haloScale_ != scale) {
        haloScale_ = scale;
        haloBox_ = shade_->inkBounds();
        halo_ =
            toolkit::Image::create(int(std::ceil(haloBox_.width() * scale)), int(std::ceil(haloBox_.height() * scale)));
        if (!halo_.isNull()) {
            {
                toolkit::Canvas drawing(halo_);
                drawing.scale(scale, scale);
                drawing.translate(-haloBox_.left, -haloBox_.top);
                drawing.drawParagraph(*shade_, {0, 0});
            }
            cropHalo();
        }
    }
    if (!halo_.isNull()) {
        canvas.save();
        canvas.translate(at.dx + haloBox_.left, at.dy + haloBox_.top);
        canvas.scale(1 / scale, 1 / scale);
        // A blur moved by less than a pixel looks the same, and a copy to whole pixels is quick.
        canvas.snapToDevicePixels();
        canvas.drawImage(halo_, {0, 0});
        canvas.restore();
    }
    canvas.drawParagraph(*text_, at);
}

// The faint halos of the older characters fade to nothing well inside the shadows' reach: only
// the pixels the halo really covers are kept, which spares most of the copying of each frame.
void GlowLooks::Glyph::cropHalo() const {
    const int width = halo_.width(), height = halo_.height(), stride = halo_.stride();
    const std::uint8_t* pixels = halo_.data();
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            if ((row[x] >> 24) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        halo_ = toolkit::Image();
        return;
    }
    const int keptWidth = right - left + 1, keptHeight = bottom - top + 1;
    if (keptWidth == width && keptHeight == height) return;
    toolkit::Image kept = toolkit::Image::create(keptWidth, keptHeight);
    std::uint8_t* into = kept.data();
    for (int y = 0; y < keptHeight; ++y) {
        std::memcpy(into + std::ptrdiff_t(y) * kept.stride(),
                    pixels + std::ptrdiff_t(top + y) * stride + std::ptrdiff_t(left) * 4, std::size_t(keptWidth) * 4);
    }
    kept.markDirty();
    haloBox_ = Rect::fromLTWH(haloBox_.left + left / haloScale_, haloBox_.top + top / haloScale_,
                              keptWidth / haloScale_, keptHeight / haloScale_);
    halo_ = std::move(kept);
}

GlowLooks& GlowLooks::shared() {
    static GlowLooks looks;
    return looks;
}

std::size_t GlowLooks::Hash::operator()(const GlowLook& look) const {
    std::size_t h = std::hash<std::uint64_t>()((std::uint64_t(look.glyph) << 32) | look.halo);
    auto mix = [&h](std::uint64_t part) {
        h ^= std::hash<std::uint64_t>()(part) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    };
    mix(look.character);
    mix(std::uint64_t(std::uint32_t(look.blur4)) | (std::uint64_t(std::uint32_t(look.style)) << 32));
    return h;
}

int GlowLooks::styleOf(const toolkit::TextStyle& base) {
    auto style = std::find(styles_.begin(), styles_.end(), base);
    if (style == styles_.end()) style = styles_.insert(styles_.end(), base);
    return int(style - styles_.begin());
}

std::shared_ptr<const GlowLooks::Glyph> GlowLooks::find(char32_t character, int& style, const toolkit::TextStyle& base,
                                                        Color glyph, Color halo, double blur, bool secondHalo) {
    if (looks_.size() > kLimit) {
        clear();
        style = styleOf(base);
    }
    const GlowLook look{.character = character,
                        .glyph = glyph.value,
                        .halo = halo.value,
                        .blur4 = int(std::lround(blur * 4)),
                        .style = style};
    auto found = looks_.find(look);
    if (found != looks_.end()) return found->second;
    auto made = std::make_shared<const Glyph>(character, base, glyph, halo, blur, secondHalo);
    looks_.emplace(look, made);
    return made;
}

// A frame being recorded may still hold the looks it drew: they are kept until the next paint.
void GlowLooks::clear() {
    for (auto& entry : looks_) retired_.insert(std::move(entry));
    looks_.clear();
    styles_.clear();
}

// ---- the painter --------------------------------------------------------------------------------

GlowFigures GlowPainter::figures(double intensity) {
    return {.kept = int(std::lround(lerpSpark(80, 400, intensity))),
            .trail = int(std::lround(lerpSpark(12, 48, intensity))),
            .floor = lerpSpark(0.14, 0.26, intensity)};
}

double GlowPainter::strength(int rank, const GlowFigures& figures) {
    if (rank >= figures.trail) return figures.floor;
    return figures.floor + (1 - figures.floor) * std::pow(1 - double(rank) / figures.trail, 1.6);
}

GlowInk GlowPainter::ink(Color color, double f, double intensity, double light, double share) {
    // The tint brightens only on the dark palette; the halo shows on both.
    const Color glyph =
        Color::lerp(color, Color(0xFFFFFFFF), f * (0.2 * (1 - intensity) + 0.55 * intensity) * (1 - light) * share);
    const double alpha = std::clamp(f * (0.45 * (1 - intensity) + 0.95 * intensity) * share, 0.0, 1.0);
    return {.glyph = glyph,
            .halo = color.withAlpha(int(std::lround(255 * alpha))),
            .blur = (3 * (1 - intensity) + 9 * intensity) * (0.6 + 0.4 * f)};
}

std::vector<GlowMark> GlowPainter::marks(const FieldView& field, const Rect& within) const {
    std::vector<GlowMark> marks;
    const SparkLevel level = EditSparkSettings::instance().level();
    if (level != SparkLevel::subtle && level != SparkLevel::full) return marks;
    const double g = level == SparkLevel::subtle ? 0.3 : 1.0;
    const double intensity = sparkIntensity(level);
    const GlowFigures figures = GlowPainter::figures(intensity);
    const Rect visible = field.visibleRect();
    const double light = Talvo::colors().lightness;
    toolkit::TextStyle base = field.editable().text().style();
    if (base.isEmpty()) base = textStyle_;
    const Color baseColor = base.color ? *base.color : textStyle_.color ? *textStyle_.color : Talvo::text();
    // A character drawn lies within 20 pixels of the view and within `within`, so on the lines
    // reaching there: those of the others are never looked up.
    const Rect reach = visible.inflate(20).intersect(within);
    if (reach.isEmpty()) return marks;
    const toolkit::TextRange near = field.rangeOfRows(reach.top, reach.bottom);
    const std::vector<EditGlow::Ranked> recent =
        glow_.recentWithin(std::size_t(std::max(near.start, 0)), std::size_t(std::max(near.end, 0)));
    const std::size_t units = glow_.textUnits();
    GlowLooks& looks = GlowLooks::shared();
    // The looks emptied out before are no longer in any drawing being played.
    looks.settle();
    int style = looks.styleOf(base);
    marks.reserve(recent.size());
    // The oldest first, so that the newest lies on top.
    for (auto ranked = recent.rbegin(); ranked != recent.rend(); ++ranked) {
        const int rank = ranked->rank;
        if (rank >= figures.kept) continue;
        const EditGlow::Recent& entry = ranked->recent;
        const int offset = entry.offset;
        if (std::size_t(offset) >= units) continue;
        const double f = strength(rank, figures);
        const std::optional<Rect> found = field.firstBox(offset, offset + (entry.character >= 0x10000 ? 2 : 1));
        if (!found) continue;
        const Rect& box = *found;
        if (box.right <= reach.left || box.left >= reach.right || box.bottom <= reach.top || box.top >= reach.bottom)
            continue;
        const Color color = colorAt_ ? colorAt_(offset).value_or(baseColor) : baseColor;
        const GlowInk look = ink(color, f, intensity, light, g);
        marks.push_back({looks.find(entry.character, style, base, look.glyph, look.halo, look.blur, intensity > 0.5),
                         {box.left, box.top}});
    }
    return marks;
}

void GlowPainter::paint(toolkit::Canvas& canvas, const std::vector<GlowMark>& marks) {
    // A repaint of a few areas clips to them: the marks clear of the clip would draw nothing, and
    // are not drawn (with room for a halo snapped by up to a device pixel, and for anti-aliasing).
    double scale = canvas.getTransform().getMaxScaleOnAxis();
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    const Rect clip = canvas.getLocalClipBounds().inflate(2 + 4 / scale);
    for (const GlowMark& mark : marks) {
        if (mark.area().overlaps(clip)) mark.glyph->paint(canvas, mark.at);
    }
}

// ---- the layer ----------------------------------------------------------------------------------

namespace {

class RenderEditGlow final : public RenderFieldOverlay {
public:
    std::string debugName() const override { return "RenderEditGlow"; }
    void setGlow(const EditGlow* glow, toolkit::TextStyle style, GlowColorAt colorAt) {
        laidOut_.reset();
        glow_ = glow;
        style_ = std::move(style);
        colorAt_ = std::move(colorAt);
        markOverlayPaint();
    }

protected:
    bool hasContent() const override {
        const SparkLevel level = EditSparkSettings::instance().level();
        return glow_ && !glow_->times().empty() && (level == SparkLevel::subtle || level == SparkLevel::full);
    }
    // The characters drawn are known only once the field has laid the change out: a change is
    // taken in this box's layout, which follows the field's.
    void markOverlayPaint() override {
        if (!shown() && !hasContent()) return;
        markNeedsLayout();
    }
    void performLayout() override {
        laidOut_.reset();
        if (!shown() && !hasContent()) {
            keepPaintThroughLayout();
            return;
        }
        const std::optional<FieldView> field = fieldView();
        const Rect within = culled_ ? consideredArea() : everywhere();
        // Unknown, or seen through another part of the field or of the view: painted whole.
        if (!field || !painted_ || field->visibleRect() != paintedView_ || within != paintedWithin_) return;
        std::vector<GlowMark> next =
            hasContent() ? GlowPainter(*glow_, style_, colorAt_).marks(*field, within) : std::vector<GlowMark>{};
        markChanges(*painted_, next);
        keepPaintThroughLayout();
        if (hasContent()) laidOut_ = LaidOut{std::move(next), sourcesOf(*field, within)};
    }
    void paintOver(toolkit::Canvas& canvas, const FieldView& field) const override {
        // Painted straight under the clip of the boxes above, the marks are worked out where they
        // could show; painted into a picture of its own (or beyond that clip), everywhere, since
        // the picture may be shown later through another part of the view.
        Rect within = consideredArea();
        const Rect clip = canvas.getLocalClipBounds();
        if (!(within.left <= clip.left && within.top <= clip.top && clip.right <= within.right &&
              clip.bottom <= within.bottom) ||
            inPictureOfItsOwn())
            within = everywhere();
        culled_ = within != everywhere();
        // The marks this frame's layout found serve its paint while nothing they were read from
        // has moved since.
        std::vector<GlowMark> marks = laidOut_ && laidOut_->from == sourcesOf(field, within)
                                          ? std::move(laidOut_->marks)
                                          : GlowPainter(*glow_, style_, colorAt_).marks(field, within);
        laidOut_.reset();
        GlowPainter::paint(canvas, marks);
        painted_ = std::move(marks);
        paintedView_ = field.visibleRect();
        paintedWithin_ = within;
    }
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override {
        painted_.reset();
        RenderFieldOverlay::paint(context, offset);
        laidOut_.reset();
        if (!shown()) painted_.emplace();
    }

private:
    /// The marks are worked out only where they could show: in the part of this box that the
    /// boxes above it let show, widened to whole blocks and by one more on each side (far more than
    /// a halo reaches), so that scrolling within a block finds the same marks. Everywhere when no
    /// box above clips.
    static constexpr double kBlock = 256;
    static Rect everywhere() {
        constexpr double far = std::numeric_limits<double>::infinity();
        return Rect::fromLTRB(-far, -far, far, far);
    }
    Rect consideredArea() const {
        const std::optional<Rect> shown = shownArea();
        if (!shown) return everywhere();
        if (shown->isEmpty()) return Rect::zero();
        auto before = [](double at) { return (std::floor(at / kBlock) - 1) * kBlock; };
        auto after = [](double at) { return (std::ceil(at / kBlock) + 1) * kBlock; };
        return Rect::fromLTRB(before(shown->left), before(shown->top), after(shown->right), after(shown->bottom));
    }
    /// Whether the repaint boundary this box paints into keeps a picture of its own, which shows
    /// whatever was painted into it, also where the view did not reach then.
    bool inPictureOfItsOwn() const {
        for (const toolkit::RenderObject* above = parent(); above; above = above->parent()) {
            if (above->isRepaintBoundary()) return above->cachedImage() != nullptr;
        }
        return false;
    }

    // Marks where the characters that changed were and are. The ones kept stay in the same
    // order, so each area repainted draws them over each other as before. A mark is kept when the
    // other frame holds it too: each frame's marks are looked up in a set of the other's.
    void markChanges(const std::vector<GlowMark>& before, const std::vector<GlowMark>& after) {
        const MarkSet inBefore = setOf(before), inAfter = setOf(after);
        std::vector<GlowMark> keptBefore, keptAfter;
        auto kept = [](const std::vector<GlowMark>& marks, const MarkSet& other, std::vector<GlowMark>& out) {
            for (const GlowMark& mark : marks) {
                if (other.contains(&mark)) out.push_back(mark);
            }
        };
        kept(before, inAfter, keptBefore);
        kept(after, inBefore, keptAfter);
        if (keptBefore != keptAfter) {
            markNeedsPaint();
            return;
        }
        // A mark of one frame is among the kept ones exactly when the other frame holds it.
        for (const auto& [marks, other] : {std::pair{&before, &inAfter}, std::pair{&after, &inBefore}}) {
            for (const GlowMark& mark : *marks) {
                if (!other->contains(&mark)) markNeedsPaintRect(mark.area());
            }
        }
    }

    // Marks compared as GlowMark's == does; a hash that agrees with it (0 and -0 hash alike).
    struct MarkHash {
        std::size_t operator()(const GlowMark* mark) const {
            const auto bits = [](double value) {
                std::uint64_t out = 0;
                value += 0.0;
                std::memcpy(&out, &value, sizeof out);
                return out;
            };
            std::size_t h = std::hash<const void*>()(mark->glyph.get());
            for (const std::uint64_t part : {bits(mark->at.dx), bits(mark->at.dy)})
                h ^= std::hash<std::uint64_t>()(part) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            return h;
        }
    };
    struct MarkEqual {
        bool operator()(const GlowMark* a, const GlowMark* b) const { return *a == *b; }
    };
    using MarkSet = std::unordered_set<const GlowMark*, MarkHash, MarkEqual>;
    static MarkSet setOf(const std::vector<GlowMark>& marks) {
        MarkSet set(marks.size() * 2);
        for (const GlowMark& mark : marks) set.insert(&mark);
        return set;
    }

    // What a frame's marks are read from, besides this box's own settings (whose change drops
    // them): the glow, the level, the palette's lightness, and the field's place, view and layout.
    struct Sources {
        std::uint64_t glow = 0;
        SparkLevel level = SparkLevel::off;
        double light = 0;
        const toolkit::RenderEditable* editable = nullptr;
        std::uint64_t fieldLayout = 0;
        toolkit::Offset origin;
        Rect view;
        Rect within;
        friend bool operator==(const Sources&, const Sources&) = default;
    };
    Sources sourcesOf(const FieldView& field, const Rect& within) const {
        return {.glow = glow_->version(),
                .level = EditSparkSettings::instance().level(),
                .light = Talvo::colors().lightness,
                .editable = &field.editable(),
                .fieldLayout = field.editable().layoutStamp(),
                .origin = field.origin(),
                .view = field.visibleRect(),
                .within = within};
    }
    struct LaidOut {
        std::vector<GlowMark> marks;
        Sources from;
    };

    const EditGlow* glow_ = nullptr;
    toolkit::TextStyle style_;
    GlowColorAt colorAt_;
    /// What the last paint drew; none when it is not known (not painted yet, or painted off).
    mutable std::optional<std::vector<GlowMark>> painted_;
    mutable Rect paintedView_;   // the field's visible rectangle at that paint
    mutable Rect paintedWithin_; // where its marks were worked out
    /// Whether the last paint worked the marks out only where they could show (the layouts that
    /// follow it then do the same).
    mutable bool culled_ = false;
    /// The marks the last layout found, for the paint that follows it.
    mutable std::optional<LaidOut> laidOut_;
};

struct GlowBoxArgs {
    toolkit::KeyPtr key;
    const EditGlow* glow = nullptr;
    std::shared_ptr<toolkit::GlobalKeyBase> fieldKey;
    toolkit::TextStyle textStyle;
    GlowColorAt colorAt;
    std::shared_ptr<base::Listenable> repaint;
};

class GlowBox final : public FieldOverlayLayer<GlowBox, GlowBoxArgs> {
public:
    using FieldOverlayLayer::FieldOverlayLayer;
    void updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject& renderObject) const override {
        auto& box = static_cast<RenderEditGlow&>(renderObject);
        box.setFieldKey(args.fieldKey);
        box.setRepaint(args.repaint);
        box.setGlow(args.glow, args.textStyle, args.colorAt);
    }

protected:
    std::unique_ptr<toolkit::RenderObject> createBox() const override { return std::make_unique<RenderEditGlow>(); }
};

class EditGlowLayerState final : public toolkit::State<EditGlowLayer> {
public:
    void initState() override {
        EditSparkSettings::instance().load();
        settingsListener_ = base::ListenerHandle(EditSparkSettings::instance(), [this] { wake(); });
        listenToGlow();
    }
    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        if (static_cast<const EditGlowLayer&>(oldWidget).args.glow != widget().args.glow) listenToGlow();
    }
    void dispose() override {
        glowListener_.reset();
        settingsListener_.reset();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        const EditGlowLayerArgs& a = widget().args;
        std::vector<base::Listenable*> sources = {tick_.get()};
        if (a.scroll) sources.push_back(a.scroll.get());
        if (!repaint_ || scroll_ != a.scroll) {
            repaint_ = base::Listenable::merge(sources);
            scroll_ = a.scroll;
        }
        return toolkit::RepaintBoundary::make({.key = toolkit::makeKey("edit-glow"),
                                               .child = GlowBox::make({.glow = a.glow,
                                                                       .fieldKey = a.fieldKey,
                                                                       .textStyle = a.textStyle,
                                                                       .colorAt = a.colorAt,
                                                                       .repaint = repaint_})});
    }

private:
    void listenToGlow() {
        glowListener_.reset();
        if (widget().args.glow) glowListener_ = base::ListenerHandle(*widget().args.glow, [this] { wake(); });
    }
    void wake() { tick_->setValue(tick_->value() + 1); }

    std::shared_ptr<base::ValueNotifier<int>> tick_ = std::make_shared<base::ValueNotifier<int>>(0);
    std::shared_ptr<base::Listenable> repaint_;
    std::shared_ptr<base::Listenable> scroll_;
    base::ListenerHandle glowListener_;
    base::ListenerHandle settingsListener_;
};

} // namespace

std::unique_ptr<toolkit::State<>> EditGlowLayer::createState() const { return std::make_unique<EditGlowLayerState>(); }

} // namespace corvane
