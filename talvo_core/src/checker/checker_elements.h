#pragma once

// The element readers and text tools that several checker passes share: an element's plain style
// tokens, its tag name as written, its text, whether it is a pill, hugs its children or has a height;
// the function calls of an expression; an element's attributes; the single statements of an action.

#include "talvo_core/src/checker/ryx_checker.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// The element's plain style tokens (the first style attribute's, without prefixed ones), in order.
const std::vector<std::string>& elementTokens(const Checker::El& element);
/// The tag name as written at the element's "<", with its "@" and letter case.
std::string rawName(std::string_view source, const Checker::El& element);
/// The text between the element's tags, tags as blanks, white space collapsed; empty unless closed.
std::string elementText(std::string_view source, const Checker::El& element);
/// A small rounded coloured plain box around a short text.
bool isPill(std::string_view source, const Checker::El& element);
/// Whether the element's children sit side by side rather than spanning the line.
bool hugs(const Checker::El& element);
/// Whether an attribute text gives a height (height=, max-height=, or an h-… style token).
bool bounded(std::string_view attrs);

/// One function call of an expression: its name, the name's byte index and its argument count.
struct ExpressionCall {
    std::string name;
    std::size_t at = 0;
    int args = 0;
};
/// The calls of an expression, in the order their names appear (nested calls too).
std::vector<ExpressionCall> expressionCalls(std::string_view text);

/// The element's attributes by lower-cased name; a name given twice keeps its last value.
std::map<std::string, std::string, std::less<>> attrsOf(const Checker::El& element);

/// One element of the engine's parse: its tag, depth and parent tag as the scan counts them.
struct EngineElement {
    std::string tag;
    std::size_t depth = 0;
    std::optional<std::string> parent;
};
/// Answers whether to go on to the next element.
using EngineElementVisitor = std::function<bool(const EngineElement&)>;
/// The elements of an HTML5 fragment parse (context `div`) of `input`, in document order; an
/// implicit <tbody> inside a <table> is left out when `transparentTbody`, and the children of a
/// branch separator count at the separator's depth. Empty when the parse fails.
std::vector<EngineElement> engineElements(std::string_view input, bool transparentTbody);
/// The elements `engineElements` lists, each handed to `visit` as the parse is walked, until it
/// answers false; none when the parse fails. Plain markup is read without the parser, and its
/// elements are handed on before the reading knows it can follow the whole text; where it cannot,
/// `restart` is called and the parser's elements follow from the first.
void visitEngineElements(std::string_view input, bool transparentTbody, const EngineElementVisitor& visit,
                         const std::function<void()>& restart);
/// The engine's pre-passes of its document pipeline, applied before its parse.
std::string enginePrepasses(std::string_view text);

/// The comma-separated items of a text, trimmed, empty ones dropped.
std::vector<std::string> commaList(std::string_view value);

/// The language spec's "sandbox": the rules of drawing tool parts and of the pads that load them.
struct DrawToolSandbox {
    std::string root;
    std::vector<std::string> rootNames; // the root and its aliases, lower-cased
    std::string nameAttribute;
    std::string namePattern;
    std::string padAlias;
    std::string ownVariable;
    std::optional<std::string> defaultNeed; // none when the language spec says "none"
    std::map<std::string, std::string, std::less<>> headGrants;
    std::vector<std::string> grants;
};
/// Built once per thread; none when the language spec has no sandbox.
const std::optional<DrawToolSandbox>& kDrawToolSandbox();
/// The canonical tag of the drawing pad ("canvas").
std::string padTag();

/// The message of RYX326 for a database of that name.
std::string kSyncSharesRows(std::string_view name);

} // namespace talvo_core
