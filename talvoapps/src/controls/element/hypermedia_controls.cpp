// The element view: reading an element's actions and rewriting its attributes once.

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/json.h"
#include "toolkit/widgets/element.h"

#include <algorithm>
#include <array>

namespace talvoapps {

namespace {

constexpr std::array kFormControls = {"input",  "textarea",     "select",           "switch",       "checkbox",
                                      "slider", "radio-group",  "segmented-button", "file-picker",  "search-bar",
                                      "camera", "range-slider", "color-picker",     "colour-picker"};

bool isFormControl(std::string_view tag) {
    return std::find(kFormControls.begin(), kFormControls.end(), tag) != kFormControls.end();
}

std::string exactOr(const TagAttributes& attributes, std::string_view name, std::string_view fallback) {
    const std::string* value = exactAttribute(attributes, name);
    return value ? *value : std::string(fallback);
}

/// The actions of the "actions" JSON list; none when the text or any item does not read.
std::optional<std::vector<HypermediaAction>> jsonActions(std::string_view text, std::string_view tag) {
    base::Result<base::Value> parsed = base::parseJson(text);
    if (!parsed.ok() || !parsed.value().isList()) return std::nullopt;
    std::vector<HypermediaAction> actions;
    for (const base::Value& item : *parsed.value().asList()) {
        std::optional<HypermediaAction> action = HypermediaAction::fromJson(item, tag);
        if (!action) return std::nullopt;
        actions.push_back(std::move(*action));
    }
    return actions;
}

/// The value of the first child whose "selected" (else "checked") is "true", or "".
std::string selectedChildText(const std::vector<TagDataPtr>& children) {
    for (const TagDataPtr& child : children) {
        if (!child || !child->hasAttributes) continue;
        const std::string* flag = exactAttribute(child->attributes, "selected");
        if (!flag) flag = exactAttribute(child->attributes, "checked");
        if (flag && *flag == "true") return exactOr(child->attributes, "value", "");
    }
    return "";
}

std::string initialValueOf(std::string_view tag, const TagAttributes& attributes,
                           const std::vector<TagDataPtr>& children) {
    if (tag == "switch" || tag == "checkbox") return exactOr(attributes, "checked", "") == "true" ? "true" : "false";
    if (tag == "slider") return exactOr(attributes, "value", "50");
    if (tag == "color-picker" || tag == "colour-picker") return exactOr(attributes, "value", "#000000");
    if (tag == "select" || tag == "segmented-button" || tag == "radio-group") return selectedChildText(children);
    if (tag == "input" || tag == "textarea") return exactOr(attributes, "value", "");
    if (tag == "range-slider") {
        auto [start, end] = rangeSliderStartEnd(attributes);
        return start + "-" + end;
    }
    return "";
}

/// Whether an action of this target and swap mode has something to do: only those are kept.
bool doesSomething(std::string_view action, std::string_view swap) { return !action.empty() || swap == "delete"; }

/// Moves "@name" attributes to their plain names, keeps the single-"@" binding forms and warns
/// about unknown doubled forms.
void rewriteAtAttributes(TagAttributes& attributes, std::string_view tag) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : attributes) {
        if (!key.starts_with('@') || key == "@@show") continue;
        const std::string_view k = key;
        if (k.starts_with("@click") || k.starts_with("@text") || k.starts_with("@template") || k.starts_with("@show") ||
            k.starts_with("@opacity") || k.starts_with("@on."))
            continue;
        keys.push_back(key);
    }
    for (const std::string& key : keys) {
        std::optional<std::string> value = attributes.take(key);
        if (!value) continue;
        if (key.starts_with("@@")) {
            const std::string single = key.substr(1);
            if (single == "@opacity" || single == "@text" || single == "@click" || single.starts_with("@on.")) {
                attributes.set(single, std::move(*value));
            } else {
                RyxWarnings::warn(RyxWarningKind::attribute,
                                  "Unknown attribute \"" + key + "\" on <" + std::string(tag) +
                                      "> — not a defined @@ form (did you mean @@show?); the attribute is ignored");
            }
            continue;
        }
        attributes.set(key.substr(1), std::move(*value));
    }
}

} // namespace

TalvoWidget::TalvoWidget(TalvoWidgetFields fields) : fields_(std::move(fields)) {}

TalvoWidget::~TalvoWidget() = default;

