// The element's bindings at build: "@show" and "@@show", "@opacity", "@template", "@text", a
// reactive "style" and a form control's bound value. Each binding that follows variables rebuilds
// only its own inner view.

#include "talvoapps/src/controls/element/talvo_widget_bindings.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/element/ryx_bindings.h"
#include "talvoapps/src/controls/language/condition_evaluator.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_smoother.h"
#include "talvoapps/src/controls/language/ryx_style_math.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/transitions/shader_transition.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "toolkit/foundation/key.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace talvoapps {

namespace {

/// How far one change travels through the mirrors of bound values before it is taken for a loop.
constexpr int kMirrorHops = 16;

int& mirrorDepth() {
    static int depth = 0;
    return depth;
}

const base::Regex& singleRefPattern() {
    static const base::Regex pattern = base::Regex::compile(R"(^[\$#][\w.]+$)").value();
    return pattern;
}
const base::Regex& templatePart() {
    static const base::Regex pattern = base::Regex::compile(R"(@\{([^{}]*)\})").value();
    return pattern;
}
const base::Regex& expressionMark() {
    static const base::Regex pattern = base::Regex::compile(R"([+\-*/%()?:<>=!&|'"\[])").value();
    return pattern;
}

/// Whether "$" followed by a letter or "_" occurs in the text.
bool hasDollarName(std::string_view text) {
    for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        if (at + 1 < text.size()) {
            const char next = text[at + 1];
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_') return true;
        }
    }
    return false;
}

/// A simple value read as shown or hidden: true, a number other than 0, a text other than "",
/// "0" and "false".
bool truthy(const base::Value& value) {
    if (value.isBool()) return value.asBool();
    if (value.isNumber()) return value.asDouble() != 0;
    if (value.isString()) return !value.asString().empty() && value.asString() != "0" && value.asString() != "false";
    return false;
}

/// The digits right after the first "transition-" that has digits there, in milliseconds; 300 when
/// there is none.
std::chrono::milliseconds styleTransitionDuration(std::string_view style) {
    for (std::size_t at = style.find("transition-"); at != std::string_view::npos;
         at = style.find("transition-", at + 1)) {
        std::size_t digits = at + 11;
        std::size_t end = digits;
        while (end < style.size() && end - digits < 9 && style[end] >= '0' && style[end] <= '9') ++end;
        if (end > digits) return std::chrono::milliseconds(std::stoll(std::string(style.substr(digits, end - digits))));
    }
    return std::chrono::milliseconds(300);
}

std::shared_ptr<base::Listenable> firstOf(const RyxNotifiers& notifiers) {
    return notifiers.empty() ? nullptr : notifiers.front();
}

} // namespace

TalvoWidgetBindings::TalvoWidgetBindings(TalvoBindingsHost& host) : host_(host) {}

TalvoWidgetBindings::~TalvoWidgetBindings() = default;

std::string TalvoWidgetBindings::interpolateRefs(std::string_view text) {
    // Each reference is replaced where it stands, left to right, in one pass over the text as
    // written: a value that itself reads like a reference ("$b") is shown as it is.
    std::string out;
    std::size_t at = 0;
    while (auto match = varOrIdRefPattern().search(text, at)) {
        out.append(text.substr(at, match->start() - at));
        out += RyxValues::variableText(host_.vars().getVar(base::toLowerAscii(match->text(text, 1))));
        at = match->end();
    }
    out.append(text.substr(at));
    return out;
}

std::string TalvoWidgetBindings::shownNowText(std::string_view text) {
    const std::string_view trimmed = base::trimAscii(text);
    if (hasDollarName(text)) {
        if (!singleRefPattern().contains(trimmed) && RyxValues::isArithmetic(trimmed))
            if (std::optional<std::string> math = host_.vars().tryMath(text)) return *math;
        return host_.vars().resolveVarsInString(text);
    }
    if (RyxExpression::callsFunction(text) || trimmed.starts_with('\'') || trimmed.starts_with('"'))
        return host_.vars().tryMath(text).value_or(std::string(text));
    return std::string(text);
}

