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

namespace {

const base::Regex& scriptElementPattern() {
    static const base::Regex script = checkerPattern(R"re(<script\b[^>]*>[\s\S]*?</script>)re", true);
    return script;
}

} // namespace

std::string Checker::engineInput(std::string_view text) {
    return enginePrepasses(scriptElementPattern().replaceAll(text, ""));
}

std::string_view Checker::engineInput(std::string_view text, std::string& rewritten) {
    // Nearly every document is read by the engine as written: then nothing is copied.
    if (!scriptElementPattern().contains(text) && !ryx_markup::mayRewriteSigilTags(text) &&
        !ryx_markup::mayExpandSelfClosingTags(text))
        return text;
    rewritten = engineInput(text);
    return rewritten;
}

void visitEngineElements(std::string_view input, bool transparentTbody, const EngineElementVisitor& visit,
                         const std::function<void()>& restart) {
    // Plain markup is read as the engine reads it, without the parser; it holds no table. Its
    // steps are walked as they are read, none kept: the tree the parser would build from them, in
    // the same order.
    {
        struct Frame {
            std::size_t depth;                 // of the children
            std::optional<std::string> parent; // their parent's tag, none at the top level
        };
        std::vector<Frame> open{{0, std::nullopt}};
        bool visiting = true;
        const bool followed = ryx_markup::followMarkupSteps(
            input, std::numeric_limits<std::size_t>::max(), [&](const ryx_markup::MarkupStep& step) {
                if (!visiting) return;
                if (step.kind == ryx_markup::MarkupStep::Kind::close) {
                    open.pop_back();
                    return;
                }
                if (step.kind != ryx_markup::MarkupStep::Kind::open) return;
                EngineElement element{base::toLowerAscii(input.substr(step.start, step.end - step.start)),
                                      open.back().depth, open.back().parent};
                // Past the visitor's last element the text is still read to its end: only a text
                // followed to the end stands for the parser's tree.
                if (!visit(element)) {
                    visiting = false;
                    return;
                }
                if (step.closedAtOnce) return;
                if (separators().contains(element.tag)) {
                    Frame same = open.back();
                    open.push_back(std::move(same));
                } else {
                    open.push_back({element.depth + 1, std::move(element.tag)});
                }
            });
        if (followed) return;
        if (restart) restart();
    }
    // The parser is handed the text the engine hands it: blank runs left out and plain text stood
    // in for, which leaves the element tree as it is and spares the parser most characters.
    // The tree's shape is all this pass reads of it, so the attributes of a long start tag, which
    // the parser would compare each with every one before it, are left out.
    std::string parserText = std::move(ryx_markup::textForParser(input).text);
    ryx_markup::blankLongAttributeLists(parserText);
    const ryx_markup::MendedHtmlFragment parse{std::move(parserText)};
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
    visitEngineElements(
        input, transparentTbody,
        [&records](const EngineElement& element) {
            records.push_back(element);
            return true;
        },
        [&records] { records.clear(); });
    return records;
}

void Checker::compareWithEngine() {
    std::vector<const El*> written;
    bool wroteTbody = false;
    for (const El& element : elements) {
        if (std::string_view(element.tag) == "script") continue;
        written.push_back(&element);
        wroteTbody = wroteTbody || std::string_view(element.tag) == "tbody";
    }
    // The parse is compared as it is walked: only the first difference is reported, and the
    // elements past it are never kept. The finding waits for the end of the walk, which may start
    // again from the first element (`visitEngineElements`).
    struct Finding {
        std::string message;
        std::size_t offset = 0;
        std::optional<std::string> hint;
    };
    std::optional<Finding> found;
    std::size_t i = 0;
    std::string rewritten;
    // Without a "<script" the scripts' pattern finds nothing to take out: only the pre-passes are left.
    std::string_view input = source;
    if (mayHold_ & kMayHoldScript) {
        input = engineInput(source, rewritten);
    } else if (ryx_markup::mayRewriteSigilTags(source) || ryx_markup::mayExpandSelfClosingTags(source)) {
        rewritten = enginePrepasses(source);
        input = rewritten;
    }
    visitEngineElements(
        input, !wroteTbody,
        [&](const EngineElement& parsed) {
            if (i == written.size()) {
                found = Finding{"The engine adds a <" + parsed.tag + "> that is not written here.",
                                written.empty() ? 0 : written.back()->start,
                                "The HTML5 parser inserts it to repair the structure; write it explicitly."};
                return false;
            }
            const El& element = *written[i++];
            // The parent's tag is copied only for a finding: most elements are where they were written.
            const auto parent = [&] {
                return element.parent ? std::optional<std::string>(element.parent->tag) : std::nullopt;
            };
            const bool sameTag = element.tag == parsed.tag ||
                                 (std::string_view(element.tag) == "image" && std::string_view(parsed.tag) == "img");
            if (!sameTag) {
                found = Finding{"From <" + element.tag + "> on, the engine reads this differently: it finds <" +
                                    parsed.tag + "> " + place(parsed.parent) + " here.",
                                element.start, structureHint(element.tag, parent())};
                return false;
            }
            const bool sameParent =
                element.parent ? parsed.parent && *parsed.parent == element.parent->tag : !parsed.parent.has_value();
            if (element.depth != parsed.depth || !sameParent) {
                found = Finding{"<" + element.tag + "> is written " + place(parent()) + ", but the engine puts it " +
                                    place(parsed.parent) + ".",
                                element.start, structureHint(element.tag, parent())};
                return false;
            }
            return true;
        },
        [&] {
            found.reset();
            i = 0;
        });
    if (found) add("RYX010", RyxSeverity::error, std::move(found->message), found->offset, std::move(found->hint));
}

void Checker::noScreen() {
    static constexpr std::string_view kSetup[] = {"config", "globals", "styles", "database", "notification"};
    for (const El& app : elements) {
        if (std::string_view(app.tag) != "app" || app.parent) continue;
        if (app.hasControlChild) continue;
        if (std::any_of(app.children.begin(), app.children.end(),
                        [](const El* child) { return std::string_view(child->tag) == "screen"; }))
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
