// The document scan: one walk from the start of the text to its end that skips comments,
// declarations and scripts, reads every opening and closing tag, keeps the stack of open elements,
// builds the element records the later passes read and reports broken structure, running the tag
// checks on every opening tag. The walk is a loop over positions with an explicit stack, so any
// nesting depth is read without recursion.

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"

#include "base/ascii.h"
#include "base/regex.h"

#include <algorithm>
#include <string>

namespace talvo_core {

namespace {

// scan() never pushes these on the stack of open elements, and close() answers a closing tag for
// one with an info instead of an error.
constexpr std::string_view kVoidTags[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                          "input", "link", "meta", "param", "source", "track", "wbr"};

bool isVoid(std::string_view tag) {
    return std::find(std::begin(kVoidTags), std::end(kVoidTags), tag) != std::end(kVoidTags);
}

// A character of a tag name's beginning as RYX004 quotes it.
bool isTagNameChar(char c) {
    return base::isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '.' || c == '-';
}

// The first "</script>" closing tag from `from`, any case, blanks allowed before its ">".
std::optional<base::RegexMatch> scriptEnd(std::string_view source, std::size_t from) {
    static const base::Regex pattern = checkerPattern(R"(</script\s*>)", true);
    return pattern.search(source, from);
}

} // namespace

// Fills elements in document order and sets broken when the nesting or a tag is faulty. Each turn
// of the loop must move c forward, either by one or past the construct just read, or the walk
// would not end.
void Checker::scan() {
    const std::size_t n = source.size();
    // Open elements from the outermost to the innermost at the back. The pointers refer to records
    // in elements.
    std::vector<El*> stack;
    std::size_t c = 0;
    while (c < n) {
        if (source[c] != '<') {
            ++c;
            continue;
        }
        if (source.compare(c, 4, "<!--") == 0) {
            const std::size_t d = source.find("-->", c + 4);
            if (d != std::string::npos) {
                c = d + 3;
                continue;
            }
            broken = true;
            add("RYX005", RyxSeverity::error, "This comment is never closed: everything after it is hidden.", c,
                std::nullopt, fix(n, n, " -->", "close the comment at the end", false));
            // Leaves without the report on open elements at the end: their closing tags may be in
            // the hidden part, so calling them unclosed would mislead.
            return;
        }
        // Has to come after the comment test, because "<!--" also begins with "<!" and a comment
        // may hold a ">" long before its end.
        if (source.compare(c, 2, "<!") == 0 || source.compare(c, 2, "<?") == 0) {
            const std::size_t gt = source.find('>', c);
            c = gt == std::string::npos ? n : gt + 1;
            continue;
        }
        // Outside quotes a tag holds no "<", so when the first "<", ">" or quote after this "<" is
        // a "<" (or there is none) no tag starts here. Deciding that here keeps the pattern from
        // looking ahead for a ">" from every "<" of a text full of unclosed tags.
        const std::size_t special = source.find_first_of("<>\"'", c + 1);
        const bool mayStartTag = special != std::string::npos && source[special] != '<';
        const auto match = mayStartTag ? scannedTagAt(source, c) : std::nullopt;
        if (!match) {
            // A "<" before a blank, digit or sign is plain text, as in "a < b". Only one that
            // looks like the start of a tag is reported.
            if (c + 1 < n && (base::isAsciiLetter(source[c + 1]) || source[c + 1] == '/' || source[c + 1] == '@')) {
                broken = true;
                // Finds how much to quote: for "</@each <b>" it passes the "/" and the "@", then
                // the name characters, and the message begins with "</@each".
                std::size_t e = c + 1;
                if (e < n && source[e] == '/') ++e;
                if (e < n && source[e] == '@') ++e;
                while (e < n && isTagNameChar(source[e])) ++e;
                add("RYX004", RyxSeverity::error,
                    std::string(source.substr(c, e - c)) + "\u2026 never ends: there is no \">\" before the next tag.",
                    c, "Close the tag with \">\", and check its quotes are paired.");
            }
            // Moves one character only, so a proper tag that begins inside the broken one is still
            // found.
            ++c;
            continue;
        }
        const std::string_view name = match->name;
        // The engine's name decides all comparisons, while the written name goes into messages and
        // fixes, where the author must recognise it.
        const std::string tag = engineName(name);
        if (match->closing) {
            close(stack, tag, name, c, match->end);
            c = match->end;
            continue;
        }
        // The address of this record goes into the stack, into the parent's children and into the
        // parent link of its own children, so elements must be a container that does not move its
        // records when it grows.
        El& element = elements.emplace_back();
        element.tag = tag;
        element.name = std::string(name);
        element.start = c;
        element.end = match->end;
        element.attrs = match->attributes;
        if (!stack.empty()) {
            El* parent = stack.back();
            element.parent = parent;
            // Counts the open ancestors: an element directly inside one open element has depth 1.
            element.depth = stack.size();
            // Inherited downwards, so everything below a <seed> is marked at any depth. The <seed>
            // itself is not, unless it stands in another one.
            element.inSeed = parent->inSeed || std::string_view(parent->tag) == "seed";
            ++parent->childCount;
            if (tag == "sticky") parent->hasSticky = true;
            parent->children.push_back(&element);
            if (tag.starts_with("ryx-")) parent->hasControlChild = true;
        }
        // Runs after the parent is linked, because openTag() looks at element.parent for its row
        // and main checks.
        openTag(element, name, element.attrs);
        static const base::Regex selfScroll = checkerPattern(R"((^|\s)autoscroll-target\s*=\s*["']self["'])");
        // The pattern needs its name as written: most tags are answered without a match.
        if (element.attrs.find("autoscroll-target") != std::string_view::npos && selfScroll.contains(element.attrs))
            innerScroller(element, "An autoscroll-target=\"self\" <" + std::string(name) + ">");
        c = match->end;
        // A script is never pushed on the stack. Its text is jumped over together with its closing
        // tag, so a "<" in the code is not taken for a tag and close() does not see "</script>".
        // Without a closing tag the rest of the source is skipped.
        if (tag == "script") {
            add("RYX323", RyxSeverity::warning, "<script> is removed by the engine, with everything inside it.",
                element.start, "RYX does not run scripts. Use @on.* actions and controls instead.");
            const auto endTag = scriptEnd(source, c);
            c = endTag ? endTag->end() : n;
            continue;
        }
        const bool selfClosing = base::trimAsciiRight(element.attrs).ends_with('/');
        // Only an element that can hold content waits for a closing tag. Pushing a void or
        // separator tag would make it the parent of what follows and have it reported as unclosed.
        if (!selfClosing && !isVoid(tag) && !separators().contains(tag)) stack.push_back(&element);
    }
    // Goes from the innermost outwards, which is the order closing tags are written in: for
    // "<a><b>" at the end, b is reported first and then a.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        broken = true;
        const El& open = **it;
        add("RYX001", RyxSeverity::error, "<" + open.name + "> is opened here and never closed.", open.start,
            std::nullopt, closeFix(open, n, {}, false));
    }
}

