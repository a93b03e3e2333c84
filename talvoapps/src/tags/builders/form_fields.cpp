// Text fields: "input" and "textarea" (one field element and state), "search-bar", "label" and
// "form".
//
// A field follows two notifiers (the change scope's bound value and the variable its name names)
// and reports each user edit through the change scope; a value that comes in is shown without a
// report. While the field has focus a value from a rebinding waits until focus leaves, and is
// dropped when the user changed the text meanwhile.
//
// Sections: the field element; the input and textarea builders; the search bar; label and form.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_bound_value.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/styles/style_container.h"

#include "base/utf16.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/form.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <memory>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr Color kSearchFillDark{0xFF212121};
constexpr Color kSearchFillLight{0xFFF5F5F5};

std::string valueText(const base::Value& value) { return value.isNone() ? std::string() : RyxExpression::show(value); }

/// The nearest element state whose tag is "form", from the element state round a context.
TalvoWidgetState* formScopeOf(BuildContext& context) {
    TalvoWidgetState* current = FormBuilders::enclosingElementState(context);
    for (int depth = 0; current && depth < 10000; ++depth) {
        if (current->config().tagName() == "form") return current;
        current = current->parentState();
    }
    return nullptr;
}

// ---- The field element ------------------------------------------------------------------------

struct InputFieldArgs {
    std::optional<std::string> initialText;
    bool obscured = false;
    TextInputType keyboard = TextInputType::text; // by `type`: text, e-mail or number
    TextCapitalization capitalization = TextCapitalization::none;
    InputDecoration decoration;
    std::optional<int> rows; // none for an input
    std::optional<Color> textColor;
    FieldValidatorPtr validator;
    TagAttributes attributes;
};

class InputFieldState;

class StatefulInput final : public StatefulWidgetOf<StatefulInput, InputFieldArgs, InputFieldState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StatefulInput() override;
    std::string debugName() const override { return "StatefulInput"; }
};

StatefulInput::~StatefulInput() = default;

class InputFieldState final : public RyxBoundValue<State<StatefulInput>> {
public:
    void initState() override {
        const InputFieldArgs& args = widget().args;
        controller_ = std::make_unique<TextEditingController>(args.initialText.value_or(""));
        lastText_ = args.initialText.value_or("");
        focusNode_ = std::make_unique<FocusNode>();
        focusListener_ = base::ListenerHandle(*focusNode_, [this] { onFocusChange(); });
        commandId_ = args.attributes.get("id");
        if (!commandId_.empty()) {
            MediaCommandRegistry::registerHandler(
                commandId_, [this](const std::string& verb, const std::optional<std::string>&) { onCommand(verb); },
                this);
        }
    }

    void didChangeDependencies() override {
        RyxBoundValue::didChangeDependencies();
        bindNameVariable();
        registerCheck();
        if (!reportedInitial_) {
            reportedInitial_ = true;
            reportValidity(controller_->text());
        }
    }

    void dispose() override {
        nameListener_.reset();
        if (!commandId_.empty()) MediaCommandRegistry::unregisterHandler(commandId_, this);
        focusListener_.reset();
        if (check_ && !checkFormAlive_.expired()) checkForm_->unregisterFieldCheck(check_.get());
        check_.reset();
        RyxBoundValue::dispose();
        *alive_ = false;
    }

