#include "corvane/ui/editor/phone_caret.h"

#include "base/utf16.h"
#include "corvane/ui/editor/render_find.h"
#include "corvane/ui/talvo.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The layer keeps one box whatever it shows, so that the caret can map itself into it.
WidgetPtr layer(toolkit::WidgetList children) {
    return toolkit::IgnorePointer::make({.child = toolkit::Stack::make({.fit = toolkit::StackFit::expand,
                                                                        .clipBehavior = toolkit::Clip::none,
                                                                        .children = std::move(children)})});
}

WidgetPtr nothing() { return layer({}); }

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
    return layer({toolkit::Positioned::make(
        {.left = corner.dx + (a.charWidth - width) / 2,
         .top = corner.dy,
         .width = width,
         .height = height,
         .child = toolkit::SizedBox::make(
             {.key = toolkit::makeKey("phone-caret"), .width = width, .height = height, .child = phone})})});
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
