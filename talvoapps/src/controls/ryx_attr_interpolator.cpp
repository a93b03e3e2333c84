/*
 * Replaces variable references and template parts inside a record's attribute texts and keeps the
 * result current as the values behind them change. A build opens a subscription pass, walks the
 * attributes, looks names up through the build context and subscribes to each variable it finds,
 * then closes the pass, which drops what was not read again. A change notice comes back through
 * onDependencyChanged and ends in setState, so the next build can compare fresh attributes with
 * the last ones and may reuse the last view. The lookup needs the context pointer, which is set
 * just for that pass.
 */
#include "talvoapps/src/controls/ryx_attr_interpolator.h"

#include "talvoapps/src/controls/apps_build_runtime.h"
#include "talvoapps/src/controls/form_naming.h"
#include "talvoapps/src/controls/hypermedia_controls.h"
#include "talvoapps/src/controls/ryx_expression.h"
#include "talvoapps/src/controls/ryx_expression_values.h"
#include "talvoapps/src/controls/ryx_smoother.h"
#include "talvoapps/src/controls/ryx_text.h"
#include "talvoapps/src/controls/ryx_warnings.h"
#include "talvoapps/src/controls/tag_data.h"

#include "base/ascii.h"
#include "base/regex.h"

#include <algorithm>
#include <array>