    WidgetPtr build(BuildContext& context) override {
        const InputFieldArgs& args = widget().args;
        const std::string styleText = args.attributes.get("style");
        const std::vector<std::string_view> tokens = RyxText::words(styleText);
        auto has = [&](std::string_view token) {
            return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
        };
        TextAlign align = TextAlign::start;
        if (has("text-center")) align = TextAlign::center;
        else if (has("text-right") || has("text-end")) align = TextAlign::end;

        std::optional<TextStyle> style;
        if (args.textColor) style = TextStyle{.color = args.textColor};
        if (!RyxText::trim(styleText).empty()) {
            if (auto own = StyleContainer::textStyleFromTokens(context, styleText))
                style = style.value_or(TextStyle{}).merge(*own);
        }
        const bool oneLine = !args.rows || *args.rows == 1;
        const bool multiline = !args.obscured && !oneLine;
        // A fixed height ("h-" and a number) centres the one line of text in it.
        const bool fixedHeight =
            oneLine && std::any_of(tokens.begin(), tokens.end(), [](std::string_view token) {
                return token.size() > 2 && token.starts_with("h-") && token[2] >= '0' && token[2] <= '9';
            });
        // An input has no line limit: long text wraps and the field grows, while the return key
        // still submits. A text area is as many lines tall as its rows.
        const bool grows = !args.rows && !args.obscured;
        std::optional<int> lines = args.obscured ? std::optional<int>(1) : args.rows;
        const std::string textKind = args.attributes.get("type", "text");
        FocusOnKeyEventCallback returnSubmits;
        if (grows) {
            returnSubmits = [this](FocusNode&, const KeyEvent& event) {
                const bool enter = event.logicalKey == LogicalKeyboardKey::enter ||
                                   event.logicalKey == LogicalKeyboardKey::numpadEnter;
                if (!enter || event.isUp() || event.shift() || event.control() || event.alt() || event.meta())
                    return KeyEventResult::ignored;
                submit(controller_->text());
                return KeyEventResult::handled;
            };
        }
        return TextFormField::make({
            .key = fieldKey_,
            .controller = controller_.get(),
            .focusNode = focusNode_.get(),
            .decoration = args.decoration,
            .validator = args.validator ? FormFieldValidator([validator = args.validator](const std::string& text) {
                return (*validator)(text);
            })
                                        : FormFieldValidator(),
            .onChanged = [this](const std::string& text) { onEdited(text); },
            .onFieldSubmitted =
                [this, oneLine](const std::string& text) {
                    if (oneLine) submit(text);
                },
            .autovalidateMode = args.validator ? AutovalidateMode::onUserInteraction : AutovalidateMode::disabled,
            .obscureText = textKind == "password",
            .keyboardType = multiline ? TextInputType::multiline : args.keyboard,
            .textInputAction = multiline ? TextInputAction::newline : enterAction(oneLine),
            .textCapitalization = args.capitalization,
            .maxLines = lines,
            .minLines = oneLine ? std::nullopt : lines,
            .textAlign = align,
            .textAlignVertical = fixedHeight ? TextAlignVertical::center : TextAlignVertical::top,
            .cursorColor = args.textColor,
            .style = style,
            .onKeyEvent = std::move(returnSubmits),
        });
    }

private:
    /// The return key of a one-line field, by `enterkeyhint`; the platform's own for any other.
    TextInputAction enterAction(bool oneLine) const {
        if (!oneLine) return TextInputAction::unspecified;
        static const std::pair<std::string_view, TextInputAction> kHints[] = {
            {"search", TextInputAction::search},     {"go", TextInputAction::go},
            {"send", TextInputAction::send},         {"next", TextInputAction::next},
            {"previous", TextInputAction::previous}, {"enter", TextInputAction::newline},
            {"done", TextInputAction::done},
        };
        const std::string hint = RyxText::lowerAscii(widget().args.attributes.get("enterkeyhint"));
        for (const auto& [word, action] : kHints)
            if (hint == word) return action;
        return TextInputAction::unspecified;
    }

    void submit(const std::string& text) {
        if (!mounted()) return;
        base::ValueMap data;
        data.set("value", base::Value(text));
        TagEvents::fire(context(), "submit", widget().args.attributes, &data);
    }

    void applyBoundValue(const base::Value& value) override { setTextFromVar(value); }

    void applyReboundValue(const base::Value& value) override {
        if (mounted() && focusNode_->hasFocus()) {
            std::string text = valueText(value);
            pending_ = text == controller_->text() ? std::nullopt : std::optional<std::string>(std::move(text));
            return;
        }
        setTextFromVar(value);
    }