toolkit::WidgetPtr TalvoWidgetBindings::caseText(std::string_view text) {
    if (text.empty() && host_.config().tagName() == "p") return toolkit::SizedBox::shrink();
    std::string shown(text);
    if (const auto& apply = textCaseHook().get()) shown = apply(host_.config().attributes().get("_text-case"), shown);
    toolkit::WidgetPtr view = toolkit::Text::plain(std::move(shown));
    return host_.config().fields().innerWrap ? host_.config().fields().innerWrap(view) : view;
}

base::Hook<TalvoWidgetBindings::TextCaseFn>& TalvoWidgetBindings::textCaseHook() {
    static base::Hook<TextCaseFn> hook("TalvoWidgetBindings::textCase");
    return hook;
}

std::string TalvoWidgetBindings::evalTemplatePart(std::string_view part) {
    part = base::trimAscii(part);
    if (singleRefPattern().contains(part)) {
        if (auto ref = host_.eventData().eventRefAt(part, 0); ref && ref->end == part.size())
            return RyxValues::textForm(host_.eventData().getEventData(ref->key)).empty() ||
                           host_.eventData().getEventData(ref->key).isNone()
                       ? std::string()
                       : RyxValues::textForm(host_.eventData().getEventData(ref->key));
        return RyxValues::variableText(host_.vars().getVar(base::toLowerAscii(part.substr(1))));
    }
    if (expressionMark().contains(part)) {
        if (RyxResult<base::Value> math = host_.vars().evaluateMathExpression(part))
            return RyxValues::textForm(math.value());
        if (RyxResult<base::Value> textValue = host_.vars().evaluateTextExpression(part))
            return RyxExpression::show(textValue.value());
    }
    return interpolateRefs(part);
}

std::string TalvoWidgetBindings::renderTemplate(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (auto match = templatePart().search(text, at)) {
        out.append(text.substr(at, match->start() - at));
        out += evalTemplatePart(match->text(text, 1));
        at = match->end();
    }
    out.append(text.substr(at));
    return out;
}

toolkit::WidgetPtr TalvoWidgetBindings::buildTemplateText(std::string_view text) {
    const std::string source(text);
    auto collect = [this, source] {
        RyxNotifiers all;
        std::size_t at = 0;
        while (auto match = templatePart().search(source, at)) {
            for (auto& notifier : host_.vars().collectVarNotifiers(match->text(source, 1)))
                if (std::find(all.begin(), all.end(), notifier) == all.end()) all.push_back(notifier);
            at = match->end();
        }
        return all;
    };
    auto build = [this, source] { return caseText(renderTemplate(source)); };
    RyxNotifiers notifiers = collect();
    if (!notifiers.empty() && !host_.vars().missingRef(source))
        return RyxFollow::make({.notifiers = std::move(notifiers), .build = std::move(build)});
    return LateText::make({.build = std::move(build), .collect = std::move(collect)});
}