// Chooses where the missing closing tag goes: right after the start tag, before a <screen> child,
// or at before. beforeWhat only words the last case, and when empty it reads "at the end". safe is
// handed on unchanged in all three.
RyxFix Checker::closeFix(const El& open, std::size_t before, std::string_view beforeWhat, bool safe) {
    const std::string closer = "</" + open.name + ">";
    // The engine reads no child of a setup element as screen content: what follows its start tag
    // belongs to its parent, so it closes right there.
    static constexpr std::string_view kHoldsNothing[] = {"config"};
    // Equal start and end offsets make the fix an insertion, here directly behind the start tag.
    if (std::find(std::begin(kHoldsNothing), std::end(kHoldsNothing), open.tag) != std::end(kHoldsNothing))
        return fix(open.end, open.end, closer, "close <" + open.name + "> after its start tag", safe);
    // Only an <app> holds a <screen>: an element that seems to hold one ends before it.
    if (std::string_view(open.tag) != "app" && std::string_view(open.tag) != "screen") {
        // Only direct children are searched, and the first <screen> wins. For
        // "<column><text/><screen>" the closer goes between the text and the screen.
        const auto screen = std::find_if(open.children.begin(), open.children.end(),
                                         [](const El* child) { return std::string_view(child->tag) == "screen"; });
        if (screen != open.children.end())
            return fix((*screen)->start, (*screen)->start, closer,
                       "add " + closer + " before <" + (*screen)->name + ">", safe);
    }
    const std::string where = beforeWhat.empty() ? std::string("at the end") : "before " + std::string(beforeWhat);
    return fix(before, before, closer, "add " + closer + " " + where, safe);
}