namespace talvoapps {

// ---- ParentSideSubscriptions ----------------------------------------------------------------

ParentSideSubscriptions::~ParentSideSubscriptions() { unsubscribeAll(); }

// Clears the marks but keeps the listeners, so a notifier read again in this pass costs no remove
// and add.
void ParentSideSubscriptions::beginPass() {
    for (Subscription& subscription : subscriptions_) subscription.read = false;
}

// A null notifier is ignored, and one already held is just marked as read, so reading a variable
// twice in a pass leaves a single listener.
void ParentSideSubscriptions::subscribe(std::shared_ptr<base::Listenable> notifier) {
    if (!notifier) return;
    for (Subscription& subscription : subscriptions_) {
        if (subscription.notifier == notifier) {
            subscription.read = true;
            return;
        }
    }
    // The listener holds the token weakly: a call that still arrives after unsubscribeAll finds it
    // false or gone and does nothing, without touching this object's other members.
    std::weak_ptr<bool> alive = alive_;
    const base::ListenerId listener = notifier->addListener([this, alive] {
        if (auto live = alive.lock(); live && *live) onDependencyChanged();
    });
    subscriptions_.push_back({std::move(notifier), listener, true});
}

// Must follow the reads of the pass: whatever subscribe has not marked since beginPass loses its
// listener and is released here.
void ParentSideSubscriptions::endPass() {
    std::erase_if(subscriptions_, [](Subscription& subscription) {
        if (subscription.read) return false;
        subscription.notifier->removeListener(subscription.listener);
        return true;
    });
}

void ParentSideSubscriptions::unsubscribeAll() {
    *alive_ = false;
    for (Subscription& subscription : subscriptions_) subscription.notifier->removeListener(subscription.listener);
    subscriptions_.clear();
    // Old listeners stay tied to the dead token, while a fresh one lets this object subscribe
    // again.
    alive_ = std::make_shared<bool>(true);
}

// ---- RyxAttrInterpolator --------------------------------------------------------------------

namespace {

// Compared with the start of the name, so "on-" stops "on-tap" but lets "once" through.
constexpr std::array<std::string_view, 7> kNotInterpolablePrefixes = {"@",       "_",       "var-", "data-",
                                                                      "global-", "action-", "on-"};
constexpr std::array<std::string_view, 11> kNotInterpolableNames = {
    "style", "trigger", "action", "actions", "target", "select", "swap", "indicator", "method", "class", "params"};
// On these tags "value", "checked" and "name" stay as written; on other tags the same three names
// can be resolved.
constexpr std::array<std::string_view, 14> kFormTags = {
    "input",  "textarea",     "select",           "switch",       "checkbox",
    "slider", "radio-group",  "segmented-button", "file-picker",  "search-bar",
    "camera", "range-slider", "color-picker",     "colour-picker"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// A cheap first test that may say yes too often: "$5" passes here, yet the reference pattern
// rejects it because a name can't start with a digit.
bool holdsMarks(std::string_view value) {
    return value.find('$') != std::string_view::npos || value.find("@{") != std::string_view::npos;
}

// The mark can be the attribute text "true", or an extra that is either the boolean true or the
// text "true".
bool markedInterpolated(const TagData& record) {
    auto isTrue = [](const base::Value& value) {
        return value.isBool() ? value.asBool() : value.isString() && value.asString() == "true";
    };
    if (const std::string* written = record.attributes.find("_interpolated"); written && *written == "true")
        return true;
    return isTrue(record.extras.get("_interpolated"));
}

std::string valueText(const RyxVariablePtr& variable) {
    if (!variable || variable->value().isNone()) return {};
    return RyxValues::textForm(variable->value());
}

/// The smoother's frame counter as a notifier to hold; it lives for the whole process.
std::shared_ptr<base::Listenable> smootherTick() {
    // An empty owner paired with the tick's address makes a non-null pointer that never deletes
    // the tick. It compares equal on each call, so subscribe recognises it as the same notifier.
    static const std::shared_ptr<base::Listenable> tick(std::shared_ptr<void>(), &RyxSmoother::tick());
    return tick;
}

class RyxAttrInterpolatorState final : public toolkit::State<RyxAttrInterpolator>, public ParentSideSubscriptions {
public:
    // This token belongs to the state and guards the setState call below; the base class has its
    // own for its listeners.
    ~RyxAttrInterpolatorState() override { *alive_ = false; }

    void didUpdateWidget(const toolkit::Widget&) override { configurationChanged_ = true; }
    void didChangeDependencies() override { configurationChanged_ = true; }
    void dispose() override { unsubscribeAll(); }

    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        const RyxAttrInterpolatorArgs& args = widget().args;
        if (!args.record || !args.renderChild) return shownChild(nullptr);
        // Read before both flags are cleared. If the widget or its inherited dependencies changed
        // as well, the child must be built again even when the attributes come out equal.
        const bool onlyDependency = dependencyChanged_ && !configurationChanged_;
        dependencyChanged_ = false;
        configurationChanged_ = false;
        context_ = &context;
        beginPass();
        TagAttributes resolved = resolve(*args.record);
        endPass();
        context_ = nullptr;

        // Handing back the same view object skips renderChild when a followed value changed but
        // the resolved text did not.
        if (onlyDependency && lastView_ && resolved == lastAttributes_) return lastView_;
        // Equal attributes from a rebuilt parent keep the last record, so the build finds what
        // it prepared for it before.
        if (!lastRecord_ || !(resolved == lastAttributes_) || lastSource_ != args.record) {
            // The source record stays untouched, since the resolved texts go into a copy. The
            // source pointer is kept beside it, so another record with equal attributes still gets
            // its own copy.
            auto copy = args.record->copy();
            copy->attributes = resolved;
            copy->extras.set("_interpolated", true);
            lastRecord_ = std::move(copy);
            lastSource_ = args.record;
        }
        lastAttributes_ = std::move(resolved);
        lastView_ = shownChild(args.renderChild(lastRecord_, args.index, args.total));
        return lastView_;
    }

protected:
    void onDependencyChanged() override {
        std::weak_ptr<bool> alive = alive_;
        // The state may be gone or unmounted by the time this runs, so both are checked before
        // setState. The flag is set here, together with the setState that leads to the build
        // reading it.
        outsideBuild([this, alive] {
            auto live = alive.lock();
            if (!live || !*live || !mounted()) return;
            dependencyChanged_ = true;
            setState();
        });
    }

private:
    TagAttributes resolve(const TagData& record) {
        TagAttributes out;
        out.reserve(record.attributes.size());
        for (const auto& [name, value] : record.attributes) {
            // Attributes that fail both tests are copied as they are, so the result has the same
            // names as the source record.
            if (holdsMarks(value) && RyxAttrInterpolator::isInterpolable(record.tag, name)) {
                out.set(name, interpolate(name, value));
            } else if (name == "style" && value.find("@{") != std::string::npos) {
                out.set(name, fillStyleParts(value));
            } else {
                out.set(name, value);
            }
        }
        return out;
    }

    /// The literal stretches with their "$" references replaced, and each template part worked out.
    std::string interpolate(std::string_view attribute, std::string_view value) {
        std::string out;
        std::size_t at = 0;
        // Templates are cut out first, so a "$" inside one is never replaced as plain text. In "a
        // $x b @{x} c" the pieces are the stretch "a $x b ", the expression "x" and the stretch "
        // c".
        while (auto part = RyxAttrInterpolator::templatePart().search(value, at)) {
            replaceRefs(out, value.substr(at, part->start() - at));
            out += evalTemplate(attribute, part->text(value, 1));
            at = part->end();
        }
        replaceRefs(out, value.substr(at));
        return out;
    }

    void replaceRefs(std::string& out, std::string_view stretch) {
        std::size_t at = 0;
        while (auto match = RyxAttrInterpolator::ref().search(stretch, at)) {
            out.append(stretch.substr(at, match->start() - at));
            // The pattern accepts dots, so "Hi $name." captures "name.". If just "name" is a
            // variable, its value is written and the rest is put back after it. A reference with
            // no variable at all disappears from the text.
            if (std::optional<RyxLongestRef> found = lookup(match->text(stretch, 1))) {
                out += valueText(found->variable);
                out += found->rest;
            }
            at = match->end();
        }
        out.append(stretch.substr(at));
    }

    /// Each template part of a style worked out; its "$" references stay for the element's own style.
    std::string fillStyleParts(std::string_view style) {
        std::string out;
        std::size_t at = 0;
        while (auto part = RyxAttrInterpolator::templatePart().search(style, at)) {
            out.append(style.substr(at, part->start() - at));
            out += evalTemplate("style", unprotectStyleTemplates(part->text(style, 1)));
            at = part->end();
        }
        out.append(style.substr(at));
        return out;
    }

    std::string evalTemplate(std::string_view attribute, std::string_view expression) {
        // An expression that smooths a number changes with time and not just with its variables,
        // so the view also follows the frame counter.
        if (RyxSmoother::usedIn(expression)) subscribe(smootherTick());
        RyxResult<base::Value> result = RyxExpression::evaluate(expression, [this](std::string_view name) {
            std::optional<RyxLongestRef> found = lookup(name);
            if (!found) return base::Value();
            // A full match keeps the value's own type, so a number stays a number in the
            // expression. With a remainder the two are joined as text, and an unknown name gives
            // an empty value.
            if (found->rest.empty()) return found->variable->value();
            return base::Value(valueText(found->variable) + found->rest);
        });
        if (result) return RyxExpression::show(result.value());
        // A failing expression is reported and leaves an empty text in its place; the rest of the
        // attribute is still filled in.
        RyxWarnings::warn(RyxWarningKind::expr, std::string(attribute) + "=\"@{" + std::string(expression) +
                                                    "}\": " + result.error().message);
        return {};
    }

    /// The variable of the longest leading part of the name around this view, now followed.
    std::optional<RyxLongestRef> lookup(std::string_view name) {
        // Names are lowered first, so "$Count" and "$count" reach the same variable.
        std::optional<RyxLongestRef> found = longestVarRef(
            base::toLowerAscii(name), [this](std::string_view part) { return resolveVarFromContext(*context_, part); });
        if (found) subscribe(found->variable);
        return found;
    }

    toolkit::BuildContext* context_ = nullptr; // during a build only
    TagAttributes lastAttributes_;
    TagDataPtr lastRecord_;
    TagDataPtr lastSource_;
    toolkit::WidgetPtr lastView_;
    bool dependencyChanged_ = false;
    bool configurationChanged_ = true;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

RyxAttrInterpolator::~RyxAttrInterpolator() = default;

std::unique_ptr<toolkit::State<>> RyxAttrInterpolator::createState() const {
    return std::make_unique<RyxAttrInterpolatorState>();
}

const base::Regex& RyxAttrInterpolator::templatePart() {
    // The expression can't contain braces: "@{a + 1}" matches, "@{a{b}" does not. Compiled once,
    // on first use.
    static const base::Regex pattern = base::Regex::compile(R"(@\{([^{}]*)\})").value();
    return pattern;
}

const base::Regex& RyxAttrInterpolator::ref() {
    static const base::Regex pattern = base::Regex::compile(R"(\$([A-Za-z_][\w.]*))").value();
    return pattern;
}

bool RyxAttrInterpolator::isInterpolable(std::string_view tag, std::string_view attribute) {
    if (tag == "particles") return false;
    for (std::string_view prefix : kNotInterpolablePrefixes)
        if (attribute.starts_with(prefix)) return false;
    if (among(kNotInterpolableNames, attribute)) return false;
    // A "value" on an "input" is left alone, while a "value" on a tag outside the form list is
    // resolved.
    if ((attribute == "value" || attribute == "checked" || attribute == "name") && among(kFormTags, tag)) return false;
    return true;
}

bool RyxAttrInterpolator::needs(const TagData& record) {
    if (markedInterpolated(record) || record.attributes.empty()) return false;
    for (const auto& [name, value] : record.attributes) {
        if (name == "style") {
            // The bare mark is enough for a style, without testing the full pattern.
            if (value.find("@{") != std::string::npos) return true;
            continue;
        }
        // The value is read first: a reference is rare, and the name test compares many words.
        if (!holdsMarks(value) || !isInterpolable(record.tag, name)) continue;
        // The patterns run last and settle the matter: a price such as "$5" alone doesn't cause a
        // wrapper.
        if (ref().contains(value) || templatePart().contains(value)) return true;
    }
    return false;
}

} // namespace talvoapps