toolkit::WidgetPtr TalvoWidgetBindings::buildTextBinding(const std::string& text) {
    // Event data, read at build only.
    for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
        std::optional<RyxEventRef> ref = host_.eventData().eventRefAt(text, at);
        if (!ref) continue;
        const base::Value value = host_.eventData().getEventData(ref->key);
        if (value.isNone()) {
            RyxWarnings::warn(RyxWarningKind::text, "@text=\"" + text + "\": no $event." + ref->key +
                                                        " here (no event has run yet, or it has no " + ref->key + ")");
            return caseText("");
        }
        return caseText(RyxValues::textForm(value));
    }
    RyxNotifiers notifiers = host_.vars().collectVarNotifiers(text);
    if (!notifiers.empty() && !host_.vars().missingRef(text)) {
        if (singleRefPattern().contains(base::trimAscii(text))) {
            auto first = firstOf(notifiers);
            return RyxFollow::make({.notifiers = {first}, .build = [this, text] {
                                        const RyxVariablePtr variable =
                                            host_.vars().getVar(base::toLowerAscii(base::trimAscii(text).substr(1)));
                                        return caseText(RyxValues::variableText(variable));
                                    }});
        }
        // An operator alone does not make a sum: "slot-$item.id" and "Step 2 - $name" are texts.
        // The text must be arithmetic over its references, or a ternary.
        const bool arithmetic =
            (text.find_first_of("+-*/%()") != std::string::npos && RyxValues::isArithmetic(base::trimAscii(text))) ||
            RyxValues::splitTernary(text).has_value();
        const bool references = varOrIdRefPattern().contains(text) || RyxSmoother::usedIn(text);
        if (arithmetic && references) {
            return RyxFollow::make({.notifiers = std::move(notifiers), .build = [this, text] {
                                        RyxResult<base::Value> result = host_.vars().evaluateMathExpression(text);
                                        if (!result) {
                                            RyxWarnings::warn(RyxWarningKind::text,
                                                              "@text=\"" + text +
                                                                  "\" can't be worked out: " + result.error().message);
                                            return caseText("");
                                        }
                                        return caseText(RyxValues::textForm(result.value()));
                                    }});
        }
        return RyxFollow::make(
            {.notifiers = std::move(notifiers), .build = [this, text] { return caseText(interpolateRefs(text)); }});
    }
    if (hasDollarName(text))
        return LateText::make({.build = [this, text] { return caseText(shownNowText(text)); },
                               .collect = [this, text] { return host_.vars().collectVarNotifiers(text); }});
    return caseText(shownNowText(text));
}

double TalvoWidgetBindings::evalOpacity(std::string_view text) {
    for (const std::string& name : refNamesIn(text)) {
        if (text.find("$" + name) == std::string_view::npos) continue;
        if (!longestVarRef(base::toLowerAscii(name), [this](std::string_view n) { return host_.vars().getVar(n); }))
            return 1.0;
    }
    RyxResult<base::Value> result = host_.vars().evaluateMathExpression(text);
    if (!result || !result.value().isNumber()) return 1.0;
    return std::clamp(result.value().asDouble(), 0.0, 1.0);
}

std::string TalvoWidgetBindings::resolveStyleTemplate(std::string_view style) {
    return RyxStyleMath::resolveStyleTemplate(style,
                                              [this](std::string_view name) { return host_.vars().getVar(name); });
}

std::string TalvoWidgetBindings::formatStyleNumber(double number) { return RyxStyleMath::formatStyleNumber(number); }

toolkit::WidgetPtr TalvoWidgetBindings::withShowBinding(toolkit::WidgetPtr view) {
    const TagAttributes& attributes = host_.config().attributes();
    toolkit::WidgetPtr bound = view;
    if (const std::string* show = exactAttribute(attributes, "@show")) {
        const std::string text = *show;
        const bool condition = ConditionEvaluator::isCondition(text);
        std::string inner = text;
        bool negated = false;
        if (!condition) {
            const std::string_view left = base::trimAsciiLeft(text);
            if (left.starts_with('!')) {
                negated = true;
                inner = std::string(base::trimAsciiLeft(left.substr(1)));
            }
        }
        RyxNotifiers notifiers = host_.vars().collectVarNotifiers(inner);
        if (!notifiers.empty() && !host_.vars().missingRef(inner)) {
            if (condition) {
                bound = RyxFollow::make({.notifiers = std::move(notifiers), .build = [this, inner, view] {
                                             return host_.shown(host_.vars().evaluateCondition(inner))
                                                        ? view
                                                        : toolkit::SizedBox::shrink();
                                         }});
            } else {
                auto first = firstOf(notifiers);
                bound = RyxFollow::make({.notifiers = {first}, .build = [this, first, negated, view] {
                                             auto* variable = dynamic_cast<RyxVariable*>(first.get());
                                             bool value = variable && truthy(variable->value());
                                             if (negated) value = !value;
                                             return host_.shown(value) ? view : toolkit::SizedBox::shrink();
                                         }});
            }
        } else {
            bound =
                LateShow::make({.evaluate = [this, text] { return host_.shown(host_.vars().evaluateCondition(text)); },
                                .collect = [this, inner] { return host_.vars().collectVarNotifiers(inner); },
                                .child = view});
        }
    }
    if (const std::string* lateShow = exactAttribute(attributes, "@@show")) {
        const std::string text = *lateShow;
        RyxNotifiers notifiers = host_.vars().collectVarNotifiers(text);
        if (!notifiers.empty()) {
            return RyxFollow::make(
                {.notifiers = std::move(notifiers), .build = [this, text, view] {
                     const bool result = host_.vars().evaluateCondition(text);
                     if (result && lateShown_ != TalvoShown::shown) {
                         ++remountCount_;
                         host_.startOver();
                     }
                     host_.shown(result);
                     lateShown_ = result ? TalvoShown::shown : TalvoShown::hidden;
                     if (!result) return toolkit::SizedBox::shrink();
                     return toolkit::KeyedSubtree::make(
                         std::make_shared<toolkit::ValueKey<std::string>>("__remount-" + std::to_string(remountCount_)),
                         view);
                 }});
        }
        if (host_.vars().evaluateCondition(text)) {
            host_.fireLoadTriggers();
            host_.shown(true);
        } else {
            return toolkit::SizedBox::shrink();
        }
    }
    return bound;
}

