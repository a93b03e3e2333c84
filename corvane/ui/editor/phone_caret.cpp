#include "corvane/ui/editor/phone_caret.h"

#include "base/utf16.h"
#include "corvane/ui/editor/render_find.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/single_child_widget.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

class PhoneCaretState final : public toolkit::State<PhoneCaret> {
public:
    void initState() override {
        listen();
        restart();
    }
    void didUpdateWidget(const toolkit::Widget&) override { listen(); }
    void dispose() override {
        blink_.cancel();
        controllerListener_.reset();
        focusListener_.reset();
        scrollListener_.reset();
        alive_.reset();
    }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    void listen() {
        const PhoneCaretArgs& a = widget().args;
        controllerListener_.reset();
        focusListener_.reset();
        scrollListener_.reset();
        if (a.controller) controllerListener_ = base::ListenerHandle(*a.controller, [this] { moved(); });
        if (a.focusNode) focusListener_ = base::ListenerHandle(*a.focusNode, [this] { moved(); });
        if (a.scroll) scrollListener_ = base::ListenerHandle(*a.scroll, [this] { redraw(); });
    }
    // Steady for a whole period from now, then flipping every period while shown.
    void restart() {
        blink_.cancel();
        if (mounted() && !visible_) {
            setState([this] { visible_ = true; });
        } else {
            visible_ = true;
        }
        std::weak_ptr<bool> alive = alive_;
        blink_ = base::Timer::periodic(PhoneCaret::kBlink, [this, alive] {
            if (alive.expired() || !mounted()) return;
            setState([this] { visible_ = !visible_; });
        });
    }
    // The caret's place and look follow the text, the selection and the focus at once; the
    // redraw after the frame places it again over the field's new layout.
    void moved() {
        restart();
        if (mounted()) setState([] {});
        redraw();
    }
    // After the next frame, when the field has laid the change out.
    void redraw() {
        toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
        if (!scheduler || redrawing_) return;
        redrawing_ = true;
        std::weak_ptr<bool> alive = alive_;
        scheduler->addPostFrameCallback(std::function<void()>([this, alive] {
            if (alive.expired()) return;
            redrawing_ = false;
            if (mounted()) setState([] {});
        }));
        scheduler->scheduleFrame();
    }
    toolkit::RenderEditable* editable() const {
        return findRender<toolkit::RenderEditable>(renderOf(widget().args.fieldKey.get()));
    }

    bool visible_ = true;
    bool redrawing_ = false;
    base::Timer blink_;
    base::ListenerHandle controllerListener_;
    base::ListenerHandle focusListener_;
    base::ListenerHandle scrollListener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The layer's box: it takes the whole room and lays the phone out at its rectangle. A move
// repaints where the phone was and where it is, and leaves the rest of the code's picture alone.
class RenderCaretPlacement final : public toolkit::RenderShiftedBox {
public:
    std::string debugName() const override { return "RenderCaretPlacement"; }
    void setPlace(toolkit::Offset at, toolkit::Size size) {
        if (at == at_ && size == size_) return;
        at_ = at;
        size_ = size;
        markNeedsLayout();
    }

protected:
    bool sizedByParent() const override { return true; }
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override {
        toolkit::Size biggest = constraints.biggest();
        if (!std::isfinite(biggest.width)) biggest.width = constraints.minWidth;
        if (!std::isfinite(biggest.height)) biggest.height = constraints.minHeight;
        return biggest;
    }
    void performResize() override { setSize(computeDryLayout(boxConstraints())); }
    void performLayout() override {
        if (!child()) {
            shown_.reset();
            return;
        }
        child()->layout(toolkit::BoxConstraints::tight({std::max(0.0, size_.width), std::max(0.0, size_.height)}),
                        toolkit::ParentUsesSize::yes);
        setChildOffset(at_);
        // The phone's rim and glyph are antialiased a little past its box.
        const toolkit::Rect now = toolkit::Rect::fromOffsetSize(at_, child()->size()).inflate(2);
        const std::optional<toolkit::Rect> before = std::exchange(shown_, now);
        if (!before) return; // painted whole
        if (*before != now) {
            markNeedsPaintRect(*before);
            markNeedsPaintRect(now);
        }
        keepPaintThroughLayout();
    }

public:
    // What the layer holds paints only inside the phone's box: a change there (the blink, or a
    // new picture for the colour under the caret, which comes with a new key) repaints that box
    // rather than the whole code view.
    void markNeedsPaint() override {
        if (marking_ || !shown_) {
            RenderShiftedBox::markNeedsPaint();
            return;
        }
        marking_ = true; // a repaint of the whole comes back here: it is passed on
        markNeedsPaintRect(*shown_);
        marking_ = false;
    }

private:
    toolkit::Offset at_;
    toolkit::Size size_;
    std::optional<toolkit::Rect> shown_; // where the phone was laid out last, with its margin
    bool marking_ = false;
};

struct CaretPlacementArgs {
    toolkit::KeyPtr key;
    toolkit::Offset at; ///< the phone's top-left, in the layer's coordinates
    toolkit::Size size;
    WidgetPtr child;
};

class CaretPlacement final : public toolkit::SingleChildWidget<CaretPlacement, CaretPlacementArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext&) const override {
        auto box = std::make_unique<RenderCaretPlacement>();
        box->setPlace(args.at, args.size);
        return box;
    }
    void updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject& renderObject) const override {
        static_cast<RenderCaretPlacement&>(renderObject).setPlace(args.at, args.size);
    }
    std::string debugName() const override { return "CaretPlacement"; }
};

