#pragma once

// EditableText: a field that edits the value of a TextEditingController. It takes the focus on
// a tap, types the characters of keys it receives, and answers the text-editing intents of the
// focus module's shortcuts (deletion, caret moves with and without extending the selection by
// character, word, line and document, select all, copy / cut / paste through the Clipboard,
// undo / redo from its own history). Every edit passes the input formatters (and maxLength)
// before it lands. Enter submits a single-line field and breaks the line of a multi-line one.
// Input methods call setComposing / commitComposing on the state; the pre-edit is underlined.
// The owner may build the shown span itself (syntax colouring), for the whole text or line by
// line (then only changed lines are built again), and hide the built-in caret to paint its own
// from caretRectFor / selectionBoxesFor. Its input configuration tells the host which keyboard,
// return key and capitals to ask the input method for.

#include "base/clock.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/foundation/color.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/text_input/text_input_configuration.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace toolkit {

class EditableTextState;

struct EditableTextArgs {
    KeyPtr key;
    /// The value edited (the owner's; it must outlive the widget); else the field's own.
    TextEditingController* controller = nullptr;
    /// The owner's focus node; else the field makes its own.
    FocusNode* focusNode = nullptr;
    TextStyle style;
    TextAlign textAlign = TextAlign::start;
    std::optional<TextDirection> textDirection; ///< the ambient Directionality when absent
    /// 1: a single-line field; unset: as many lines as the text has.
    std::optional<int> maxLines = 1;
    std::optional<int> minLines;
    /// Multi-line fields wrap at the box's width unless this is false.
    bool softWrap = true;
    /// Fill the parent's height (with maxLines and minLines unset).
    bool expands = false;
    /// Space between the field's edges and its text (inside the scrolled area's frame).
    EdgeInsets padding;
    /// When the caret moves while focused, the scroll views around the field scroll to show
    /// it with this much room on each side.
    double scrollPadding = 20;
    bool obscureText = false;
    /// The keyboard asked for: text for a single-line field, multiline for one of more lines
    /// when unset.
    std::optional<TextInputType> keyboardType;
    TextInputAction textInputAction = TextInputAction::unspecified;
    TextCapitalization textCapitalization = TextCapitalization::none;
    std::string obscuringCharacter = "\u2022";
    bool readOnly = false;
    bool autofocus = false;
    /// Paint the built-in caret (false when the owner paints its own).
    bool showCursor = true;
    bool cursorBlink = true;
    Color cursorColor{0xFF000000};
    double cursorWidth = 2;
    Color selectionColor{0x663399FF};
    /// At most this many UTF-16 code units.
    std::optional<int> maxLength;
    std::vector<TextInputFormatterPtr> inputFormatters;
    /// Sees each key the field gets before the field does (typing and editing keys included);
    /// handled stops it there.
    FocusOnKeyEventCallback onKeyEvent;
    std::function<void(const std::string&)> onChanged;
    std::function<void(const std::string&)> onSubmitted;
    std::function<void(const TextSelection&)> onSelectionChanged;
    /// A secondary click (right button) over the field, at `globalPosition`, after the field took
    /// the focus and, when the click fell outside the selection, moved the caret there: the owner
    /// shows its context menu (toolkit/controls/text_context_menu.h has the usual one). Unset: none.
    std::function<void(EditableTextState& field, Offset globalPosition)> onContextMenu;
    /// Builds the shown span from the value (default: the controller's line spans when it has
    /// them, else its span with the composing range underlined).
    std::function<TextSpan(const TextEditingValue&, const TextStyle&)> buildTextSpan;
    /// Builds the shown span of one hard line (its text, without the break; the span must hold
    /// no break either) instead of the whole text: the field asks only for lines whose text
    /// changed, so an edit in a long text costs one line. Takes precedence over buildTextSpan
    /// except while composing and for obscured text. Colouring that depends on other lines
    /// (block comments) needs buildTextSpan.
    std::function<TextSpan(std::string_view line, const TextStyle& style)> buildLineSpan;
    /// Changed by the owner to have every line built again (its line colouring changed).
    int lineSpanGeneration = 0;
    /// The clipboard used (Clipboard::instance() when null).
    Clipboard* clipboard = nullptr;
    /// Keep an undo history in the field (off when the owner keeps its own).
    bool enableHistory = true;
    std::string debugLabel;
};

class EditableText final : public StatefulWidgetOf<EditableText, EditableTextArgs, EditableTextState> {
public:
    /// The blink half-period of the caret.
    static constexpr base::Duration kCursorBlinkInterval{500'000};

    using StatefulWidgetOf::StatefulWidgetOf;
    ~EditableText() override;
};

class EditableTextState final : public State<EditableText> {
public:
    EditableTextState();
    ~EditableTextState() override;

