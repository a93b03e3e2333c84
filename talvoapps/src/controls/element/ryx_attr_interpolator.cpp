#include "talvoapps/src/controls/element/ryx_attr_interpolator.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_smoother.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/ascii.h"
#include "base/regex.h"

#include <algorithm>
#include <array>

namespace talvoapps {

// ---- ParentSideSubscriptions ----------------------------------------------------------------

ParentSideSubscriptions::~ParentSideSubscriptions() { unsubscribeAll(); }

void ParentSideSubscriptions::beginPass() {
    for (Subscription& subscription : subscriptions_) subscription.read = false;
}

void ParentSideSubscriptions::subscribe(std::shared_ptr<base::Listenable> notifier) {
    if (!notifier) return;
    for (Subscription& subscription : subscriptions_) {
        if (subscription.notifier == notifier) {
            subscription.read = true;
            return;
        }
    }
    std::weak_ptr<bool> alive = alive_;
    const base::ListenerId listener = notifier->addListener([this, alive] {
        if (auto live = alive.lock(); live && *live) onDependencyChanged();
    });
    subscriptions_.push_back({std::move(notifier), listener, true});
}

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
    alive_ = std::make_shared<bool>(true);
}

// ---- BuiltChildren ----------------------------------------------------------------------------

namespace {

BuiltChildren*& openRound() {
    static BuiltChildren* open = nullptr;
    return open;
}

} // namespace

BuiltChildren::Round::Round(BuiltChildren& children, const TagData* record, bool offer)
    : children_(children), outer_(openRound()) {
    children.record_ = record;
    children.offer_ = offer;
    children.claimed_ = false;
    children.next_.clear();
    openRound() = &children;
}

BuiltChildren::Round::~Round() {
    openRound() = outer_;
    // A build that made its children some other way leaves nothing to hand out next time.
    // The two lists trade places, so neither is allocated again at the next round.
    if (children_.claimed_) children_.last_.swap(children_.next_);
    else children_.last_.clear();
    children_.next_.clear();
    children_.record_ = nullptr;
}

BuiltChildren* BuiltChildren::claim(const TagData* record) {
    BuiltChildren* open = openRound();
    if (!open || !record || open->record_ != record || open->claimed_) return nullptr;
    open->claimed_ = true;
    return open;
}

toolkit::WidgetPtr BuiltChildren::reuse(const TagDataPtr& child, int index, int total) const {
    if (!offer_ || index < 0 || static_cast<std::size_t>(index) >= last_.size()) return nullptr;
    const Entry& entry = last_[static_cast<std::size_t>(index)];
    if (entry.record != child || entry.index != index || entry.total != total) return nullptr;
    return entry.view;
}

void BuiltChildren::keep(TagDataPtr child, int index, int total, toolkit::WidgetPtr view) {
    next_.push_back({std::move(child), index, total, std::move(view)});
}

// ---- RyxAttrInterpolator --------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 7> kNotInterpolablePrefixes = {"@",       "_",       "var-", "data-",
                                                                      "global-", "action-", "on-"};
constexpr std::array<std::string_view, 11> kNotInterpolableNames = {
    "style", "trigger", "action", "actions", "target", "select", "swap", "indicator", "method", "class", "params"};
constexpr std::array<std::string_view, 14> kFormTags = {
    "input",  "textarea",     "select",           "switch",       "checkbox",
    "slider", "radio-group",  "segmented-button", "file-picker",  "search-bar",
    "camera", "range-slider", "color-picker",     "colour-picker"};

bool holdsMarks(std::string_view value) {
    return value.find('$') != std::string_view::npos || value.find("@{") != std::string_view::npos;
}

/// A chart's own source written as one whole "$name" is the chart's to read, as a series' is: the
/// chart follows the variable itself (one created later too) and takes a list variable as a list.
bool chartReadsItself(std::string_view tag, std::string_view attribute, std::string_view value) {
    if (tag != "chart" || (attribute != "data" && attribute != "labels" && attribute != "in")) return false;
    value = base::trimAscii(value);
    if (value.size() < 2 || value[0] != '$') return false;
    return std::all_of(value.begin() + 1, value.end(), [](char c) { return base::isAsciiWordChar(c) || c == '.'; });
}

