// The engine comparison (RYX010): the document is parsed the way the engine parses it (its
// pre-passes, then an HTML5 fragment parse in a `div` context) and the engine's element tree is
// laid beside the elements as written; the first element the parser moves, renames or adds is
// reported. And the screen check (RYX103): an <app> without a <screen> draws nothing.
//
// The parse is the engine's own fragment parse, end tags of unknown elements mended as the engine
// mends them. Its tree is walked with an explicit stack, so a document nested 100,000 deep is
// compared like any other.

#include "talvo_core/src/checker/checker_elements.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "ryx_markup/followed_markup.h"
#include "ryx_markup/html_fragment.h"
#include "ryx_markup/markup_prepasses.h"
#include "ryx_markup/markup_text_runs.h"

#include <gumbo.h>

#include <limits>
#include <optional>

namespace talvo_core {

namespace {

std::string place(const std::optional<std::string>& parent) {
    return parent ? "inside <" + *parent + ">" : "at the top level";
}

std::optional<std::string> structureHint(std::string_view tag, const std::optional<std::string>& parent) {
    static constexpr std::string_view kBlocks[] = {"address", "article", "aside", "blockquote", "div", "dl", "fieldset",
                                                   "footer",  "form",    "h1",    "h2",         "h3",  "h4", "h5",
                                                   "h6",      "header",  "hr",    "main",       "nav", "ol", "p",
                                                   "pre",     "section", "table", "ul"};
    if (parent == "p" && std::find(std::begin(kBlocks), std::end(kBlocks), tag) != std::end(kBlocks)) {
        const std::string name(tag);
        return "<p> holds text only: a <" + name + "> inside it ends the <p> first. Put the <" + name +
               "> after the <p>, or use <block> around both.";
    }
    if (parent == "table" || parent == "tbody" || parent == "thead" || parent == "tfoot" || parent == "tr") {
        return "Inside a table only its own parts (<tr>, <td>, <th>, …) stay put; anything else is moved out before "
               "the table.";
    }
    return std::nullopt;
}

} // namespace

std::string enginePrepasses(std::string_view text) {
    return ryx_markup::expandSelfClosingTags(ryx_markup::rewriteSigilTags(text));
}

std::string Checker::engineInput(std::string_view text) {
    static const base::Regex script = checkerPattern(R"re(<script\b[^>]*>[\s\S]*?</script>)re", true);
    return enginePrepasses(script.replaceAll(text, ""));
}

namespace {

constexpr std::size_t kTop = static_cast<std::size_t>(-1);

// The elements of a text the engine reads without the parser, from the steps of that reading: the
// parser's tree, walked in the same order.
std::vector<EngineElement> followedElements(std::string_view input, const ryx_markup::FollowedMarkup& followed) {
    std::vector<EngineElement> records;
    struct Frame {
        std::size_t depth;  // of the children
        std::size_t parent; // their parent's place in `records`, or kTop
    };
    std::vector<Frame> open{{0, kTop}};
    for (const ryx_markup::MarkupStep& step : followed.steps) {
        if (step.kind == ryx_markup::MarkupStep::Kind::close) {
            open.pop_back();
            continue;
        }
        if (step.kind != ryx_markup::MarkupStep::Kind::open) continue;
        std::string tag = base::toLowerAscii(input.substr(step.start, step.end - step.start));
        const Frame frame = open.back();
        const bool separator = separators().contains(tag);
        records.push_back({std::move(tag), frame.depth,
                           frame.parent == kTop ? std::nullopt : std::optional(records[frame.parent].tag)});
        if (step.closedAtOnce) continue;
        open.push_back(separator ? frame : Frame{frame.depth + 1, records.size() - 1});
    }
    return records;
}

} // namespace

std::vector<EngineElement> engineElements(std::string_view input, bool transparentTbody) {
    // Plain markup is read as the engine reads it, without the parser; it holds no table.
    if (std::optional<ryx_markup::FollowedMarkup> followed =
            ryx_markup::followMarkup(input, std::numeric_limits<std::size_t>::max()))
        return followedElements(input, *followed);
    std::vector<EngineElement> records;
    // The parser is handed the text the engine hands it: blank runs left out and plain text stood
    // in for, which leaves the element tree as it is and spares the parser most characters.
    const ryx_markup::MendedHtmlFragment parse{ryx_markup::textForParser(input).text};
    if (!parse.root()) return records;

    // (node, depth, parent record) to visit; children are pushed in reverse so they come out in order.
    struct Visit {
        const GumboNode* node;
        std::size_t depth;
        std::size_t parent; // the parent's place in `records`, or kTop
    };
    std::vector<Visit> stack;
    auto pushChildren = [&](const GumboNode* node, std::size_t depth, std::size_t parent) {
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i-- > 0;) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (ryx_markup::isHtmlElement(child)) stack.push_back({child, depth, parent});
        }
    };
    pushChildren(parse.root(), 0, kTop);
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        std::string tag = ryx_markup::htmlElementName(*visit.node);
        if (tag == "script") continue; // the engine removes scripts with their content
        const bool inTable = visit.parent != kTop && records[visit.parent].tag == "table";
        if (tag == "tbody" && inTable && transparentTbody) {
            pushChildren(visit.node, visit.depth, visit.parent);
            continue;
        }
        const bool separator = separators().contains(tag);
        records.push_back({std::move(tag), visit.depth,
                           visit.parent == kTop ? std::nullopt : std::optional(records[visit.parent].tag)});
        if (separator) {
            pushChildren(visit.node, visit.depth, visit.parent);
        } else {
            pushChildren(visit.node, visit.depth + 1, records.size() - 1);
        }
    }
    return records;
}

