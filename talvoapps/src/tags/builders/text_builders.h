#pragma once

// TextBuilders: the builders of the text tags, in the tag builder's shape.
//
// Block text: "p", "figcaption", "dt", "dd" (`buildParagraph`) and "h1" … "h6" (`buildHeading`)
// flow mixed content as one rich paragraph when it is plain inline text (inline boxes such as a
// code chip sit on its baseline), else lay the built pieces out in a wrap.
// Inline text: the 28 inline names, each styling the ambient text of its children; plain styled
// inline elements also become spans of an enclosing paragraph.
// Markdown: "markdown" renders its text as GitHub-flavoured Markdown.
//
// `installTextBuilders` binds all of them in the tag table over the stand-ins.

#include "talvoapps/src/controls/records/tag_builder.h"

namespace talvoapps::TextBuilders {

// ---- Block text ---------------------------------------------------------------------------

/// One flowing paragraph of the children's spans, or a wrap of the built children.
BuiltBuilder buildParagraph(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// A paragraph in the heading's size for `level` (1 → 32 … 6 → 16) and weight 700, unless the
/// element's own style sets a size or a weight.
BuiltBuilder buildHeading(const TagDataPtr& record, int level);

// ---- Inline text --------------------------------------------------------------------------

/// "span", "inline", "small": the children as they are.
BuiltBuilder buildSpan(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "b", "strong", "bold": weight 700.
BuiltBuilder buildBold(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "i", "em", "italic", "cite": italic.
BuiltBuilder buildItalic(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "u", "ins": underlined.
BuiltBuilder buildUnderline(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "s", "del", "strike": struck through.
BuiltBuilder buildStrikethrough(const TagDataPtr& record, int index, int siblingCount,
                                const ChildRenderer& renderChild);
/// "code", "kbd", "samp": a monospace chip in the theme's colours; plain children inside "pre".
BuiltBuilder buildCode(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "mark", "highlight": a highlight box (the `color` attribute, else yellow) with a contrast text
/// colour unless the style gives one.
BuiltBuilder buildMark(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "a", "link": link-coloured children that open `href` when tapped: web addresses in the
/// browser, "tel:", "mailto:" and "sms:" through the device launcher; nothing else.
BuiltBuilder buildAnchor(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "abbr": a dotted underline, and the `title` as a tooltip.
BuiltBuilder buildAbbr(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "sub" and "sup": three quarters of the ambient size, painted 3 lower or 4 higher.
BuiltBuilder buildScript(const TagDataPtr& record, bool superscript);
/// "br": a box 8 high with no width; the children are ignored.
BuiltBuilder buildLineBreak(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "text" and every text node: the text itself, its words kept whole unless the style breaks them.
BuiltBuilder buildText(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "pre": the children in a monospace block whose whitespace is kept.
BuiltBuilder buildPre(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

// ---- Markdown -----------------------------------------------------------------------------

/// The record's text as GitHub-flavoured Markdown; only web links open (in the browser).
BuiltBuilder buildMarkdown(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// Binds every text builder in the tag table ("TextBuilders::buildParagraph", …).
void installTextBuilders();

} // namespace talvoapps::TextBuilders
