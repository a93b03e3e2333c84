// The text tags. Sections: block text (paragraphs and headings) · inline styles · code, pre and
// mark · links · abbreviations, scripts and breaks · text · Markdown · installation.

#include "talvoapps/src/tags/builders/text_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/element/ryx_confirm.h"
#include "talvoapps/src/styles/keep_words.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_manager.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/external_launcher.h"
#include "talvoapps/src/tags/builders/link_services.h"
#include "talvoapps/src/tags/builders/markdown_view.h"
#include "talvoapps/src/tags/builders/text_inline.h"
#include "talvoapps/src/tags/standin_builders.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/regex.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace talvoapps::TextBuilders {

using namespace toolkit;

namespace {

constexpr const char* kMonospaceFamily = "JetBrainsMono";
constexpr Color kLinkColor{0xFF1976D2};
constexpr Color kMarkDefault{0xFFFFF176};
constexpr Color kMarkDarkText{0xDD000000};
constexpr EdgeInsets kMarkPadding = EdgeInsets::symmetric(1, 3);
using BuilderPalette::kWhite;
constexpr double kLineBreakHeight = 8;

// ---- Block text ---------------------------------------------------------------------------

double headingSize(int level) {
    static constexpr std::array<double, 6> sizes = {32, 28, 24, 20, 18, 16};
    return level >= 1 && level <= 6 ? sizes[static_cast<std::size_t>(level - 1)] : 16;
}

WrapAlignment wrapAlignmentFor(std::optional<TextAlign> align) {
    if (align == TextAlign::center) return WrapAlignment::center;
    if (align == TextAlign::right || align == TextAlign::end) return WrapAlignment::end;
    return WrapAlignment::start;
}

/// No children: an empty box; one child (not forced): that child; otherwise a wrap aligned by
/// the ambient text alignment.
WidgetPtr wrapOrChild(std::vector<WidgetPtr> children, bool forceWrap) {
    std::erase(children, nullptr);
    if (children.empty()) return SizedBox::shrink();
    if (children.size() == 1 && !forceWrap) return std::move(children.front());
    return Builder::make({.builder = [children = std::move(children)](BuildContext& context) {
        return Wrap::make({.alignment = wrapAlignmentFor(DefaultTextStyle::of(context).textAlign),
                           .crossAxisAlignment = WrapCrossAlignment::center,
                           .children = children});
    }});
}

/// A record of plain inline text with no attributes anywhere in it: its built control says
/// nothing, warns of nothing and binds nothing that its span does not.
bool bareInline(const TagData& record) {
    if (!record.attributes.empty()) return false;
    for (const TagDataPtr& child : record.children)
        if (child && !child->isSkip() && !bareInline(*child)) return false;
    return true;
}

/// One flowing paragraph of the record's entries when they flow (see InlineEntries), else the
/// built pieces in a wrap.
WidgetPtr flowOrWrap(const TagData& record, std::shared_ptr<const InlineEntries> entries,
                     std::vector<WidgetPtr> built) {
    if (!entries->current()) entries = InlineEntries::of(entriesOf(record));
    if (entries->flows) {
        if (entries->allPlain) return words(record, FlowParagraph::make({.entries = std::move(entries)}));
        if (built.size() == entries->entries.size())
            return words(record, FlowParagraph::make({.entries = std::move(entries), .built = std::move(built)}));
    }
    return wrapOrChild(std::move(built), false);
}

/// The builder of a paragraph or heading, with `around` put round what it makes. Fewer than two
/// entries make their one piece (a lone element in a wrap); more flow as one paragraph or wrap
/// (flowOrWrap), and those that flow as spans are never read, so the build leaves the ones with
/// no attributes unbuilt.
BuiltBuilder flowBuilder(const TagDataPtr& held, std::function<WidgetPtr(WidgetPtr)> around = nullptr) {
    std::vector<TagDataPtr> all = entriesOf(*held);
    if (all.size() < 2) {
        const bool loneElement = all.size() == 1 && all.front()->tag != "text";
        return [loneElement, around = std::move(around)](std::vector<WidgetPtr> children) {
            WidgetPtr made = wrapOrChild(std::move(children), loneElement);
            return around ? around(std::move(made)) : made;
        };
    }
    std::shared_ptr<const InlineEntries> entries = InlineEntries::of(std::move(all));
    std::vector<const TagData*> unread;
    if (entries->flows)
        for (std::size_t i = 0; i < entries->entries.size(); ++i)
            if (entries->plain[i] && bareInline(*entries->entries[i])) unread.push_back(entries->entries[i].get());
    BuiltBuilder build = [held, entries, around = std::move(around)](std::vector<WidgetPtr> children) {
        WidgetPtr made = flowOrWrap(*held, entries, std::move(children));
        return around ? around(std::move(made)) : made;
    };
    if (unread.empty()) return build;
    const std::size_t count = entries->entries.size();
    return SparseBuiltBuilder{.unread = std::move(unread), .childCount = count, .build = std::move(build)};
}

// ---- Code, pre and mark -------------------------------------------------------------------

/// Marks the content of a "pre": code inside it takes the block's style and draws no chip.
class InsidePre final : public InheritedWidget {
public:
    explicit InsidePre(WidgetPtr child) : InheritedWidget(nullptr, std::move(child)) {}
    ~InsidePre() override;
    bool updateShouldNotify(const InheritedWidget&) const override { return false; }
    std::string debugName() const override { return "InsidePre"; }
};

InsidePre::~InsidePre() = default;

/// The background box of an inline chip round its padded content: the boxes a container of
/// that padding and decoration makes, without the container's own element.
WidgetPtr chip(EdgeInsets padding, BoxDecoration decoration, WidgetPtr content) {
    return DecoratedBox::make({.decoration = std::move(decoration),
                               .child = Padding::make({.padding = padding, .child = std::move(content)})});
}

TextStyle monospaceIn(const TextStyle& ambient, Color color) {
    return {.color = color, .fontSize = 0.9 * ambientSize(ambient), .fontFamily = kMonospaceFamily};
}

/// The one child of a chip when it is bare text (a text node with no attributes), else null.
/// Such a chip makes the text itself where it is built: the text control that child builds is
/// that text under the ambient style, kept from breaking inside words.
TagDataPtr loneBareText(const TagData& record) {
    const TagDataPtr* only = nullptr;
    for (const TagDataPtr& child : record.children) {
        if (!child || child->isSkip()) continue;
        if (only) return nullptr;
        only = &child;
    }
    return only && isTextNode(**only) && bareInline(**only) ? *only : nullptr;
}

/// `build` for a chip of the lone bare text `text`, which never reads the child it is given.
BuiltBuilder leavingTextUnbuilt(const TagDataPtr& text, BuiltBuilder build) {
    return SparseBuiltBuilder{.unread = {text.get()}, .childCount = 1, .build = std::move(build)};
}

/// What the lone bare text of a chip builds, under `defaults`, made without the text control's
/// element or a scope for its style.
WidgetPtr chipText(BuildContext& context, const DefaultTextStyleArgs& defaults, const TagData& text) {
    return KeepWords::make(
        {.child = Text::richTextFor({.text = *text.text}, defaults, MediaQuery::textScaleFactorOf(context))});
}

// ---- Links --------------------------------------------------------------------------------

bool isSurfaceToken(std::string_view token) {
    static const base::Regex prefixes = base::Regex::compile("^(?:[a-z0-9-]+:)+").value();
    if (auto match = prefixes.search(token)) token.remove_prefix(match->end());
    if (token.starts_with("bg-") || token.starts_with("gradient-") || token == "border") return true;
    if (token.starts_with("border-")) return token != "border-0" && !token.starts_with("border-none");
    return token == "glass" || token.starts_with("glass-");
}

bool isPlainDecoration(const std::vector<std::string>& tokens) {
    static const base::Regex prefixes = base::Regex::compile("^(?:[a-z][a-z0-9-]*:)+").value();
    return std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) {
        std::string_view bare = token;
        if (auto match = prefixes.search(bare)) bare.remove_prefix(match->end());
        return bare == "underline" || bare == "line-through" || bare == "no-underline" || isSurfaceToken(token);
    });
}