bool markedInterpolated(const TagData& record) {
    auto isTrue = [](const base::Value& value) {
        return value.isBool() ? value.asBool() : value.isString() && std::string_view(value.asString()) == "true";
    };
    // The mark a resolved copy carries is read first: every build of one asks.
    if (const base::Value* marked = record.extras.find("_interpolated"); marked && isTrue(*marked)) return true;
    const std::string* written = record.attributes.find("_interpolated");
    return written && std::string_view(*written) == "true";
}

/// The smoother's frame counter as a notifier to hold; it lives for the whole process.
std::shared_ptr<base::Listenable> smootherTick() {
    static const std::shared_ptr<base::Listenable> tick(std::shared_ptr<void>(), &RyxSmoother::tick());
    return tick;
}

/// One attribute of a record that a build works out: its place among the record's attributes and
/// the pieces its value was cut into, found once for each record.
struct PlannedAttribute {
    enum class Piece { literal, ref, part };
    struct Step {
        Piece piece;
        std::string text;    // the literal text, the lower-case reference name, or the expression
        bool smooth = false; // a part that uses smoothing
    };
    std::string name;
    std::vector<Step> steps;
};

/// Cuts a value at its template parts and, unless `styleOnly`, the literal stretches at their "$"
/// references. A style keeps its "$" references for the element's own reactive style, and its parts
/// are unprotected.
std::vector<PlannedAttribute::Step> planValue(std::string_view value, bool styleOnly) {
    using Piece = PlannedAttribute::Piece;
    std::vector<PlannedAttribute::Step> steps;
    auto literal = [&steps](std::string_view text) {
        if (text.empty()) return;
        if (!steps.empty() && steps.back().piece == Piece::literal) steps.back().text += text;
        else steps.push_back({Piece::literal, std::string(text)});
    };
    auto stretch = [&](std::string_view text) {
        if (styleOnly) return literal(text);
        std::size_t at = 0;
        while (auto match = RyxAttrInterpolator::ref().search(text, at)) {
            literal(text.substr(at, match->start() - at));
            steps.push_back({Piece::ref, base::toLowerAscii(match->text(text, 1))});
            at = match->end();
        }
        literal(text.substr(at));
    };
    std::size_t at = 0;
    while (auto part = RyxAttrInterpolator::templatePart().search(value, at)) {
        stretch(value.substr(at, part->start() - at));
        std::string expression(part->text(value, 1));
        if (styleOnly) expression = unprotectStyleTemplates(expression);
        const bool smooth = RyxSmoother::usedIn(expression);
        steps.push_back({Piece::part, std::move(expression), smooth});
        at = part->end();
    }
    stretch(value.substr(at));
    return steps;
}

class RyxAttrInterpolatorState final : public toolkit::State<RyxAttrInterpolator>, public ParentSideSubscriptions {
public:
    ~RyxAttrInterpolatorState() override { *alive_ = false; }

    void didUpdateWidget(const toolkit::Widget&) override { configurationChanged_ = true; }
    void didChangeDependencies() override { configurationChanged_ = true; }
    void dispose() override { unsubscribeAll(); }

    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        const RyxAttrInterpolatorArgs& args = widget().args;
        if (!args.record || !args.renderChild) return shownChild(nullptr);
        const bool onlyDependency = dependencyChanged_ && !configurationChanged_;
        dependencyChanged_ = false;
        configurationChanged_ = false;
        if (planSource_ != args.record) plan(args);
        context_ = &context;
        beginPass();
        std::vector<std::string> values;
        values.reserve(plan_.size());
        for (const PlannedAttribute& attribute : plan_) values.push_back(resolve(attribute));
        endPass();
        context_ = nullptr;

        // Only the worked-out values can differ from the last build's attributes: the others are the
        // record's own, and a new record is a new configuration.
        const bool same = lastRecord_ && lastSource_ == args.record && values == lastValues_;
        if (onlyDependency && lastView_ && same) return lastView_;
        // Equal attributes from a rebuilt parent keep the last record, so the build finds what
        // it prepared for it before.
        if (!same) {
            auto copy = args.record->copy();
            for (std::size_t i = 0; i < plan_.size(); ++i) copy->attributes.set(plan_[i].name, values[i]);
            copy->extras.set("_interpolated", true);
            if (!planReadByPreparation_) copy->sharePreparedOf(*args.record);
            lastRecord_ = std::move(copy);
            lastSource_ = args.record;
            lastValues_ = std::move(values);
        }
        // A changed value leaves the children's records as they were: what they built is kept.
        BuiltChildren::Round round(children_, lastRecord_.get(), onlyDependency);
        lastView_ = shownChild(args.renderChild(lastRecord_, args.index, args.total));
        return lastView_;
    }