    void setTextFromVar(const base::Value& value) {
        if (!mounted()) return;
        std::string text = valueText(value);
        if (text == controller_->text()) return;
        // The echo of the field's own report, typed ("1." read as 1): the text stays as written.
        if (!value.isNone() && RyxValues::parseTypedValue(controller_->text()) == value) return;
        lastText_ = text;
        const int end = static_cast<int>(base::utf16Length(text));
        controller_->setValue({.text = std::move(text), .selection = TextSelection::collapsed(end)});
    }

    void bindNameVariable() {
        if (nameBound_) return;
        const std::string name = RyxText::lowerAscii(widget().args.attributes.get("name"));
        if (name.empty()) {
            nameBound_ = true;
            return;
        }
        if (followName(name)) return;
        if (lookupScheduled_) return;
        lookupScheduled_ = true;
        std::weak_ptr<bool> alive = alive_;
        SchedulerBinding::instance()->addPostFrameCallback([this, alive, name] {
            if (alive.expired() || !*alive.lock() || !mounted() || nameBound_) return;
            nameBound_ = true;
            followName(name);
        });
    }

    bool followName(const std::string& name) {
        TalvoWidgetState* element = FormBuilders::enclosingElementState(context());
        RyxVariablePtr variable = element ? element->getVar(name) : nullptr;
        if (!variable) return false;
        nameBound_ = true;
        nameVar_ = variable;
        nameListener_ = base::ListenerHandle(*variable, [this] {
            if (nameVar_) setTextFromVar(nameVar_->value());
        });
        return true;
    }

    void registerCheck() {
        if (check_ || !widget().args.validator) return;
        TalvoWidgetState* form = formScopeOf(context());
        if (!form) return;
        auto check = std::make_shared<RyxFieldCheck>();
        std::weak_ptr<bool> alive = alive_;
        check->check = [this, alive]() -> std::optional<std::string> {
            if (alive.expired() || !*alive.lock() || !widget().args.validator) return std::nullopt;
            return (*widget().args.validator)(controller_->text());
        };
        check->reveal = [this, alive](std::string_view) {
            if (alive.expired() || !*alive.lock() || !mounted()) return;
            if (auto* field = fieldKey_->currentState()) field->validate();
            focusNode_->requestFocus();
            if (auto* fieldContext = fieldKey_->currentContext())
                Scrollable::ensureVisible(*fieldContext, 0.2, base::Duration{200'000});
        };
        form->registerFieldCheck(check);
        check_ = std::move(check);
        checkForm_ = form;
        checkFormAlive_ = form->aliveToken();
    }

    void reportValidity(const std::string& text) {
        const TalvoChangeScope* scope = TalvoChangeScope::of(context());
        if (!scope || !scope->setReading()) return;
        std::optional<std::string> message;
        if (widget().args.validator) message = (*widget().args.validator)(text);
        (*scope->setReading())("error", base::Value(message.value_or("")));
        (*scope->setReading())("valid", base::Value(!message.has_value()));
    }

    void onFocusChange() {
        if (!mounted()) return;
        const bool focused = focusNode_->hasFocus();
        if (focused == hadFocus_) return;
        hadFocus_ = focused;
        if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()); scope && scope->setReading())
            (*scope->setReading())("focused", base::Value(focused));
        if (focused) {
            textAtFocus_ = controller_->text();
            pending_.reset();
            TagEvents::fire(context(), "focus", widget().args.attributes);
            return;
        }
        std::optional<std::string> pending = std::move(pending_);
        pending_.reset();
        if (pending && textAtFocus_ && controller_->text() == *textAtFocus_) setTextFromVar(base::Value(*pending));
        textAtFocus_.reset();
        TagEvents::fire(context(), "blur", widget().args.attributes);
    }

