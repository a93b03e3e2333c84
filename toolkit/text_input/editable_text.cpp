/*
 * Joins a text controller, a focus node and a render box into an editable field. Keys, gestures
 * and intents become edits or selection changes on the controller, whose listener marks the state
 * for rebuild, reports a moved selection, restarts the blink and schedules scrolling to the caret.
 * build() hands a snapshot to a leaf widget that configures the box, and the state reads geometry
 * back through render_, which is null while no box is mounted. Work that may run after the state
 * is gone holds alive_ weakly and checks it first.
 */
#include "toolkit/text_input/editable_text.h"

#include "base/utf16.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/gestures/gesture_binding.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/gesture_detector.h"

#include <cmath>
#include <deque>

namespace toolkit {

namespace {

/// Taps closer than this in time and distance make a double tap.
constexpr base::Duration kDoubleTapTimeout{300'000};
// Compared with the straight distance between two taps and inclusive: a second tap 6 across and 8
// down is exactly 10 away and still counts.
constexpr double kDoubleTapSlop = 10;

/// Whether a key's text is something to type (not a control character).
bool isTypable(const std::string& character) {
    // Decoding needs at least one byte, and keys that produce no text arrive here with an empty
    // string.
    if (character.empty()) return false;
    char32_t first = base::decodeUtf8(character, 0).value;
    // Only the first code point decides: a tab (0x09) is refused, a space (0x20) passes, and 0x7F
    // is the delete control character.
    return first >= 0x20 && first != 0x7F;
}

} // namespace

/// The field's box, configured from a snapshot of the state.
class EditableLeaf final : public LeafRenderObjectWidget {
public:
    // One of span_ and lines_ is set, depending on the constructor; configure() tells the two
    // forms apart by testing lines_.
    EditableLeaf(EditableTextState* state, std::shared_ptr<const TextSpan> span, TextSelection selection, bool hasFocus)
        : state_(state), alive_(state->alive_), span_(std::move(span)), selection_(selection), hasFocus_(hasFocus) {}
    EditableLeaf(EditableTextState* state, std::shared_ptr<const RenderEditable::LineSpans> lines,
                 TextSelection selection, bool hasFocus)
        : state_(state), alive_(state->alive_), lines_(std::move(lines)), selection_(selection), hasFocus_(hasFocus) {}

    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override {
        // The box starts with what shapes its lines, so that configuring it remakes none.
        const auto& a = state_->widget().args;
        // The text is left null when lines are shown, since configure() hands them over through
        // setLines right after.
        auto box = std::make_unique<RenderEditable>(RenderEditable::Shaping{
            .text = lines_ ? nullptr : span_,
            .textAlign = a.textAlign,
            .textDirection = a.textDirection ? *a.textDirection : Directionality::of(context),
            .maxLines = a.maxLines,
            .softWrap = a.softWrap,
        });
        configure(context, *box);
        // From here on the state can ask the box for caret positions and hit tests. The pointer
        // does not own the box; didUnmountRenderObject clears it.
        state_->render_ = box.get();
        return box;
    }
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override {
        configure(context, static_cast<RenderEditable&>(renderObject));
    }
    void didUnmountRenderObject(RenderObject& renderObject) const override {
        // The state may be gone already when its whole subtree goes.
        if (!alive_.expired() && state_->render_ == &renderObject) state_->render_ = nullptr;
    }

private:
    // Runs for a new box and for each update, so every setting is passed again, not just those
    // that changed. A property added to the arguments needs its setter call here, or a rebuild
    // will not carry it to the box.
    void configure(BuildContext& context, RenderEditable& box) const {
        const auto& a = state_->widget().args;
        if (lines_) {
            box.setLines(lines_, a.style);
        } else {
            box.setText(span_);
        }
        box.setTextAlign(a.textAlign);
        box.setTextDirection(a.textDirection ? *a.textDirection : Directionality::of(context));
        box.setMaxLines(a.maxLines);
        box.setMinLines(a.minLines);
        box.setSoftWrap(a.softWrap);
        box.setExpands(a.expands);
        box.setPadding(a.padding);
        box.setSelection(selection_);
        box.setShowCursor(a.showCursor);
        // Taken from the state rather than the snapshot, so that a rebuild in the middle of a
        // blink keeps the current phase. Between rebuilds the timer sets the same flag on the box
        // directly.
        box.setCursorVisible(state_->cursorLit());
        box.setHasFocus(hasFocus_);
        box.setCursorColor(a.cursorColor);
        box.setCursorWidth(a.cursorWidth);
        box.setSelectionColor(a.selectionColor);
    }