// tag is the engine name used for matching, name the spelling for messages, and start and end
// bound the closing tag in the source. On a match the element and everything opened inside it
// leave the stack.
void Checker::close(std::vector<El*>& stack, std::string_view tag, std::string_view name, std::size_t start,
                    std::size_t end) {
    const std::string written(name);
    // Tested before the stack is searched: a void tag is never there, so its closer would
    // otherwise be reported as closing nothing and mark the document broken.
    if (isVoid(tag)) {
        add("RYX002", RyxSeverity::info, "</" + written + "> is ignored: <" + written + "> never has a closing tag.",
            start, std::nullopt, fix(start, end, "", "remove </" + written + ">", true));
        return;
    }
    // Separators are not pushed either, and a closing tag for one passes without a report.
    if (separators().contains(tag)) return;
    // Searching from the back finds the innermost open element of this name. Engine names are
    // compared, so two spellings that share one still pair up.
    auto found = std::find_if(stack.rbegin(), stack.rend(), [&](const El* open) { return open->tag == tag; });
    if (found == stack.rend()) {
        broken = true;
        add("RYX002", RyxSeverity::error, "</" + written + "> closes nothing: no <" + written + "> is open here.",
            start, std::nullopt, fix(start, end, "", "remove </" + written + ">", false));
        return;
    }
    // Whatever was opened after the match is still open here. Each gets its own report, with a
    // closer suggested before this closing tag.
    for (auto inner = stack.rbegin(); inner != found; ++inner) {
        broken = true;
        const std::string& innerName = (*inner)->name;
        add("RYX001", RyxSeverity::error,
            "<" + innerName + "> is never closed: </" + written + "> closes its parent first.", (*inner)->start,
            std::nullopt, closeFix(**inner, start, "</" + written + ">", true));
    }
    // Checks on an element as a whole wait until now, since its children and hasSticky are
    // complete only at its closing tag. Elements left unclosed do not get them here.
    El& matched = **found;
    flexChildren(matched);
    matched.closeStart = start;
    display(matched);
    if ((std::string_view(matched.tag) == "main" || std::string_view(matched.tag) == "root") && matched.hasSticky)
        innerScroller(matched, "A <" + written + "> of <sticky> sections");
    // A reverse iterator's base() points one past its element, so prev leads back to the match.
    // With app, main, row on the stack and main closing, base() is at row, and the erase removes
    // main and row.
    stack.erase(std::prev(found.base()), stack.end());
}

