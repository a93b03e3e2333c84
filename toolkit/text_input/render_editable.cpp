#include "toolkit/text_input/render_editable.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/box_constraints.h"
#include "toolkit/rendering/painting_context.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

/// Sets `field`; true when that changed it.
template <typename T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

} // namespace

RenderEditable::RenderEditable() { rebuild(); }
RenderEditable::~RenderEditable() = default;

void RenderEditable::rebuild() {
    ParagraphStyle style;
    style.textAlign = textAlign_;
    style.textDirection = textDirection_;
    style.softWrap = isMultiline() && softWrap_;
    paragraph_ = Paragraph::create(text_, style);
    lineHeight_.reset();
    layoutWidth_ = -1;
}

void RenderEditable::setText(TextSpan text) {
    if (text == text_) return;
    text_ = std::move(text);
    rebuild();
    markNeedsLayout();
}

void RenderEditable::setTextAlign(TextAlign value) {
    if (!assign(textAlign_, value)) return;
    rebuild();
    markNeedsLayout();
}

void RenderEditable::setTextDirection(TextDirection value) {
    if (!assign(textDirection_, value)) return;
    rebuild();
    markNeedsLayout();
}

void RenderEditable::setMaxLines(std::optional<int> value) {
    if (value && *value < 1) value = 1;
    if (value == maxLines_) return;
    maxLines_ = value;
    rebuild();
    markNeedsLayout();
}

void RenderEditable::setMinLines(std::optional<int> value) {
    if (value == minLines_) return;
    minLines_ = value;
    markNeedsLayout();
}

void RenderEditable::setSoftWrap(bool value) {
    if (!assign(softWrap_, value)) return;
    rebuild();
    markNeedsLayout();
}

void RenderEditable::setExpands(bool value) {
    if (assign(expands_, value)) markNeedsLayout();
}

void RenderEditable::setPadding(EdgeInsets value) {
    if (assign(padding_, value)) markNeedsLayout();
}

void RenderEditable::setSelection(TextSelection selection) {
    if (selection == selection_) return;
    selection_ = selection;
    // Before the next layout (new text) the caret is kept in view there, not here: asking an
    // unlaid paragraph for the caret would lay it out once more.
    if (hasSize() && layoutWidth_ >= 0) keepCaretVisible();
    markNeedsPaint();
}

void RenderEditable::setShowCursor(bool value) {
    if (assign(showCursor_, value)) markNeedsPaint();
}

void RenderEditable::setCursorVisible(bool value) {
    if (assign(cursorVisible_, value)) markNeedsPaint();
}

void RenderEditable::setHasFocus(bool value) {
    if (assign(hasFocus_, value)) markNeedsPaint();
}

void RenderEditable::setCursorColor(Color value) {
    if (assign(cursorColor_, value)) markNeedsPaint();
}

void RenderEditable::setCursorWidth(double value) {
    if (assign(cursorWidth_, value)) markNeedsLayout();
}

void RenderEditable::setSelectionColor(Color value) {
    if (assign(selectionColor_, value)) markNeedsPaint();
}

bool RenderEditable::cursorPainted() const {
    return showCursor_ && hasFocus_ && cursorVisible_ && selection_.isValid() && selection_.isCollapsed();
}

double RenderEditable::preferredLineHeight() const {
    if (!lineHeight_) {
        TextSpan probe("X", text_.style);
        auto paragraph = Paragraph::create(probe, paragraph_->style());
        paragraph->layout(kInfinity);
        lineHeight_ = paragraph->height();
    }
    return *lineHeight_;
}

Size RenderEditable::layoutText(const BoxConstraints& constraints) {
    double width = isMultiline() && softWrap_ && constraints.hasBoundedWidth()
                       ? std::max(0.0, constraints.maxWidth - padding_.horizontal() - cursorWidth_)
                       : kInfinity;
    if (width != layoutWidth_) {
        paragraph_->layout(width);
        layoutWidth_ = width;
    }
    double lineHeight = preferredLineHeight();
    double textHeight = std::max(paragraph_->height(), lineHeight);
    double minHeight = (minLines_ ? std::max(1, *minLines_) : 1) * lineHeight;
    double maxHeight = maxLines_ ? *maxLines_ * lineHeight : kInfinity;
    double height = std::clamp(textHeight, minHeight, std::max(minHeight, maxHeight)) + padding_.vertical();
    if (expands_ && constraints.hasBoundedHeight()) height = constraints.maxHeight;
    double boxWidth = constraints.hasBoundedWidth()
                          ? constraints.maxWidth
                          : paragraph_->maxIntrinsicWidth() + cursorWidth_ + padding_.horizontal();
    return {constraints.constrainWidth(boxWidth), constraints.constrainHeight(height)};
}

Size RenderEditable::computeDryLayout(const BoxConstraints& constraints) { return layoutText(constraints); }

void RenderEditable::performLayout() {
    setSize(layoutText(boxConstraints()));
    keepCaretVisible();
}

double RenderEditable::computeMinIntrinsicWidth(double) {
    paragraph_->layout(kInfinity);
    layoutWidth_ = kInfinity;
    return (isMultiline() && softWrap_ ? paragraph_->minIntrinsicWidth() : paragraph_->maxIntrinsicWidth()) +
           cursorWidth_ + padding_.horizontal();
}