protected:
    void onDependencyChanged() override {
        std::weak_ptr<bool> alive = alive_;
        outsideBuild([this, alive] {
            auto live = alive.lock();
            if (!live || !*live || !mounted()) return;
            dependencyChanged_ = true;
            setState();
        });
    }

private:
    /// The attributes the record's builds work out, each cut into its pieces once.
    void plan(const RyxAttrInterpolatorArgs& args) {
        const TagDataPtr& record = args.record;
        plan_.clear();
        planReadByPreparation_ = !args.preparationReads;
        for (const auto& [name, value] : record->attributes) {
            const bool interpolates = holdsMarks(value) && RyxAttrInterpolator::isInterpolable(record->tag, name) &&
                                      !chartReadsItself(record->tag, name, value);
            const bool style = !interpolates && name == "style" && value.find("@{") != std::string::npos;
            if (!interpolates && !style) continue;
            plan_.push_back({name, planValue(value, style)});
            if (args.preparationReads && args.preparationReads(record->tag, name)) planReadByPreparation_ = true;
        }
        planSource_ = record;
    }

    /// An attribute's value: literal stretches as written, "$" references replaced and template
    /// parts worked out, in order.
    std::string resolve(const PlannedAttribute& attribute) {
        std::string out;
        for (const PlannedAttribute::Step& step : attribute.steps) {
            switch (step.piece) {
            case PlannedAttribute::Piece::literal: out += step.text; break;
            case PlannedAttribute::Piece::ref:
                if (std::optional<RyxLongestRef> found = lookup(step.text)) {
                    out += RyxValues::variableText(found->variable);
                    out += found->rest;
                }
                break;
            case PlannedAttribute::Piece::part: out += evalTemplate(attribute.name, step.text, step.smooth); break;
            }
        }
        return out;
    }

    std::string evalTemplate(std::string_view attribute, std::string_view expression, bool smooth) {
        if (smooth) subscribe(smootherTick());
        RyxResult<base::Value> result = RyxExpression::evaluate(expression, [this](std::string_view name) {
            std::optional<RyxLongestRef> found = lookup(base::toLowerAscii(name));
            if (!found) return base::Value();
            if (found->rest.empty()) return found->variable->value();
            return base::Value(RyxValues::variableText(found->variable) + found->rest);
        });
        if (result) return RyxExpression::show(result.value());
        RyxWarnings::warn(RyxWarningKind::expr, std::string(attribute) + "=\"@{" + std::string(expression) +
                                                    "}\": " + result.error().message);
        return {};
    }

    /// The variable of the longest leading part of the (lower-case) name around this view, now
    /// followed.
    std::optional<RyxLongestRef> lookup(std::string_view lower) {
        std::optional<RyxLongestRef> found =
            longestVarRef(lower, [this](std::string_view part) { return resolveVarFromContext(*context_, part); });
        if (found) subscribe(found->variable);
        return found;
    }

    toolkit::BuildContext* context_ = nullptr; // during a build only
    std::vector<PlannedAttribute> plan_;
    TagDataPtr planSource_;
    bool planReadByPreparation_ = true;   // the preparation reads a planned attribute
    std::vector<std::string> lastValues_; // one a planned attribute
    TagDataPtr lastRecord_;
    TagDataPtr lastSource_;
    toolkit::WidgetPtr lastView_;
    BuiltChildren children_; // the children of the last build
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
    if (RyxText::isOneOf(kNotInterpolableNames, attribute)) return false;
    if ((attribute == "value" || attribute == "checked" || attribute == "name") && RyxText::isOneOf(kFormTags, tag))
        return false;
    return true;
}

bool RyxAttrInterpolator::needs(const TagData& record) {
    if (record.attributes.empty() || markedInterpolated(record)) return false;
    for (const auto& [name, value] : record.attributes) {
        // Compared as views: the length is told apart before any character.
        const std::string_view attribute = name;
        if (attribute == "style") {
            if (value.find("@{") != std::string::npos) return true;
            continue;
        }
        // The value is read first: a reference is rare, and the name test compares many words.
        if (!holdsMarks(value) || !isInterpolable(record.tag, attribute) ||
            chartReadsItself(record.tag, attribute, value))
            continue;
        if (ref().contains(value) || templatePart().contains(value)) return true;
    }
    return false;
}

} // namespace talvoapps