std::string TalvoWidget::label() const {
    if (!fields_.id || fields_.id->empty()) return "<" + fields_.tagName + ">";
    return "<" + fields_.tagName + " id=\"" + *fields_.id + "\">";
}

std::shared_ptr<const TalvoWidget> TalvoWidget::create(TalvoWidgetArgs args) {
    const std::string& tag = args.tag;
    const TagAttributes& parsed = args.attributes;
    TagAttributes attributes = parsed;
    std::optional<std::string> id;
    if (const std::string* written = exactAttribute(parsed, "id")) id = *written;

    std::vector<HypermediaAction> actions;
    if (const std::string* json = exactAttribute(parsed, "actions")) {
        if (auto list = jsonActions(*json, tag)) actions = std::move(*list);
    } else {
        // `fromAttributes` reads both texts as written, so an action that would be dropped below
        // is never made.
        const std::string* action = parsed.find("action");
        const std::string* swap = parsed.find("swap");
        if (doesSomething(action ? *action : std::string_view(), swap ? *swap : std::string_view()))
            actions.push_back(HypermediaAction::fromAttributes(parsed, tag));
    }
    for (const auto& [key, value] : parsed) {
        if (!key.starts_with("action-")) continue;
        std::string trigger = key.substr(7);
        if (trigger.empty()) continue;
        const std::size_t colon = trigger.find(':');
        if (trigger.substr(0, colon) == "tap") trigger.replace(0, std::min(colon, trigger.size()), "click");
        actions.push_back(HypermediaAction::fromTriggerAttribute(trigger, value, parsed, tag));
    }
    std::erase_if(actions, [](const HypermediaAction& action) {
        return !doesSomething(action.action ? *action.action : std::string_view(), action.swap);
    });

    const bool named = exactAttribute(attributes, "name") || (exactAttribute(attributes, "id") && isFormControl(tag));
    if (named && !exactAttribute(attributes, "_name-initial")) {
        std::string initial = initialValueOf(tag, attributes, args.children);
        attributes.set("_name-initial", styleHasVarRef(initial) ? std::string() : std::move(initial));
    }
    if (exactAttribute(attributes, "id") && (tag == "select" || tag == "radio-group" || tag == "segmented-button") &&
        !exactAttribute(attributes, "_options"))
        attributes.set("_options", optionsForFormTag(args.children));
    rewriteAtAttributes(attributes, tag);

    const auto& hooks = TalvoRunHooks::hook().get();
    return std::make_shared<const TalvoWidget>(TalvoWidgetFields{
        .actions = std::move(actions),
        .attributes = std::move(attributes),
        .child = std::move(args.child),
        .tagName = tag,
        .id = std::move(id),
        .fetcher = hooks.networkFetcher ? hooks.networkFetcher() : nullptr,
        .htmlProcessor = std::move(args.htmlProcessor),
        .tagData = std::move(args.tagData),
        .styleWrapper = std::move(args.styleWrapper),
        .innerWrap = std::move(args.innerWrap),
        .appendWrap = std::move(args.appendWrap),
    });
}

std::shared_ptr<const TalvoWidget> TalvoWidget::plain(TalvoWidgetFields fields) {
    auto view = std::make_shared<TalvoWidget>(std::move(fields));
    view->plain_ = true;
    return view;
}

const std::string* exactAttribute(const TagAttributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return &value;
    return nullptr;
}

std::unique_ptr<toolkit::State<>> TalvoWidget::createState() const { return std::make_unique<TalvoWidgetState>(); }

TalvoStateScope::TalvoStateScope(TalvoWidgetState* state, toolkit::WidgetPtr child)
    : InheritedWidget(nullptr, std::move(child)), state_(state) {}

TalvoStateScope::~TalvoStateScope() = default;

toolkit::WidgetPtr TalvoStateScope::make(TalvoWidgetState* state, toolkit::WidgetPtr child) {
    return std::make_shared<const TalvoStateScope>(state, std::move(child));
}

TalvoWidgetState* TalvoStateScope::enclosing(const toolkit::BuildContext& context) {
    const auto* scope = context.getInheritedWidgetOfExactType<TalvoStateScope>();
    return scope ? scope->state() : nullptr;
}

bool TalvoStateScope::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const TalvoStateScope&>(oldWidget).state_ != state_;
}

} // namespace talvoapps