namespace {

constexpr std::array<std::string_view, 14> kBindingFormTags = {
    "input",  "textarea",     "select",           "switch",       "checkbox",
    "slider", "radio-group",  "segmented-button", "file-picker",  "search-bar",
    "camera", "range-slider", "color-picker",     "colour-picker"};

bool isFormTag(std::string_view tag) {
    return std::find(kBindingFormTags.begin(), kBindingFormTags.end(), tag) != kBindingFormTags.end();
}

const base::Regex& idPropRefPattern() {
    static const base::Regex pattern = base::Regex::compile(R"(#([A-Za-z_][\w-]*\.[\w.]+))").value();
    return pattern;
}

bool hasChangeAction(const TalvoWidget& view) {
    return std::any_of(view.actions().begin(), view.actions().end(),
                       [](const HypermediaAction& action) { return action.trigger == "change"; });
}

} // namespace

std::string TalvoWidgetBindings::fillTemplate(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (auto match = templatePart().search(text, at)) {
        out.append(text.substr(at, match->start() - at));
        const std::string_view expression = match->text(text, 1);
        RyxResult<base::Value> result = RyxExpression::evaluate(expression, [this](std::string_view name) {
            auto ref =
                longestVarRef(base::toLowerAscii(name), [this](std::string_view n) { return host_.vars().getVar(n); });
            if (!ref) return base::Value();
            if (ref->rest.empty()) return ref->variable->value();
            return base::Value(RyxValues::variableText(ref->variable) + ref->rest);
        });
        if (result) {
            out += RyxExpression::show(result.value());
        } else {
            RyxWarnings::warn(RyxWarningKind::expr,
                              "value=\"" + std::string(match->text(text)) + "\": " + result.error().message);
        }
        at = match->end();
    }
    out.append(text.substr(at));
    return out;
}

std::shared_ptr<ComputedValue> TalvoWidgetBindings::computedFor(const std::string& expression, bool isChecked) {
    RyxNotifiers dependencies;
    std::size_t at = 0;
    while (auto match = varOrIdRefPattern().search(expression, at)) {
        at = match->end();
        RyxVariablePtr variable = host_.vars().getVar(base::toLowerAscii(match->text(expression, 1)));
        if (variable && std::find(dependencies.begin(), dependencies.end(), variable) == dependencies.end())
            dependencies.push_back(variable);
    }
    if (computedValue_ && computedExpr_ == expression && computedValue_->dependencies() == dependencies)
        return computedValue_;
    if (computedValue_) computedValue_->dispose();
    computedExpr_ = expression;
    std::weak_ptr<bool> alive = host_.aliveToken();
    computedValue_ = std::make_shared<ComputedValue>(
        std::move(dependencies), [this, alive, expression, isChecked]() -> std::optional<base::Value> {
            auto live = alive.lock();
            if (!live || !*live) return std::nullopt;
            const std::string filled =
                idPropRefPattern().replaceAll(expression, [this](std::string_view subject, const base::RegexMatch& m) {
                    RyxVariablePtr reading = host_.vars().getVar(base::toLowerAscii(m.text(subject, 1)));
                    if (!reading || reading->value().isNone()) return std::string(m.text(subject));
                    return RyxValues::variableText(reading);
                });
            if (isChecked) return base::Value(host_.vars().evaluateCondition(filled));
            if (filled.find("@{") != std::string::npos) return base::Value(fillTemplate(filled));
            RyxResult<base::Value> result = host_.vars().evaluateMathExpression(filled);
            if (!result) return std::nullopt;
            return result.value();
        });
    return computedValue_;
}

