/*
 * Turns an ad element's attributes into a widget that holds the ad's slot on the page. The
 * installed builder copies the attributes of a tag record into the widget's arguments and gives it
 * a key; the widget's methods then parse those attributes afresh on each call, falling back to
 * defaults instead of failing. Its state registers readings under the element's id while it is
 * mounted, and draws either a labelled placeholder or an empty box.
 */
#include "talvoapps/src/tags/builders/ad_builders.h"

#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <charconv>
#include <cstdint>

namespace talvoapps {

using namespace toolkit;

namespace {

// The pointer leads into the map, so it holds only while the map keeps that entry. Null means the
// attribute is absent, which differs from present but empty.
const std::string* attributeOf(const AdAttributes& attributes, std::string_view name) {
    auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second;
}

/// `name`, else its spelling with "_" for "-".
const std::string* dashedOrUnderscored(const AdAttributes& attributes, std::string_view name) {
    // The dashed spelling wins when both are present: "max-height" is tried first, then
    // "max_height".
    if (const std::string* value = attributeOf(attributes, name)) return value;
    std::string underscored(name);
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    return attributeOf(attributes, underscored);
}

// Absent and blank values both come back as an empty string, so callers can compare with a literal
// at once: " Small " reads as "small".
std::string loweredValue(const AdAttributes& attributes, std::string_view name) {
    const std::string* value = attributeOf(attributes, name);
    return value ? base::toLowerAscii(RyxText::trim(*value)) : std::string();
}

// The slot's placeholder: a faint box of its size with a grey label.
WidgetPtr placeholderBox(std::optional<double> width, double height, std::string label) {
    // Without a width the box asks for infinity, which makes it fill the width its parent allows.
    return Container::make({
        .alignment = Alignment::center(),
        .decoration = BoxDecoration{.color = Color(0x0F000000), .border = Border::all(Color(0x33000000))},
        .width = width.value_or(kInfinity),
        .height = height,
        .child = Text::make({.text = std::move(label), .style = {.color = Color(0x8A000000), .fontSize = 11}}),
    });
}

class AdElementState final : public State<AdElement> {
public:
    void initState() override {
        const std::string* id = attributeOf(widget().args.attributes, "id");
        // An element with no id, or an empty one, publishes no readings but still activates the
        // service below.
        if (id && !id->empty()) {
            // The copy lets dispose unregister under the very id used here; `this` marks the owner
            // in both calls.
            id_ = *id;
            loaded_ = MediaStateRegistry::registerReading(*id_, "loaded", base::Value(false), {}, this);
            event_ = MediaStateRegistry::registerReading(*id_, "event", base::Value(""), {}, this);
        }
        AdService::activate();
    }
    void dispose() override {
        if (id_) MediaStateRegistry::unregister(*id_, this);
    }
    WidgetPtr build(BuildContext&) override {
        // Built again whenever ads become enabled or not.
        return ValueListenableBuilder<base::Value>::make({
            .valueListenable = AdReadings::get("enabled").get(),
            .builder = [this](BuildContext&, const base::Value&, const WidgetPtr&) { return slot(); },
        });
    }

private:
    WidgetPtr slot() const {
        const AdElement& element = widget();
        const std::string type = element.type();
        // Other types take no room in the layout, even when a placeholder is asked for.
        if (type != "banner" && type != "native") return SizedBox::shrink();
        // No backend here gives an ad view: only the placeholder, when asked for.
        if (!element.placeholder()) return SizedBox::shrink();
        // The template name is only ever "small" or "medium", so the height is 90 or 320.
        if (type == "native") {
            const std::string name = element.nativeStyle().templateName;
            return placeholderBox(320.0, name == "small" ? 90 : 320, "native \u00b7 " + name);
        }
        const AdBannerSize size = element.size();
        const auto [width, height] = AdBannerSizes::placeholderSize(size);
        return placeholderBox(width, height, "ad \u00b7 " + std::string(AdBannerSizes::name(size)));
    }