/// The link's colour (unless the tokens give one) and its underline (unless the tokens decorate
/// it themselves or give it a surface).
TextStyle linkStyle(BuildContext& context, const std::vector<std::string>& tokens, bool plainDecoration) {
    std::string joined;
    for (const std::string& token : tokens) joined += (joined.empty() ? "" : " ") + token;
    std::optional<TextStyle> own = joined.empty() ? std::nullopt : StyleContainer::textStyleFromTokens(context, joined);
    std::optional<Color> ownColor = own ? own->color : std::nullopt;
    TextStyle style;
    if (!ownColor) style.color = kLinkColor;
    if (!plainDecoration) {
        style.decoration = TextDecoration::underline();
        style.decorationColor = ownColor.value_or(kLinkColor);
    }
    return style;
}

void openHref(const std::string& href) {
    if (ExternalLauncher::isWebAddress(href)) ExternalLauncher::openWebAddress(href);
    else if (ExternalLauncher::isDeviceAddress(href)) ExternalLauncher::openDeviceAddress(href);
}

struct AnchorArgs {
    TagAttributes attributes;
    std::vector<std::string> tokens;
    bool plainDecoration = false;
    WidgetList children;
};

class AnchorState;

class Anchor final : public StatefulWidgetOf<Anchor, AnchorArgs, AnchorState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~Anchor() override;
    std::string debugName() const override { return "Anchor"; }
};