    void onEdited(const std::string& text) {
        if (!mounted()) return;
        std::string previous = std::exchange(lastText_, text);
        if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()))
            scope->notifyChange(text, base::Value(std::move(previous)));
        reportValidity(text);
    }

    void onCommand(const std::string& verb) {
        if (verb == "focus") {
            focusNode_->requestFocus();
        } else if (verb == "blur") {
            focusNode_->unfocus();
        } else if (verb == "clear") {
            std::string before = controller_->text();
            controller_->setValue({.text = "", .selection = TextSelection::collapsed(0)});
            lastText_.clear();
            if (!mounted()) return;
            if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()))
                scope->notifyChange("", base::Value(std::move(before)));
        }
    }

    std::unique_ptr<TextEditingController> controller_;
    std::unique_ptr<FocusNode> focusNode_;
    base::ListenerHandle focusListener_;
    std::string lastText_;
    RyxVariablePtr nameVar_;
    base::ListenerHandle nameListener_;
    bool nameBound_ = false;
    bool lookupScheduled_ = false;
    std::shared_ptr<GlobalKey<TextFormFieldState>> fieldKey_ = makeGlobalKey<TextFormFieldState>("field");
    std::shared_ptr<RyxFieldCheck> check_;
    TalvoWidgetState* checkForm_ = nullptr;
    std::weak_ptr<bool> checkFormAlive_;
    std::optional<std::string> textAtFocus_;
    std::optional<std::string> pending_;
    bool reportedInitial_ = false;
    bool hadFocus_ = false;
    std::string commandId_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- The input and textarea builders -------------------------------------------------------------

/// What the input and textarea builders read once of their element.
struct FieldSpec {
    TagAttributes attributes; // tag defaults applied, the variant's token added
    bool plain = false;
    std::string placeholder;
    std::optional<std::string> label;
    std::optional<std::string> value;
    std::optional<std::string> icon;
    std::optional<std::string> helper;
    TextInputType keyboard = TextInputType::text;
    TextCapitalization capitalization = TextCapitalization::none;
};

TextCapitalization parseAutocapitalize(std::string_view text) {
    if (text == "on" || text == "sentences") return TextCapitalization::sentences;
    if (text == "words") return TextCapitalization::words;
    if (text == "characters") return TextCapitalization::characters;
    return TextCapitalization::none;
}

FieldSpec readField(std::string_view tag, const TagData& record) {
    FieldSpec spec;
    spec.attributes = FormBuilders::withTagDefaults(tag, record);
    const TagAttributes& a = spec.attributes;
    spec.placeholder = a.get("placeholder");
    spec.label = a.text("label");
    spec.value = a.text("value");
    spec.icon = a.text("icon");
    spec.helper = a.text("helper");
    const std::string type = a.get("type", "text");
    if (type == "email") spec.keyboard = TextInputType::emailAddress;
    else if (type == "number") spec.keyboard = TextInputType::number;
    spec.capitalization = parseAutocapitalize(a.get("autocapitalize"));
    return spec;
}

void applyVariant(FieldSpec& spec) {
    const std::string variant = spec.attributes.get("variant");
    if (variant != "plain" && variant != "underline") return;
    spec.plain = variant == "plain";
    std::string style = spec.attributes.get("style") + " " + (spec.plain ? "borderless" : "underlined");
    spec.attributes.set("style", std::string(RyxText::trim(style)));
}

