// The chart element. Sections: sources (lists, references, numbers, rows); the state (listeners,
// keep windows, animation, highlight); the builder.

#include "talvoapps/src/charts/chart/chart_builders.h"

#include "talvoapps/src/charts/chart/ryx_chart_painter.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/talvo_widget_vars.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/task.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

// Indexed by series position modulo 6, so the modulus in `build` must match the length here. The
// first series takes the theme's primary colour instead, so the first entry is reached at position
// 6, then 12.
constexpr std::uint32_t kSeriesPalette[] = {0xFF2563EB, 0xFF9CA3AF, 0xFF16A34A, 0xFFF59E0B, 0xFFDC2626, 0xFF7C3AED};

// The attributes stay as raw text. They are parsed again on each build, because a `$` reference or
// a theme can give a different result each time.
struct RyxChartArgs {
    TagAttributes attributes;
    std::vector<TagAttributes> series;
};

class RyxChartState;

class RyxChart final : public StatefulWidgetOf<RyxChart, RyxChartArgs, RyxChartState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxChart() override;
    std::string debugName() const override { return "RyxChart"; }
};

RyxChart::~RyxChart() = default;

// Strings bypass `RyxExpression::show`, so a label or a comma list comes through exactly as it was
// written.
std::string textOfValue(const base::Value& value) {
    if (value.isString()) return value.asString();
    return RyxExpression::show(value);
}

/// A real of a value: numbers as they are, texts read as decimals; NaN, infinities and anything
/// else are gaps.
std::optional<double> chartNumber(const base::Value& value) {
    if (value.isNone()) return std::nullopt;
    if (value.isNumber()) {
        double number = value.asDouble();
        return std::isfinite(number) ? std::optional(number) : std::nullopt;
    }
    // These would turn into text below and could be mistaken for a number, so they leave as gaps
    // first.
    if (value.isBool() || value.isList() || value.isMap()) return std::nullopt;
    // Spaces around a text are dropped before it is read, so " 12.5 " counts as 12.5.
    return StyleNumbers::decimal(base::trimAscii(textOfValue(value)));
}

// Takes the pointer that `TagAttributes::find` gives, so a missing attribute and an unreadable one
// both come out as none.
std::optional<std::int64_t> wholeNumber(const std::string* text) {
    if (!text) return std::nullopt;
    return RyxText::integer(*text);
}

// A missing attribute is off. A present one is on whatever its text, even when empty, unless it is
// exactly "false" in lower case.
bool onUnlessFalse(const std::string* text) { return text && *text != "false"; }

const std::string kSparkline = "sparkline";

class RyxChartState final : public TickerProviderStateMixin<RyxChart> {
public:
    void didUpdateWidget(const Widget& old) override {
        const auto& previous = static_cast<const RyxChart&>(old).args.attributes;
        // A tapped index outranks the attribute, so it is dropped when the author's highlight text
        // changes. A rebuild with the same text keeps the user's choice.
        if (previous.text("highlight") != widget().args.attributes.text("highlight")) tapped_.reset();
    }

    // The listeners and the controller go before the base class is disposed, since the controller
    // was created with this state as its ticker provider.
    void dispose() override {
        unlistenAll();
        controller_.reset();
        TickerProviderStateMixin::dispose();
    }