class AnchorState final : public State<Anchor> {
public:
    WidgetPtr build(BuildContext& context) override {
        const AnchorArgs& a = widget().args;
        WidgetPtr link =
            AmbientTextStyle::fixed(linkStyle(context, a.tokens, a.plainDecoration), rowOrChild(a.children));
        WidgetPtr detector = GestureDetector::make({.onTap = [this] { open(); }, .child = std::move(link)});
        const std::string* tabindex = a.attributes.find("tabindex");
        auto tabText = tabindex ? std::optional<std::string_view>(*tabindex) : std::nullopt;
        const auto& focusable = LinkServices::hooks().focusable;
        if (!focusable || !LinkServices::focusable(tabText)) return detector;
        LinkFocusSpec spec{.onActivate = [this] { open(); },
                           .tabOrder = tabOrder(tabText),
                           .autofocus = false,
                           .showRing =
                               std::none_of(a.tokens.begin(), a.tokens.end(),
                                            [](const std::string& token) { return token.starts_with("focus:"); }),
                           .ringRadius = 8};
        return focusable(std::move(spec), std::move(detector));
    }

private:
    static std::optional<int> tabOrder(std::optional<std::string_view> text) {
        if (!text) return std::nullopt;
        static const base::Regex integer = base::Regex::compile(R"(^\s*[+-]?\d{1,9}\s*$)").value();
        if (!integer.matches(*text)) return std::nullopt;
        return std::stoi(std::string(*text));
    }

    void open() {
        if (!mounted()) return;
        const TagAttributes& attributes = widget().args.attributes;
        std::string href = attributes.get("href");
        if (href.empty()) return;
        // A link asks as written: no anchor, no variables filled in.
        if (std::optional<RyxConfirmSpec> spec = RyxConfirmSpec::parse(attributes, "a")) {
            RyxConfirm::ask(context(), *spec, std::nullopt, [href](bool yes) {
                if (yes) openHref(href);
            });
            return;
        }
        openHref(href);
    }
};

Anchor::~Anchor() = default;