    void initState() override;
    void didUpdateWidget(const Widget& oldWidget) override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

    TextEditingController& controller() const;
    FocusNode& focusNode() const;
    /// What the field asks of the platform's text input (keyboard, return key, capitals).
    TextInputConfiguration inputConfiguration() const;
    /// The field's box while mounted and laid out, else null.
    RenderEditable* renderEditable() const { return render_; }
    /// Geometry in the field's coordinates (empty before the first layout).
    Rect caretRectFor(int offset) const;
    std::vector<TextBox> selectionBoxesFor(TextRange range) const;

    /// Types `text` over the selection, as a key would (formatters and history apply).
    void insertText(std::string_view text);
    /// Replaces the pre-edit (or the selection, when none) with `text`, shown underlined, the
    /// caret `caret` UTF-16 units into it (at its end when unset).
    void setComposing(std::string_view text, std::optional<int> caret = std::nullopt);
    /// Makes the pre-edit ordinary text (formatters apply now); nothing without one.
    void commitComposing();
    /// Applies an edit from outside (formatters; history as `kind`); false when refused.
    bool applyEdit(TextEditingValue value, TextEditKind kind);
    /// `text` in place of `range`, as applyEdit(value().replaced(range, text), kind) does; false
    /// when refused.
    bool replaceRange(TextRange range, std::string_view text, TextEditKind kind);
    void selectAll();
    void copySelection();
    void cutSelection();
    void pasteText();
    void undo();
    void redo();
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }

    // Pointer handling (field coordinates). A tap with Shift held extends the selection.
    void handleTapDown(Offset position);
    void handleDragStart(Offset position);
    void handleDragUpdate(Offset position);
    /// A secondary click: focus, the caret moved there unless it fell inside the selection, and
    /// the owner's onContextMenu.
    void handleSecondaryTap(Offset position, Offset globalPosition);

    /// Expires with the state: for callbacks that may run after it has gone.
    std::weak_ptr<int> aliveToken() const { return alive_; }

    /// Whether the built-in caret is lit now (blink phase, focus and selection ignored).
    bool cursorLit() const { return cursorLit_; }

private:
    friend class EditableLeaf;
    KeyEventResult handleKey(FocusNode& node, const KeyEvent& event);
    void moveCaret(int offset, bool extend);
    int caretTarget(const CaretMovementIntent& intent, std::type_index kind) const;
    void onControllerChanged();
    void onFocusChanged();
    void restartBlink();
    /// After the next frame: scrolls the scroll views around the field to show the caret.
    void scheduleRevealCaret();
    void revealCaret();
    Clipboard& clipboard() const;
    std::vector<TextInputFormatterPtr> formatters() const;
    std::shared_ptr<const TextSpan> displaySpan() const;
    /// Whether the field is shown through the owner's buildLineSpan now.
    bool showsLineSpans() const;
    /// The lines' spans, built again only for lines whose text changed since the last call.
    std::shared_ptr<const RenderEditable::LineSpans> lineSpans();
    /// The controller's own line spans (sharedLineSpans) when the field shows them now: no
    /// composition, no obscuring and no owner's buildTextSpan; else null.
    std::shared_ptr<const RenderEditable::LineSpans> controllerLineSpans() const;

    std::unique_ptr<TextEditingController> ownController_;
    std::unique_ptr<FocusNode> ownFocusNode_;
    base::ListenerHandle controllerListener_; ///< safe should the controller go first
    TextEditingController* listenedController_ = nullptr;
    base::ListenerHandle focusListener_;
    FocusNode* listenedFocus_ = nullptr;
    RenderEditable* render_ = nullptr;
    TextEditingHistory history_;
    std::optional<TextEditingValue> beforeComposing_;
    base::Timer blink_;
    bool cursorLit_ = true;
    std::optional<TextSelection> lastSelection_;
    // Double taps: the time and place of the last tap down.
    std::optional<base::TimePoint> lastTapTime_;
    Offset lastTapPosition_{0, 0};
    int dragBase_ = 0;
    Offset dragDownPosition_{0, 0};
    bool revealScheduled_ = false;
    /// The lines last built by buildLineSpan: their text and span.
    struct BuiltLine {
        std::string text;
        LineRecordPtr span; ///< the owner's span of the line
    };
    std::vector<BuiltLine> builtLines_;
    std::shared_ptr<const RenderEditable::LineSpans> builtSpans_;
    int builtGeneration_ = 0;
    TextStyle builtStyle_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); ///< expires with the state
};

} // namespace toolkit