    WidgetPtr build(BuildContext& context) override {
        // Subscriptions are rebuilt from nothing: reading a source below listens to it again, so a
        // source the attributes no longer name stops causing rebuilds. The order of the steps
        // matters too. Labels come before series, which may fill them in, and the highlight needs
        // the final count.
        unlistenAll();
        const TagAttributes& attributes = widget().args.attributes;
        std::string type = chartType(attributes);
        bool sparkline = type == kSparkline;
        std::vector<std::string> labels;
        for (const base::Value& item :
             list(context, attributes.text("labels") ? base::Value(*attributes.text("labels")) : base::Value()))
            labels.push_back(textOfValue(item));

        std::vector<ChartSeries> series;
        const ThemeData& theme = Theme::of(context);
        for (std::size_t i = 0; i < widget().args.series.size(); ++i) {
            const TagAttributes& map = widget().args.series[i];
            ChartSeries one;
            one.name = map.get("name");
            // `labels` is passed by reference: a series that reads rows may fill it when the chart
            // has no labels of its own.
            one.values = seriesValues(context, map, i, labels);
            std::optional<Color> color = seriesColor(context, map.find("color"));
            // An explicit colour wins, then the theme's primary for the first series, then the
            // palette. Series 1 takes entry 1, and series 7 takes it again.
            one.color = color ? *color : i == 0 ? theme.colorScheme.primary : Color(kSeriesPalette[i % 6]);
            one.dashed = onUnlessFalse(map.find("dashed"));
            one.fill = type == "area" || onUnlessFalse(map.find("fill"));
            one.strokeWidth = formNumberAttribute(map, "width").value_or(sparkline ? 1.5 : 2);
            series.push_back(std::move(one));
        }
        // Swaps the values for those on screen at this moment of a run. The lengths are those of
        // the new data, so the count below does not change while the run goes on.
        animated(series);

        int count = 0;
        // The longest series sets the number of positions. Shorter ones end early and are not
        // stretched.
        for (const ChartSeries& one : series) count = std::max(count, int(one.values.size()));
        std::optional<int> highlight = highlightOf(attributes, sparkline, count);

        const DefaultTextStyleArgs& ambient = DefaultTextStyle::of(context);
        Color text =
            ambient.style.color.value_or(theme.brightness == Brightness::dark ? Color(0xFFFFFFFF) : Color(0xFF000000));
        TextStyle labelStyle;
        labelStyle.color = text.withOpacity(0.6);
        labelStyle.fontSize = 11;
        labelStyle.fontFamily = ambient.style.fontFamily;
        RyxChartPainter::Fields fields;
        fields.type = type;
        fields.series = std::move(series);
        fields.labels = std::move(labels);
        fields.min = formNumberAttribute(attributes, "min");
        fields.max = formNumberAttribute(attributes, "max");
        const std::string* grid = attributes.find("grid");
        const std::string* axis = attributes.find("axis");
        // A written attribute decides. Without one, the grid and the axis are shown except on a
        // sparkline.
        fields.grid = grid ? *grid != "false" : !sparkline;
        fields.axis = axis ? *axis != "false" : !sparkline;
        fields.highlight = highlight;
        fields.labelStyle = labelStyle;
        fields.gridColor = text.withOpacity(0.12);
        std::optional<std::string> format = attributes.text("format");
        std::optional<std::string> locale = attributes.text("locale");
        // The two texts are captured by value because the painter keeps this function after
        // `build` has returned.
        fields.format = [format, locale](double value) { return show(value, format, locale); };
        // One painter serves both drawing and hit testing, so a tap is matched against the same
        // geometry that was painted.
        auto painter = std::make_shared<const RyxChartPainter>(std::move(fields));

        double height = formNumberAttribute(attributes, "height").value_or(sparkline ? 40 : 200);
        // Written as a negation so that NaN is replaced by the default as well as a negative
        // height.
        if (!(height >= 0)) height = sparkline ? 40 : 200;
        bool taps = count > 0 && attributes.get("tap") != "false";
        return LayoutBuilder::make({.builder = [this, painter, height, sparkline,
                                                taps](BuildContext&, const BoxConstraints& constraints) -> WidgetPtr {
            // Inside a parent that gives unbounded width, such as a horizontal scroller, there is
            // nothing to fill, so a fixed width is used. The result still passes through
            // `constrain`, which may widen or narrow it.
            double width = std::isfinite(constraints.maxWidth) ? constraints.maxWidth : sparkline ? 120 : 300;
            Size size = constraints.constrain(Size{width, height});
            WidgetPtr paint = CustomPaint::make({.painter = painter, .size = size});
            if (!taps) return paint;
            // A press and a sideways drag do the same thing, so a finger can slide along the
            // chart. Only the horizontal position counts, and the opaque behaviour lets blank
            // areas of the chart respond too.
            return GestureDetector::make(
                {.onTapDown = [this, painter,
                               size](const TapDownDetails& details) { pick(*painter, size, details.localPosition.dx); },
                 .onHorizontalDragUpdate =
                     [this, painter, size](const DragUpdateDetails& details) {
                         pick(*painter, size, details.localPosition.dx);
                     },
                 .behavior = HitTestBehavior::opaque,
                 .child = paint});
        }});
    }

private:
    // Falls back to the plain form when the pattern fails, so a value is still shown. The warning
    // is given only for a pattern the author wrote, not for the default one.
    static std::string show(double value, const std::optional<std::string>& format,
                            const std::optional<std::string>& locale) {
        std::string pattern = format.value_or("number");
        RyxResult<std::string> text = RyxExpression::format(
            base::Value(value), pattern, locale ? std::optional<std::string_view>(*locale) : std::nullopt);
        if (text) return text.value();
        if (format) RyxWarnings::warn("tag", "<chart format=\"" + *format + "\">: " + text.error().message);
        return RyxExpression::show(base::Value(value));
    }