// ---- Installation -------------------------------------------------------------------------

BuiltBuilder headingFromTable(const TagDataPtr& record, int, int, const ChildRenderer&) {
    return buildHeading(record, TagRegistry::headingLevel(TagRegistry::modeOf(record ? record->tag : "")));
}

BuiltBuilder scriptFromTable(const TagDataPtr& record, int, int, const ChildRenderer&) {
    return buildScript(record, TagRegistry::modeOf(record ? record->tag : "") == TagRegistry::Mode::superscript);
}

/// A builder that puts one fixed partial style over the ambient one round its children.
BuiltBuilder styled(TextStyle style) {
    return [style = std::move(style)](std::vector<WidgetPtr> children) {
        return AmbientTextStyle::fixed(style, rowOrChild(std::move(children)));
    };
}

const TagData& orEmpty(const TagDataPtr& record) {
    static const TagData empty;
    return record ? *record : empty;
}

} // namespace

// ---- Block text ---------------------------------------------------------------------------

BuiltBuilder buildParagraph(const TagDataPtr& record, int, int, const ChildRenderer&) {
    return flowBuilder(record ? record : std::make_shared<const TagData>());
}

BuiltBuilder buildHeading(const TagDataPtr& record, int level) {
    TagDataPtr held = record ? record : std::make_shared<const TagData>();
    std::string style = held->attributes.get("style");
    TextStyle heading;
    if (!StyleManager::extractFontSize(style)) heading.fontSize = headingSize(level);
    if (!StyleManager::extractFontWeight(style)) heading.fontWeight = FontWeight::w700;
    // A heading of one bare text: what its builder makes is that text's own control.
    const bool ownText = held->children.size() == 1 && held->children.front()->tag == "text" &&
                         held->children.front()->attributes.empty() && held->children.front()->children.empty();
    return flowBuilder(held, [heading, ownText](WidgetPtr made) {
        return AmbientTextStyle::fixed(heading, std::move(made), ownText);
    });
}

// ---- Inline styles ------------------------------------------------------------------------

BuiltBuilder buildSpan(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr> children) { return rowOrChild(std::move(children)); };
}

BuiltBuilder buildBold(const TagDataPtr&, int, int, const ChildRenderer&) {
    return styled({.fontWeight = FontWeight::w700});
}

BuiltBuilder buildItalic(const TagDataPtr&, int, int, const ChildRenderer&) {
    return styled({.fontStyle = FontStyle::italic});
}

BuiltBuilder buildUnderline(const TagDataPtr&, int, int, const ChildRenderer&) {
    return styled({.decoration = TextDecoration::underline()});
}

BuiltBuilder buildStrikethrough(const TagDataPtr&, int, int, const ChildRenderer&) {
    return styled({.decoration = TextDecoration::lineThrough()});
}

// ---- Code, pre and mark -------------------------------------------------------------------

BuiltBuilder buildCode(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagDataPtr text = loneBareText(orEmpty(record));
    BuiltBuilder build = [text](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetPtr content = text ? nullptr : rowOrChild(std::move(children));
        return Builder::make({.builder = [content, text](BuildContext& context) -> WidgetPtr {
            if (context.getInheritedWidgetOfExactType<InsidePre>())
                return text ? chipText(context, DefaultTextStyle::of(context), *text) : content;
            const bool dark = toolkit::Theme::isDark(context);
            // The chip's boxes leave the ambient style as it is: the monospace style is merged
            // over it here, without an element of its own.
            DefaultTextStyleArgs monospace = DefaultTextStyle::of(context);
            monospace.style =
                monospace.style.merge(monospaceIn(monospace.style, Color(dark ? 0xFFF48FB1 : 0xFFC2185B)));
            monospace.key = nullptr;
            WidgetPtr inner;
            if (text) {
                inner = chipText(context, monospace, *text);
            } else {
                monospace.child = content;
                inner = DefaultTextStyle::make(std::move(monospace));
            }
            return chip(EdgeInsets::symmetric(2, 4),
                        BoxDecoration{.color = Color(dark ? 0xFF424242 : 0xFFEEEEEE),
                                      .borderRadius = BorderRadius::circular(4)},
                        std::move(inner));
        }});
    };
    return text ? leavingTextUnbuilt(text, std::move(build)) : build;
}