    // Set only once readings are registered, so it also tells dispose whether there is anything to
    // unregister.
    std::optional<std::string> id_;
    RyxVariablePtr loaded_, event_;
};

} // namespace

// Case, outer blanks and "_" against "-" make no difference: "Large_Banner" becomes "large-banner"
// and gives largeBanner. Missing and unknown names both give the plain banner.
AdBannerSize AdBannerSizes::parse(std::optional<std::string_view> text) {
    if (!text) return AdBannerSize::banner;
    std::string name = base::toLowerAscii(RyxText::trim(*text));
    std::replace(name.begin(), name.end(), '_', '-');
    if (name == "large-banner" || name == "large") return AdBannerSize::largeBanner;
    if (name == "medium-rectangle" || name == "rectangle" || name == "mrec") return AdBannerSize::mediumRectangle;
    if (name == "full-banner" || name == "full") return AdBannerSize::fullBanner;
    if (name == "leaderboard") return AdBannerSize::leaderboard;
    if (name == "adaptive" || name == "auto") return AdBannerSize::adaptive;
    if (name == "inline" || name == "inline-adaptive" || name == "fluid") return AdBannerSize::inlineBanner;
    return AdBannerSize::banner;
}

// Spellings for the placeholder's label, not the dashed ones that parse reads.
std::string_view AdBannerSizes::name(AdBannerSize size) {
    switch (size) {
    case AdBannerSize::banner: return "banner";
    case AdBannerSize::largeBanner: return "largeBanner";
    case AdBannerSize::mediumRectangle: return "mediumRectangle";
    case AdBannerSize::fullBanner: return "fullBanner";
    case AdBannerSize::leaderboard: return "leaderboard";
    case AdBannerSize::adaptive: return "adaptive";
    case AdBannerSize::inlineBanner: return "inline";
    }
    return {};
}

// An empty width stands for a slot as wide as its parent allows; placeholderBox turns it into
// infinity.
std::pair<std::optional<double>, double> AdBannerSizes::placeholderSize(AdBannerSize size) {
    switch (size) {
    case AdBannerSize::banner: return {320.0, 50};
    case AdBannerSize::largeBanner: return {320.0, 100};
    case AdBannerSize::mediumRectangle: return {300.0, 250};
    case AdBannerSize::fullBanner: return {468.0, 60};
    case AdBannerSize::leaderboard: return {728.0, 90};
    case AdBannerSize::adaptive:
    case AdBannerSize::inlineBanner: return {std::nullopt, 50};
    }
    return {320.0, 50};
}

// Any template other than "small" counts as "medium". The colours stay as raw text, unset when the
// attribute is absent, and each may be spelled with "-" or "_".
AdNativeStyle AdNativeStyle::fromAttributes(const AdAttributes& attributes) {
    AdNativeStyle style;
    style.templateName = loweredValue(attributes, "template") == "small" ? "small" : "medium";
    auto text = [&](std::string_view name) -> std::optional<std::string> {
        const std::string* value = dashedOrUnderscored(attributes, name);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    style.background = text("bg");
    style.textColor = text("text-color");
    style.ctaColor = text("cta-color");
    style.ctaBackground = text("cta-bg");
    if (const std::string* radius = attributeOf(attributes, "radius")) style.radius = StyleNumbers::decimal(*radius);
    return style;
}

AdElement::~AdElement() = default;

std::unique_ptr<State<>> AdElement::createState() const { return std::make_unique<AdElementState>(); }

// A blank type counts as "banner". An unknown one is returned as written, in lower case, and it is
// slot that turns it away.
std::string AdElement::type() const {
    const std::string type = loweredValue(args.attributes, "type");
    return type.empty() ? "banner" : type;
}

AdBannerSize AdElement::size() const {
    const std::string* size = attributeOf(args.attributes, "size");
    return AdBannerSizes::parse(size ? std::optional<std::string_view>(*size) : std::nullopt);
}

// The whole trimmed text must be an integer that fits an int: "250" gives 250, while "250px" stops
// at the "p" and gives 300, as do an empty or overflowing value.
int AdElement::inlineMaxHeight() const {
    const std::string* value = dashedOrUnderscored(args.attributes, "max-height");
    int height = 0;
    if (!value) return 300;
    const std::string_view text = RyxText::trim(*value);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), height);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? height : 300;
}

AdNativeStyle AdElement::nativeStyle() const { return AdNativeStyle::fromAttributes(args.attributes); }

AdOptions AdElement::options() const { return AdOptions::fromAttributes(args.attributes, ""); }

// Only the word "true", in any case, turns the placeholder on; "1", "yes" or an empty value leave
// it off.
bool AdElement::placeholder() const { return loweredValue(args.attributes, "placeholder") == "true"; }

BuiltBuilder AdBuilders::buildAd(const TagDataPtr& record, int, int, const ChildRenderer&) {
    AdElementArgs args;
    // The attributes are copied, so the returned function needs nothing from the record after this
    // call.
    for (const auto& [name, value] : record->attributes) args.attributes.emplace(name, value);
    std::string name;
    // The key prefers the id, then the unit, so it stays the same when the page's records are made
    // anew. The record's address is the last resort and holds only as long as that same record is
    // used.
    if (const std::string* id = attributeOf(args.attributes, "id")) name = *id;
    else if (const std::string* unit = attributeOf(args.attributes, "unit")) name = *unit;
    else name = std::to_string(reinterpret_cast<std::uintptr_t>(record.get()));
    args.key = makeKey("ad-" + name);
    // Captured by value, so each call makes a widget with the same key and attributes. Child
    // widgets are ignored.
    return [args](std::vector<WidgetPtr>) { return AdElement::make(args); };
}

// The string is what the registry looks the builder up by, so it must match the name used in the
// tag table.
void AdBuilders::install() { TagRegistry::rebindBuilder("AdBuilders::buildAd", &buildAd); }

} // namespace talvoapps