void TalvoWidgetBindings::updateMirrors() {
    const RyxVariablePtr& valueReading = host_.readings().valueReading();
    const bool wanted =
        boundNotifier_ && boundNotifier_ != valueReading && boundNotifier_ != nameVar_ && (valueReading || nameVar_);
    if (wanted && boundNotifier_ == mirroredNotifier_) return;
    boundToIdListening_.reset();
    idToBoundListening_.reset();
    mirroredNotifier_ = nullptr;
    if (!wanted) return;
    mirroredNotifier_ = boundNotifier_;
    std::weak_ptr<bool> alive = host_.aliveToken();
    auto toReading = [this, alive] {
        auto live = alive.lock();
        if (live && *live) mirrorBoundToIdValue();
    };
    boundToIdListening_ = std::make_shared<RyxListening>();
    boundToIdListening_->listen({mirroredNotifier_}, toReading);
    if (valueReading) {
        idToBoundListening_ = std::make_shared<RyxListening>();
        idToBoundListening_->listen({valueReading}, [this, alive] {
            auto live = alive.lock();
            const RyxVariablePtr& reading = host_.readings().valueReading();
            if (live && *live && mirroredNotifier_ && reading) mirroredNotifier_->setValue(reading->value());
        });
    }
    host_.afterFrame(toReading);
}

void TalvoWidgetBindings::mirrorBoundToIdValue() {
    if (!mirroredNotifier_) return;
    if (mirrorDepth() >= kMirrorHops) {
        const std::string* name = exactAttribute(host_.config().attributes(), "name");
        RyxWarnings::warn(RyxWarningKind::binding, "Value binding loop on <" + host_.config().tagName() +
                                                       (name ? " name=\"" + *name + "\"" : std::string()) +
                                                       "> \u2014 propagation stopped after " +
                                                       std::to_string(kMirrorHops) + " hops");
        return;
    }
    struct Depth {
        Depth() { ++mirrorDepth(); }
        ~Depth() { --mirrorDepth(); }
    } depth;
    const base::Value value = mirroredNotifier_->value();
    const RyxVariablePtr& valueReading = host_.readings().valueReading();
    if (valueReading && !(valueReading->value() == value)) valueReading->setValue(value);
    if (nameVar_ && !(nameVar_->value() == value)) nameVar_->setValue(value);
}

