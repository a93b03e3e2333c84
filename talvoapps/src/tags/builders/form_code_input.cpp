// The code input: a row of boxes, one per character, under one invisible text field that takes
// the typing, deleting and pasting. What is typed is cleaned to the allowed characters; filling
// the last box gives up the focus and fires "complete".

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/styles/style_container.h"

#include "base/utf16.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <memory>

namespace talvoapps {

using namespace toolkit;

std::string FormBuilders::cleanCode(std::string_view text, bool numeric, int length) {
    std::string out;
    for (char c : text) {
        if (static_cast<int>(out.size()) >= length) break;
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        const bool digit = upper >= '0' && upper <= '9';
        const bool letter = upper >= 'A' && upper <= 'Z';
        if (digit || (!numeric && letter)) out += upper;
    }
    return out;
}

namespace {

constexpr double kBoxFontSize = 28;

int codeLength(const TagAttributes& attributes) {
    auto number = RyxText::parse(RyxText::trim(attributes.get("length")));
    if (!number || !number->isInt) return 6;
    return static_cast<int>(std::clamp<std::int64_t>(number->i, 1, 12));
}

bool codeNumeric(const TagAttributes& attributes) {
    const std::string* mode = attributes.find("inputmode");
    if (!mode) mode = attributes.find("input-mode");
    return mode && *mode == "numeric";
}

class CodeFormatter final : public TextInputFormatter {
public:
    CodeFormatter(bool numeric, int length) : numeric_(numeric), length_(length) {}
    TextEditingValue formatEditUpdate(const TextEditingValue&, const TextEditingValue& newValue) const override {
        std::string text = FormBuilders::cleanCode(newValue.text, numeric_, length_);
        const int end = static_cast<int>(text.size());
        return {.text = std::move(text), .selection = TextSelection::collapsed(end)};
    }

private:
    bool numeric_;
    int length_;
};

class CodeInputState;

class CodeInput final : public StatefulWidgetOf<CodeInput, TagAttributes, CodeInputState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~CodeInput() override;
    std::string debugName() const override { return "CodeInput"; }
};

CodeInput::~CodeInput() = default;

class CodeInputState final : public State<CodeInput> {
public:
    void initState() override {
        const TagAttributes& a = widget().args;
        lastValue_ = FormBuilders::cleanCode(a.get("value"), codeNumeric(a), codeLength(a));
        controller_ = std::make_unique<TextEditingController>(lastValue_);
        focusNode_ = std::make_unique<FocusNode>();
        focusListener_ = base::ListenerHandle(*focusNode_, [this] {
            if (mounted()) setState();
        });
        commandId_ = a.get("id");
        if (!commandId_.empty()) {
            MediaCommandRegistry::registerHandler(
                commandId_, [this](const std::string& verb, const std::optional<std::string>&) { onCommand(verb); },
                this);
        }
    }

    void didChangeDependencies() override {
        if (lookupScheduled_) return;
        lookupScheduled_ = true;
        const std::string name = RyxText::lowerAscii(widget().args.get("name"));
        if (name.empty()) return;
        std::weak_ptr<bool> alive = alive_;
        SchedulerBinding::instance()->addPostFrameCallback([this, alive, name] {
            if (alive.expired() || !*alive.lock() || !mounted()) return;
            TalvoWidgetState* element = FormBuilders::enclosingElementState(context());
            variable_ = element ? element->getVar(name) : nullptr;
            if (variable_) varListener_ = base::ListenerHandle(*variable_, [this] { onVar(); });
        });
    }

    void dispose() override {
        varListener_.reset();
        if (!commandId_.empty()) MediaCommandRegistry::unregisterHandler(commandId_, this);
        focusListener_.reset();
        *alive_ = false;
    }

