// The second half of the tag-to-element build: the element's own style, its block width and
// hugging, flights between pages, tap effects and behaviour scopes, the element view of an
// active element with the functions it rebuilds the element with, its accessible name, and the
// layers for parallax, snapping, focus groups, one-shot animations, pointer events, timed
// removal, floating action buttons, drawers and fixed layers.
//
// Sections: tag sets · engine ids · height bending · flexible children · dressing.

#include "talvoapps/src/assembly/apps_build.h"

#include "talvoapps/src/assembly/accessible_names.h"
#include "talvoapps/src/assembly/apps_build_layers.h"
#include "talvoapps/src/assembly/apps_build_memo.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/talvo_widget.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/element/behavior_scope.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/document/tag_sets.h"
#include "talvoapps/src/styles/color_filter_tokens.h"
#include "talvoapps/src/styles/one_shot_effects.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/card_builders.h"
#include "talvoapps/src/tags/builders/flex_builder_support.h"
#include "talvoapps/src/tags/tag_spec.h"

#include "base/regex.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace talvoapps {

namespace {

// ---- Tag sets -----------------------------------------------------------------------------

constexpr NameSet<12> kBoxTags{{"block", "box", "div", "container", "section", "article", "header", "footer", "nav",
                                "aside", "figure", "address"}};

constexpr NameSet<18> kTextTags{{"text", "p", "span", "small", "label", "b", "strong", "i", "em", "h1", "h2", "h3",
                                 "h4", "h5", "h6", "a", "link", "code"}};

constexpr NameSet<12> kDataTags{
    {"icon", "model", "field", "database", "count", "sum", "min", "max", "avg", "aggregate", "series", "meta"}};

constexpr NameSet<18> kHeightBendingTags{{"block", "box", "div", "container", "section", "article", "header", "footer",
                                          "aside", "nav", "column", "row", "card", "content", "li", "form", "col",
                                          "flex"}};

constexpr NameSet<25> kMediaTags{{"img",     "image",      "picture", "svg",       "video",    "audio",  "camera",
                                  "scanner", "map",        "chart",   "particles", "draw",     "canvas", "sketch",
                                  "lottie",  "portal",     "webview", "iframe",    "carousel", "swiper", "page-view",
                                  "stack",   "fullscreen", "ad",      "banner-ad"}};

constexpr NameSet<5> kFormInputTags{{"input", "textarea", "select", "search-bar", "button"}};

constexpr NameSet<17> kPeekExemptTags{{"app", "screen", "config", "globals", "main", "root", "app-bar", "drawer-left",
                                       "drawer-right", "bottom-navigation-bar", "bottom-nav-item", "tab-bar", "tab",
                                       "tab-view", "indicator", "navigate", "sticky"}};

// ---- Engine ids ---------------------------------------------------------------------------

struct EngineId {
    std::string_view id;
    std::string_view description;
};

constexpr std::array<EngineId, 17> kEngineIds = {{
    {"fx", "The ripple layer (#fx, $fx.*)."},
    {"db", "The database (#db, $db.*)."},
    {"me", "The person using this install ($me.*, #me; <me> in a <database>)."},
    {"system", "System values ($system.time …)."},
    {"device", "The device ($device.*)."},
    {"ad", "Ads ($ad.*)."},
    {"review", "The rate-this-app state ($review.*)."},
    {"sensor", "Sensors ($sensor.*)."},
    {"auth", "Sign-in ($auth.*)."},
    {"engine", "The engine ($engine.*)."},
    {"scroll", "The page scroll ($scroll.y)."},
    {"darkmode", "Dark mode ($darkmode, $darkmode.effective)."},
    {"event", "An event's values in an action ($event.value …)."},
    {"file", "A picked file in an action ($file.name …)."},
    {"loop", "A loop's position inside <@foreach> ($loop.index …)."},
    {"app", "The app ($app.name, $app.version, $app.build)."},
    {"notify", "Notifications ($notify.*)."},
}};

/// Whether the `N - 1` letters at `at` spell `word`, for a name known to be that long: a comparison
/// of a known length, written in place.
template <std::size_t N>
bool spells(const char* at, const char (&word)[N]) {
    return std::memcmp(at, word, N - 1) == 0;
}

bool isWidthToken(std::string_view token) { return token.starts_with("w-"); }

bool isDisplayBlockToken(std::string_view token) { return token == "block" || token == "flex" || token == "grid"; }

// "$" followed by a letter: a variable reference in an attribute value.
bool holdsDollarLetter(std::string_view value) {
    for (std::size_t at = value.find('$'); at != std::string_view::npos; at = value.find('$', at + 1))
        if (at + 1 < value.size() && std::isalpha(static_cast<unsigned char>(value[at + 1]))) return true;
    return false;
}

/// `shownChild` of an element made here, moved rather than copied.
toolkit::WidgetPtr orNothing(toolkit::WidgetPtr&& element) {
    return element ? std::move(element) : toolkit::SizedBox::shrink();
}

std::optional<std::string> ownedText(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The attributes the dressing reads, taken from the attribute copy in one pass (the few settings
// written in either spelling too): an element carries a few attributes, and the dressing
// asks about some thirty names. Values are views into the list as it stood: the dressing holds
// that list, so the copy's "style", rewritten while they are in use, is written into a list of its
// own.
struct DressAttributes {
    std::optional<std::string_view> style, id, parallax, defaults, display, tapEffect, without, with, showRyx,
        ariaLabel, title, parallaxCover, focusGroup, removeAfter, mode, checked, value;
    bool preview = false;    // "preview" is "true"
    bool actionable = false; // an action, a stream, a delete swap or an "action-" attribute
    bool named = false;      // "name"
    bool persist = false;
    bool textBinding = false;  // "@text" or "@template"
    bool click = false;        // "@click"
    bool focusGroupOn = false; // "focus-group" other than "false"
    bool activeName = false;   // a name that makes the element active ("var-", "data-", "@", …)
    bool dollarValue = false;  // a value other than the style holds a "$" reference

    explicit DressAttributes(const TagAttributes& attributes);

private:
    TagAttributes held_; // the list the views read
    // The older name of "without", read when it is absent.
    std::optional<std::string_view> disinherit;

    struct Text {
        std::string_view name;
        std::optional<std::string_view> DressAttributes::*field;
    };
    /// The settings written in either spelling, each read by the spelling that counts first. The
    /// reading looks each up by the length of its name.
    static constexpr std::array<Text, 4> kSpelledTexts = {{
        {"tap_effect", &DressAttributes::tapEffect},
        {"show_ryx", &DressAttributes::showRyx},
        {"parallax_cover", &DressAttributes::parallaxCover},
        {"remove-after", &DressAttributes::removeAfter},
    }};
    static_assert(kSpelledTexts[0].name.size() == 10 && kSpelledTexts[1].name.size() == 8 &&
                  kSpelledTexts[2].name.size() == 14 && kSpelledTexts[3].name.size() == 12);
};

DressAttributes::DressAttributes(const TagAttributes& attributes) : held_(attributes) {
    // The other spelling of each of the settings of either spelling, written once.
    static const std::array<std::string, kSpelledTexts.size()> otherSpellings = [] {
        std::array<std::string, kSpelledTexts.size()> made;
        for (std::size_t i = 0; i < kSpelledTexts.size(); ++i)
            made[i] = TagAttributes::otherSpelling(kSpelledTexts[i].name);
        return made;
    }();
    std::array<const std::string*, kSpelledTexts.size()> asWritten{};
    std::array<const std::string*, kSpelledTexts.size()> otherSpelling{};
    bool anySpelled = false; // most elements write none of those settings
    using namespace std::string_view_literals;
    for (const auto& [key, text] : held_) {
        const std::string_view name = key;
        // Each prefix below is told by its first letter, which most names lack.
        switch (name.empty() ? '\0' : name.front()) {
        case 'v': activeName = activeName || name.starts_with("var-"sv); break;
        case 'd': activeName = activeName || name.starts_with("data-"sv); break;
        case 'g': activeName = activeName || name.starts_with("global-"sv); break;
        case '@': activeName = true; break;
        case 'o': activeName = activeName || name.starts_with("on-"sv); break;
        case 'a': actionable = actionable || name.starts_with("action-"sv); break;
        default: break;
        }
        // A setting of either spelling: the name as written wins over the other wherever each
        // stands (names are unique, so each spelling is met at most once).
        // (The binding is named again for the lambda: clang before 16 takes no structured
        // binding into a lambda's captures.)
        auto spelled = [&, &value = text](std::size_t i) {
            if (name == kSpelledTexts[i].name) asWritten[i] = &value;
            else if (name == otherSpellings[i]) otherSpelling[i] = &value;
            else return;
            anySpelled = true;
        };
        // Names are told apart by their length first, so a name meets the few of its own length.
        const char* at = name.data();
        bool isStyle = false;
        switch (name.size()) {
        case 2:
            if (spells(at, "id")) id = text;
            break;
        case 3:
            if (spells(at, "sse")) actionable = true;
            break;
        case 4:
            if (spells(at, "name")) named = true;
            else if (spells(at, "with")) with = text;
            else if (spells(at, "mode")) mode = text;
            else if (spells(at, "swap") && text == "delete") actionable = true;
            break;
        case 5:
            if (spells(at, "style")) {
                style = text;
                isStyle = true;
            } else if (spells(at, "title")) title = text;
            else if (spells(at, "value")) value = text;
            else if (spells(at, "@text")) textBinding = true;
            break;
        case 6:
            if (spells(at, "@click")) click = true;
            else if (spells(at, "action") || spells(at, "stream")) actionable = true;
            break;
        case 7:
            if (spells(at, "actions")) actionable = true;
            else if (spells(at, "persist")) persist = true;
            else if (spells(at, "preview")) preview = preview || text == "true";
            else if (spells(at, "without")) without = text;
            else if (spells(at, "display")) display = text;
            else if (spells(at, "checked")) checked = text;
            break;
        case 8:
            if (spells(at, "parallax")) parallax = text;
            else if (spells(at, "defaults")) defaults = text;
            else spelled(1);
            break;
        case 9:
            if (spells(at, "@template")) textBinding = true;
            break;
        case 10:
            if (spells(at, "disinherit")) disinherit = text;
            else if (spells(at, "aria-label")) ariaLabel = text;
            else spelled(0);
            break;
        case 11:
            if (spells(at, "focus-group")) focusGroup = text;
            break;
        case 12: spelled(3); break;
        case 14: spelled(2); break;
        default: break;
        }
        if (!isStyle && holdsDollarLetter(text)) dollarValue = true;
    }
    for (std::size_t i = 0; anySpelled && i < kSpelledTexts.size(); ++i) {
        if (const std::string* text = asWritten[i] ? asWritten[i] : otherSpelling[i])
            this->*kSpelledTexts[i].field = *text;
    }
    if (!without) without = std::move(disinherit);
    focusGroupOn = focusGroup && *focusGroup != "false";
}

// ---- Style facts --------------------------------------------------------------------------

// What the dressing reads from an element's style text, its "defaults" and its "display", for a
// tag: the same for every element that writes them alike, so each is worked out once while the
// tag defaults stand (`TagDefaults::generation`). A document repeats a handful of style texts on
// most of its elements. UI thread only.
struct StyleFacts {
    std::string resolved;       // `TagDefaults::resolve` of the style
    std::string dressedBase;    // the resolved style without display tokens and the tag's own strips
    bool styleHere = false;     // the element is styled here rather than by its builder
    bool inlineDisplay = false; // an inline display token in the expanded style
    bool hasWidth = false;      // a box tag whose expanded style sets a width
    bool expandedBlock = false; // a display block token in the expanded style
    bool resolvedBlock = false; // a display block token in the resolved style
    bool shouldBeBlock = false; // `TagDefaults::shouldBeBlock` of the resolved style and display
    bool resolvedWidth = false; // a width token in the resolved style
    bool varRef = false;        // the style refers to a variable
    bool pointerEventsOff = false;
    std::optional<double> snap; // `RyxSnap::alignOf` the style
    // What the tag alone decides, kept here since the facts are looked up by the tag too.
    bool boxTag = false;       // one of `kBoxTags`
    bool textTag = false;      // one of `kTextTags`
    bool dataTag = false;      // one of `kDataTags`
    bool formValueTag = false; // `AppsBuild::isFormValueTag`
    bool hooksDress = false;   // `dressedByHooks`
    bool fabTag = false;       // "fab"
    bool drawerTag = false;    // "drawer-left" or "drawer-right"
    bool inputTag = false;     // "input"
    bool checkTag = false;     // "switch" or "checkbox"
};

// Tags whose dressed style the build's hooks decide: worked out at each build, since a hook may
// be replaced.
bool dressedByHooks(std::string_view tag) { return tag == "button" || inSet(kFormInputTags, tag); }

std::string dressedStyleOf(std::string_view tag, const std::string& resolved) {
    auto& hooks = AppsBuildHooks::instance();
    std::string style = resolved;
    if (tag == "button") style = hooks.stripButtonStyles(style);
    else if (inSet(kFormInputTags, tag) && hooks.hasInputStyle(style)) style = hooks.stripFormStyles(style);
    style = TagDefaults::stripDisplayTokens(style);
    if (tag == "portal") {
        static const base::Regex effects = base::Regex::compile(R"((?:^|\s)(?:blur|dim)-\S+)").value();
        std::string kept;
        std::size_t at = 0;
        for (const auto& match : effects.findAll(style)) {
            kept += style.substr(at, match.start() - at);
            at = match.end();
        }
        kept += style.substr(at);
        style = ColorFilterTokens::strip(RyxText::trim(kept));
    }
    if (tag == "popover") style.clear();
    return style;
}

StyleFacts workOutStyleFacts(std::string_view tag, std::string_view style, std::optional<std::string_view> defaults,
                             std::optional<std::string_view> display) {
    StyleFacts f;
    f.resolved = TagDefaults::resolve(tag, style, defaults);
    // A bottom bar and a sticky section style their own parts.
    f.styleHere = !f.resolved.empty() && tag != "bottom-navigation-bar" && tag != "sticky" &&
                  !(tag == "card" && !LayoutBuilders::cardStyleIsReactive(style));
    const std::string expanded = TagDefaults::expandedStyle(tag, style);
    f.inlineDisplay = anyStyleToken(expanded, AppsBuild::isInlineDisplayToken);
    f.hasWidth = inSet(kBoxTags, tag) && anyStyleToken(expanded, isWidthToken);
    f.expandedBlock = anyStyleToken(expanded, isDisplayBlockToken);
    f.resolvedBlock = anyStyleToken(f.resolved, isDisplayBlockToken);
    f.shouldBeBlock = TagDefaults::shouldBeBlock(tag, f.resolved, display);
    f.resolvedWidth = anyStyleToken(f.resolved, isWidthToken);
    f.varRef = styleHasVarRef(style);
    f.pointerEventsOff = hasStyleToken(style, "pointer-events-none");
    f.snap = RyxSnap::alignOf(style);
    f.boxTag = inSet(kBoxTags, tag);
    f.textTag = inSet(kTextTags, tag);
    f.dataTag = inSet(kDataTags, tag);
    f.formValueTag = AppsBuild::isFormValueTag(tag);
    f.hooksDress = dressedByHooks(tag);
    f.fabTag = tag == "fab";
    f.drawerTag = tag == "drawer-left" || tag == "drawer-right";
    f.inputTag = tag == "input";
    f.checkTag = tag == "switch" || tag == "checkbox";
    if (f.styleHere && !f.hooksDress) f.dressedBase = dressedStyleOf(tag, f.resolved);
    return f;
}

/// The facts of the texts, shared: an element view keeps them for its rebuilds.
std::shared_ptr<const StyleFacts> styleFactsOf(std::string_view tag, std::string_view style,
                                               std::optional<std::string_view> defaults,
                                               std::optional<std::string_view> display) {
    static TextsMemo<std::shared_ptr<const StyleFacts>> memo;
    return memo.of({tag, style, defaults, display}, [&] {
        return std::make_shared<const StyleFacts>(workOutStyleFacts(tag, style, defaults, display));
    });
}

// ---- Dressing -----------------------------------------------------------------------------

// What one build decided about an element; the element view's rebuild functions keep it.
struct Dressing {
    AppsBuild::DressInput input;
    DressAttributes a;
    bool inlineDisplay = false;              // an inline display token in the expanded style
    std::shared_ptr<const StyleFacts> facts; // of the style, its defaults and display
    std::string styledByHooks;               // the style the element is dressed with, when the build's hooks decide it
    std::string id;
    std::optional<double> parallax;
    bool fab = false;
    bool drawer = false;
    bool pointerEventsOff = false;
    bool styleHere = false;
    bool hasWidth = false;
    bool hugs = false;
    bool blockWidth = false;
    bool resolvedWidth = false;
    bool textTag = false;
    bool bendHeight = false;
    // Whether the attribute copy takes the dressed style: only an element view or a peek layer
    // reads the copy after the dressing.
    bool keepsAttributes = false;
    bool hookStyled = false; // `styledByHooks` is the dressed style
    toolkit::Alignment alignment = toolkit::Alignment::centerLeft();

    explicit Dressing(AppsBuild::DressInput&& in) : input(std::move(in)), a(input.attributes) {}

    const std::string& tag() const { return input.record->tag; }
    /// The style the element is dressed with, when `styleHere`: worked out with the facts of its
    /// style unless the build's hooks decide it.
    std::string_view styled() const {
        return hookStyled ? std::string_view(styledByHooks) : std::string_view(facts->dressedBase);
    }
    /// The style as written (empty when there is none).
    std::string_view rawStyle() const { return a.style ? std::string_view(*a.style) : std::string_view(); }
    TagAttributes& attributes() { return input.attributes; }

    toolkit::WidgetPtr dress(toolkit::WidgetPtr element);
    toolkit::WidgetPtr blockWrap(toolkit::WidgetPtr element) const;
    toolkit::WidgetPtr maybeParallax(toolkit::WidgetPtr element) const;
    toolkit::WidgetPtr maybeFabPortal(toolkit::WidgetPtr element) const;
    toolkit::WidgetPtr maybeDrawerPortal(toolkit::WidgetPtr element) const;
    toolkit::WidgetPtr withName(toolkit::WidgetPtr element) const;
    toolkit::WidgetPtr outer(toolkit::WidgetPtr element) const {
        if (!outerLayers()) return element;
        return maybeDrawerPortal(maybeFabPortal(maybeParallax(withName(std::move(element)))));
    }
    /// Whether `outer` may put any layer round the element: most elements take none.
    bool outerLayers() const {
        return a.ariaLabel || ((a.actionable || a.click) && a.title) || (parallax && *parallax != 0) || facts->snap ||
               a.focusGroupOn || !id.empty() || pointerEventsOff || blockWidth || a.removeAfter || fab || drawer ||
               input.fixed;
    }
};

void computeValues(Dressing& d) {
    const DressAttributes& a = d.a;
    const std::string_view tag = d.tag();
    const TagData& record = *d.input.record;

    const auto display = a.display;
    d.facts = styleFactsOf(tag, d.rawStyle(), a.defaults, display);
    const StyleFacts& f = *d.facts;
    d.fab = f.fabTag && !a.preview;
    d.drawer = f.drawerTag && a.id;
    if (a.parallax) d.parallax = ParallaxLayer::parseRate(a.parallax);
    if (a.id) {
        d.id = std::string(*a.id);
        if (auto description = AppsBuild::engineIdDescription(RyxText::lowerAscii(d.id)))
            RyxWarnings::warn(RyxWarningKind::id, "<" + std::string(tag) + " id=\"" + d.id + "\">: \"" + d.id +
                                                      "\" is the engine's own (" + std::string(*description) + "); $" +
                                                      d.id + ".… would mix with it. Pick another id.");
    }
    d.pointerEventsOff = f.pointerEventsOff;
    d.styleHere = f.styleHere;
    d.inlineDisplay = f.inlineDisplay;
    const bool boxTag = f.boxTag;
    d.hasWidth = f.hasWidth;

    const bool displayBlock = display == std::optional<std::string_view>("block");
    // The marks the record's parent left, read in one pass over its extras.
    const base::Value* hug = nullptr;
    const base::Value* lineMark = nullptr;
    for (const auto& [key, value] : record.extras) {
        if (key.size() == 4 && spells(key.data(), "_hug")) hug = &value;
        else if (key.size() == 10 && spells(key.data(), "_lineAlign")) lineMark = &value;
    }
    const bool hugMarked = hug && hug->asBool(false);
    d.hugs = !d.hasWidth && boxTag && (d.inlineDisplay || (hugMarked && !displayBlock && !f.expandedBlock));

    if (tag.empty()) d.blockWidth = false;
    else if (hugMarked && boxTag && !displayBlock && !f.resolvedBlock) d.blockWidth = false;
    else if (d.input.fixed) d.blockWidth = false;
    else d.blockWidth = f.shouldBeBlock;
    d.resolvedWidth = f.resolvedWidth;
    if (d.resolvedWidth && (f.varRef || (a.textBinding && !d.rawStyle().empty()))) d.blockWidth = false;

    if (boxTag) {
        const std::string_view lineAlign =
            lineMark && lineMark->isString() ? std::string_view(lineMark->asString()) : "";
        d.alignment = lineAlign == "center" ? toolkit::Alignment::center()
                      : lineAlign == "end"  ? toolkit::Alignment::centerRight()
                                            : toolkit::Alignment::centerLeft();
    }
    d.textTag = f.textTag;
    // A hidden field builds nothing, so neither its default margin nor a style of its own takes room.
    if (f.inputTag && d.input.attributes.get("type") == "hidden") {
        d.styleHere = false;
        d.blockWidth = false;
    }
    if (d.styleHere) {
        d.hookStyled = f.hooksDress;
        if (d.hookStyled) d.styledByHooks = dressedStyleOf(tag, f.resolved);
        // Only a plain "h-" height of the style bends, so a style without one leaves the element's
        // records unwalked for media.
        d.bendHeight = d.styled().find("h-") != std::string_view::npos && AppsBuild::bendsHeight(tag, record);
    }
}

toolkit::WidgetPtr Dressing::dress(toolkit::WidgetPtr element) {
    if (hugs) element = ShrinkWrapScope::make(true, std::move(element));
    else if (hasWidth) element = ShrinkWrapScope::make(false, std::move(element));

    if (styleHere) {
        const std::string_view styled = this->styled();
        if (keepsAttributes) attributes().set("style", std::string(styled));
        if (!styled.empty() && !a.textBinding && !styleHasVarRef(styled))
            element = StyleWidget::make({.style = std::string(styled),
                                         .child = std::move(element),
                                         .index = input.index,
                                         .total = input.total,
                                         .bendHeight = bendHeight,
                                         .hug = inlineDisplay});
    }

    if (a.persist && a.id && !AppsBuild::tagOwnsPersist(tag()))
        element = PersistHero::make(
            {.id = id, .tag = tag(), .child = PersistTransitionWidget::make({.id = id, .child = std::move(element)})});

    if (a.tapEffect && !a.tapEffect->empty())
        element = TapEffectScope::make({.config = TapEffectConfig::parse(*a.tapEffect), .child = std::move(element)});

    if (!a.without && !a.showRyx && !a.with) return element;
    auto without = BehaviorScope::parseKeys(a.without);
    if (a.showRyx && (*a.showRyx == "none" || *a.showRyx == "off")) without.insert("show-ryx");
    auto with = BehaviorScope::parseKeys(a.with);
    if (without.empty() && with.empty()) return element;
    const bool noTapEffect = without.contains("tap-effect");
    element =
        BehaviorScope::make({.without = std::move(without), .with = std::move(with), .child = std::move(element)});
    if (noTapEffect) element = TapEffectScope::make({.config = TapEffectConfig{}, .child = std::move(element)});
    return element;
}

toolkit::WidgetPtr Dressing::blockWrap(toolkit::WidgetPtr element) const {
    if (!blockWidth) return element;
    if (resolvedWidth)
        element = toolkit::Align::make({.alignment = alignment, .heightFactor = 1.0, .child = std::move(element)});
    return BlockWidth::make({.child = std::move(element)});
}

toolkit::WidgetPtr Dressing::maybeParallax(toolkit::WidgetPtr element) const {
    if (parallax && *parallax != 0)
        element = ParallaxLayer::make({.rate = *parallax,
                                       .cover = a.parallaxCover != std::optional<std::string_view>("false"),
                                       .child = toolkit::RepaintBoundary::make({.child = std::move(element)})});
    if (facts->snap) element = RyxSnapItem::make({.alignment = *facts->snap, .child = std::move(element)});
    if (a.focusGroupOn) element = RyxFocusGroup::make({.child = std::move(element)});
    if (!id.empty()) element = RyxOneShotHost::make({.id = id, .child = std::move(element)});
    if (pointerEventsOff) element = toolkit::IgnorePointer::make({.child = std::move(element)});
    element = blockWrap(std::move(element));
    if (auto after = a.removeAfter ? RyxRemoveAfter::parse(a.removeAfter) : std::nullopt)
        element = RyxRemoveAfter::make({.removeAfter = *after,
                                        .child = std::move(element),
                                        .showExpr = RyxShowGate::outsideExprOf(*input.record)});
    return element;
}

toolkit::WidgetPtr Dressing::maybeFabPortal(toolkit::WidgetPtr element) const {
    if (!fab) return element;
    return FabPortal::make({.child = std::move(element), .id = ownedText(a.id)});
}

toolkit::WidgetPtr Dressing::maybeDrawerPortal(toolkit::WidgetPtr element) const {
    if (drawer)
        element = DrawerPortal::make({.id = id,
                                      .child = std::move(element),
                                      .side = tag() == "drawer-left" ? "left" : "right",
                                      .mode = std::string(a.mode.value_or("overlay"))});
    if (!input.fixed) return element;
    return FixedPortal::make({.child = std::move(element), .placement = *input.fixed, .id = ownedText(a.id)});
}

toolkit::WidgetPtr Dressing::withName(toolkit::WidgetPtr element) const {
    const bool button = a.actionable || a.click;
    // Only an "aria-label", or a title on a button, names the element: most carry neither.
    if (!a.ariaLabel && !(button && a.title)) return element;
    std::string name(RyxText::trim(a.ariaLabel.value_or(std::string_view())));
    if (name.empty() && button && !AppsBuild::ownTitleTags().contains(tag()))
        name = std::string(RyxText::trim(a.title.value_or(std::string_view())));
    if (name.empty()) return element;
    return AccessibleNode::make(
        {.label = std::move(name), .button = button, .container = true, .child = std::move(element)});
}

// Whether the element gets an element view. Read as the attribute copy stands once dressed: its
// "style" is the dressed style where the element is styled here.
bool isActive(const Dressing& d) {
    const DressAttributes& a = d.a;
    // A data tag's "name" names what it shows or reads (an icon's glyph, a model's field), not a value.
    const bool namesValue = a.named && !d.facts->dataTag;
    if (a.actionable || a.id || namesValue || a.persist || a.activeName || a.dollarValue) return true;
    if (d.styleHere ? holdsDollarLetter(d.styled()) : a.style && holdsDollarLetter(*a.style)) return true;
    if (d.facts->varRef) return true;
    if (!d.facts->formValueTag) return false;
    if (d.facts->checkTag && styleHasVarRef(a.checked.value_or(std::string_view()))) return true;
    return styleHasVarRef(a.value.value_or(std::string_view()));
}

bool peekModeOn() {
    const auto& peek = Config::instance().peekMode;
    return peek && !peek->empty();
}

} // namespace

// ---- Height bending -----------------------------------------------------------------------

bool AppsBuild::hasMedia(const TagData& record) {
    static const base::Regex heightToken = base::Regex::compile(R"((?:^|\s)(?:[a-z0-9]+:)*h-\d)").value();
    for (const auto& child : record.children) {
        if (!child || child->isSkip()) continue;
        const std::string* found = child->attributes.find("style");
        const std::string_view style = found ? std::string_view(*found) : std::string_view();
        if (std::string_view(child->tag) == "stack" && heightToken.contains(style)) continue;
        if (inSet(kMediaTags, child->tag) || style.find("bg-img") != std::string_view::npos || hasMedia(*child))
            return true;
    }
    return false;
}

bool AppsBuild::bendsHeight(std::string_view tag, const TagData& record) {
    if (tag.empty() || !inSet(kHeightBendingTags, tag)) return false;
    if (const std::string* style = record.attributes.find("style"); style && style->find("bg-img") != std::string::npos)
        return false;
    for (const auto& [name, value] : record.attributes)
        if (name.starts_with("autoscroll") || name == "scroll") return false;
    return !hasMedia(record);
}

const std::set<std::string, std::less<>>& AppsBuild::ownTitleTags() { return TagSpec::tagsWithTitle(); }

const std::set<std::string, std::less<>>& AppsBuild::ownPersistTags() { return TagSpec::tagsWithPersist(); }

bool AppsBuild::tagOwnsPersist(std::optional<std::string_view> tag) { return tag && ownPersistTags().contains(*tag); }

std::optional<std::string_view> AppsBuild::engineIdDescription(std::string_view id) {
    for (const auto& engineId : kEngineIds)
        if (engineId.id == id) return engineId.description;
    return std::nullopt;
}

// ---- Flexible children --------------------------------------------------------------------

// ---- Dressing -----------------------------------------------------------------------------

namespace {
toolkit::WidgetPtr dressKept(Dressing&& plain, bool active, bool peek);
} // namespace

toolkit::WidgetPtr AppsBuild::dressElement(DressInput&& input) {
    Dressing plain(std::move(input));
    // A core left to build from the children is built once the dressing knows whether an element
    // view keeps them. Working that out warns only of an id, after the builder's own warnings.
    auto buildCore = [&plain](bool keepChildren) {
        DressInput& in = plain.input;
        in.coreFromChildren = false;
        if (keepChildren) {
            in.core = orNothing(in.builder(*in.builtChildren));
            return;
        }
        in.core = orNothing(in.builder(std::move(*in.builtChildren)));
        in.builtChildren.reset();
    };
    if (plain.input.coreFromChildren && plain.a.id) buildCore(true);
    computeValues(plain);
    const bool active = isActive(plain);
    if (plain.input.coreFromChildren) buildCore(active);
    const bool peek = peekModeOn();
    const bool peekLayer = !active && peek && !plain.tag().empty() && !inSet(kPeekExemptTags, plain.tag());
    // A plain element is dressed once, here; only an element view or a peek layer keeps the
    // dressing to dress the element again.
    if (!active && !peekLayer) [[likely]]
        return plain.outer(plain.dress(plain.input.core));
    return dressKept(std::move(plain), active, peek);
}

namespace {

// The dressing of an element view or a peek layer, kept to dress the element again: apart from
// the plain path, which most elements take, so that path stays short.
[[gnu::noinline]] toolkit::WidgetPtr dressKept(Dressing&& plain, bool active, bool peek) {
    // An element view may build the element again from its children: all of them.
    if (active && plain.input.completeChildren && plain.input.builtChildren)
        plain.input.completeChildren(*plain.input.builtChildren);
    auto d = std::make_shared<Dressing>(std::move(plain));
    d->keepsAttributes = true;
    toolkit::WidgetPtr dressed = d->dress(d->input.core);
    auto outer = [d](toolkit::WidgetPtr element) { return d->outer(std::move(element)); };
    if (!active)
        return FlexBuilderSupport::hoistFlex(dressed, [=](toolkit::WidgetPtr x) {
            return outer(TalvoWidget::plain({.actions = {},
                                             .attributes = d->input.attributes,
                                             .child = std::move(x),
                                             .tagName = d->tag(),
                                             .tagData = d->input.record}));
        });

    auto innerWrap = [d](toolkit::WidgetPtr element) -> toolkit::WidgetPtr {
        if (d->textTag) return d->dress(std::move(element));
        toolkit::WidgetPtr rebuilt = d->input.builder ? d->input.builder({std::move(element)}) : std::move(element);
        return d->dress(shownChild(rebuilt));
    };
    std::function<toolkit::WidgetPtr(std::vector<toolkit::WidgetPtr>, std::vector<toolkit::WidgetPtr>,
                                     std::optional<std::vector<toolkit::WidgetPtr>>)>
        appendWrap;
    if (d->input.builtChildren && !d->textTag)
        appendWrap = [d](std::vector<toolkit::WidgetPtr> leading, std::vector<toolkit::WidgetPtr> trailing,
                         std::optional<std::vector<toolkit::WidgetPtr>> children) {
            std::vector<toolkit::WidgetPtr> all = std::move(leading);
            const auto& middle = children ? *children : *d->input.builtChildren;
            all.insert(all.end(), middle.begin(), middle.end());
            all.insert(all.end(), trailing.begin(), trailing.end());
            return d->dress(shownChild(d->input.builder(std::move(all))));
        };
    std::function<toolkit::WidgetPtr(std::string_view, toolkit::WidgetPtr)> styleWrapper;
    if (d->facts->varRef || (d->a.textBinding && !d->rawStyle().empty()))
        // The element wraps itself again when its values change, in a frame: with the primary
        // colour of its document, taken now.
        styleWrapper = [d, primary = ColorManager::primaryNow()](std::string_view style, toolkit::WidgetPtr element) {
            return StyleWidget::make({.style = std::string(style),
                                      .child = std::move(element),
                                      .index = d->input.index,
                                      .total = d->input.total,
                                      .bendHeight = false,
                                      .hug = false,
                                      .primary = primary});
        };

    const TagDataPtr peekRecord = peek ? d->input.record : nullptr;
    // A reply swapped in later is built in the settings of the document this element belongs to.
    std::shared_ptr<DocumentSettings> own = DocumentSettings::Use::kept();
    return FlexBuilderSupport::hoistFlex(dressed, [=](toolkit::WidgetPtr x) {
        return outer(TalvoWidget::create({.tag = d->input.record->tag,
                                          .attributes = d->input.attributes,
                                          .children = d->input.record->children,
                                          .child = std::move(x),
                                          .htmlProcessor =
                                              [own](std::string_view markup) {
                                                  DocumentSettings::Resume resumed(own);
                                                  return AppsProcessor::htmlProcessor(markup);
                                              },
                                          .tagData = peekRecord,
                                          .styleWrapper = styleWrapper,
                                          .innerWrap = innerWrap,
                                          .appendWrap = appendWrap}));
    });
}

} // namespace

} // namespace talvoapps