double RenderEditable::computeMaxIntrinsicWidth(double) {
    paragraph_->layout(kInfinity);
    layoutWidth_ = kInfinity;
    return paragraph_->maxIntrinsicWidth() + cursorWidth_ + padding_.horizontal();
}

double RenderEditable::computeMinIntrinsicHeight(double width) {
    return layoutText(BoxConstraints{0, width, 0, kInfinity}).height;
}

double RenderEditable::computeMaxIntrinsicHeight(double width) { return computeMinIntrinsicHeight(width); }

std::optional<double> RenderEditable::computeDistanceToActualBaseline(TextBaseline baseline) {
    double value = baseline == TextBaseline::alphabetic ? paragraph_->alphabeticBaseline()
                                                        : paragraph_->ideographicBaseline();
    return value + textOrigin().dy;
}

Rect RenderEditable::rawCaretRect(int offset) const {
    Rect rect = paragraph_->caretRect(std::clamp(offset, 0, paragraph_->length()));
    if (rect.height() <= 0) rect.bottom = rect.top + preferredLineHeight();
    rect.right = rect.left + cursorWidth_;
    return rect;
}

void RenderEditable::keepCaretVisible() {
    // The view is the box inside its padding; the scroll offset is the text's shift within it.
    Size view{std::max(0.0, size().width - padding_.horizontal()), std::max(0.0, size().height - padding_.vertical())};
    double contentWidth = std::max(paragraph_->longestLine() + cursorWidth_, view.width);
    double contentHeight = std::max(paragraph_->height(), view.height);
    Offset scroll = scroll_;
    if (selection_.isValid()) {
        Rect caret = rawCaretRect(selection_.extentOffset);
        if (caret.right - scroll.dx > view.width) scroll.dx = caret.right - view.width;
        if (caret.left < scroll.dx) scroll.dx = caret.left;
        if (caret.bottom - scroll.dy > view.height) scroll.dy = caret.bottom - view.height;
        if (caret.top < scroll.dy) scroll.dy = caret.top;
    }
    scroll.dx = std::clamp(scroll.dx, 0.0, contentWidth - view.width);
    scroll.dy = std::clamp(scroll.dy, 0.0, contentHeight - view.height);
    if (scroll.dx != scroll_.dx || scroll.dy != scroll_.dy) {
        scroll_ = scroll;
        markNeedsPaint();
    }
}

Rect RenderEditable::caretRectFor(int offset) const { return rawCaretRect(offset).shift(textOrigin()); }

std::vector<TextBox> RenderEditable::selectionBoxesFor(TextRange range) const {
    auto boxes = paragraph_->getBoxesForRange(std::min(range.start, range.end), std::max(range.start, range.end));
    for (auto& box : boxes) box.rect = box.rect.shift(textOrigin());
    return boxes;
}

TextPosition RenderEditable::positionForPoint(Offset point) const {
    return paragraph_->getPositionForOffset(point - textOrigin());
}

int RenderEditable::offsetOnAdjacentLine(int offset, bool down, int lines) const {
    Rect caret = rawCaretRect(offset);
    double lineHeight = caret.height() > 0 ? caret.height() : preferredLineHeight();
    double y = down ? caret.bottom + (lines - 1) * lineHeight + lineHeight / 2
                    : caret.top - (lines - 1) * lineHeight - lineHeight / 2;
    if (y < 0) return 0;
    if (y > paragraph_->height()) return paragraph_->length();
    return paragraph_->getPositionForOffset({caret.left, y}).offset;
}

int RenderEditable::lineBoundary(int offset, bool forward) const {
    // The last line starting at or before the offset holds it (the caret after a line's last
    // character, before its break, belongs to that line).
    offset = std::clamp(offset, 0, paragraph_->length());
    auto lines = paragraph_->lineMetrics();
    const LineMetrics* line = nullptr;
    for (const auto& m : lines) {
        if (m.startIndex <= offset) line = &m;
    }
    if (!line) return offset;
    if (!forward) return line->startIndex;
    const std::string& text = paragraph_->plainText();
    int end = std::max(line->startIndex, line->endIndex);
    if (end > line->startIndex) {
        std::size_t byte = byteOffsetOf(text, end - 1);
        if (byte < text.size() && text[byte] == '\n') --end;
    }
    return end;
}

void RenderEditable::paint(PaintingContext& context, Offset offset) {
    Canvas& canvas = context.canvas();
    canvas.save();
    canvas.clipRect(Rect::fromLTWH(offset.dx, offset.dy, size().width, size().height));
    Offset origin = offset + textOrigin();
    if (selection_.isValid() && !selection_.isCollapsed()) {
        Paint paint;
        paint.color = selectionColor_;
        for (const auto& box : paragraph_->getBoxesForRange(selection_.start(), selection_.end())) {
            canvas.drawRect(box.rect.shift(origin), paint);
        }
    }
    canvas.drawParagraph(*paragraph_, origin);
    if (cursorPainted()) {
        Paint paint;
        paint.color = cursorColor_;
        canvas.drawRect(rawCaretRect(selection_.extentOffset).shift(origin), paint);
    }
    canvas.restore();
}

void RenderEditable::debugDescribe(std::vector<std::string>& properties) const {
    RenderBox::debugDescribe(properties);
    properties.push_back("text=\"" + paragraph_->plainText() + "\"");
}

} // namespace toolkit
