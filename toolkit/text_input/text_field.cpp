/*
 * Composes a framed text field from smaller widgets: an optional label on top, a bordered box
 * holding the placeholder, editable text and icon, and a help or error line underneath. The state
 * resolves which controller and focus node are in force, listens to both, and asks for a rebuild
 * when either notifies. Each build then reads emptiness and focus afresh to choose the border, the
 * label's place and the placeholder. Listening must be set up before the first build, because
 * missing objects are created there.
 */
#include "toolkit/text_input/text_field.h"

#include "toolkit/painting/box_decoration.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

namespace toolkit {

namespace {

constexpr Color kFocusedBorderColor{0xFF616161};
constexpr Color kErrorColor{0xFFD32F2F};
// The alpha byte 0x99 is 153 of 255, so this is black at 60 percent.
constexpr Color kSecondaryTextColor{0x99000000};

// The fill and corner radius apply even when the border kind is none. An underline sets the bottom
// side alone.
BoxDecoration decorationFor(const InputBorder& border, const InputDecoration& d) {
    BoxDecoration out;
    if (d.filled) out.color = d.fillColor ? *d.fillColor : Color(0x0A000000);
    out.borderRadius = border.borderRadius;
    BorderSide side{border.color, border.width};
    switch (border.kind) {
    case InputBorderKind::outline: out.border = Border::fromBorderSide(side); break;
    case InputBorderKind::underline: out.border = Border{.bottom = side}; break;
    case InputBorderKind::none: break;
    }
    return out;
}

// A given style is taken whole: one that lacks a colour does not receive the fallback `color`.
TextStyle styleOr(const std::optional<TextStyle>& style, Color color) {
    if (style) return *style;
    TextStyle out;
    out.color = color;
    return out;
}

} // namespace

TextField::~TextField() = default;
TextFieldState::~TextFieldState() = default;

// Falls back to dereferencing the owned controller, so listen() must have run since the widget's
// arguments last changed.
TextEditingController& TextFieldState::controller() const {
    return widget().args.field.controller ? *widget().args.field.controller : *ownController_;
}

FocusNode& TextFieldState::focusNode() const {
    return widget().args.field.focusNode ? *widget().args.field.focusNode : *ownFocusNode_;
}

void TextFieldState::initState() { listen(); }

// The new widget may bring, swap or drop a controller or focus node, so the listeners have to
// follow.
void TextFieldState::didUpdateWidget(const Widget&) { listen(); }

// The callbacks capture `this`, so their handles are dropped before the state goes away.
void TextFieldState::dispose() { unlisten(); }

void TextFieldState::unlisten() {
    controllerListener_.reset();
    focusListener_.reset();
    listenedController_ = nullptr;
    listenedFocus_ = nullptr;
}

void TextFieldState::listen() {
    // An owned object is made at first need and then kept: a widget that supplies a controller for
    // a while and later stops returns to the same owned one.
    if (!widget().args.field.controller && !ownController_) ownController_ = std::make_unique<TextEditingController>();
    if (!widget().args.field.focusNode && !ownFocusNode_) ownFocusNode_ = std::make_unique<FocusNode>();
    // An update that keeps both objects ends here with its listeners intact. If just one changed,
    // both are attached again.
    if (&controller() == listenedController_ && &focusNode() == listenedFocus_) return;
    unlisten();
    listenedController_ = &controller();
    listenedFocus_ = &focusNode();
    // The frame follows emptiness and focus; the field itself follows the controller.
    auto rebuild = [this] {
        if (mounted()) setState();
    };
    controllerListener_ = base::ListenerHandle(*listenedController_, rebuild);
    focusListener_ = base::ListenerHandle(*listenedFocus_, rebuild);
}

InputBorder TextFieldState::currentBorder() const {
    const InputDecoration& d = widget().args.decoration;
    // Error outranks focus, so a focused field in error keeps the error look. The derived border
    // changes colour but not width.
    if (d.errorText) {
        if (d.errorBorder) return *d.errorBorder;
        InputBorder b = d.border;
        if (b.kind != InputBorderKind::none) b.color = kErrorColor;
        return b;
    }
    if (focusNode().hasFocus()) {
        if (d.focusedBorder) return *d.focusedBorder;
        // Derived from `border`, not `enabledBorder`, so a custom enabled border does not carry
        // over to the focused state. A kind of none stays bare.
        InputBorder b = d.border;
        if (b.kind != InputBorderKind::none) {
            b.color = kFocusedBorderColor;
            b.width = 2;
        }
        return b;
    }
    return d.enabledBorder ? *d.enabledBorder : d.border;
}

bool TextFieldState::labelFloats() const {
    const InputDecoration& d = widget().args.decoration;
    // Tested before the behaviour, so a true result guarantees a label; build() relies on that
    // when it dereferences labelText.
    if (!d.labelText) return false;
    switch (d.floatingLabelBehavior) {
    case FloatingLabelBehavior::always: return true;
    case FloatingLabelBehavior::never: return false;
    case FloatingLabelBehavior::automatic: break;
    }
    return focusNode().hasFocus() || !controller().textPieces().empty();
}

WidgetPtr TextFieldState::build(BuildContext&) {
    const InputDecoration& d = widget().args.decoration;
    // A copy, because the resolved controller and focus node are written into it while the
    // widget's arguments stay as given.
    EditableTextArgs field = widget().args.field;
    field.controller = &controller();
    field.focusNode = &focusNode();
    bool empty = controller().textPieces().empty();

    // What shows inside the empty field: the resting label, else the hint.
    std::optional<std::string> placeholder;
    TextStyle placeholderStyle;
    // A label that is not floating suppresses the hint. With both set and automatic floating, an
    // empty field shows the label at rest; on focus the label moves up and the hint takes its
    // place.
    if (d.labelText && !labelFloats()) {
        if (empty) placeholder = *d.labelText;
        placeholderStyle = styleOr(d.labelStyle, kSecondaryTextColor);
    } else if (d.hintText && empty) {
        placeholder = *d.hintText;
        placeholderStyle = styleOr(d.hintStyle, kSecondaryTextColor);
    }
    placeholderStyle = field.style.merge(placeholderStyle);

    WidgetList layers;
    // Added first so that it lies beneath the editable text, and made to ignore the pointer so
    // that presses reach the field.
    if (placeholder) {
        layers.push_back(IgnorePointer::make(
            {.child = Text::make({.text = *placeholder, .style = placeholderStyle, .maxLines = 1})}));
    }
    layers.push_back(EditableText::make(std::move(field)));
    WidgetPtr content = Stack::make({.children = std::move(layers)});

    if (d.prefixIcon) {
        // The icon sits outside the stack, so placeholder and text both start after it and stay
        // aligned.
        content = Row::make({.children = {
                                 Padding::make({.padding = EdgeInsets::only(0, 0, 12, 0), .child = d.prefixIcon}),
                                 Expanded::make({.child = content}),
                             }});
    }
    EdgeInsets padding = d.contentPadding ? *d.contentPadding
                                          : (d.isDense ? EdgeInsets::symmetric(8, 12) : EdgeInsets::symmetric(12, 16));
    WidgetPtr frame = DecoratedBox::make({
        .decoration = decorationFor(currentBorder(), d),
        .child = Padding::make({.padding = padding, .child = content}),
    });

    WidgetList column;
    if (labelFloats()) {
        TextStyle style = styleOr(d.floatingLabelStyle ? d.floatingLabelStyle : d.labelStyle, kSecondaryTextColor);
        column.push_back(Padding::make({.padding = EdgeInsets::only(0, 0, 0, 4),
                                        .child = Text::make({.text = *d.labelText, .style = style, .maxLines = 1})}));
    }
    column.push_back(frame);
    if (d.errorText || d.helperText) {
        TextStyle style =
            d.errorText ? styleOr(d.errorStyle, kErrorColor) : styleOr(d.helperStyle, kSecondaryTextColor);
        // Indented by the frame's left padding, so the line starts level with the frame's content.
        column.push_back(
            Padding::make({.padding = EdgeInsets::only(padding.left, 4, 0, 0),
                           .child = Text::make({.text = d.errorText ? *d.errorText : *d.helperText, .style = style})}));
    }
    return Column::make({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::stretch,
                         .children = std::move(column)});
}

} // namespace toolkit