toolkit::WidgetPtr TalvoWidgetBindings::withValueBinding(toolkit::WidgetPtr composed) {
    const TalvoWidget& view = host_.config();
    const TagAttributes& attributes = view.attributes();
    const std::string& tag = view.tagName();
    const RyxVariablePtr& valueReading = host_.readings().valueReading();
    if (isFormTag(tag)) {
        const std::string name = attributes.get("name");
        nameVar_ = name.empty() ? nullptr : host_.vars().getVar(base::toLowerAscii(name));
        const std::string valueName = tag == "switch" || tag == "checkbox" ? "checked" : "value";
        RyxVariablePtr bound;
        const std::string* expression = exactAttribute(attributes, valueName);
        if (expression && varOrIdRefPattern().contains(*expression)) {
            if (std::optional<std::string> single = bindingVarName(*expression)) {
                bound = host_.vars().getVar(*single);
            } else {
                std::shared_ptr<ComputedValue> computed = computedFor(*expression, valueName == "checked");
                const RyxNotifiers& reads = computed->dependencies();
                const bool ownValue =
                    std::any_of(reads.begin(), reads.end(), [&](const std::shared_ptr<base::Listenable>& n) {
                        return (nameVar_ && n == nameVar_) || (valueReading && n == valueReading);
                    });
                if (ownValue) {
                    if (!selfBindingWarned_) {
                        selfBindingWarned_ = true;
                        RyxWarnings::warn(RyxWarningKind::binding,
                                          "<" + tag + " " + valueName + "=\"" + *expression +
                                              "\"> names the control's own value, so it cannot follow it: the "
                                              "control shows its own value instead");
                    }
                    base::Value seed = computed->value();
                    if (seed.isNone() && tag == "slider") seed = base::Value(attributes.get("min", "0"));
                    if (!seed.isNone()) {
                        host_.afterFrame([this, seed] {
                            auto empty = [](const RyxVariablePtr& v) {
                                return v && (v->value().isNone() || v->value() == base::Value(std::string()));
                            };
                            const RyxVariablePtr& reading = host_.readings().valueReading();
                            if (empty(nameVar_)) nameVar_->setValue(seed);
                            if (empty(reading)) reading->setValue(seed);
                        });
                    }
                } else {
                    bound = computed;
                }
            }
        }
        if (!bound) bound = nameVar_ ? nameVar_ : valueReading;
        boundNotifier_ = bound;
        updateMirrors();
    }
    const bool changeScope = !attributes.get("name").empty() || hasChangeAction(view) ||
                             attributes.contains("@on.change") || valueReading || boundNotifier_;
    if (!changeScope) return composed;
    std::weak_ptr<bool> alive = host_.aliveToken();
    auto onChange = std::make_shared<const TalvoChangeScope::ChangeCallback>(
        [this, alive](std::string_view value, const base::Value& previous, const base::Value& extra) {
            if (auto live = alive.lock(); live && *live && host_.isMounted()) onControlChange(value, previous, extra);
        });
    std::shared_ptr<const TalvoChangeScope::ReadingPublisher> publisher;
    if (host_.readings().hasIdReadings())
        publisher = std::make_shared<const TalvoChangeScope::ReadingPublisher>(
            [this, alive](std::string_view name, const base::Value& value) {
                if (auto live = alive.lock(); live && *live) host_.readings().setReading(name, value);
            });
    return TalvoChangeScope::make({.onChange = std::move(onChange),
                                   .boundVar = boundNotifier_,
                                   .setReading = std::move(publisher),
                                   .child = composed});
}

void TalvoWidgetBindings::onControlChange(std::string_view value, const base::Value& previous,
                                          const base::Value& extra) {
    const TagAttributes& attributes = host_.config().attributes();
    const std::string name = base::toLowerAscii(attributes.get("name"));
    auto variableOf = [this](const std::string& key) -> RyxVariablePtr {
        if (RyxVariablePtr variable = host_.vars().getVar(key)) return variable;
        const auto& page = TalvoWidgetVars::pageVariables();
        auto it = page.find(key);
        return it == page.end() ? nullptr : it->second;
    };
    const base::Value typed = RyxValues::parseTypedValue(value);
    const bool scoped = attributes.get("_name-scope") == "local";
    // Every enclosing scope that took the field's name (a form, and `<main>` around it) holds the
    // field's current value, so that a request from anywhere inside them sends what it holds now.
    auto writeScoped = [this, scoped](const std::string& key, const RyxVariablePtr& variable,
                                      const base::Value& typed) {
        if (variable) variable->setValue(typed);
        if (!scoped) return;
        for (TalvoWidgetVars* scope = host_.vars().enclosing(); scope; scope = scope->enclosing()) {
            if (RyxVariablePtr outer = scope->local(key); outer && outer != variable) outer->setValue(typed);
        }
    };
    if (!name.empty() && host_.config().tagName() == "range-slider" && extra.isMap()) {
        for (const char* end : {"min", "max"}) {
            const std::string key = name + "_" + end;
            RyxVariablePtr variable = variableOf(key);
            if (!variable) continue;
            const base::Value part = extra.get(end);
            writeScoped(key, variable,
                        RyxValues::parseTypedValue(part.isString() ? part.asString() : RyxValues::textForm(part)));
        }
    } else if (!name.empty()) {
        RyxVariablePtr variable;
        if (scoped) {
            variable = host_.vars().getVar(name);
        } else {
            const auto& page = TalvoWidgetVars::pageVariables();
            auto it = page.find(name);
            if (it != page.end()) variable = it->second;
        }
        writeScoped(name, variable, typed);
    }
    if (const RyxVariablePtr& reading = host_.readings().valueReading()) reading->setValue(typed);
    if (nameVar_ && !(nameVar_->value() == typed)) nameVar_->setValue(typed);
    host_.readings().idReadingsFromExtra(extra);
    host_.eventData().setEventData("value", base::Value(std::string(value)));
    host_.eventData().setEventData("previous", previous);
    if (extra.isMap())
        for (const auto& [key, entry] : *extra.asMap()) host_.eventData().setEventData(key, entry);
    if (const std::string* onChange = attributes.find("@on.change")) host_.handleEvent("change", nullptr, onChange);
    const std::vector<HypermediaAction> actions = host_.config().actions();
    for (const HypermediaAction& action : actions)
        if (action.trigger == "change") host_.handleEvent("change", &action, nullptr);
}