/// The field's frame for the themed attributes (plain, styled, or the toolkit's default).
InputDecoration frameFor(const FieldSpec& spec, const TagAttributes& themed) {
    using Texts = FormBuilders::DecorationTexts;
    if (spec.plain) {
        InputDecoration frame = FormBuilders::styledDecoration(
            themed, spec.icon,
            Texts{.hint = spec.placeholder.empty() ? spec.label : std::optional<std::string>(spec.placeholder),
                  .helper = spec.helper});
        frame.floatingLabelBehavior = FloatingLabelBehavior::never;
        frame.isDense = true;
        frame.contentPadding = EdgeInsets::symmetric(12, 0);
        return frame;
    }
    const std::optional<std::string> label = spec.label ? spec.label : std::optional<std::string>(spec.placeholder);
    const std::optional<std::string> hint = spec.label ? std::optional<std::string>(spec.placeholder) : std::nullopt;
    if (FormBuilders::hasInputStyle(themed.get("style")))
        return FormBuilders::styledDecoration(themed, spec.icon,
                                              Texts{.label = label, .hint = hint, .helper = spec.helper});
    InputDecoration frame;
    frame.labelText = label;
    frame.hintText = hint;
    frame.helperText = spec.helper;
    if (spec.icon) frame.prefixIcon = IconManager::getIcon(*spec.icon, {.size = 20});
    return frame;
}

WidgetPtr fieldAt(BuildContext& context, const FieldSpec& spec, std::optional<int> rows, bool obscured,
                  FieldValidatorPtr validator) {
    const TagAttributes themed = FormBuilders::themedStyle(context, spec.attributes);
    return StatefulInput::make({
        .initialText = spec.value,
        .obscured = obscured,
        .keyboard = spec.keyboard,
        .capitalization = spec.capitalization,
        .decoration = frameFor(spec, themed),
        .rows = rows,
        .textColor = FormBuilders::fieldTextColor(themed.get("style")),
        .validator = std::move(validator),
        .attributes = spec.attributes,
    });
}

} // namespace

TalvoWidgetState* FormBuilders::enclosingElementState(BuildContext& context) {
    // The nearest state scope names the nearest element state without a walk over every ancestor.
    if (auto* state = TalvoStateScope::enclosing(context)) return state;
    return TalvoAncestorBridge::maybeOf(context);
}

BuiltBuilder FormBuilders::buildInput(const TagDataPtr& record, int, int, const ChildRenderer&) {
    if (!record) return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
    auto spec = std::make_shared<FieldSpec>(readField("input", *record));
    const std::string type = spec->attributes.get("type", "text");
    if (type == "hidden") return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
    if (type == "code") {
        return [attributes = spec->attributes](std::vector<WidgetPtr>) { return codeInput(attributes); };
    }
    applyVariant(*spec);
    auto validator = buildValidator(spec->attributes);
    const bool obscured = type == "password";
    return [spec, validator, obscured](std::vector<WidgetPtr>) -> WidgetPtr {
        return Builder::make([spec, validator, obscured](BuildContext& context) {
            return fieldAt(context, *spec, std::nullopt, obscured, validator);
        });
    };
}

BuiltBuilder FormBuilders::buildTextarea(const TagDataPtr& record, int, int, const ChildRenderer&) {
    if (!record) return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
    auto spec = std::make_shared<FieldSpec>(readField("textarea", *record));
    auto rowsNumber = RyxText::parse(RyxText::trim(spec->attributes.get("rows")));
    // Rows of 0 or below cannot be shown; they count as one line.
    int rows = rowsNumber && rowsNumber->isInt ? static_cast<int>(std::clamp<std::int64_t>(rowsNumber->i, 1, 1000)) : 3;
    applyVariant(*spec);
    auto validator = buildValidator(spec->attributes);
    return [spec, rows, validator](std::vector<WidgetPtr>) -> WidgetPtr {
        return Builder::make(
            [spec, rows, validator](BuildContext& context) { return fieldAt(context, *spec, rows, false, validator); });
    };
}

// ---- The search bar -------------------------------------------------------------------------------

namespace {

struct SearchBarArgs {
    TagAttributes attributes;
    std::string placeholder;
};

class SearchBarState;

class SearchBarField final : public StatefulWidgetOf<SearchBarField, SearchBarArgs, SearchBarState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~SearchBarField() override;
    std::string debugName() const override { return "SearchBar"; }
};

SearchBarField::~SearchBarField() = default;