BuiltBuilder buildPre(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr> children) -> WidgetPtr {
        std::erase(children, nullptr);
        WidgetPtr content = children.size() == 1 ? std::move(children.front())
                                                 : Column::make({.mainAxisSize = MainAxisSize::min,
                                                                 .crossAxisAlignment = CrossAxisAlignment::start,
                                                                 .children = std::move(children)});
        return std::make_shared<const InsidePre>(AmbientTextStyle::make({
            .style =
                [](BuildContext& context, const TextStyle& ambient) {
                    TextStyle style =
                        monospaceIn(ambient, Color(toolkit::Theme::isDark(context) ? 0xFFEEEEEE : 0xFF212121));
                    style.height = 1.4;
                    return style;
                },
            .child = std::move(content),
        }));
    };
}

BuiltBuilder buildMark(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagData& r = orEmpty(record);
    const std::string* color = r.attributes.find("color");
    Color background = color ? ColorManager::getColor(*color) : kMarkDefault;
    std::optional<Color> textColor;
    if (!StyleManager::extractColor(r.attributes.get("style")))
        textColor = background.computeLuminance() > 0.4 ? kMarkDarkText : kWhite;
    const BoxDecoration decoration{.color = background, .borderRadius = BorderRadius::circular(3)};
    if (TagDataPtr text = loneBareText(r))
        return leavingTextUnbuilt(text, [decoration, textColor, text](std::vector<WidgetPtr>) {
            return Builder::make({.builder = [decoration, textColor, text](BuildContext& context) {
                const DefaultTextStyleArgs& ambient = DefaultTextStyle::of(context);
                if (!textColor) return chip(kMarkPadding, decoration, chipText(context, ambient, *text));
                DefaultTextStyleArgs colored = ambient;
                colored.style = colored.style.merge({.color = *textColor});
                return chip(kMarkPadding, decoration, chipText(context, colored, *text));
            }});
        });
    return [decoration, textColor](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetPtr content = rowOrChild(std::move(children));
        if (textColor) content = AmbientTextStyle::fixed({.color = *textColor}, std::move(content));
        return chip(kMarkPadding, decoration, std::move(content));
    };
}

// ---- Links --------------------------------------------------------------------------------

BuiltBuilder buildAnchor(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagData& r = orEmpty(record);
    AnchorArgs args{.attributes = r.attributes,
                    .tokens = splitStyleTokens(TagDefaults::expandedStyle("a", r.attributes.get("style")))};
    args.plainDecoration = isPlainDecoration(args.tokens);
    return [args = std::move(args)](std::vector<WidgetPtr> children) {
        AnchorArgs built = args;
        built.children = std::move(children);
        return std::make_shared<const Anchor>(std::move(built));
    };
}

// ---- Abbreviations, scripts and breaks ----------------------------------------------------

BuiltBuilder buildAbbr(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::string title = orEmpty(record).attributes.get("title");
    return [title](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetPtr content = AmbientTextStyle::fixed(
            {.decoration = TextDecoration::underline(), .decorationStyle = TextDecorationStyle::dotted},
            rowOrChild(std::move(children)));
        if (title.empty()) return content;
        return Tooltip::make({.message = title, .child = std::move(content)});
    };
}

BuiltBuilder buildScript(const TagDataPtr&, bool superscript) {
    return [superscript](std::vector<WidgetPtr> children) {
        WidgetPtr content = AmbientTextStyle::make({
            .style = [](BuildContext&,
                        const TextStyle& ambient) { return TextStyle{.fontSize = 0.75 * ambientSize(ambient)}; },
            .child = rowOrChild(std::move(children)),
        });
        return Transform::translate(Offset{0, superscript ? -4.0 : 3.0}, std::move(content));
    };
}