toolkit::WidgetPtr TalvoWidgetBindings::withBindings(toolkit::WidgetPtr composed) {
    const TagAttributes& attributes = host_.config().attributes();
    composed = withValueBinding(std::move(composed));

    // Text content: "@text" wins over "@template".
    if (const std::string* text = exactAttribute(attributes, "@text")) composed = buildTextBinding(*text);
    else if (const std::string* tmpl = exactAttribute(attributes, "@template")) composed = buildTemplateText(*tmpl);

    // Reactive style.
    const std::string* style = attributes.find("style");
    if (style && styleHasVarRef(*style) && host_.config().fields().styleWrapper) {
        RyxNotifiers notifiers;
        const std::string source = *style;
        std::size_t at = 0;
        while (auto match = styleVarRefPattern().search(source, at)) {
            at = match->end();
            RyxVariablePtr variable = host_.vars().getVar(styleVarRefName(source, *match));
            if (variable && std::find(notifiers.begin(), notifiers.end(), variable) == notifiers.end())
                notifiers.push_back(variable);
        }
        if (!notifiers.empty()) {
            const toolkit::WidgetPtr inner = composed;
            const std::string* shader = attributes.find("transition-shader");
            std::optional<std::string> shaderName = shader ? std::optional<std::string>(*shader) : std::nullopt;
            const std::chrono::milliseconds duration = styleTransitionDuration(source);
            composed = RyxFollow::make(
                {.notifiers = std::move(notifiers), .build = [this, source, inner, shaderName, duration] {
                     std::string resolved = resolveStyleTemplate(source);
                     toolkit::WidgetPtr styled = host_.config().fields().styleWrapper(resolved, inner);
                     if (!shaderName) return styled;
                     // Every change of the resolved style plays the shader from the old look.
                     return ShaderTransition::make({.child = std::move(styled),
                                                    .shaderName = *shaderName,
                                                    .duration = duration,
                                                    .transitionKey = std::move(resolved)});
                 }});
        }
    }

    // Opacity.
    if (const std::string* opacity = exactAttribute(attributes, "@opacity")) {
        const std::string text = *opacity;
        RyxNotifiers notifiers = host_.vars().collectVarNotifiers(text);
        const toolkit::WidgetPtr inner = composed;
        if (!notifiers.empty()) {
            composed =
                RyxFollow::make({.notifiers = std::move(notifiers), .build = [this, text, inner] {
                                     return toolkit::Opacity::make({.opacity = evalOpacity(text), .child = inner});
                                 }});
        } else {
            composed = toolkit::Opacity::make({.opacity = evalOpacity(text), .child = inner});
        }
    }

    return withShowBinding(std::move(composed));
}

} // namespace talvoapps