// The layer keeps one box whatever it shows, so that the caret can map itself into it.
WidgetPtr layer(toolkit::Offset at, toolkit::Size size, WidgetPtr phone) {
    return toolkit::IgnorePointer::make(
        {.child = CaretPlacement::make({.at = at, .size = size, .child = std::move(phone)})});
}

WidgetPtr nothing() { return layer({}, {}, nullptr); }

// The character the phone shows: a space at a line break and the text's end.
std::string shownCharacter(const PhoneCaretArgs& a, int offset) {
    if (!a.characterAt) return PhoneCaret::characterAt(a.controller->text(), offset);
    const std::optional<char32_t> character = a.characterAt(offset);
    if (!character || *character == '\n') return " ";
    std::string out;
    base::appendUtf8(out, *character);
    return out;
}

WidgetPtr PhoneCaretState::build(toolkit::BuildContext& context) {
    const PhoneCaretArgs& a = widget().args;
    if (!a.controller || !a.focusNode || !a.focusNode->hasFocus()) return nothing();
    const toolkit::TextSelection selection = a.controller->selection();
    if (selection.baseOffset < 0 || selection.extentOffset < 0 || !selection.isCollapsed()) return nothing();
    toolkit::RenderEditable* field = editable();
    toolkit::RenderObject* own = context.findRenderObject();
    toolkit::RenderBox* ownBox = own ? own->asRenderBox() : nullptr;
    if (!field || !field->attached() || !field->hasSize() || !ownBox || !ownBox->attached() || !ownBox->hasSize()) {
        redraw();
        return nothing();
    }
    // The controller keeps its selection inside its text.
    const int offset = selection.baseOffset;
    const toolkit::Rect caret = field->caretRectFor(offset);
    const toolkit::Offset corner = ownBox->globalToLocal(field->localToGlobal({caret.left, caret.top}));
    const double height = caret.height();
    const toolkit::Color body = a.colorAt ? a.colorAt(offset).value_or(Talvo::caretPlain()) : Talvo::caretPlain();
    const double width = PhoneCaret::widthFor(height, a.charWidth);
    WidgetPtr phone =
        visible_ ? toolkit::CustomPaint::make(
                       {.key = toolkit::makeKey("phone-caret-color-" + std::to_string(body.value)),
                        .painter = std::make_shared<PhoneCaretPainter>(shownCharacter(a, offset), a.textStyle, body)})
                 : nullptr;
    return layer({corner.dx + (a.charWidth - width) / 2, corner.dy}, {width, height},
                 toolkit::SizedBox::make(
                     {.key = toolkit::makeKey("phone-caret"), .width = width, .height = height, .child = phone}));
}

} // namespace

std::unique_ptr<toolkit::State<>> PhoneCaret::createState() const { return std::make_unique<PhoneCaretState>(); }

double PhoneCaret::widthFor(double height, double charWidth) { return std::max(height * kAspect, charWidth + 2.5); }

std::string PhoneCaret::characterAt(const std::string& text, int offset) {
    // One walk to the offset, without an index of the whole text (asked at every key).
    std::size_t at = 0;
    for (int units = 0; at < text.size() && units < offset;) {
        const base::DecodedCodePoint point = base::decodeUtf8(text, at);
        units += point.value > 0xFFFF ? 2 : 1;
        at += point.length;
    }
    if (at >= text.size()) return " ";
    const base::DecodedCodePoint point = base::decodeUtf8(text, at);
    if (point.value == '\n') return " ";
    std::string out;
    base::appendUtf8(out, point.value);
    return out;
}

PhoneCaretPainter::~PhoneCaretPainter() = default;

void PhoneCaretPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
    const double w = size.width, h = size.height;
    if (w <= 0 || h <= 0) return;
    const toolkit::Rect whole = toolkit::Rect::fromLTWH(0, 0, w, h);
    const toolkit::RRect outline = toolkit::RRect::fromRectAndRadius(whole, toolkit::Radius::circular(0.32 * w));
    canvas.drawRRect(outline, toolkit::Paint(body_));
    // A black rim on the dark palette, fading out toward the light one.
    const double dark = 1 - Talvo::colors().lightness;
    if (dark > 0) {
        toolkit::Paint rim(PhoneCaret::kInk.withOpacity(std::min(dark, 1.0)));
        rim.style = toolkit::PaintingStyle::stroke;
        rim.strokeWidth = 1.0;
        canvas.drawRRect(outline.deflate(0.5), rim);
    }
    const double slot = std::clamp(0.05 * h, 1.0, 1.6);
    canvas.drawRRect(toolkit::RRect::fromRectAndRadius(toolkit::Rect::fromLTWH(0.3 * w, 0.07 * h, 0.4 * w, slot),
                                                       toolkit::Radius::circular(slot / 2)),
                     toolkit::Paint(PhoneCaret::kInk));
    if (base::trimUnicodeSpace(character_).empty()) return;
    toolkit::TextStyle style = style_;
    style.color = Talvo::bg();
    std::shared_ptr<toolkit::Paragraph> glyph =
        toolkit::Paragraph::create(toolkit::TextSpan(character_, style), {.textStyle = style});
    glyph->layout(std::numeric_limits<double>::infinity());
    const toolkit::Offset at{(w - glyph->maxIntrinsicWidth()) / 2, (h - glyph->height()) / 2};
    canvas.drawParagraph(std::shared_ptr<const toolkit::Paragraph>(std::move(glyph)), at);
}

bool PhoneCaretPainter::shouldRepaint(const toolkit::CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const PhoneCaretPainter*>(&oldPainter);
    return !old || old->character_ != character_ || !(old->style_ == style_) || old->body_ != body_;
}

} // namespace corvane