    void pick(const RyxChartPainter& painter, Size size, double x) {
        std::optional<int> index = painter.indexAt(size, x);
        // A drag reports many positions that fall nearest the same point. Leaving when the index
        // is unchanged spares a rebuild for each of them.
        if (!index || index == tapped_ || !mounted()) return;
        setState([this, index] { tapped_ = index; });
    }

    // The comparison ignores ASCII case and "spark" is a short form. An unknown type is reported
    // and drawn as a line, so the rest of the code meets just the four known names.
    std::string chartType(const TagAttributes& attributes) {
        std::string type = base::toLowerAscii(attributes.get("type", "line"));
        if (type == "spark") return kSparkline;
        if (type == "line" || type == "area" || type == "bar" || type == kSparkline) return type;
        RyxWarnings::warn("tag", "<chart type=\"" + type + "\">: expected line, area, bar or sparkline");
        return "line";
    }

    // Turns the attribute or a tap into an index below `count`, or none. With 5 values "last"
    // gives 4, "7" gives none, and with no values "last" gives none too.
    std::optional<int> highlightOf(const TagAttributes& attributes, bool sparkline, int count) {
        std::optional<std::int64_t> index;
        std::string text(base::trimAscii(attributes.get("highlight", sparkline ? "last" : "none")));
        if (text == "last") {
            if (count > 0) index = count - 1;
        } else if (text != "none" && !text.empty()) {
            index = RyxText::integer(text);
        }
        // The tapped index stays stored when the data shrinks. If 7 was tapped and 5 values
        // remain, nothing is highlighted until there are at least 8 again.
        if (tapped_) index = *tapped_;
        if (!index || *index < 0 || *index >= count) return std::nullopt;
        return int(*index);
    }

    // The text may hold several words separated by spaces, some with conditional prefixes. Words
    // whose condition gives nothing, or that name no colour, are skipped, and the last one left
    // wins. A plain colour should therefore come first and its conditional replacements after it.
    std::optional<Color> seriesColor(BuildContext& context, const std::string* text) {
        if (!text) return std::nullopt;
        std::optional<Color> chosen;
        std::string_view rest = base::trimAscii(*text);
        while (!rest.empty()) {
            std::size_t end = 0;
            while (end < rest.size() && !base::isAsciiSpace(rest[end])) ++end;
            std::string_view word = rest.substr(0, end);
            rest = base::trimAsciiLeft(rest.substr(end));
            std::optional<std::string> kept = StyleContainer::resolveConditionalPrefixes(context, word);
            if (!kept) continue;
            if (std::optional<Color> color = ColorManager::getColorOrNull(*kept)) chosen = color;
        }
        return chosen;
    }

    // ---- Sources