    WidgetPtr build(BuildContext& context) override {
        const TagAttributes& a = widget().args;
        const ThemeData& theme = Theme::of(context);
        const int length = codeLength(a);
        const bool numeric = codeNumeric(a);
        TextStyle boxText{
            .color = theme.colorScheme.onSurface, .fontSize = kBoxFontSize, .fontWeight = FontWeight::w600};
        const std::string style = a.get("style");
        if (!RyxText::trim(style).empty()) {
            if (auto own = StyleContainer::textStyleFromTokens(context, style)) boxText = boxText.merge(*own);
        }
        const double f = boxText.fontSize.value_or(kBoxFontSize);
        const std::string& text = controller_->text();
        const int filled = static_cast<int>(text.size());
        const int highlighted = focusNode_->hasFocus() ? std::min(filled, length - 1) : -1;

        WidgetList boxes;
        for (int i = 0; i < length; ++i) {
            const bool lit = highlighted == i;
            boxes.push_back(Container::make({
                .alignment = Alignment::center(),
                .decoration =
                    BoxDecoration{
                        .border = Border::all(lit ? theme.colorScheme.primary : theme.colorScheme.outline, lit ? 2 : 1),
                        .borderRadius = BorderRadius::circular(0.35 * f)},
                .width = 1.6 * f,
                .height = 2 * f,
                .margin = EdgeInsets::symmetric(0, 0.18 * f),
                .child = i < filled ? Text::plain(std::string(1, text[static_cast<std::size_t>(i)]), boxText) : nullptr,
            }));
        }
        WidgetPtr row = Row::make({.mainAxisSize = MainAxisSize::min, .children = std::move(boxes)});
        WidgetPtr field = EditableText::make({
            .controller = controller_.get(),
            .focusNode = focusNode_.get(),
            .style = TextStyle{.color = Color(0), .fontSize = 1},
            .showCursor = false,
            .selectionColor = Color(0),
            .inputFormatters = {std::make_shared<CodeFormatter>(numeric, length)},
            .onChanged = [this](const std::string& changed) { onChanged(changed); },
            .debugLabel = "code",
        });
        return Stack::make({.alignment = Alignment::center(), .children = {row, Positioned::fill(field)}});
    }

private:
    void onVar() {
        if (!mounted() || !variable_) return;
        const TagAttributes& a = widget().args;
        const base::Value value = variable_->value();
        std::string text = FormBuilders::cleanCode(value.isNone() ? std::string() : RyxExpression::show(value),
                                                   codeNumeric(a), codeLength(a));
        if (text == controller_->text()) return;
        lastValue_ = text;
        const int end = static_cast<int>(text.size());
        controller_->setValue({.text = std::move(text), .selection = TextSelection::collapsed(end)});
        setState();
    }

    void onChanged(const std::string& text) {
        if (!mounted() || text == lastValue_) return;
        std::string previous = std::exchange(lastValue_, text);
        if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()))
            scope->notifyChange(text, base::Value(previous));
        setState();
        const std::size_t length = static_cast<std::size_t>(codeLength(widget().args));
        if (text.size() == length && previous.size() < length) {
            focusNode_->unfocus();
            base::ValueMap data;
            data.set("value", base::Value(text));
            TagEvents::fire(context(), "complete", widget().args, &data);
        }
    }

    void onCommand(const std::string& verb) {
        if (verb == "focus") {
            focusNode_->requestFocus();
        } else if (verb == "blur") {
            focusNode_->unfocus();
        } else if (verb == "clear") {
            onChanged("");
            controller_->setValue({.text = "", .selection = TextSelection::collapsed(0)});
            focusNode_->requestFocus();
        }
    }

    std::unique_ptr<TextEditingController> controller_;
    std::unique_ptr<FocusNode> focusNode_;
    base::ListenerHandle focusListener_;
    std::string lastValue_;
    RyxVariablePtr variable_;
    base::ListenerHandle varListener_;
    bool lookupScheduled_ = false;
    std::string commandId_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

WidgetPtr FormBuilders::codeInput(TagAttributes attributes) { return CodeInput::make(std::move(attributes)); }

} // namespace talvoapps