BuiltBuilder buildLineBreak(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr>) { return SizedBox::make({.height = kLineBreakHeight}); };
}

// ---- Text ---------------------------------------------------------------------------------

BuiltBuilder buildText(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagDataPtr held = record ? record : std::make_shared<const TagData>();
    std::string text = held->text.value_or("");
    std::vector<TagDataPtr> entries = entriesOf(*held);
    if (text.empty() && !entries.empty() &&
        std::all_of(entries.begin(), entries.end(), [](const TagDataPtr& e) { return isPlainInline(e); }) &&
        std::any_of(entries.begin(), entries.end(), [](const TagDataPtr& e) { return !isTextNode(*e); }))
        return [held, flowing = InlineEntries::of(entries)](std::vector<WidgetPtr>) {
            return words(*held, FlowParagraph::make({.entries = flowing}));
        };
    // A template's value is shown by the template text control until the element view binds it.
    if (const std::string* source = held->attributes.find("@template"); source && text.empty())
        return [held, source = *source](std::vector<WidgetPtr>) {
            return words(*held, std::make_shared<const StandInText>(source));
        };
    if (text.empty())
        for (const TagDataPtr& entry : entries)
            if (entry->tag == "text" && entry->text) text += *entry->text;
    // Read once here rather than at every build; "break-all" is one of the breaking words.
    const bool breaks = breaksWords(*held);
    if (breaks && breaksAll(*held)) text = breakAll(text);
    return [text, breaks](std::vector<WidgetPtr>) -> WidgetPtr {
        if (breaks) return Text::plain(text);
        return KeepWords::make({.child = Text::plain(text)});
    };
}

// ---- Markdown -----------------------------------------------------------------------------

BuiltBuilder buildMarkdown(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::string text = orEmpty(record).text.value_or("");
    return [text](std::vector<WidgetPtr>) {
        return MarkdownView::make({.text = text, .onTapLink = [](const std::string& destination) {
                                       if (markdownLinkOpensExternally(destination))
                                           ExternalLauncher::openWebAddress(destination);
                                   }});
    };
}

// ---- Installation -------------------------------------------------------------------------

void installTextBuilders() {
    TagRegistry::rebindBuilder("TextBuilders::buildParagraph", &buildParagraph);
    TagRegistry::rebindBuilder("TextBuilders::buildHeading", &headingFromTable);
    TagRegistry::rebindBuilder("TextBuilders::buildMarkdown", &buildMarkdown);
    TagRegistry::rebindBuilder("TextBuilders::buildSpan", &buildSpan);
    TagRegistry::rebindBuilder("TextBuilders::buildBold", &buildBold);
    TagRegistry::rebindBuilder("TextBuilders::buildItalic", &buildItalic);
    TagRegistry::rebindBuilder("TextBuilders::buildUnderline", &buildUnderline);
    TagRegistry::rebindBuilder("TextBuilders::buildStrikethrough", &buildStrikethrough);
    TagRegistry::rebindBuilder("TextBuilders::buildCode", &buildCode);
    TagRegistry::rebindBuilder("TextBuilders::buildMark", &buildMark);
    TagRegistry::rebindBuilder("TextBuilders::buildAnchor", &buildAnchor);
    TagRegistry::rebindBuilder("TextBuilders::buildAbbr", &buildAbbr);
    TagRegistry::rebindBuilder("TextBuilders::buildScript", &scriptFromTable);
    TagRegistry::rebindBuilder("TextBuilders::buildLineBreak", &buildLineBreak);
    TagRegistry::rebindBuilder("TextBuilders::buildText", &buildText);
    TagRegistry::rebindBuilder("TextBuilders::buildPre", &buildPre);
}

} // namespace talvoapps::TextBuilders
