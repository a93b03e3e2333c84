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

// The elements of a text the engine reads without the parser, from the steps of that reading: the
// parser's tree, walked in the same order.
void visitFollowedElements(std::string_view input, const ryx_markup::FollowedMarkup& followed,
                           const EngineElementVisitor& visit) {
    struct Frame {
        std::size_t depth;                 // of the children
        std::optional<std::string> parent; // their parent's tag, none at the top level
    };
    std::vector<Frame> open{{0, std::nullopt}};
    for (const ryx_markup::MarkupStep& step : followed.steps) {
        if (step.kind == ryx_markup::MarkupStep::Kind::close) {
            open.pop_back();
            continue;
        }
        if (step.kind != ryx_markup::MarkupStep::Kind::open) continue;
        EngineElement element{base::toLowerAscii(input.substr(step.start, step.end - step.start)), open.back().depth,
                              open.back().parent};
        if (!visit(element)) return;
        if (step.closedAtOnce) continue;
        if (separators().contains(element.tag)) {
            Frame same = open.back();
            open.push_back(std::move(same));
        } else {
            open.push_back({element.depth + 1, std::move(element.tag)});
        }
    }
}

} // namespace

void visitEngineElements(std::string_view input, bool transparentTbody, const EngineElementVisitor& visit) {
    // Plain markup is read as the engine reads it, without the parser; it holds no table.
    if (std::optional<ryx_markup::FollowedMarkup> followed =
            ryx_markup::followMarkup(input, std::numeric_limits<std::size_t>::max()))
        return visitFollowedElements(input, *followed, visit);
    // The parser is handed the text the engine hands it: blank runs left out and plain text stood
    // in for, which leaves the element tree as it is and spares the parser most characters.
    const ryx_markup::MendedHtmlFragment parse{ryx_markup::textForParser(input).text};
    if (!parse.root()) return;

    // (node, depth, parent's tag) to visit; children are pushed in reverse so they come out in order.
    struct Visit {
        const GumboNode* node;
        std::size_t depth;
        std::optional<std::string> parent; // none at the top level
    };
    std::vector<Visit> stack;
    auto pushChildren = [&](const GumboNode* node, std::size_t depth, const std::optional<std::string>& parent) {
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i-- > 0;) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (ryx_markup::isHtmlElement(child)) stack.push_back({child, depth, parent});
        }
    };
    pushChildren(parse.root(), 0, std::nullopt);
    while (!stack.empty()) {
        Visit next = std::move(stack.back());
        stack.pop_back();
        std::string tag = ryx_markup::htmlElementName(*next.node);
        if (tag == "script") continue; // the engine removes scripts with their content
        const bool inTable = next.parent == "table";
        if (tag == "tbody" && inTable && transparentTbody) {
            pushChildren(next.node, next.depth, next.parent);
            continue;
        }
        const EngineElement element{std::move(tag), next.depth, std::move(next.parent)};
        if (!visit(element)) return;
        if (separators().contains(element.tag)) {
            pushChildren(next.node, next.depth, element.parent);
        } else {
            pushChildren(next.node, next.depth + 1, element.tag);
        }
    }
}

std::vector<EngineElement> engineElements(std::string_view input, bool transparentTbody) {
    std::vector<EngineElement> records;
    visitEngineElements(input, transparentTbody, [&records](const EngineElement& element) {
        records.push_back(element);
        return true;
    });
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
    // The parse is compared as it is walked: only the first difference is reported, and the
    // elements past it are never kept.
    std::size_t i = 0;
    visitEngineElements(engineInput(source), !wroteTbody, [&](const EngineElement& parsed) {
        if (i == written.size()) {
            add("RYX010", RyxSeverity::error, "The engine adds a <" + parsed.tag + "> that is not written here.",
                written.empty() ? 0 : written.back()->start,
                "The HTML5 parser inserts it to repair the structure; write it explicitly.");
            return false;
        }
        const El& element = *written[i++];
        const std::optional<std::string> parent =
            element.parent ? std::optional<std::string>(element.parent->tag) : std::nullopt;
        const bool sameTag = element.tag == parsed.tag || (element.tag == "image" && parsed.tag == "img");
        if (!sameTag) {
            add("RYX010", RyxSeverity::error,
                "From <" + element.tag + "> on, the engine reads this differently: it finds <" + parsed.tag + "> " +
                    place(parsed.parent) + " here.",
                element.start, structureHint(element.tag, parent));
            return false;
        }
        if (element.depth != parsed.depth || parent != parsed.parent) {
            add("RYX010", RyxSeverity::error,
                "<" + element.tag + "> is written " + place(parent) + ", but the engine puts it " +
                    place(parsed.parent) + ".",
                element.start, structureHint(element.tag, parent));
            return false;
        }
        return true;
    });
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