class SearchBarState final : public State<SearchBarField> {
public:
    void initState() override {
        const TagAttributes& a = widget().args.attributes;
        const std::string* initial = a.find("_name-initial");
        if (!initial) initial = a.find("value");
        previous_ = initial ? *initial : std::string();
        controller_ = std::make_unique<TextEditingController>(previous_);
        focusNode_ = std::make_unique<FocusNode>();
        focusListener_ = base::ListenerHandle(*focusNode_, [this] {
            if (!mounted()) return;
            if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()); scope && scope->setReading())
                (*scope->setReading())("focused", base::Value(focusNode_->hasFocus()));
        });
    }

    void dispose() override { focusListener_.reset(); }

    WidgetPtr build(BuildContext& context) override {
        const bool dark = Theme::of(context).brightness == Brightness::dark;
        InputDecoration look;
        look.hintText = widget().args.placeholder;
        look.filled = true;
        look.fillColor = dark ? kSearchFillDark : kSearchFillLight;
        look.border = InputBorder::outline(Color(0), 0, BorderRadius::circular(28));
        look.enabledBorder = look.border;
        look.focusedBorder = look.border;
        look.contentPadding = EdgeInsets::all(0);
        look.prefixIcon = IconManager::getIcon("search", {.size = 20});
        return TextFormField::make({
            .controller = controller_.get(),
            .focusNode = focusNode_.get(),
            .decoration = std::move(look),
            .onChanged =
                [this](const std::string& text) {
                    if (!mounted()) return;
                    std::string previous = std::exchange(previous_, text);
                    if (const TalvoChangeScope* scope = TalvoChangeScope::of(this->context()))
                        scope->notifyChange(text, base::Value(std::move(previous)));
                },
            .onFieldSubmitted =
                [this](const std::string& text) {
                    if (!mounted()) return;
                    base::ValueMap data;
                    data.set("value", base::Value(text));
                    TagEvents::fire(this->context(), "submit", widget().args.attributes, &data);
                },
        });
    }

private:
    std::unique_ptr<TextEditingController> controller_;
    std::unique_ptr<FocusNode> focusNode_;
    base::ListenerHandle focusListener_;
    std::string previous_;
};

} // namespace

BuiltBuilder FormBuilders::buildSearchBar(const TagDataPtr& record, int, int, const ChildRenderer&) {
    SearchBarArgs args{.attributes = record ? record->attributes : TagAttributes()};
    args.placeholder = args.attributes.get("placeholder", "Search\u2026");
    return [args = std::move(args)](std::vector<WidgetPtr>) { return SearchBarField::make(args); };
}

// ---- Label and form ---------------------------------------------------------------------------------

BuiltBuilder FormBuilders::buildLabel(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr> children) -> WidgetPtr {
        const TextStyle captionStyle{.fontSize = 14, .fontWeight = FontWeight::w500};
        WidgetPtr caption;
        if (children.size() == 1 && children.front()) {
            caption = Builder::make([child = children.front(), captionStyle](BuildContext& context) {
                return DefaultTextStyle::merge(context, {.style = captionStyle, .child = child});
            });
        } else {
            std::string joined;
            for (const WidgetPtr& child : children) {
                auto* text = dynamic_cast<const Text*>(child.get());
                if (!text) continue;
                if (!text->args.span) joined += text->args.text;
                else if (text->args.span->children.empty()) joined += text->args.span->text;
            }
            caption = Text::plain(std::move(joined), captionStyle);
        }
        return Padding::make({.padding = EdgeInsets::only(0, 12, 0, 6), .child = caption});
    };
}

BuiltBuilder FormBuilders::buildForm(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr> children) -> WidgetPtr {
        std::erase(children, nullptr);
        return Form::make({
            .autovalidateMode = AutovalidateMode::disabled,
            .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                   .crossAxisAlignment = CrossAxisAlignment::start,
                                   .children = std::move(children)}),
        });
    };
}

} // namespace talvoapps