    void listen(const std::shared_ptr<base::Listenable>& notifier) {
        if (!notifier) return;
        // Two series may name the same source. One listener for each notifier is enough, and it
        // keeps a change from asking for the same rebuild twice.
        for (const auto& [held, id] : listened_)
            if (held == notifier) return;
        // The callback holds a weak pointer to the flag, so once this state is destroyed the lock
        // fails before `this` is touched.
        std::weak_ptr<bool> alive = alive_;
        base::ListenerId id = notifier->addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag && mounted()) setState([] {});
        });
        listened_.push_back({notifier, id});
    }

    // Called at the start of every build and again on disposal. Clearing the list makes a repeated
    // call harmless.
    void unlistenAll() {
        for (auto& [notifier, id] : listened_) notifier->removeListener(id);
        listened_.clear();
    }

    /// The value of a "$name" reference, listened to; none while no such variable exists.
    base::Value ref(BuildContext& context, std::string_view name) {
        RyxVariablePtr variable = resolveVarFromContext(context, base::trimAscii(name));
        if (!variable) {
            // There is no variable to listen to yet, so the chart waits for the creation of
            // variables and looks the name up again when it rebuilds.
            listen(TalvoWidgetVars::variablesCreated());
            return base::Value();
        }
        listen(variable);
        return variable->value();
    }

    // Accepts a real list, a `$` reference, a JSON array or text split at commas. None and blank
    // text give an empty list, while a single number gives a list of one.
    base::ValueList list(BuildContext& context, const base::Value& value, int depth = 0) {
        if (value.isNone()) return {};
        if (value.isList()) return *value.asList();
        std::string text(base::trimAscii(textOfValue(value)));
        if (text.starts_with('$')) {
            // One reference is followed and no more. A variable whose text is itself "$other"
            // gives an empty list, which also stops two variables that name each other from
            // looping.
            if (depth > 0) return {};
            return list(context, ref(context, std::string_view(text).substr(1)), depth + 1);
        }
        if (text.empty()) return {};
        if (text.starts_with('[')) {
            // A leading bracket commits the text to JSON. If it does not parse as an array it is
            // reported and dropped, not split at commas.
            base::Result<base::Value> parsed = base::parseJson(text);
            if (parsed && parsed->isList()) return *parsed->asList();
            RyxWarnings::warn("tag", "<chart>: \"" + text + "\" is not a JSON array");
            return {};
        }
        base::ValueList items;
        std::size_t at = 0;
        while (true) {
            std::size_t comma = text.find(',', at);
            // For "3, 5,8" the pieces are "3", " 5" trimmed to "5", and "8". At the last piece
            // `comma` is npos, so the count becomes huge and `substr` cuts it at the end of the
            // text.
            items.push_back(base::Value(std::string(base::trimAscii(std::string_view(text).substr(at, comma - at)))));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        return items;
    }

    base::ValueList rows(BuildContext& context, const TagAttributes& map) {
        std::string name(base::trimAscii(map.get("in")));
        std::optional<std::int64_t> limit = wholeNumber(map.find("limit"));
        RyxDatabase& database = RyxDatabase::instance();
        // A bare name is tried as a database table first and then as a variable. Writing `$` in
        // front skips the table, which is how to reach a variable with the same name.
        if (!name.starts_with('$') && database.model(base::toLowerAscii(name))) {
            std::string model = base::toLowerAscii(name);
            // Listening to the table's version makes the chart follow changes to its rows.
            listen(database.tableVersion(model));
            // Loading is started but not waited for, since a build cannot pause. This build goes
            // on with whatever the query returns now.
            if (!database.loaded()) base::spawn(database.ensureLoaded(), "chart rows");
            std::optional<std::string> order = map.text("order");
            std::optional<std::string> where = map.text("where");
            // The resolver takes the state's context when it is called, so it first checks that
            // the state is still mounted.
            RyxQueryEngine::Resolver resolver = [this](std::string_view variable) -> RyxVariablePtr {
                return mounted() ? resolveVarFromContext(this->context(), variable) : nullptr;
            };
            return database.query(model, limit, order, resolver,
                                  where ? std::optional<std::string_view>(*where) : std::nullopt);
        }
        base::ValueList found = list(context, base::Value(name.starts_with('$') ? name : "$" + name));
        // The database query is given the limit, but a list is not, so it is cut here. A limit of
        // 3 on 5 rows leaves the first 3, and a negative limit is ignored.
        if (limit && *limit >= 0 && std::size_t(*limit) < found.size()) found.resize(std::size_t(*limit));
        return found;
    }

    // Picks one of three routes: rows when `in` is present, a rolling window when `data` comes
    // with a `keep` of at least 1, and otherwise the plain list in `data`. With `in` present,
    // `data` and `keep` are not looked at.
    std::vector<std::optional<double>> seriesValues(BuildContext& context, const TagAttributes& map,
                                                    std::size_t position, std::vector<std::string>& labels) {
        std::vector<std::optional<double>> values;
        if (map.contains("in")) {
            std::string field = base::toLowerAscii(map.get("value", "value"));
            base::ValueList found = rows(context, map);
            // Rows need not be maps: a list of bare numbers is charted directly and the field name
            // is ignored.
            for (const base::Value& row : found) values.push_back(chartNumber(row.isMap() ? row.get(field) : row));
            // Labels written on the chart win, then those of the first series that supplies some.
            // Later series find the vector filled and leave it alone.
            if (labels.empty() && map.contains("label")) {
                std::string labelField = base::toLowerAscii(map.get("label"));
                for (const base::Value& row : found) {
                    base::Value label = row.isMap() ? row.get(labelField) : base::Value();
                    // A row without a label still adds an empty text. Skipping it would shift
                    // every later label onto the wrong point.
                    labels.push_back(label.isNone() ? std::string() : textOfValue(label));
                }
            }
            return values;
        }
        const std::string* data = map.find("data");
        std::optional<std::int64_t> keep = wholeNumber(map.find("keep"));
        if (data && keep && *keep >= 1) {
            std::string_view trimmed = base::trimAscii(*data);
            // The reference is resolved here and not through `list`, because the window must see
            // whether the variable holds a single value or a whole list.
            base::Value fed = trimmed.starts_with('$') ? ref(context, trimmed.substr(1)) : base::Value(*data);
            return keepWindow(context, position, fed, std::size_t(*keep));
        }
        for (const base::Value& item : list(context, data ? base::Value(*data) : base::Value()))
            values.push_back(chartNumber(item));
        return values;
    }

    std::vector<std::optional<double>> keepWindow(BuildContext& context, std::size_t position, const base::Value& fed,
                                                  std::size_t keep) {
        bool text = fed.isString();
        std::string_view trimmed = text ? base::trimAscii(fed.asString()) : std::string_view();
        // A list, or text that looks like one, is already a full data set, so it is shown as it is
        // and the stored window stays untouched. Just a single number or a single text goes on to
        // the window.
        if ((!fed.isNumber() && !text) ||
            (text && (trimmed.find(',') != std::string_view::npos || trimmed.starts_with('[')))) {
            std::vector<std::optional<double>> values;
            for (const base::Value& item : list(context, fed)) values.push_back(chartNumber(item));
            return values;
        }
        std::optional<double> value = chartNumber(fed);
        // Both vectors are indexed by series position and must grow together.
        if (windows_.size() <= position) {
            windows_.resize(position + 1);
            lastFed_.resize(position + 1);
        }
        std::vector<std::optional<double>>& window = windows_[position];
        // Builds also happen for taps, animation frames and other sources, so a value is added
        // only when it differs from the last one fed. It follows that two equal readings in a row
        // take up one place.
        if (window.empty() || lastFed_[position] != value) {
            window.push_back(value);
            lastFed_[position] = value;
            // Drops the oldest values. With a `keep` of 3, feeding 8 to a window of 5, 6, 7 leaves
            // 6, 7, 8.
            if (window.size() > keep) window.erase(window.begin(), window.end() - std::ptrdiff_t(keep));
        }
        return window;
    }

    // ---- Animation

    void animated(std::vector<ChartSeries>& series) {
        std::optional<std::int64_t> duration = wholeNumber(widget().args.attributes.find("animate"));
        // Without a positive duration the series keep their new values and no controller is
        // created.
        if (!duration || *duration <= 0) return;
        ChartBuilders::SeriesValues input;
        for (const ChartSeries& one : series) input.push_back(one.values);
        if (!controller_) {
            // The zero duration is a placeholder: the real one is set just before each run starts,
            // so a changed `animate` takes effect with the next data set.
            controller_ = std::make_shared<AnimationController>(Duration{0}, this);
            std::weak_ptr<bool> alive = alive_;
            controllerListener_ = controller_->addListener([this, alive] {
                if (auto flag = alive.lock(); flag && *flag && mounted()) setState([] {});
            });
        }
        // The first data set has nothing to move from, so it appears at once.
        if (!to_) {
            to_ = input;
        } else if (input != *to_) {
            // Outside a run the target is already on screen, which counts as progress 1. If new
            // data arrives while a value moving from 0 to 10 stands at 6, the next run starts from
            // 6.
            double progress = controller_->isAnimating() ? controller_->value() : 1;
            // Start from the values on screen: the eased point of the run under way.
            from_ = ChartBuilders::lerp(from_ ? *from_ : *to_, *to_, Curves::easeOut.transform(progress));
            to_ = input;
            controller_->duration = std::chrono::milliseconds(*duration);
            // Restarting sets the progress back, so it has to come after the starting values were
            // worked out from the old progress.
            controller_->forward(0.0);
        }
        // `from_` is empty until a second data set arrives. After a run the progress is 1, and the
        // blend then equals the target.
        ChartBuilders::SeriesValues shown =
            from_ ? ChartBuilders::lerp(*from_, *to_, Curves::easeOut.transform(controller_->value())) : *to_;
        for (std::size_t i = 0; i < series.size() && i < shown.size(); ++i) series[i].values = shown[i];
    }

    // Holding the notifiers by shared pointer keeps each one in existence until its listener has
    // been removed by id.
    std::vector<std::pair<std::shared_ptr<base::Listenable>, base::ListenerId>> listened_;
    // Rolling windows by series position, kept across builds because the source itself holds just
    // the latest value.
    std::vector<std::vector<std::optional<double>>> windows_;
    std::vector<std::optional<double>> lastFed_;
    std::shared_ptr<AnimationController> controller_;
    base::ListenerId controllerListener_{};
    // The two ends of the current run. Both hold target data, not the blended values that are
    // painted.
    std::optional<ChartBuilders::SeriesValues> from_;
    std::optional<ChartBuilders::SeriesValues> to_;
    std::optional<int> tapped_;
    // Stays true for the whole life of the state. What the callbacks test is whether it still
    // exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

ChartBuilders::SeriesValues ChartBuilders::lerp(const SeriesValues& a, const SeriesValues& b, double t) {
    // Starting from b gives the result b's shape. With a = {10, gap}, b = {20, 5, 7} and t = 0.5
    // the result is {15, 5, 7}: the gap and the missing third value leave nothing to blend.
    SeriesValues out = b;
    for (std::size_t s = 0; s < b.size() && s < a.size(); ++s)
        for (std::size_t i = 0; i < b[s].size() && i < a[s].size(); ++i)
            if (a[s][i] && b[s][i]) out[s][i] = *a[s][i] + (*b[s][i] - *a[s][i]) * t;
    return out;
}

BuiltBuilder ChartBuilders::buildChart(const TagDataPtr& record, int, int, const ChildRenderer&) {
    RyxChartArgs args;
    // A null record gives a chart with no attributes and no series, not a null widget.
    if (record) {
        args.attributes = record->attributes;
        for (const TagDataPtr& child : record->children)
            if (child && child->tag == "series") args.series.push_back(child->attributes);
        // Lets a chart with a single series be written without a child. The chart's source
        // attributes and its colour are copied into one made for it, and a written `series` child
        // turns this off.
        if (args.series.empty() && (args.attributes.contains("data") || args.attributes.contains("in"))) {
            TagAttributes own;
            for (std::string_view name : {"data", "in", "value", "label", "where", "order", "limit", "color"})
                if (const std::string* text = args.attributes.find(name)) own.set(name, *text);
            args.series.push_back(std::move(own));
        }
    }
    // The builder owns its copy of the arguments and can run many times, giving a new widget from
    // the same data on each call.
    return [args = std::move(args)](std::vector<WidgetPtr>) -> WidgetPtr {
        return std::make_shared<const RyxChart>(args);
    };
}

// `buildChart` is bound to its name in the registry here, so this has to run before the registry
// is asked for the chart's builder.
void ChartBuilders::install() { TagRegistry::rebindBuilder("ChartBuilders::buildChart", &buildChart); }

} // namespace talvoapps