void Checker::compareWithEngine() {
    std::vector<const El*> written;
    bool wroteTbody = false;
    for (const El& element : elements) {
        if (element.tag == "script") continue;
        written.push_back(&element);
        wroteTbody = wroteTbody || element.tag == "tbody";
    }
    const std::vector<EngineElement> engine = engineElements(engineInput(source), !wroteTbody);
    if (engine.empty() && !written.empty()) return; // the parse failed: no finding
    const std::size_t count = std::min(written.size(), engine.size());
    for (std::size_t i = 0; i < count; ++i) {
        const El& element = *written[i];
        const EngineElement& parsed = engine[i];
        const std::optional<std::string> parent =
            element.parent ? std::optional<std::string>(element.parent->tag) : std::nullopt;
        const bool sameTag = element.tag == parsed.tag || (element.tag == "image" && parsed.tag == "img");
        if (!sameTag) {
            add("RYX010", RyxSeverity::error,
                "From <" + element.tag + "> on, the engine reads this differently: it finds <" + parsed.tag + "> " +
                    place(parsed.parent) + " here.",
                element.start, structureHint(element.tag, parent));
            return;
        }
        if (element.depth != parsed.depth || parent != parsed.parent) {
            add("RYX010", RyxSeverity::error,
                "<" + element.tag + "> is written " + place(parent) + ", but the engine puts it " +
                    place(parsed.parent) + ".",
                element.start, structureHint(element.tag, parent));
            return;
        }
    }
    if (engine.size() > written.size()) {
        add("RYX010", RyxSeverity::error,
            "The engine adds a <" + engine[written.size()].tag + "> that is not written here.",
            written.empty() ? 0 : written.back()->start,
            "The HTML5 parser inserts it to repair the structure; write it explicitly.");
    }
}

void Checker::noScreen() {
    static constexpr std::string_view kSetup[] = {"config", "globals", "styles", "database", "notification"};
    for (const El& app : elements) {
        if (app.tag != "app" || app.parent) continue;
        if (app.hasControlChild) continue;
        if (std::any_of(app.children.begin(), app.children.end(),
                        [](const El* child) { return child->tag == "screen"; }))
            continue;
        std::vector<std::string> others;
        bool any = false;
        for (const El* child : app.children) {
            if (std::find(std::begin(kSetup), std::end(kSetup), child->tag) != std::end(kSetup)) continue;
            any = true;
            const std::string named = "<" + rawName(source, *child) + ">";
            if (others.size() < 3 && std::find(others.begin(), others.end(), named) == others.end())
                others.push_back(named);
        }
        std::string hint = "Put the app's content in <screen><main>…</main></screen> inside <app>.";
        if (any) {
            std::string joined;
            for (const std::string& named : others) joined += (joined.empty() ? "" : ", ") + named;
            hint = "Wrap " + joined + " in <screen><main>…</main></screen>: only a <screen> is drawn.";
        }
        add("RYX103", RyxSeverity::warning, "<app> has no <screen>: the engine draws nothing.", app.start, hint);
    }
}

} // namespace talvo_core