    // Not owned, and possibly outlived by this widget; alive_ tells whether it may still be
    // followed.
    EditableTextState* state_;
    std::weak_ptr<int> alive_;
    std::shared_ptr<const TextSpan> span_;                   ///< shared with the box: a long text is not copied
    std::shared_ptr<const RenderEditable::LineSpans> lines_; ///< instead of span_, line by line
    TextSelection selection_;
    bool hasFocus_;
};

EditableText::~EditableText() = default;

EditableTextState::EditableTextState() = default;
EditableTextState::~EditableTextState() = default;

// The widget's controller wins over the state's own. The own one is made in didUpdateWidget, so
// this must not be called before that has run for a widget without a controller.
TextEditingController& EditableTextState::controller() const {
    return widget().args.controller ? *widget().args.controller : *ownController_;
}

FocusNode& EditableTextState::focusNode() const {
    return widget().args.focusNode ? *widget().args.focusNode : *ownFocusNode_;
}

TextInputConfiguration EditableTextState::inputConfiguration() const {
    const EditableTextArgs& a = widget().args;
    // Used only when no keyboard type is given. An obscured field gets the single-line type even
    // if maxLines would allow more lines.
    const TextInputType fallback = a.maxLines == 1 || a.obscureText ? TextInputType::text : TextInputType::multiline;
    return {
        .inputType = a.keyboardType.value_or(fallback),
        .inputAction = a.textInputAction,
        .textCapitalization = a.textCapitalization,
        .obscureText = a.obscureText,
    };
}

void EditableTextState::initState() {
    if (!widget().args.focusNode) {
        // Made before didUpdateWidget runs, which would otherwise create a node without the debug
        // label.
        ownFocusNode_ = std::make_unique<FocusNode>(FocusNode::Options{
            .debugLabel = widget().args.debugLabel.empty() ? std::string("EditableText") : widget().args.debugLabel});
    }
    // The first setup and later updates share one path: with no listeners yet, both comparisons in
    // there see a change and subscribe.
    didUpdateWidget(widget());
}

void EditableTextState::didUpdateWidget(const Widget&) {
    if (!widget().args.focusNode && !ownFocusNode_) ownFocusNode_ = std::make_unique<FocusNode>();
    // Once made, the own controller is kept even while the widget supplies another, so going back
    // to no controller finds the earlier text again.
    if (!widget().args.controller && !ownController_) ownController_ = std::make_unique<TextEditingController>();
    TextEditingController* controller = &this->controller();
    // Subscribing only on a change of identity lets ordinary rebuilds keep the listener and the
    // undo history. With another controller the recorded steps belong to a different text, so they
    // are dropped, and its selection becomes the baseline without being reported as a change.
    if (controller != listenedController_) {
        listenedController_ = controller;
        controllerListener_ = base::ListenerHandle(*controller, [this] { onControllerChanged(); });
        history_.clear();
        lastSelection_ = controller->selection();
    }
    FocusNode* focus = &focusNode();
    if (focus != listenedFocus_) {
        listenedFocus_ = focus;
        focusListener_ = base::ListenerHandle(*focus, [this] { onFocusChanged(); });
    }
    restartBlink();
}

// Both listeners and the blink timer call back into this state, so they are all stopped here. The
// cleared pointers also make scheduleRevealCaret and restartBlink treat the field as unfocused.
void EditableTextState::dispose() {
    controllerListener_.reset();
    focusListener_.reset();
    listenedController_ = nullptr;
    listenedFocus_ = nullptr;
    blink_.cancel();
}

void EditableTextState::onControllerChanged() {
    if (!mounted()) return;
    setState();
    const TextSelection& selection = controller().selection();
    // The controller notifies for text changes too, so the last selection is remembered and
    // onSelectionChanged runs only for a real move. It is stored before the callback, so a
    // callback that sets the selection again is compared with the new value.
    if (lastSelection_ != selection) {
        lastSelection_ = selection;
        if (widget().args.onSelectionChanged) widget().args.onSelectionChanged(selection);
    }
    restartBlink();
    scheduleRevealCaret();
}

void EditableTextState::scheduleRevealCaret() {
    // One pending callback is enough for any number of changes in a frame, because revealCaret
    // reads the selection when it runs. A field without primary focus does not pull the scroll
    // views around it towards its caret.
    if (revealScheduled_ || !listenedFocus_ || !listenedFocus_->hasPrimaryFocus()) return;
    SchedulerBinding* scheduler = SchedulerBinding::instance();
    if (!scheduler) return;
    revealScheduled_ = true;
    std::weak_ptr<int> self = alive_;
    // The caret's rectangle depends on the layout of the new text, which is there only after the
    // frame. The weak copy is tested before any member is touched, since the state may be
    // destroyed by then.
    scheduler->addPostFrameCallback(std::function<void()>([this, self] {
        if (self.expired()) return;
        revealScheduled_ = false;
        if (mounted()) revealCaret();
    }));
}

// Works outward through the enclosing scroll views. In each one the caret's rectangle, grown by
// scrollPadding, is put into viewport coordinates, the position jumps as far as needed, and the
// moved rectangle becomes the input for the next view out. It changes nothing when the box has no
// size or the selection is not valid.
void EditableTextState::revealCaret() {
    if (!render_ || !render_->hasSize() || !controller().selection().isValid()) return;
    double room = widget().args.scrollPadding;
    Rect rect = render_->caretRectFor(controller().selection().extentOffset).inflate(room);
    RenderBox* box = render_;
    ScrollableState* scrollable = ScrollableState::maybeOf(context());
    while (scrollable && box && box->hasSize()) {
        const ScrollPositionPtr& position = scrollable->position();
        auto* viewport = dynamic_cast<RenderBox*>(scrollable->context().findRenderObject());
        if (!position || !viewport) return;
        Offset topLeft = box->localToGlobal({rect.left, rect.top}, viewport);
        rect = Rect::fromLTWH(topLeft.dx, topLeft.dy, rect.width(), rect.height());
        bool vertical = position->axis() == Axis::vertical;
        double leading = vertical ? rect.top : rect.left;
        double extent = vertical ? rect.height() : rect.width();
        double view = position->viewportDimension();
        double pixels = position->pixels();
        double target = pixels;
        // A rectangle before the leading edge, or one too large for the view, is aligned at its
        // start. One past the far edge moves just enough to fit: with view 100, pixels 40, leading
        // 90 and extent 30 the target is 40 + 90 + 30 - 100 = 60. A rectangle already in view
        // leaves the target at the current position.
        if (extent >= view || leading < 0) {
            target = pixels + leading;
        } else if (leading + extent > view) {
            target = pixels + leading + extent - view;
        }
        target = std::clamp(target, position->minScrollExtent(), position->maxScrollExtent());
        if (target != pixels) position->jumpTo(target);
        // The same rectangle, now in the viewport's coordinates, for the views around it.
        double moved = position->pixels() - pixels;
        // Uses the distance the position really moved. In the example of 60 from 40, a top of 90
        // becomes 70, so the rectangle now ends at 100, the edge of the view.
        rect = vertical ? rect.shift({0, -moved}) : rect.shift({-moved, 0});
        box = viewport;
        // Looked up from the scrollable's own context, which leads to the one around it; null ends
        // the loop.
        scrollable = ScrollableState::maybeOf(scrollable->context());
    }
}

void EditableTextState::onFocusChanged() {
    if (!mounted()) return;
    // A pre-edit left behind on blur becomes ordinary text.
    if (!focusNode().hasFocus() && controller().hasComposing()) commitComposing();
    setState();
    restartBlink();
}

// Every change starts with a lit cursor, so it stays visible while typing or moving instead of
// vanishing in mid-phase. The timer runs only while the field has primary focus and shows a
// blinking cursor; otherwise the cursor stays lit and hasFocus is passed to the box separately.
void EditableTextState::restartBlink() {
    cursorLit_ = true;
    if (render_) render_->setCursorVisible(true);
    const auto& a = widget().args;
    if (a.cursorBlink && a.showCursor && listenedFocus_ && listenedFocus_->hasPrimaryFocus()) {
        blink_ = base::Timer::periodic(EditableText::kCursorBlinkInterval, [this] {
            cursorLit_ = !cursorLit_;
            if (render_) render_->setCursorVisible(cursorLit_);
        });
    } else {
        blink_.cancel();
    }
}

Clipboard& EditableTextState::clipboard() const {
    return widget().args.clipboard ? *widget().args.clipboard : Clipboard::instance();
}

// The order matters: line breaks are filtered for a one-line field first, then the widget's
// formatters run, and the length limit comes last so that it measures what those have produced.
std::vector<TextInputFormatterPtr> EditableTextState::formatters() const {
    const auto& a = widget().args;
    std::vector<TextInputFormatterPtr> out;
    if (a.maxLines == 1) out.push_back(FilteringTextInputFormatter::singleLine());
    out.insert(out.end(), a.inputFormatters.begin(), a.inputFormatters.end());
    if (a.maxLength) out.push_back(std::make_shared<const LengthLimitingTextInputFormatter>(*a.maxLength));
    return out;
}

std::shared_ptr<const TextSpan> EditableTextState::displaySpan() const {
    const auto& a = widget().args;
    if (a.obscureText) {
        // One mark per UTF-16 unit keeps offsets shared between the text and what is shown.
        std::string shown;
        // A character outside the basic plane has two units and so shows two marks. The offsets
        // match as long as obscuringCharacter is itself a single unit.
        const auto length = controller().lineIndex().units();
        for (std::size_t i = 0; i < length; ++i) shown += a.obscuringCharacter;
        return std::make_shared<const TextSpan>(std::move(shown), a.style);
    }
    if (a.buildTextSpan) return std::make_shared<const TextSpan>(a.buildTextSpan(controller().value(), a.style));
    return controller().sharedTextSpan(a.style, true);
}

// Line-by-line building is given up while a pre-edit is open, since the line builder is handed
// only a line's text and style and knows nothing of the composing range. An obscured field avoids
// it too, as the builder would receive the real text.
bool EditableTextState::showsLineSpans() const {
    const auto& a = widget().args;
    return a.buildLineSpan && !a.obscureText && !controller().hasComposing();
}

std::shared_ptr<const RenderEditable::LineSpans> EditableTextState::controllerLineSpans() const {
    const auto& a = widget().args;
    // A null result sends build() on to displaySpan(), which handles the marks, the custom span
    // and the composing range.
    if (a.obscureText || a.buildTextSpan || controller().hasComposing()) return nullptr;
    return controller().sharedLineSpans();
}

// Builds one span per line and reuses those of unchanged lines. The text is first cut into views
// of its lines, these are compared with the lines of the last call from both ends, and
// buildLineSpan runs only for lines that are not kept. The result is cached in builtLines_ and
// builtSpans_.
std::shared_ptr<const RenderEditable::LineSpans> EditableTextState::lineSpans() {
    const auto& a = widget().args;
    // A kept span is valid only for the same builder output and style. Raising lineSpanGeneration
    // is how the widget says that its builder would now answer differently for the same text.
    if (builtGeneration_ != a.lineSpanGeneration || !(builtStyle_ == a.style)) {
        builtLines_.clear();
        builtSpans_.reset();
        builtGeneration_ = a.lineSpanGeneration;
        builtStyle_ = a.style;
    }
    // Each line read where it lies in the controller's pieces, the pieces walked in order (a line
    // across two is copied).
    std::vector<std::string_view> lines;
    // Holds the joined lines that views in lines point to. A deque leaves its elements in place
    // when it grows at the end; a vector would move the strings and leave views of short ones
    // dangling.
    std::deque<std::string> across;
    lines.reserve(controller().lineIndex().lineCount());
    std::string carried; // the start of a line that goes on in the next piece
    bool carrying = false;
    for (const TextPieces::Piece& piece : controller().textPieces().pieces()) {
        const std::string_view text = *piece;
        for (std::size_t start = 0;;) {
            const std::size_t br = text.find('\n', start);
            // The rest of a piece is always carried, even when empty, as the next piece may
            // continue the line. Pieces "ab\ncd" and "ef\ngh" give "ab", then "cd" joined with
            // "ef" as "cdef", and "gh" is carried to the end.
            if (br == std::string_view::npos) {
                carried.append(text.substr(start));
                carrying = true;
                break;
            }
            if (carrying) {
                carried.append(text.substr(start, br - start));
                lines.push_back(across.emplace_back(std::move(carried)));
                carried.clear();
                carrying = false;
            } else {
                lines.push_back(text.substr(start, br - start));
            }
            start = br + 1;
        }
    }
    // The text after the last break is a line as well, so a text ending in a break gets an empty
    // last line, and a text without pieces gives one empty line.
    lines.push_back(carrying ? std::string_view(across.emplace_back(std::move(carried))) : std::string_view());
    // Lines with the text they had keep their spans (and so the box keeps their layouts).
    std::size_t old = builtLines_.size(), count = lines.size();
    const text_editing::EqualEnds kept = text_editing::equalEnds(
        old, count, [&](std::size_t i, std::size_t j) { return builtLines_[i].text == lines[j]; });
    // Nothing differs, so the same shared object is returned. The count has to match the old one
    // too, or removed lines at the end would go unnoticed.
    if (builtSpans_ && kept.prefix == count && count == old) return builtSpans_;
    std::vector<BuiltLine> built = text_editing::keepEqualEnds(builtLines_, count, kept, [&](std::size_t j) {
        // The text is copied because the views die with this call, while the stored line is
        // compared again in the next one.
        return BuiltLine{std::string(lines[j]),
                         LineRecord::ofSpan(std::make_shared<const TextSpan>(a.buildLineSpan(lines[j], a.style)))};
    });
    std::vector<LineRecordPtr> records;
    records.reserve(count);
    for (const BuiltLine& line : built) records.push_back(line.span);
    auto spans = std::make_shared<const RenderEditable::LineSpans>(std::move(records), nullptr);
    // Replaced only after the new list is complete, since the comparison and the reuse above read
    // the old lines.
    builtLines_ = std::move(built);
    builtSpans_ = std::move(spans);
    return builtSpans_;
}

Rect EditableTextState::caretRectFor(int offset) const { return render_ ? render_->caretRectFor(offset) : Rect{}; }

std::vector<TextBox> EditableTextState::selectionBoxesFor(TextRange range) const {
    return render_ ? render_->selectionBoxesFor(range) : std::vector<TextBox>{};
}

// Takes a proposed value through the formatters, the controller, the history and onChanged, in
// that order. It returns false when a text change was refused or undone, and true when the text
// changed or no change of text was asked for. A read-only field still accepts a value that differs
// only in its selection.
bool EditableTextState::applyEdit(TextEditingValue value, TextEditKind kind) {
    const std::vector<TextInputFormatterPtr> formatting = formatters();
    // The value before is copied only for those who read it (the formatters, the undo steps); a
    // long text's key otherwise copies nothing but the new text.
    std::optional<TextEditingValue> old;
    if (!formatting.empty() || widget().args.enableHistory) old = controller().value();
    if (value.text != controller().text()) {
        if (widget().args.readOnly) return false;
        // The controller clamps what it takes; formatters are handed a clamped value.
        if (!formatting.empty()) {
            value = value.clamped();
            // Text under composition is left unformatted, because changing it would disturb the
            // input method; commitComposing formats the whole result at once.
            if (!value.hasComposing()) value = applyFormatters(formatting, *old, value);
        }
    }
    // Has to be worked out before setValue, which moves the value away and makes the controller's
    // text the new one.
    const bool wanted = value.text != controller().text();
    controller().setValue(std::move(value));
    // Read back instead of using the proposed value, so the history and onChanged see what the
    // controller kept after clamping and its listeners.
    const TextEditingValue& now = controller().value();
    // Unchanged: nothing wanted, or a listener put the text before back.
    if (!wanted || (old && now.text == old->text)) return !wanted;
    if (widget().args.enableHistory) history_.record(*old, now, kind);
    if (widget().args.onChanged) widget().args.onChanged(now.text);
    return true;
}

bool EditableTextState::replaceRange(TextRange range, std::string_view text, TextEditKind kind) {
    const auto& a = widget().args;
    // Formatters and the field's history read the value before; without them the edit is made in
    // the controller's text, as applyEdit of the replaced value would make it, but with no copy.
    if (a.readOnly || a.enableHistory || a.maxLines == 1 || !a.inputFormatters.empty() || a.maxLength)
        return applyEdit(controller().value().replaced(range, text, &controller().lineIndex()), kind);
    // Reached only when nothing can refuse or rewrite the edit; the onChanged call of applyEdit is
    // repeated here because that function is bypassed.
    if (controller().replaceText(range, text) && a.onChanged) a.onChanged(controller().text());
    return true;
}

void EditableTextState::insertText(std::string_view text) {
    // Typing ends a composition, so its starting value must not be used by a later commit.
    beforeComposing_.reset();
    // Typed over the selection (a pre-edit is dropped), as text_editing::insert of the value
    // without its composing range.
    const TextSelection& selection = controller().selection();
    // Without a valid selection the text goes to the end, as an empty range there.
    const int end = static_cast<int>(controller().lineIndex().units());
    replaceRange(selection.isValid() ? selection.range() : TextRange{end, end}, text, TextEditKind::typing);
}

// Shows or replaces an input method's pre-edit. It goes to the controller directly, without
// formatters, history or onChanged; these wait for commitComposing.
void EditableTextState::setComposing(std::string_view text, std::optional<int> caret) {
    if (widget().args.readOnly) return;
    TextEditingValue value = controller().value();
    // Kept from the first call only. Later pre-edits replace each other, and the commit needs the
    // value from before all of them.
    if (!beforeComposing_) beforeComposing_ = value;
    TextRange range = value.hasComposing()        ? value.composing
                      : value.selection.isValid() ? value.selection.range()
                                                  : TextRange{value.length(), value.length()};
    TextEditingValue next = value.replaced(range, text, &controller().lineIndex());
    int start = std::min(range.start, range.end);
    int length = static_cast<int>(base::utf16Length(text));
    // Offsets are in UTF-16 units. A pre-edit of 3 units at offset 4 is marked {4, 7}; a caret of
    // 1 within it lands at 5, and a caret of 9 is clamped to 3 and lands at 7.
    if (!text.empty()) next.composing = {start, start + length};
    if (caret) next.selection = TextSelection::collapsed(start + std::clamp(*caret, 0, length));
    controller().setValue(next);
}

// Turns the pre-edit into ordinary text. The formatters compare it with the value from before the
// composition, and the history records a single step from there, however many pre-edits came
// between.
void EditableTextState::commitComposing() {
    TextEditingValue value = controller().value();
    if (!value.hasComposing()) {
        beforeComposing_.reset();
        return;
    }
    TextEditingValue before = beforeComposing_ ? *beforeComposing_ : value;
    beforeComposing_.reset();
    value.composing = {-1, -1};
    TextEditingValue formatted = applyFormatters(formatters(), before, value);
    controller().setValue(formatted);
    const TextEditingValue& now = controller().value();
    // A composition that ends with the text it began with leaves neither an undo step nor an
    // onChanged call.
    if (now.text == before.text) return;
    if (widget().args.enableHistory) history_.record(before, now, TextEditKind::typing);
    if (widget().args.onChanged) widget().args.onChanged(now.text);
}

void EditableTextState::moveCaret(int offset, bool extend) {
    // As text_editing::moveTo, on the controller's own value: a caret move copies no text.
    const TextSelection& selection = controller().selection();
    // Extending keeps the base and moves only the extent. Without a valid selection the base is
    // the offset itself, which gives a collapsed caret in either case.
    const int base = selection.isValid() ? selection.baseOffset : offset;
    controller().select(extend ? TextSelection{base, offset} : TextSelection::collapsed(offset));
}

void EditableTextState::selectAll() {
    controller().setSelection({0, static_cast<int>(controller().lineIndex().units())});
}

void EditableTextState::copySelection() {
    const TextEditingValue& value = controller().value();
    // The text of an obscured field must not reach the clipboard in the clear, and an empty
    // selection must not overwrite what is there.
    if (widget().args.obscureText || !value.selection.isValid() || value.selection.isCollapsed()) return;
    clipboard().setText(value.selectedText());
}

void EditableTextState::cutSelection() {
    const TextEditingValue& value = controller().value();
    if (widget().args.readOnly || widget().args.obscureText || !value.selection.isValid() ||
        value.selection.isCollapsed()) {
        return;
    }
    // Goes before the removal: value refers to the controller's live value, whose selected text is
    // gone afterwards.
    clipboard().setText(value.selectedText());
    replaceRange(controller().selection().range(), "", TextEditKind::cut);
}

// The clipboard may answer later, so the callback checks that the state, the controller and the
// mounting still hold, and that the widget has not switched to another controller. The target
// pointer is only compared, never followed. The selection is read when the answer comes, so the
// text lands where the caret is then.
void EditableTextState::pasteText() {
    if (widget().args.readOnly) return;
    std::weak_ptr<void> alive = controller().lifetime();
    TextEditingController* target = &controller();
    // The answer may come after the field is gone; it then lands nowhere.
    std::weak_ptr<int> self = alive_;
    clipboard().getText([this, self, alive, target](std::optional<std::string> text) {
        if (self.expired() || alive.expired() || !text || !mounted() || &controller() != target) return;
        beforeComposing_.reset();
        TextEditingValue value = controller().value();
        value.composing = {-1, -1};
        applyEdit(text_editing::insert(value, *text, &controller().lineIndex()), TextEditKind::paste);
    });
}

void EditableTextState::undo() {
    // An empty result means there is nothing to undo. The restored value goes straight to the
    // controller, so it is neither formatted again nor recorded as a new step.
    if (auto value = history_.undo(controller().value())) {
        controller().setValue(*value);
        if (widget().args.onChanged) widget().args.onChanged(controller().text());
    }
}

void EditableTextState::redo() {
    if (auto value = history_.redo(controller().value())) {
        controller().setValue(*value);
        if (widget().args.onChanged) widget().args.onChanged(controller().text());
    }
}

// Answers where the caret goes for an intent without moving it. The kind comes as a type_index
// beside the intent, which is seen here only as its base class. An invalid selection counts as a
// caret at the end of the text.
int EditableTextState::caretTarget(const CaretMovementIntent& intent, std::type_index kind) const {
    // The text's length from its line index, rather than a count over the whole text; the moves
    // read the lines around the caret (or the laid-out lines), never the whole text.
    const int length = static_cast<int>(controller().lineIndex().units());
    const TextSelection& selected = controller().selection();
    TextSelection selection = selected.isValid() ? selected : TextSelection::collapsed(length);
    int extent = selection.extentOffset;
    bool multiline = render_ && render_->isMultiline();
    if (kind == typeid(ExtendSelectionByCharacterIntent)) {
        // A plain move first collapses a selection to its edge: with 2 to 5 selected, forward goes
        // to 5 and backward to 2, not one character further.
        if (intent.collapseSelection && !selection.isCollapsed())
            return intent.forward ? selection.end() : selection.start();
        return controller().nextCharacter(extent, intent.forward);
    }
    if (kind == typeid(ExtendSelectionToNextWordBoundaryIntent)) {
        return controller().nextWordBoundary(extent, intent.forward);
    }
    if (kind == typeid(ExtendSelectionVerticallyToAdjacentLineIntent) ||
        kind == typeid(ExtendSelectionVerticallyToAdjacentPageIntent)) {
        // With a single line there is no line above or below, so the caret goes to the start or
        // the end. This also covers a missing box, so render_ can be used below.
        if (!multiline) return intent.forward ? length : 0;
        int lines = 1;
        if (kind == typeid(ExtendSelectionVerticallyToAdjacentPageIntent)) {
            // A page is the number of whole lines in the box's height: 200 over a line height of
            // 18 gives 11. At least 1 keeps the key working in a very low box.
            lines = std::max(1, static_cast<int>(render_->size().height / render_->preferredLineHeight()));
        }
        return render_->offsetOnAdjacentLine(extent, intent.forward, lines);
    }
    if (kind == typeid(ExtendSelectionToLineBreakIntent)) {
        // The box knows where soft wrapping breaks the lines; without it the controller's own line
        // boundary has to do.
        return render_ ? render_->lineBoundary(extent, intent.forward)
                       : controller().lineBoundary(extent, intent.forward);
    }
    return intent.forward ? length : 0; // document boundary
}

// The widget's onKeyEvent sees each event first, releases included, and any answer but ignored
// ends the handling. After that only Enter and typable text without control, alt or meta are taken
// here; everything else is reported as ignored.
KeyEventResult EditableTextState::handleKey(FocusNode& node, const KeyEvent& event) {
    if (widget().args.onKeyEvent) {
        KeyEventResult result = widget().args.onKeyEvent(node, event);
        if (result != KeyEventResult::ignored) return result;
    }
    if (event.isUp()) return KeyEventResult::ignored;
    bool command = event.control() || event.alt() || event.meta();
    if (!command &&
        (event.logicalKey == LogicalKeyboardKey::enter || event.logicalKey == LogicalKeyboardKey::numpadEnter)) {
        // Enter breaks the line only in an editable multi-line box; otherwise it submits, if there
        // is a callback. The pre-edit is committed first, so that onSubmitted gets the final text.
        // The key counts as handled even when neither happens.
        if (render_ && render_->isMultiline() && !widget().args.readOnly) {
            insertText("\n");
        } else if (widget().args.onSubmitted) {
            commitComposing();
            widget().args.onSubmitted(controller().text());
        }
        return KeyEventResult::handled;
    }
    if (!command && isTypable(event.character)) {
        if (widget().args.readOnly) return KeyEventResult::ignored;
        insertText(event.character);
        return KeyEventResult::handled;
    }
    return KeyEventResult::ignored;
}

void EditableTextState::handleTapDown(Offset position) {
    focusNode().requestFocus();
    if (!render_) return;
    int offset = render_->positionForPoint(position).offset;
    base::TimePoint now = base::Clock::current().now();
    Offset d = position - lastTapPosition_;
    // Only a tap that is near the last one in both time and place selects the word under it.
    if (lastTapTime_ && now - *lastTapTime_ <= kDoubleTapTimeout && std::hypot(d.dx, d.dy) <= kDoubleTapSlop) {
        // The word is read around the tap, and selected over the same text.
        const TextRange word = controller().wordAt(offset);
        controller().setSelection({word.start, word.end});
        // Forgetting the tap makes a third quick one count as a first tap, which places the caret
        // again.
        lastTapTime_.reset();
        return;
    }
    lastTapTime_ = now;
    lastTapPosition_ = position;
    FocusManager* manager = focusNode().manager();
    moveCaret(offset, manager && manager->keyboard().isShiftPressed() && controller().selection().isValid());
}

void EditableTextState::handleSecondaryTap(Offset position, Offset globalPosition) {
    focusNode().requestFocus();
    if (render_) {
        const int offset = render_->positionForPoint(position).offset;
        const TextSelection& selection = controller().selection();
        const bool inside =
            selection.isValid() && !selection.isCollapsed() && offset >= selection.start() && offset <= selection.end();
        // A tap on the selection keeps it, so that a context menu can act on it. Both ends count
        // as inside: with 2 to 5 selected, offset 5 keeps the selection and 6 moves the caret.
        if (!inside) moveCaret(offset, false);
    }
    if (widget().args.onContextMenu) widget().args.onContextMenu(*this, globalPosition);
}

void EditableTextState::handleDragStart(Offset position) {
    focusNode().requestFocus();
    if (!render_) return;
    // Stays fixed for the whole drag as the selection's base, so dragging back past it turns the
    // selection round.
    dragBase_ = render_->positionForPoint(position).offset;
    moveCaret(dragBase_, false);
}

void EditableTextState::handleDragUpdate(Offset position) {
    if (!render_) return;
    controller().setSelection({dragBase_, render_->positionForPoint(position).offset});
}

namespace {

// Wraps the shared move function as the action for one intent type. The type is noted here, where
// T is still known, because move takes the intent as a plain CaretMovementIntent.
template <typename T>
std::pair<std::type_index, std::shared_ptr<Action>>
movement(const std::function<void(const CaretMovementIntent&, std::type_index)>& move) {
    return actionFor<T>([move](const T& intent) { move(intent, typeid(T)); });
}

} // namespace

// Picks the leaf's text source, from the line builder to the controller's shared lines to a single
// span, and wraps the leaf in gestures, wheel handling, focus, actions and shortcuts. The
// callbacks read widget() when they run, so they see the arguments of that moment.
WidgetPtr EditableTextState::build(BuildContext&) {
    const auto& a = widget().args;
    bool focused = focusNode().hasPrimaryFocus();
    WidgetPtr leaf;
    if (showsLineSpans()) {
        leaf = std::make_shared<const EditableLeaf>(this, lineSpans(), controller().selection(), focused);
    } else if (auto lines = controllerLineSpans()) {
        leaf = std::make_shared<const EditableLeaf>(this, std::move(lines), controller().selection(), focused);
    } else {
        leaf = std::make_shared<const EditableLeaf>(this, displaySpan(), controller().selection(), focused);
    }

    std::function<void(const CaretMovementIntent&, std::type_index)> move = [this](const CaretMovementIntent& intent,
                                                                                   std::type_index kind) {
        // The target is worked out from the selection before the move. An intent that does not
        // collapse the selection extends it.
        moveCaret(caretTarget(intent, kind), !intent.collapseSelection);
    };
    ActionMap actions = {
        actionFor<DeleteCharacterIntent>([this](const DeleteCharacterIntent& i) {
            if (widget().args.readOnly) return;
            // No range means there is nothing to delete, and the edit is skipped.
            if (auto range = controller().characterDeletionRange(i.forward))
                replaceRange(*range, "", TextEditKind::deletion);
        }),
        actionFor<DeleteToNextWordBoundaryIntent>([this](const DeleteToNextWordBoundaryIntent& i) {
            if (widget().args.readOnly) return;
            if (auto range = controller().wordDeletionRange(i.forward))
                replaceRange(*range, "", TextEditKind::deletion);
        }),
        movement<ExtendSelectionByCharacterIntent>(move),
        movement<ExtendSelectionToNextWordBoundaryIntent>(move),
        movement<ExtendSelectionVerticallyToAdjacentLineIntent>(move),
        movement<ExtendSelectionVerticallyToAdjacentPageIntent>(move),
        movement<ExtendSelectionToLineBreakIntent>(move),
        movement<ExtendSelectionToDocumentBoundaryIntent>(move),
        actionFor<SelectAllTextIntent>([this](const SelectAllTextIntent&) { selectAll(); }),
        actionFor<CopySelectionTextIntent>([this](const CopySelectionTextIntent&) { copySelection(); }),
        actionFor<CutSelectionTextIntent>([this](const CutSelectionTextIntent&) { cutSelection(); }),
        actionFor<PasteTextIntent>([this](const PasteTextIntent&) { pasteText(); }),
        actionFor<UndoTextIntent>([this](const UndoTextIntent&) { undo(); },
                                  [this](const UndoTextIntent&) { return widget().args.enableHistory; }),
        actionFor<RedoTextIntent>([this](const RedoTextIntent&) { redo(); },
                                  [this](const RedoTextIntent&) { return widget().args.enableHistory; }),
    };

    std::function<void(const TapDownDetails&)> secondary;
    if (a.onContextMenu) {
        // Set only when there is a menu callback; otherwise the detector is given an empty
        // function.
        secondary = [this](const TapDownDetails& d) { handleSecondaryTap(d.localPosition, d.globalPosition); };
    }
    WidgetPtr gestures = GestureDetector::make({
        .onTapDown = [this](const TapDownDetails& d) { handleTapDown(d.localPosition); },
        .onSecondaryTapDown = std::move(secondary),
        // The drag anchors where the pointer went down, not where it passed the slop.
        .onPanDown = [this](const DragDownDetails& d) { dragDownPosition_ = d.localPosition; },
        .onPanStart = [this](const DragStartDetails&) { handleDragStart(dragDownPosition_); },
        .onPanUpdate = [this](const DragUpdateDetails& d) { handleDragUpdate(d.localPosition); },
        .child = leaf,
    });
    // A wheel scrolls text that overflows the field (sideways on one line) before any scroll
    // view around it.
    gestures = Listener::make({
        .onPointerSignal =
            [this](const PointerEvent& event) {
                if (event.kind != PointerEventKind::scroll || !render_) return;
                // On one line both wheel directions add up to sideways movement, so an ordinary
                // wheel turn of 40 down scrolls 40 to the right.
                Offset delta = render_->isMultiline() ? Offset{0, event.scrollDelta.dy}
                                                      : Offset{event.scrollDelta.dx + event.scrollDelta.dy, 0};
                // Text that cannot move that way leaves the event unclaimed, and a scroll view
                // around the field can take it.
                if (!render_->canScrollBy(delta)) return;
                std::weak_ptr<int> self = alive_;
                // The scrolling is registered instead of done at once, so that the resolver
                // decides who gets the event. The handler runs later and therefore checks the
                // state and the box again.
                GestureBinding::instance().pointerSignalResolver().registerHandler(
                    event, [this, self, delta](const PointerEvent&) {
                        if (!self.expired() && render_) render_->scrollBy(delta);
                    });
            },
        .child = gestures,
    });
    WidgetPtr focus = Focus::make({
        .focusNode = &focusNode(),
        .autofocus = a.autofocus,
        .onKeyEvent = [this](FocusNode& node, const KeyEvent& event) { return handleKey(node, event); },
        .debugLabel = a.debugLabel,
        .child = gestures,
    });
    return Shortcuts::make({
        .shortcuts = defaultTextEditingShortcuts(),
        .debugLabel = "EditableText shortcuts",
        .child = Actions::make({.actions = std::move(actions), .child = focus}),
    });
}

} // namespace toolkit
