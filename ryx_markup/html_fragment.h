#pragma once

// The HTML5 fragment parse of markup (context `div`), shared by the engine's document parse and the
// checker's prediction of it, so both reach one tree by one rule. The parser's memory comes from an
// arena released in one piece; no teardown walks the tree.
//
// One correction goes around the parser, leaving every other rule of the HTML5 tree builder to it:
// end tags of unknown elements. HTML5 closes, for an end tag, every element opened after the open
// element of that name, unless a special element ("div", "p", "li", …) stands between; with no such
// element open the end tag is dropped. The parser tells unknown elements apart by kind only, so it
// closes the innermost open unknown element instead, whatever its name, and later siblings end up
// inside elements that should be closed. Each such end tag is found in the tree the parser built
// and the text is mended (the end tags of the elements left open are written before it, or the
// stray end tag goes), then parsed again.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace base {
class ParseArena;
}

namespace ryx_markup {

/// The output of one fragment parse of `text`, its memory drawn from `arena`; null when the parser
/// gives nothing. The nodes point into `text`, which has to outlive them; a repeated attribute
/// without a value is blanked out of it first (`dropRepeatedBareAttributes`).
GumboInternalOutput* parseHtmlFragment(std::string& text, base::ParseArena& arena);
/// Blanks each repeat of an attribute name without a value inside a start tag, leaving every
/// offset in place: the parser, recording no errors, would glue such a name to the next one.
void dropRepeatedBareAttributes(std::string& text);

/// The attributes of one start tag the parser reads as they come, each name compared with every
/// one before it: a tag of more is read in time that grows with the square of its attributes.
inline constexpr std::size_t kParsedAttributesAtOnce = 64;
/// For a reader of the tree's shape alone: blanks every attribute of a start tag of more than
/// `kParsedAttributesAtOnce` but the first of them and those the tree builder itself reads ("type",
/// "encoding", "color", "face", "size"), leaving every offset in place.
void blankLongAttributeLists(std::string& text);

/// Whether the node is an element (a template element too).
bool isHtmlElement(const GumboInternalNode* node);
/// The lower-case name of an element node: the parser's name for a known tag, the name as written
/// for an unknown one.
std::string htmlElementName(const GumboInternalNode& element);

/// One change to a text: `erase` bytes at `offset` replaced by `insert`.
struct MarkupEdit {
    std::size_t offset = 0;
    std::size_t erase = 0;
    std::string insert;
};

/// The fragment parse of a text mended, round by round, until the parser closes the end tags of
/// unknown elements as HTML5 does (or the rounds run out and the parser's tree stands).
class MendedHtmlFragment {
public:
    /// `onEdit` hears each edit as it is applied; the edits of one round come last offset first, so
    /// each edit's offset holds in the text as the edits before it left it.
    explicit MendedHtmlFragment(std::string text, const std::function<void(const MarkupEdit&)>& onEdit = {});
    ~MendedHtmlFragment();
    MendedHtmlFragment(const MendedHtmlFragment&) = delete;
    MendedHtmlFragment& operator=(const MendedHtmlFragment&) = delete;

    /// The fragment's root element, whose children are the parsed nodes; null when the parser gave
    /// nothing.
    const GumboInternalNode* root() const { return root_; }
    /// The text as last parsed, every mend applied; the nodes' positions point into it.
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::unique_ptr<base::ParseArena> arena_;
    const GumboInternalNode* root_ = nullptr;
};

} // namespace ryx_markup