// Runs the checks of one start tag: first those on the name and place, then one pass over the
// attributes, then those that need the attributes together. It reads element.end and
// element.parent, so scan() must have set them.
void Checker::openTag(El& element, std::string_view name, std::string_view attrs) {
    const std::string written(name);
    static const base::Regex flexGiven = checkerPattern(R"((^|\s)flex\s*=)");
    // Stays within one style value, and the word boundary keeps a token such as "row-2" from
    // passing as a width.
    static const base::Regex widthGiven = checkerPattern(R"(style\s*=\s*["'][^"']*\b(w-|min-w-|max-w-))");
    const std::string_view tag = element.tag;
    if ((tag == "input" || tag == "textarea" || tag == "select" || tag == "slider") && element.parent &&
        element.parent->tag == "row" && !flexGiven.contains(attrs) && !widthGiven.contains(attrs)) {
        add("RYX116", RyxSeverity::warning,
            "<" + written + "> in a <row> with no width: it takes the rest of the row (the engine warns at runtime).",
            element.start, "Say so: flex=\"1\" to share the rest, or a width (style=\"w-120\").");
    }
    const std::string lower = base::toLowerAscii(name);
    const auto& internal = kInternalControlNames();
    if (auto documented = internal.find(lower); documented != internal.end()) {
        const std::string& doc = documented->second;
        // The range replaced is the name alone, starting one past the "<", so the attributes are
        // left as written.
        add("RYX102", RyxSeverity::warning,
            "Write <" + doc + ">, not <" + written + ">: ryx-* is the engine's internal name.", element.start,
            "It runs, but <@\u2026> is the only spelling RYX documents. talvo fmt rewrites it.",
            fix(element.start + 1, element.start + 1 + name.size(), doc, "write <" + doc + ">", false));
    }
    // Names inside a <seed> are not screen tags, and scan() reports a script under its own code.
    if (!kKnownTags().contains(tag) && !custom().contains(tag) && !element.inSeed && tag != "script") {
        const auto suggestion = nearestTag(tag);
        std::string message = "Unknown tag <" + written + ">: the engine renders it as nothing.";
        if (suggestion) {
            add("RYX101", RyxSeverity::warning, std::move(message), element.start,
                "Did you mean <" + *suggestion + ">?",
                fix(element.start + 1, element.start + 1 + name.size(), *suggestion, "rename to <" + *suggestion + ">",
                    false));
        } else {
            add("RYX101", RyxSeverity::warning, std::move(message), element.start,
                "If it is a custom tag, declare it on <config>: tag-" + written + "=\"\u2026styles\u2026\".");
        }
    }
    static const base::Regex script = checkerPattern(R"(javascript\s*:)", true);
    // The attribute text ends right before the ">", so its start is counted back from the tag's
    // end: with end 13 and 8 characters of attributes it starts at 4.
    const std::size_t attrsStart = element.end - 1 - attrs.size();
    std::set<std::string, std::less<>> seen;
    // Only a watch's touch-target check reads the values again, so only a watch app keeps them.
    AttributeValues values;
    for (const ScannedAttribute& match : scannedAttributesOf(attrs)) {
        const std::string_view attrName = match.name;
        const std::string attr(attrName);
        const std::string lowerName = base::toLowerAscii(attrName);
        const std::size_t nameOffset = attrsStart + match.start;
        // Names are compared in lowercase, so "Gap" and "gap" are duplicates. The repeated
        // attribute is reported but still goes through the checks below.
        if (!seen.insert(lowerName).second) {
            add("RYX321", RyxSeverity::warning, attr + " is given twice on <" + written + ">: only the first counts.",
                nameOffset);
        }
        if (isEventAttributeName(attrName)) {
            const bool tap = lowerName.starts_with("onclick") || lowerName.starts_with("ontap");
            add("RYX320", RyxSeverity::warning,
                attr + " is removed by the engine: it drops every attribute whose name starts with \"on\".", nameOffset,
                tap ? "For a tap, use @on.tap=\"\u2026\" or action=\"\u2026\"."
                    : "Rename it so it does not begin with \"on\".");
        }
        const std::string_view raw = match.rawValue;
        // The size test keeps a lone quote character from counting as a quoted value, for which
        // raw.size() - 2 would wrap round.
        const bool quoted = raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'');
        const std::string_view value = quoted ? raw.substr(1, raw.size() - 2) : raw;
        // Takes the end of the attribute, goes back over the raw value and steps past an opening
        // quote. For gap="4" at offset 20 that is 20 + 7 - 3 + 1 = 25, the position of the 4.
        const std::size_t valueStart = nameOffset + match.end - match.start - raw.size() + (quoted ? 1 : 0);
        attribute(element, name, attrName, lowerName, value, nameOffset, valueStart);
        // try_emplace leaves an existing entry alone, which keeps the first value of a repeated
        // attribute, the one that counts.
        if (project.wear) values.try_emplace(lowerName, std::string(value), valueStart);
        if (tag == "database" && (lowerName == "sync" || lowerName == "sync-url" || lowerName == "sync_url")) {
            syncUrl(element, attrName, value, nameOffset, valueStart);
            syncShares(element, attrName, value, nameOffset);
        }
        if ((tag == "config" || tag == "screen") && (lowerName == "round_safe" || lowerName == "round-safe") &&
            base::toLowerAscii(base::trimAscii(value)) == "false") {
            add("RYX160", RyxSeverity::info,
                attr +
                    "=\"false\": full-bleed on a round watch: the circle clips the corners. Play's Wear review "
                    "checks round layouts; keep text and buttons inside, or drop " +
                    attr + "=\"false\".",
                nameOffset);
        }
        // Applies to a <main> itself and to its direct children, not to anything deeper.
        if (lowerName == "style" && project.wear &&
            (tag == "main" || (element.parent && element.parent->tag == "main")))
            roundPadding(element, value, valueStart);
        // The plain search comes first and the pattern runs only on values that may hold the word.
        // The pattern then demands the colon, so the bare word "javascript" in a text is not
        // reported.
        if (mayHoldCaseless(value, "javascript") && script.contains(value)) {
            add("RYX322", RyxSeverity::warning,
                "\"javascript:\" is removed from " + attr + ": RYX does not run scripts.", nameOffset);
        }
        // A style on <app-bar> is no fault: the screen moves its bg- tokens into the bar's background
        // and keeps the bar's height when the rest of the style wraps it.
    }
    destructiveConfirm(element, name, attrs);
    // Comes after the loop because values is complete only then.
    if (project.wear) tapTarget(element, values);
}

} // namespace talvo_core
