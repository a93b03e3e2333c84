/*
 * Pins down how markup text becomes tag records, from include expansion and inline markdown
 * through the HTML5 parser to the finished tree. Most tests are tables of markup and expected
 * output, with the records compared as compacted JSON. A second group compares two ways of
 * building a fragment: a quick reading, which may decline a text, and the parser, whose answer is
 * the reference. Parse hooks are shared by the whole process, so tests that set them clear them
 * again before asserting on the result.
 */
#include "talvoapps/src/document/fragment_parse.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/document/tag_manager.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/task.h"
#include "base/value.h"

#include <gtest/gtest.h>

#include <gumbo.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

namespace talvoapps {
namespace {

// Drops empty "attributes" and "children" so the expected dumps stay readable.
void compact(const base::Value& value) {
    // Lists are walked item by item and maps are trimmed before the walk goes down into their
    // children. As a result an expected dump cannot tell an empty attribute or child list from one
    // that is absent.
    if (value.isList()) {
        for (const base::Value& item : *value.asList()) compact(item);
        return;
    }
    if (!value.isMap()) return;
    // A const value still hands out its stored map for editing, so the removals change the very
    // tree that parse() goes on to write out.
    base::ValueMap& record = *value.asMap();
    if (record.contains("attributes") && record.get("attributes").size() == 0) record.remove("attributes");
    if (record.contains("children")) {
        if (record.get("children").size() == 0) record.remove("children");
        else compact(record.get("children"));
    }
    // Compound tags are held as a map from tag name to record rather than as a list, so the walk
    // over the children does not reach them.
    if (const base::Value* parts = record.find("compoundTags"); parts && parts->isMap()) {
        for (const auto& [name, part] : *parts->asMap()) compact(part);
    }
}

std::string parse(std::string_view markup) {
    // The records go out as JSON, are read back, trimmed and written again. The comparison is then
    // one of strings, so the order of keys, attributes and children counts as much as their
    // values.
    auto parsed = base::parseJson(dumpTagData(TagManager::parseHtmlToTagData(markup)));
    compact(*parsed);
    return base::dumpJson(*parsed);
}

// A pair of input and expected output. The expected side is a JSON dump in the parse tables, but
// plain markup or an escaped name in later tests.
struct ParseCase {
    const char* markup;
    const char* expected;
};

TEST(MarkupParseTest, DocumentsBecomeTagData) {
    // Several rows hold rules that are easy to miss. Bare text at the top level is dropped. Of two
    // main elements in a screen the later one stays. A column with a navigation bar wraps its
    // other children in a box when there are two, but leaves a single one bare. A div styled
    // "contents" gives way to its children.
    const ParseCase cases[] = {
        {"<p>Hello <b>world</b></p>",
         R"([{"tag":"p","children":[{"tag":"text","text":"Hello "},{"tag":"b","children":[{"tag":"text","text":"world"}]}]}])"},
        {"top <!-- c --><div>a</div> tail", R"([{"tag":"div","children":[{"tag":"text","text":"a"}]}])"},
        {"<div><p>a</p> <!-- c --> <p>b</p></div>",
         R"([{"tag":"div","children":[{"tag":"p","children":[{"tag":"text","text":"a"}]},{"tag":"p","children":[{"tag":"text","text":"b"}]}]}])"},
        {"<span> Hello <b>world </b></span>",
         R"([{"tag":"span","children":[{"tag":"text","text":"Hello "},{"tag":"b","children":[{"tag":"text","text":"world"}]}]}])"},
        {"<p>Hello <b> world</b></p>",
         R"([{"tag":"p","children":[{"tag":"text","text":"Hello "},{"tag":"b","children":[{"tag":"text","text":"world"}]}]}])"},
        {"<p>a<b> x </b><div>y</div></p>",
         R"([{"tag":"p","children":[{"tag":"text","text":"a"},{"tag":"b","children":[{"tag":"text","text":" x"}]}]},{"tag":"div","children":[{"tag":"text","text":"y"}]},{"tag":"p"}])"},
        {"<pre>a\n   b</pre><p>a\n   b</p>",
         R"([{"tag":"pre","children":[{"tag":"text","text":"a\n   b"}]},{"tag":"p","children":[{"tag":"text","text":"a b"}]}])"},
        {"<p>Hi @{name}</p><text>@{x}</text>",
         R"([{"tag":"p","children":[{"tag":"text","attributes":{"@template":"Hi @{name}"}}]},{"tag":"text","attributes":{"@template":"@{x}"}}])"},
        {R"(<screen><app-bar>A</app-bar><main id="1"></main><main id="2"></main><p>x</p></screen>)",
         R"([{"tag":"screen","children":[{"tag":"p","children":[{"tag":"text","text":"x"}]}],"compoundTags":{"app-bar":{"tag":"app-bar","children":[{"tag":"text","text":"A"}]},"main":{"tag":"main","attributes":{"id":"2"}}}}])"},
        {"<column><p>a</p><p>b</p><bottom-navigation-bar></bottom-navigation-bar></column>",
         R"([{"tag":"column","attributes":{"_has_inline_bnb":"true"},"children":[{"tag":"box","children":[{"tag":"p","children":[{"tag":"text","text":"a"}]},{"tag":"p","children":[{"tag":"text","text":"b"}]}]},{"tag":"bottom-navigation-bar"}]}])"},
        {"<column><p>a</p><bottom-navigation-bar/></column>",
         R"([{"tag":"column","attributes":{"_has_inline_bnb":"true"},"children":[{"tag":"p","children":[{"tag":"text","text":"a"}]},{"tag":"bottom-navigation-bar"}]}])"},
        {R"(<section><div style="p-4 contents"><p>a</p><i>b</i></div></section>)",
         R"([{"tag":"section","children":[{"tag":"p","children":[{"tag":"text","text":"a"}]},{"tag":"i","children":[{"tag":"text","text":"b"}]}]}])"},
        {"<div><tr><td>cell</td></tr></div>", R"([{"tag":"div","children":[{"tag":"text","text":"cell"}]}])"},
        {R"(<my-card title="a/b"/><br/><img src="x"/>)",
         R"([{"tag":"my-card","attributes":{"title":"a/b"}},{"tag":"br"},{"tag":"img","attributes":{"src":"x"}}])"},
        {R"(<@if test="$a"><p>x</p><@else>y</@else></@if>)",
         R"([{"tag":"ryx-if","attributes":{"test":"$a"},"children":[{"tag":"p","children":[{"tag":"text","text":"x"}]},{"tag":"ryx-else","attributes":{"_parent_tag":"ryx-if"},"children":[{"tag":"text","text":"y"}]}]}])"},
        {R"(<ul><li @each-todo="$todos" key="id">@{todo}</li></ul>)",
         R"([{"tag":"ul","children":[{"tag":"ryx-for","attributes":{"each":"todo in $todos","key":"id","_parent_tag":"ul"},"children":[{"tag":"li","children":[{"tag":"text","attributes":{"@template":"@{todo}"}}]}]}]}])"},
        {R"(<link href="/a">Go</link>)",
         R"([{"tag":"link","attributes":{"href":"/a"},"children":[{"tag":"text","text":"Go"}]}])"},
        {R"(<navigate to="/x" stack="replace" navigation="push"></navigate>)",
         R"([{"tag":"navigate","attributes":{"to":"/x","swap":"replace"}}])"},
        {"<textarea>\nline\n</textarea><textarea value=\"v\">t</textarea>",
         R"([{"tag":"textarea","attributes":{"value":"line\n"},"children":[{"tag":"text","text":"line"}]},{"tag":"textarea","attributes":{"value":"v"},"children":[{"tag":"text","text":"t"}]}])"},
        {"<markdown>\n        # Title\n          body\n</markdown>",
         R"([{"tag":"markdown","children":[{"tag":"text","text":"# Title body"}],"text":"# Title\n  body"}])"},
        {R"(<div style="p-@{a + b} m-2"></div>)",
         "[{\"tag\":\"div\",\"attributes\":{\"style\":\"p-@{a\xE2\x81\xA3+\xE2\x81\xA3"
         "b} m-2\"}}]"},
        {"<p>**bold** *it* _it_ [go](/a) `c`</p>",
         R"([{"tag":"p","children":[{"tag":"b","children":[{"tag":"text","text":"bold"}]},{"tag":"i","children":[{"tag":"text","text":"it"}]},{"tag":"i","children":[{"tag":"text","text":"it"}]},{"tag":"a","attributes":{"href":"/a"},"children":[{"tag":"text","text":"go"}]},{"tag":"code","children":[{"tag":"text","text":"c"}]}]}])"},
        {"<DIV CLASS=A><Custom-Tag X=1>t</Custom-Tag></DIV>",
         R"([{"tag":"div","attributes":{"class":"A"},"children":[{"tag":"custom-tag","attributes":{"x":"1"},"children":[{"tag":"text","text":"t"}]}]}])"},
    };
    // The bytes E2 81 A3 in the style row are U+2063, put in place of the blanks inside @{a + b},
    // so the expression stays one word when the style is split at blanks. In the textarea row the
    // content becomes the value attribute unless the element already has one.
    for (const auto& c : cases) EXPECT_EQ(parse(c.markup), c.expected) << c.markup;
}

TEST(MarkupParseTest, BrokenMarkupNeverStopsTheParse) {
    // A closing p with none open makes an empty p, as HTML5 asks. A quote that is never closed
    // swallows the rest of the text, so no record comes out. Bytes that are not UTF-8 become one
    // replacement character each.
    const ParseCase cases[] = {
        {"<div><p>a</div>b</p>",
         R"([{"tag":"div","children":[{"tag":"p","children":[{"tag":"text","text":"a"}]}]},{"tag":"p"}])"},
        {"</span></div><b>x", R"([{"tag":"b","children":[{"tag":"text","text":"x"}]}])"},
        {"<div a=\"unclosed><p>x</p>", "[]"},
        {"<p <b>x</b>", R"([{"tag":"p","attributes":{"<b":""},"children":[{"tag":"text","text":"x"}]}])"},
        {"<", "[]"},
        {"<@if test=\"x\"><p>y",
         R"([{"tag":"ryx-if","attributes":{"test":"x"},"children":[{"tag":"p","children":[{"tag":"text","text":"y"}]}]}])"},
        {"<div>\xff\xfe bad</div>",
         "[{\"tag\":\"div\",\"children\":[{\"tag\":\"text\",\"text\":\"\xEF\xBF\xBD\xEF\xBF\xBD bad\"}]}]"},
        {"<svg><circle r=1/></svg>", R"([{"tag":"svg","children":[{"tag":"circle","attributes":{"r":"1"}}]}])"},
        {"<p>**a*b*c** ***</p>", R"([{"tag":"p","children":[{"tag":"text","text":"**a*b*c** ***"}]}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.markup), c.expected) << c.markup;

    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    // The open divs nest inside each other, so however deep the parse goes there is one record at
    // the top.
    EXPECT_EQ(TagManager::parseHtmlToTagData(deep).size(), 1u);
}

// An end tag closes every element opened after the open element of its name (HTML5), unknown
// names included: later siblings never end up inside an element left open, such as a control
// branch written without its end tag.
TEST(MarkupParseTest, EndTagsCloseTheUnknownElementsStillOpenInsideThem) {
    const ParseCase
        cases
            [] =
                {
                    {R"(<@if test="2 > 1"><p>a</p><@else><p>b</p></@if><p>c</p>)",
                     R"([{"tag":"ryx-if","attributes":{"test":"2 > 1"},"children":[{"tag":"p","children":[{"tag":"text","text":"a"}]},{"tag":"ryx-else","attributes":{"_parent_tag":"ryx-if"},"children":[{"tag":"p","children":[{"tag":"text","text":"b"}]}]}]},{"tag":"p","children":[{"tag":"text","text":"c"}]}])"},
                    {R"(<@if test="1 > 2"><p>a</p><@elseif test="2 > 1"><p>b</p><@else><p>c</p></@if><p>d</p>)",
                     R"([{"tag":"ryx-if","attributes":{"test":"1 > 2"},"children":[{"tag":"p","children":[{"tag":"text","text":"a"}]},{"tag":"ryx-elseif","attributes":{"test":"2 > 1","_parent_tag":"ryx-if"},"children":[{"tag":"p","children":[{"tag":"text","text":"b"}]},{"tag":"ryx-else","attributes":{"_parent_tag":"ryx-elseif"},"children":[{"tag":"p","children":[{"tag":"text","text":"c"}]}]}]}]},{"tag":"p","children":[{"tag":"text","text":"d"}]}])"},
                    // Nested, at depth, and several side by side.
                    {R"(<column><row><@if test="$a"><@if test="$b">1<@else>2</@if><@else>3</@if><p>4</p></row><p>5</p></column>)",
                     R"([{"tag":"column","children":[{"tag":"row","children":[{"tag":"ryx-if","attributes":{"test":"$a","_parent_tag":"row"},"children":[{"tag":"ryx-if","attributes":{"test":"$b","_parent_tag":"ryx-if"},"children":[{"tag":"text","text":"1"},{"tag":"ryx-else","attributes":{"_parent_tag":"ryx-if"},"children":[{"tag":"text","text":"2"}]}]},{"tag":"ryx-else","attributes":{"_parent_tag":"ryx-if"},"children":[{"tag":"text","text":"3"}]}]},{"tag":"p","children":[{"tag":"text","text":"4"}]}]},{"tag":"p","children":[{"tag":"text","text":"5"}]}]}])"},
                    {R"(<box><@if test="$a">1<@else>2</@if><@if test="$b">3<@else>4</@if><@if test="$c">5<@else>6</@if><p>7</p></box>)", R"([{"tag":"box","children":[{"tag":"ryx-if","attributes":{"test":"$a","_parent_tag":"box"},"children":[{"tag":"text","text":"1"},{"tag":"ryx-else","attributes":{"_parent_tag":"ryx-if"},"children":[{"tag":"text","text":"2"}]}]},{"tag":"ryx-if","attributes":{"test":"$b","_parent_tag":"box"},"children":[{"tag":"text","text":"3"},{"tag":"ryx-else","attributes":{"_parent_tag":"ryx-if"},"children":[{"tag":"text","text":"4"}]}]},{"tag":"ryx-if","attributes":{"test":"$c","_parent_tag":"box"},"children":[{"tag":"text","text":"5"},{"tag":"ryx-else","attributes":{"_parent_tag":"ryx-if"},"children":[{"tag":"text","text":"6"}]}]},{"tag":"p","children":[{"tag":"text","text":"7"}]}]}])"},
                    // An element left open inside an inline element that the end tag closes too.
                    {"<card><row><span>x</card><p>y</p>",
                     R"([{"tag":"card","children":[{"tag":"row","children":[{"tag":"span","children":[{"tag":"text","text":"x"}]}]}]},{"tag":"p","children":[{"tag":"text","text":"y"}]}])"},
                    // An end tag whose element is not open is dropped, also inside another unknown element.
                    {"<card><p>a</p></row><p>b</p></card><p>c</p>",
                     R"([{"tag":"card","children":[{"tag":"p","children":[{"tag":"text","text":"a"}]},{"tag":"p","children":[{"tag":"text","text":"b"}]}]},{"tag":"p","children":[{"tag":"text","text":"c"}]}])"},
                    // A special element in between keeps the end tag from closing past it.
                    {"<card><div><row><p>x</p></card><p>y</p></div></card><p>z</p>",
                     R"([{"tag":"card","children":[{"tag":"div","children":[{"tag":"row","children":[{"tag":"p","children":[{"tag":"text","text":"x"}]},{"tag":"p","children":[{"tag":"text","text":"y"}]}]}]}]},{"tag":"p","children":[{"tag":"text","text":"z"}]}])"},
                };
    // In the expected trees an else branch sits inside the branch it follows: after an elseif its
    // _parent_tag is "ryx-elseif", not "ryx-if". What the rows guard is that the paragraph after
    // the closing tag is a sibling of the whole condition.
    for (const auto& c : cases) EXPECT_EQ(parse(c.markup), c.expected) << c.markup;

    // However many branches are left open, the siblings after them stay siblings.
    std::string many = "<column>";
    // Each of the 200 blocks leaves two branches open. If one closing tag failed to close them,
    // the following blocks and the last paragraph would sink into that branch and the count of 201
    // children would drop.
    for (int i = 0; i < 200; ++i) many += "<@if test=\"$a\"><p>1</p><@elseif test=\"$b\"><p>2</p><@else><p>3</p></@if>";
    many += "<p>last</p></column>";
    auto records = TagManager::parseHtmlToTagData(many);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0]->children.size(), 201u);
    EXPECT_EQ(records[0]->children.back()->tag, "p");

    // Markup that needs mending at every end tag is mended as far as a few parses go.
    std::string hostile;
    // None of the closing tags has a matching element, so each is a place that would need mending.
    // The number of parses is bounded, which is why only the outermost element is checked and not
    // where the tail paragraph ends up.
    for (int i = 0; i < 3000; ++i) hostile += "<x-a>";
    for (int i = 0; i < 3000; ++i) hostile += "</x-b>";
    hostile += "<p>tail</p>";
    auto mended = TagManager::parseHtmlToTagData(hostile);
    ASSERT_EQ(mended.size(), 1u);
    EXPECT_EQ(mended[0]->tag, "x-a");
}

TEST(MarkupParseTest, AnElementOfManyAttributesKeepsThemAllInOrder) {
    constexpr int kCount = 20000;
    std::string markup = "<box";
    // Each value ends in a character reference, so the test also shows that decoding still happens
    // for a tag of this size: "v0&amp;" has to arrive as "v0&".
    for (int i = 0; i < kCount; ++i) markup += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "&amp;\"";
    // Repeated names keep their first value; quoted values may hold ">" and "/".
    markup += " a0=\"again\" title='x > y/z' b=unquoted>text</box><p>after</p>";

    auto records = TagManager::parseHtmlToTagData(markup);
    ASSERT_EQ(records.size(), 2u);
    const TagAttributes& attributes = records[0]->attributes;
    // The count is the 20000 numbered names plus title and b. The repeated a0 adds no entry and
    // does not move the first one from the front.
    ASSERT_EQ(attributes.size(), std::size_t(kCount + 2));
    EXPECT_EQ(attributes.get("a0"), "v0&");
    EXPECT_EQ(attributes.get("a19999"), "v19999&");
    EXPECT_EQ(attributes.get("title"), "x > y/z");
    EXPECT_EQ(attributes.entries().front().first, "a0");
    EXPECT_EQ(attributes.entries().back(), (TagAttributes::Entry{"b", "unquoted"}));
    EXPECT_EQ(records[0]->children.at(0)->text, "text");
    EXPECT_EQ(records[1]->tag, "p");

    // Text that only looks like such a tag is left as it is.
    std::string inText = "<textarea><box";
    for (int i = 0; i < 100; ++i) inText += " a" + std::to_string(i);
    inText += "></textarea>";
    auto textarea = TagManager::parseHtmlToTagData(inText);
    ASSERT_EQ(textarea.size(), 1u);
    // Inside a textarea the text is content, not a tag, so it reaches the value attribute with its
    // valueless names intact.
    EXPECT_TRUE(textarea[0]->attributes.get("value").starts_with("<box a0 a1 "))
        << textarea[0]->attributes.get("value");
}

// Blank text between tags never becomes a record; the parse reads indented markup without it
// wherever that leaves every record as it is, and keeps it where it joins other text, where
// formatting elements would be opened again around it, and where text is read as written.
TEST(MarkupParseTest, BlankTextBetweenTagsLeavesTheRecordsAsTheyAre) {
    // In the second row the unmatched </x> is dropped, so the line break before it joins the "b"
    // after it and gives " b". In the fourth row the open b is opened again around the second
    // paragraph, which puts that p inside a b. Dropping blanks must change neither outcome.
    const ParseCase cases[] = {
        {"<column>\n  <row style=\"gap-2\">\n    <text>a</text>\n    <text>b</text>\n  </row>\n</column>\n",
         R"([{"tag":"column","children":[{"tag":"row","attributes":{"style":"gap-2"},"children":[{"tag":"text","children":[{"tag":"text","text":"a"}]},{"tag":"text","children":[{"tag":"text","text":"b"}]}]}]}])"},
        {"<p><span>a</span>\n</x>b</p>",
         R"([{"tag":"p","children":[{"tag":"span","children":[{"tag":"text","text":"a"}]},{"tag":"text","text":" b"}]}])"},
        {"<div>a</li>\n  <b>x</b></div>",
         R"([{"tag":"div","children":[{"tag":"text","text":"a "},{"tag":"b","children":[{"tag":"text","text":"x"}]}]}])"},
        {"<p><b>one</p>\n<p>two</p>",
         R"([{"tag":"p","children":[{"tag":"b","children":[{"tag":"text","text":"one"}]}]},{"tag":"b","children":[{"tag":"p","children":[{"tag":"text","text":"two"}]}]}])"},
        {"<div><b>x</div>\n  <span>y</span>",
         R"([{"tag":"div","children":[{"tag":"b","children":[{"tag":"text","text":"x"}]}]},{"tag":"b","children":[{"tag":"span","children":[{"tag":"text","text":"y"}]}]}])"},
        {"<p><b>\n  <i>x</i>\n</b>\n</p>",
         R"([{"tag":"p","children":[{"tag":"b","children":[{"tag":"i","children":[{"tag":"text","text":"x"}]}]}]}])"},
        {"<pre>\n  <b>x</b>\n  <i>y</i>\n</pre>\n<p>z</p>",
         R"([{"tag":"pre","children":[{"tag":"b","children":[{"tag":"text","text":"x"}]},{"tag":"i","children":[{"tag":"text","text":"y"}]}]},{"tag":"p","children":[{"tag":"text","text":"z"}]}])"},
        {"<markdown>\n  <b>x</b>\n\n  <i>y</i>\n</markdown>",
         R"([{"tag":"markdown","children":[{"tag":"b","children":[{"tag":"text","text":"x"}]},{"tag":"i","children":[{"tag":"text","text":"y"}]}],"text":"x\n\ny"}])"},
        {"<textarea>\n  <b>x</b>\n  </textarea>\n<p>z</p>",
         R"([{"tag":"textarea","attributes":{"value":"  <b>x</b>\n  "},"children":[{"tag":"text","text":"<b>x</b>"}]},{"tag":"p","children":[{"tag":"text","text":"z"}]}])"},
        {"<table>\n  <tr>\n    <td>a</td>\n  </tr>\n</table>",
         R"([{"tag":"table","children":[{"tag":"tbody","children":[{"tag":"tr","children":[{"tag":"td","children":[{"tag":"text","text":"a"}]}]}]}]}])"},
        {"<p>one\n<p>two\n<div>\n  <span>x</span>\n</div>",
         R"([{"tag":"p","children":[{"tag":"text","text":"one"}]},{"tag":"p","children":[{"tag":"text","text":"two"}]},{"tag":"div","children":[{"tag":"span","children":[{"tag":"text","text":"x"}]}]}])"},
        {"<ul>\n  <li>a\n  <li>b\n</ul>",
         R"([{"tag":"ul","children":[{"tag":"li","children":[{"tag":"text","text":"a"}]},{"tag":"li","children":[{"tag":"text","text":"b"}]}]}])"},
        {"<div>\n  <!-- note -->\n  <span>a</span>\n</div><div>a<!-- c -->\n<!-- d -->b</div>",
         R"([{"tag":"div","children":[{"tag":"span","children":[{"tag":"text","text":"a"}]}]},{"tag":"div","children":[{"tag":"text","text":"a"},{"tag":"text","text":"b"}]}])"},
        {"<div><b>a</b>\n  < 5</div>",
         R"([{"tag":"div","children":[{"tag":"b","children":[{"tag":"text","text":"a"}]},{"tag":"text","text":" < 5"}]}])"},
        {"<row title=\"a > b\">\n  <text>x</text>\n</row><row title='x>  <y'>\n  <text>x</text>\n</row>",
         R"([{"tag":"row","attributes":{"title":"a > b"},"children":[{"tag":"text","children":[{"tag":"text","text":"x"}]}]},{"tag":"row","attributes":{"title":"x>  <y"},"children":[{"tag":"text","children":[{"tag":"text","text":"x"}]}]}])"},
        {"<DIV>\n  <Span>a</Span>\n  <SPAN>b</SPAN>\n</div>",
         R"([{"tag":"div","children":[{"tag":"span","children":[{"tag":"text","text":"a"}]},{"tag":"span","children":[{"tag":"text","text":"b"}]}]}])"},
        {"<style>\n  a > b {}\n</style>\n<p>x</p>",
         R"([{"tag":"style","children":[{"tag":"text","text":"a > b {}"}]},{"tag":"p","children":[{"tag":"text","text":"x"}]}])"},
        {"<span>a</span>\n<!DOCTYPE html>\n<span>b</span>",
         R"([{"tag":"span","children":[{"tag":"text","text":"a"}]},{"tag":"span","children":[{"tag":"text","text":"b"}]}])"},
        {"<div><a>x\n  <a>y</a></a>\n <span>z</span></div>",
         R"([{"tag":"div","children":[{"tag":"a","children":[{"tag":"text","text":"x "}]},{"tag":"a","children":[{"tag":"text","text":"y"}]},{"tag":"span","children":[{"tag":"text","text":"z"}]}]}])"},
        {"<h1>a\n  <h2>b</h2>\n</h1>",
         R"([{"tag":"h1","children":[{"tag":"text","text":"a"}]},{"tag":"h2","children":[{"tag":"text","text":"b"}]}])"},
        {"<box>\n  <br>\n  <img src=x>\n  <image src=y></image>\n  <span>a</span>\n</box>",
         R"([{"tag":"box","children":[{"tag":"br"},{"tag":"img","attributes":{"src":"x"}},{"tag":"img","attributes":{"src":"y"}},{"tag":"span","children":[{"tag":"text","text":"a"}]}]}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.markup), c.expected) << c.markup;

    // What the parser is handed: runs between two tags that each open or close an element go;
    // the rest of the text stays as written from the first token the open elements cannot be
    // followed through.
    const ParseCase handed[] = {
        {"<column>\n  <row>\n    <text>a b</text>\n  </row>\n</column>\n",
         "<column><row><text>a b</text></row></column>\n"},
        {"<box>\n  <!-- c -->\n  <br>\n  <input value=\"a > b\">\n</box>",
         "<box><!-- c --><br><input value=\"a > b\"></box>"},
        {"<pre>\n <b>x</b>\n</pre>\n<markdown>\n <i>y</i>\n</markdown>\n<p>z</p>",
         "<pre>\n <b>x</b>\n</pre><markdown>\n <i>y</i>\n</markdown><p>z</p>"},
        {"<textarea>\n  </textarea>\n<p>z</p>", "<textarea>\n  </textarea><p>z</p>"},
        {"<p>a</p>\n<span>a</span>\n</x>\n<p>b</p>\n<p>c</p>", "<p>a</p><span>a</span>\n</x>\n<p>b</p>\n<p>c</p>"},
        {"<p>one\n<div>\n  <span>x</span>\n</div>", "<p>one\n<div>\n  <span>x</span>\n</div>"},
        {"<div>\n  <table>\n <tr>", "<div>\n  <table>\n <tr>"},
        {"<b>a</b>\n  < 5 <i>x</i>\n <i>y", "<b>a</b>\n  < 5 <i>x</i><i>y"},
        {"<row title='x>  <y'>\n  <text>x</text>\n</row>", "<row title='x>  <y'><text>x</text></row>"},
        {"<span>\n  <span", "<span>\n  <span"},
    };
    // The row with </x> shows where following ends: no open element has that name, so the break
    // before it and everything after stay as written. A div that would close an open p has the
    // same effect. The final line break of the first row stays because no tag comes after it.
    for (const auto& c : handed) EXPECT_EQ(TagManager::dropBlankRuns(c.markup), c.expected) << c.markup;
}

// The text between two tags the parser's open elements are followed through reaches the parser
// as one stand-in character and comes back from it as written; text the parser would read in any
// other way than as its own characters stays with it.
TEST(MarkupParseTest, TextBetweenFollowedTagsComesBackAsWritten) {
    // Encodes the character U+F0000 plus the place as four UTF-8 bytes. Place 0 gives F3 B0 80 80
    // and place 1 gives F3 B0 80 81; the place is the index into the list of runs taken out.
    const auto standIn = [](int place) {
        return std::string{'\xF3', static_cast<char>(0xB0 | (place >> 12)),
                           static_cast<char>(0x80 | ((place >> 6) & 0x3F)), static_cast<char>(0x80 | (place & 0x3F))};
    };
    auto handed =
        TagManager::textForParser("<column>\n  <text>Good morning, Ada</text>\n  <text> a  b\t</text>\n</column>");
    EXPECT_EQ(handed.text, "<column><text>" + standIn(0) + "</text><text> " + standIn(1) + "\t</text></column>");
    EXPECT_EQ(handed.runs, (std::vector<std::string>{"Good morning, Ada", "a  b"}));
    // Quoted values long enough to gain by it, in every tag read on the way.
    handed = TagManager::textForParser(
        "<row style=\"gap-12 items-center\" id='ab' title='a > b'></row><x a=\"x &amp; y\"></x>");
    EXPECT_EQ(handed.text,
              "<row style=\"" + standIn(0) + "\" id='ab' title='" + standIn(1) + "'></row><x a=\"x &amp; y\"></x>");
    EXPECT_EQ(handed.runs, (std::vector<std::string>{"gap-12 items-center", "a > b"}));
    // After a "/" the tokenizer reads `="…` as an attribute's name, which is never stood in for.
    EXPECT_EQ(TagManager::textForParser("<x a/=\"long value\"></x>").text, "<x a/=\"long value\"></x>");

    // Character references, markup characters, carriage returns, controls and text beyond ASCII;
    // text whose neighbour the model does not follow, text read as written, a table's text.
    for (std::string_view markup :
         {"<p>a &amp; b</p>", "<p>a < b</p>", "<p>a\r\nb</p>", "<p>a\x01</p>", "<p>caf\xC3\xA9</p>",
          "<div>a</li><b>x</b></div>", "<pre><b>x y</b></pre>", "<textarea>x</textarea>", "<table><td>x</td></table>"})
        EXPECT_TRUE(TagManager::textForParser(markup).runs.empty()) << markup;
    // A text that could hold a stand-in of its own has none taken out.
    EXPECT_TRUE(TagManager::textForParser("<p>a</p><p>&#xF0000;</p>").runs.empty());
    EXPECT_TRUE(TagManager::textForParser("<p>a</p><p>" + standIn(0) + "</p>").runs.empty());

    const struct {
        std::string markup;
        std::string expected;
    } cases[] = {
        {"<column>\n  <text>Good morning, Ada</text>\n  <text> a  b </text>\n</column>",
         R"([{"tag":"column","children":[{"tag":"text","children":[{"tag":"text","text":"Good morning, Ada"}]},{"tag":"text","children":[{"tag":"text","text":"a b"}]}]}])"},
        {"<p>a &amp; <b>b</b> c\r\nd</p>",
         R"([{"tag":"p","children":[{"tag":"text","text":"a & "},{"tag":"b","children":[{"tag":"text","text":"b"}]},{"tag":"text","text":" c d"}]}])"},
        {"<row style=\"gap-12 items-center\" Title='a > b' title=\"other\" alt=\"x &amp; y\"></row>",
         R"([{"tag":"row","attributes":{"style":"gap-12 items-center","title":"a > b","alt":"x & y"}}])"},
        {"<pre><b> x  y </b></pre>",
         R"([{"tag":"pre","children":[{"tag":"b","children":[{"tag":"text","text":"x  y"}]}]}])"},
        {"<p>x</p><p>&#xF0000;</p>", "[{\"tag\":\"p\",\"children\":[{\"tag\":\"text\",\"text\":\"x\"}]},{\"tag\":\"p\","
                                     "\"children\":[{\"tag\":\"text\",\"text\":\"" +
                                         standIn(0) + "\"}]}]"},
        {"<row>\n  <text>@{ $n } left</text><text>*b* and [a](x)</text>\n</row>",
         R"([{"tag":"row","children":[{"tag":"text","attributes":{"@template":"@{ $n } left"}},{"tag":"text","children":[{"tag":"i","children":[{"tag":"text","text":"b"}]},{"tag":"text","text":" and "},{"tag":"a","attributes":{"href":"x"},"children":[{"tag":"text","text":"a"}]}]}]}])"},
    };
    // These go through the whole parse, so restored text still meets the later steps: "a  b"
    // collapses to "a b" outside pre and stays as written inside it. The repeated title, differing
    // in case from the first, is dropped.
    for (const auto& c : cases) EXPECT_EQ(parse(c.markup), c.expected) << c.markup;
}

// Every node of a fragment, its kind, name, attributes and text written out.
std::string dumpNode(const MarkupNode& node) {
    // Brackets around the values keep an empty or blank value visible. Attributes and children are
    // written in stored order, so two dumps are equal only when the order agrees too.
    std::string out = "(" + std::to_string(static_cast<int>(node.kind)) + node.name;
    for (const auto& [name, value] : node.attributes) out += " " + name + "=[" + value + "]";
    if (!node.text.empty()) out += " '" + node.text + "'";
    for (const MarkupNode& child : node.children) out += dumpNode(child);
    return out + ")";
}

// Plain markup is read without the HTML5 parser; whatever that reading answers, the parser builds
// the same fragment, and what it cannot be sure of it leaves to the parser.
TEST(MarkupParseTest, PlainMarkupReadWithoutTheParserGivesTheParsersFragment) {
    // Seventy attributes on one tag, followed by a5 a second time, put the check for repeated
    // names to work on a long list.
    std::string manyAttributes = "<row";
    for (int i = 0; i < 70; ++i) manyAttributes += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    manyAttributes += " a5=dup a_7=other>x</row>";
    std::string deep;
    // Five levels more than the nesting limit allows, which the quick reading has to decline.
    for (int i = 0; i < TagManager::kMaxNesting + 5; ++i) deep += "<box>";
    // The flag tells whether the quick reading is expected to answer. False does not mean that the
    // markup is broken, just that the parser has to decide: "<p>a &amp; b</p>" is declined for its
    // character reference alone.
    const struct {
        std::string markup;
        bool followed;
    } cases[] = {
        {"<column>\n  <text>Good morning, Ada</text>\n  <text> a  b </text>\n</column>\n", true},
        {"  lead <!-- a <b> note --> mid <x-tag>tail", true},
        {"<Row STYLE='a' style=\"b\" font_size=1 font-size=2 flag x=plain/><t a=\"1\"b='2'c>x</t></Row>", true},
        {"<x\n  a\n  =\n  \"v\"\n  b=''></x><x <y a=1>z</x><x =a b/c d=e/f g=\"h\"i>w</X >", true},
        {"<pre><!-- c -->\nx</pre><textarea></textarea>", true},
        {"<x>\xEF\xBB\xBF</x>", false},
        {"<DIV Class=A>x</Div><div/>after", true},
        {"<pre>\nline\n  two</pre><listing>\n\nx</listing><pre><b>x</b></pre>", true},
        {"<textarea>\nvalue\n</textarea><textarea>\n</textarea><style>a<b {}</style><title> t </title>", true},
        {"<markdown>\n  # Title\n  <i>y</i>\n</markdown>\n<p>z</p>", true},
        {"<b><b><b><b>x</b></b></b></b>y<i>a<div>b</div>c</i>", true},
        {"<p>a</p><h3>t</h3><div><span>x</span></div><input required><br><hr><img src=x>", true},
        {"<form><button>go</button></form><ul><li>a</li><li>b</li></ul><dl><dt>t</dt><dd>d</dd></dl>", true},
        {"<a href=x>1</a> < 3 <b>bold</b> <", true},
        {"caf\xC3\xA9 <text>\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xF3\xB0\x80\x80</text>\f<x>\f</x>", true},
        {manyAttributes, true},
        {"<p><span>a</p>b", false},
        // An end tag of an unknown name closes the unknown elements opened after its own.
        {"<x-a><x-b></x-a><p>c</p>", true},
        {"<x-a>\n <x-b>\n  <x-c>t</x-c>\n </x-a>\n<x-d>u</x-d>", true},
        {"<markdown><x-b>\n  a</markdown>\n b", true},
        {"<x-a><span>t</x-a>u", false},
        {"<x-a><b>t</x-a>u", false},
        {"<div><x-b>t</x-a>u</div>", false},
        {"<x-a><x-b></x-c>t", false},
        {"<p>one<p>two", false},
        {"<li>a<li>b", false},
        {"<h1><h2>x</h2></h1>", false},
        {"<button><button>x</button></button>", false},
        // Names in any case are one name, for the elements open as for the end tags.
        {"<Button><BUTTON>x</button></Button>", false},
        {"<A href=x>1</a><B><b>x</B></b><P>y</p>", true},
        {"<p>a &amp; b</p>", false},
        {"<p>a\r\nb</p>", false},
        {"<p>\x01</p>", false},
        {"<text>a line of plain text, then \x7F and more plain text</text>", false},
        {"<text>a line of plain text, then\n\tmore plain text and a form feed \f</text>", true},
        {"<p>\xC3</p>", false},
        {"<table><td>x</td></table>", false},
        {"<svg><path/></svg>", false},
        {"<image src=a>", false},
        {"<?xml x?><p>a</p>", false},
        {"</p><p>x</br>", false},
        {"<p>a</p><x a='unclosed>", false},
        {"<column><form><input name=a>\n</form></column>", true},
        {"<column><form>x</form>y</column>", false},
        {deep, false},
    };
    for (const auto& c : cases) {
        // An empty optional means that the text was declined. Checking the flag in both directions
        // catches a quick reading that answers too much as well as one that gives up on texts it
        // used to handle.
        std::optional<MarkupNode> followed = FragmentParse::followed(c.markup);
        EXPECT_EQ(followed.has_value(), c.followed) << c.markup;
        const std::string parsed = dumpNode(FragmentParse::parsed(c.markup));
        if (followed) {
            EXPECT_EQ(dumpNode(*followed), parsed) << c.markup;
        }
        // This holds whether or not the quick reading answered, so callers of parseFragment cannot
        // tell from the fragment which way was taken.
        EXPECT_EQ(dumpNode(TagManager::parseFragment(c.markup)), parsed) << c.markup;
    }
}

// Many end tags of unknown names that close elements opened inside their own, as an else branch
// left open inside its condition is: each closes them all, however many there are, whether the text
// is read quickly or needs the parser (a character reference sends it there).
TEST(MarkupParseTest, EveryMisnestedUnknownEndTagOfALongTextClosesWhatItShould) {
    for (const std::string tail : {"", "<text>&amp;</text>"}) {
        std::string markup;
        constexpr int kBlocks = 300;
        // The x-else is never closed by its own tag, so each </x-if> has to close it. If one did
        // not, the next block would nest inside it and be missing from the count below.
        for (int i = 0; i < kBlocks; ++i) markup += "<x-if>\n  <text>a</text>\n  <x-else><text>b</text>\n</x-if>\n";
        markup += tail;
        const MarkupNode fragment = TagManager::parseFragment(markup);
        int blocks = 0;
        for (const MarkupNode& child : fragment.children) {
            // Skips whatever else sits at the top level, such as the text element that the second
            // round adds as a tail.
            if (child.kind != MarkupNode::Kind::element || child.name != "x-if") continue;
            ++blocks;
            // Two children, the text and the x-else, mean that the indentation between them left
            // no node behind. The check is an ASSERT because the next line reads the second child.
            ASSERT_EQ(child.children.size(), 2u) << dumpNode(child);
            EXPECT_EQ(child.children[1].name, "x-else");
        }
        EXPECT_EQ(blocks, kBlocks) << tail;
        EXPECT_EQ(dumpNode(FragmentParse::parsed(markup)), dumpNode(fragment)) << tail;
    }
}

// An end tag of an unknown name closes the unknown elements opened inside its own element whatever
// case their names are written in, and the quick reading, which asks whether the parser knows a
// name only when such an end tag meets it, gives up where a known one stands between.
TEST(MarkupParseTest, UnknownEndTagsCloseElementsOfNamesWrittenInAnyCase) {
    struct Case {
        const char* markup;
        bool followed;
    };
    // The rows that answer have just unknown names between the opening and the closing tag. In the
    // others a span or div is open in between; being known to the parser it follows other closing
    // rules, so the quick reading declines.
    const Case cases[] = {
        {"<X-A><x-b>t</x-a>u", true},   {"<x-a><X-B>t</X-A>u", true},       {"<Column><Row><X-C>x</COLUMN>y", true},
        {"<x-a><Span>t</x-a>u", false}, {"<x-a><x-b><DIV>t</x-a>v", false}, {"<X-A><SPAN><x-b>t</X-A>u", false},
    };
    for (const Case& c : cases) {
        const std::optional<MarkupNode> followed = FragmentParse::followed(c.markup);
        EXPECT_EQ(followed.has_value(), c.followed) << c.markup;
        if (followed) {
            EXPECT_EQ(dumpNode(*followed), dumpNode(FragmentParse::parsed(c.markup))) << c.markup;
        }
    }
}

// Each element name the parser knows, in the settings where its rules could tell it apart.
TEST(MarkupParseTest, EveryKnownElementNameReadsAlikeWithoutTheParser) {
    // The loop runs over the parser's own list of tags, so a name added to that list is covered
    // without a change here. An entry without a name is skipped, since it would yield the markup
    // "<>".
    for (int tag = 0; tag < GUMBO_TAG_UNKNOWN; ++tag) {
        const std::string name = gumbo_normalized_tagname(static_cast<GumboTag>(tag));
        if (name.empty()) continue;
        const std::string open = "<" + name + ">", close = "</" + name + ">";
        // The settings place the name inside p, b, span, div and unknown elements, inside itself,
        // self-closed, left open, and next to a line break, a comment or blank runs. These are
        // spots where closing, reopening or blank handling can depend on the name.
        for (const std::string& markup :
             {open + "x" + close + "y", "<x-a><" + name + " a=1>x<b>y</b>" + close + "</x-a>z",
              "<p>" + open + "x" + close + "</p>", "<b>" + open + "x" + close + "</b>",
              open + open + "x" + close + close, "<" + name + "/>x<i>y</i>", open + "\nx" + close,
              "<div>" + open + "</div>", "<x-a>" + open + "x" + close + "y</x-a>",
              open + "x" + open + "y" + close + "z" + close, "<span>" + open + "<x-a>x</x-a>" + close + "</span>",
              open + "x<!--c-->" + close, open + "\n  <x-a>x</x-a>\n" + close + "\n"}) {
            // A declined text passes without a comparison. The test shows that the two readings
            // agree wherever both answer, not that the quick one answers for a given name.
            if (std::optional<MarkupNode> followed = FragmentParse::followed(markup)) {
                EXPECT_EQ(dumpNode(*followed), dumpNode(FragmentParse::parsed(markup))) << markup;
            }
        }
    }
}

// Random markup from the pieces the parser treats specially: elements that close others, void and
// raw-text elements, unknown ones, stray end tags, references, blank runs and odd attributes.
std::string randomMarkup(std::mt19937& random) {
    static const std::vector<std::string> names = {
        "p",      "b",  "i",     "div",      "span", "x-a",      "x-b",    "column", "text", "form",
        "li",     "ul", "table", "td",       "pre",  "textarea", "br",     "input",  "img",  "a",
        "button", "h1", "h2",    "markdown", "svg",  "select",   "option", "style",  "row",  "dd"};
    static const std::vector<std::string> attributes = {"",         " a=1",     " A='x'", " b",          " c=\"y z\"",
                                                        " a=2 a=3", " d=\"<\"", " e=a/b", " f=\"&amp;\""};
    static const std::vector<std::string> texts = {"x",  " ",   "\n",   "  y ", "<",  "&amp;", "\xC3\xA9",
                                                   "\r", "a b", "\n  ", "*z*",  "/>", "\t"};
    // Of the ten equally likely kinds, three give an opening tag, two a closing one, one a
    // self-closed tag, one a comment and the remaining three plain text. A markup has 1 to 14 such
    // pieces, so short texts that can be followed to their end are common enough.
    std::uniform_int_distribution<int> kind(0, 9), length(1, 14);
    // The upper bound of the distribution is inclusive, hence size() - 1. The lists must not be
    // empty, or that bound would wrap around.
    auto pick = [&random](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    std::string markup;
    for (int i = length(random); i > 0; --i) {
        switch (kind(random)) {
        case 0:
        case 1:
        case 2: markup += "<" + pick(names) + pick(attributes) + ">"; break;
        case 3:
        case 4: markup += "</" + pick(names) + ">"; break;
        case 5: markup += "<" + pick(names) + pick(attributes) + "/>"; break;
        case 6: markup += "<!--" + pick(texts) + "-->"; break;
        default: markup += pick(texts); break;
        }
    }
    return markup;
}

// Whatever markup the quick reading answers for, the HTML5 parser builds the same fragment.
TEST(MarkupParseTest, TheQuickReadingAgreesWithTheParserOnRandomMarkup) {
    // The fixed seed repeats the same run with one build. Another standard library may map the
    // generator's numbers to ranges differently and so produce other texts, which is why a failure
    // prints the markup itself.
    std::mt19937 random(20261217);
    int followedCount = 0;
    for (int round = 0; round < 50000; ++round) {
        const std::string markup = randomMarkup(random);
        std::optional<MarkupNode> followed = FragmentParse::followed(markup);
        if (!followed) continue;
        ++followedCount;
        // Stops at the first disagreement instead of going on, since one wrong rule could
        // otherwise fail thousands of rounds.
        ASSERT_EQ(dumpNode(*followed), dumpNode(FragmentParse::parsed(markup))) << markup;
    }
    // The pieces are chosen so that a good share of the texts is plain enough to be read quickly.
    EXPECT_GT(followedCount, 4000);
}

// A repeated attribute without a value is dropped and the next one keeps its own name, however the
// text is read (a character reference sends it to the parser).
TEST(MarkupParseTest, ARepeatedAttributeLeavesTheNextNameAlone) {
    for (const char* markup :
         {"<input required required placeholder=\"x\">", "<input required required placeholder=\"x\">&amp;"}) {
        const MarkupNode fragment = TagManager::parseFragment(markup);
        ASSERT_FALSE(fragment.children.empty()) << markup;
        const MarkupNode& input = fragment.children.front();
        // Two entries remain, required and placeholder. The valueless repeat must take nothing
        // with it, neither the name nor the value of the attribute after it.
        EXPECT_EQ(input.attributes.size(), 2u) << markup;
        EXPECT_TRUE(input.attributes.contains("required")) << markup;
        EXPECT_EQ(input.attributes.get("placeholder"), "x") << markup;
    }
}

TEST(MarkupParseTest, LongTextsAttributesAndChildListsComeThroughWhole) {
    // Each of these is far larger than the parser's usual small pieces of memory.
    std::string text(100000, 'x');
    // Different first and last characters make a loss at either end show up, which a text of equal
    // characters would reveal by its length alone.
    text[0] = 'a';
    text.back() = 'z';
    std::string value(50000, 'v');
    std::string markup = "<p title=\"" + value + "\">" + text + "</p><column>";
    for (int i = 0; i < 3000; ++i) markup += "<box>" + std::to_string(i) + "</box>";
    markup += "</column>";

    auto records = TagManager::parseHtmlToTagData(markup);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->attributes.get("title"), value);
    ASSERT_EQ(records[0]->children.size(), 1u);
    EXPECT_EQ(records[0]->children[0]->text, text);
    // The last box holds "2999", so the list has to be complete and in order, not merely of the
    // right length.
    ASSERT_EQ(records[1]->children.size(), 3000u);
    EXPECT_EQ(records[1]->children.back()->children.at(0)->text, "2999");
}

TEST(MarkupParseTest, MarkupNestedPastTheParsersLimitIsCutOffBeforeTheParse) {
    // Void elements, closed elements and comments do not count as open.
    std::string flat = "<!-- <div><div> -->";
    for (int i = 0; i < TagManager::kMaxOpenElements + 10; ++i) flat += "<br><img src=x><x-tag></x-tag>";
    // Each round adds three siblings, the br, the img and the x-tag, and the comment in front adds
    // one. If any of them counted as open, the text would be cut and the sum would fall short.
    EXPECT_EQ(TagManager::parseFragment(flat).children.size(),
              std::size_t(3 * (TagManager::kMaxOpenElements + 10) + 1));

    // Without the cut the parser takes many seconds here; with it the text ends at the limit.
    std::string deep;
    for (int i = 0; i < 5 * TagManager::kMaxOpenElements; ++i) deep += "<div>";
    deep += "tail";
    MarkupNode fragment = TagManager::parseFragment(deep);
    ASSERT_EQ(fragment.children.size(), 1u);
    int depth = 0;
    // Follows the first child from level to level and counts the steps, without recursion. The
    // fragment itself is not counted, and the bound leaves room for one level beyond the nesting
    // limit.
    for (const MarkupNode* node = &fragment; !node->children.empty(); node = &node->children.front()) ++depth;
    EXPECT_LE(depth, TagManager::kMaxNesting + 1);
}

TEST(MarkupParseTest, InlineMarkdown) {
    // Marks with a blank or a digit beside them, as in "2*3*4", stay text, and so does what stands
    // inside @{...}, pre, code, markdown, style or textarea. The row with t="x>*y*" shows that
    // this step ends a tag at the first ">" even within quotes. After a "<" that is never closed,
    // the rest stays as written.
    const ParseCase cases[] = {
        {"2*3*4 and ** x **", "2*3*4 and ** x **"},
        {"a **b** c", "a <b>b</b> c"},
        {"@{a*b*c} *x*", "@{a*b*c} <i>x</i>"},
        {"<pre>*x* <code>*y*</code> *z*</pre> *w*", "<pre>*x* <code>*y*</code> *z*</pre> <i>w</i>"},
        {"<markdown>**m**</markdown><style>*{}</style><textarea>_t_</textarea>",
         "<markdown>**m**</markdown><style>*{}</style><textarea>_t_</textarea>"},
        {"<code/>*x*", "<code/><i>x</i>"},
        {R"(<a title="*x*">*y*</a> <!-- *c* -->)", R"(<a title="*x*"><i>y</i></a> <!-- *c* -->)"},
        {"x < *y*", "x < *y*"},
        // Marks inside tags only, and text after a ">" that a quoted value holds.
        {"<icon name='a_b_c' t=`x`/><a href=\"[x](y)\">", "<icon name='a_b_c' t=`x`/><a href=\"[x](y)\">"},
        {R"(<a t="x>*y*">)", R"(<a t="x><i>y</i>">)"},
        {"_a_<b>[l](u)", "<i>a</i><b><a href=\"u\">l</a>"},
        {"<b>x</b><p t=_q_ *r*", "<b>x</b><p t=_q_ *r*"},
    };
    for (const auto& c : cases) EXPECT_EQ(TagManager::preprocessMarkdown(c.markup), c.expected) << c.markup;
}

TEST(MarkupParseTest, SelfClosingAndDedent) {
    // Void elements such as BR and img keep their short form, because a separate closing tag would
    // be wrong for them. The blank before "/>" goes when a tag is expanded.
    EXPECT_EQ(TagManager::expandSelfClosingTags(R"(<my-card title="a/b"/><BR/><img src='x' /><x/>)"),
              R"(<my-card title="a/b"></my-card><BR/><img src='x' /><x></x>)");
    // The smallest indentation, six blanks before the "c", is taken from each line, which leaves
    // two before "a" and four before "b". The line of two blanks does not count towards the
    // minimum and comes out empty. Blank lines at both ends go, and CRLF becomes LF.
    EXPECT_EQ(TagManager::dedent("\r\n\n        a\r\n          b\n  \n      c\n\n"), "  a\n    b\n\nc");
    EXPECT_EQ(TagManager::dedent("a\n  b"), "a\n  b");
    EXPECT_EQ(TagManager::dedent("    Ã©tÃ©\n      â¬"), "Ã©tÃ©\n  â¬");
}

TEST(MarkupParseTest, SelfClosingTagsOpenAndCloseOnlyWhereTheWholeTagIsRead) {
    // A "/>" or ">" inside quotes does not end the tag, while without quotes the first ">" does,
    // so "<a x=1>b/>" stays as it is. In the foo row the second "<" is read as part of the first
    // tag, and the closing tag therefore takes the name foo.
    const ParseCase cases[] = {
        {R"(<a x="/>" y='>' />)", R"(<a x="/>" y='>' ></a>)"},
        {R"(<a x="1>2"/>tail)", R"(<a x="1>2"></a>tail)"},
        {R"(<a x="unclosed/>)", R"(<a x="unclosed/>)"},
        {"<a x=1>b/><c/>", "<a x=1>b/><c></c>"},
        {"<a\n\t/><b-2_c/>", "<a\n\t></a><b-2_c></b-2_c>"},
        {"<a/ ><a/>", "<a/ ><a></a>"},
        {"< a/>x<1/></a/>", "< a/>x<1></1></a/>"},
        {R"(<foo bar <icon name="x"/>)", R"(<foo bar <icon name="x"></foo>)"},
        {R"(<Input/><hr class="x"/>)", R"(<Input/><hr class="x"/>)"},
        {"<\xC3\xA9-tag a=\"\xC3\xBC\"/><b/>", "<\xC3\xA9-tag a=\"\xC3\xBC\"></\xC3\xA9-tag><b></b>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TagManager::expandSelfClosingTags(c.markup), c.expected) << c.markup;
        // Text beyond ASCII is read by the pattern instead; both readings agree.
        const std::string euro = "\xE2\x82\xAC";
        // The euro sign at the end is enough to switch to the other reading. It must not change
        // the result in front of it, even for the rows that are plain ASCII.
        EXPECT_EQ(TagManager::expandSelfClosingTags(c.markup + euro), c.expected + euro) << c.markup;
    }
}

TEST(MarkupParseTest, RandomCallsAndRandomLoopsAreStampedOncePerParse) {
    const char* markup = R"(<@foreach in="$rows" order="random"><p>@{random(1, 6)}</p></@foreach>)";
    auto first = TagManager::parseHtmlToTagData(markup);
    ASSERT_EQ(first.size(), 1u);
    // The pointer leads into the first set of records, which therefore has to stay alive until the
    // second parse has been compared with it.
    const std::string* seed = first[0]->attributes.find("_seed");
    ASSERT_TRUE(seed);
    const TagData& paragraph = *first[0]->children.at(0);
    const std::string& text = paragraph.children.at(0)->attributes.get("@template");
    // The stamp stands between "random@" and the argument list and is not the same from parse to
    // parse, so the test checks the text on either side of it and not its value.
    EXPECT_TRUE(text.starts_with("@{random@")) << text;
    EXPECT_TRUE(text.ends_with("(1, 6)}")) << text;

    auto second = TagManager::parseHtmlToTagData(markup);
    // The same text parsed again gets a new seed, so a random order belongs to one parse and not
    // to the markup.
    EXPECT_NE(second[0]->attributes.get("_seed"), *seed);
}

class ThrowingHooks : public MarkupParseHooks {
public:
    void expandUserTags(MarkupNode&) override { throw std::runtime_error("broken definition"); }
    void registerGlobals(const TagAttributes&) override { throw std::runtime_error("broken globals"); }
};

TEST(MarkupParseTest, AFailingHookDoesNotStopTheParse) {
    TagManager::setHooks(std::make_shared<ThrowingHooks>());
    auto records = TagManager::parseHtmlToTagData(R"(<globals a="1"></globals><p>x</p>)");
    // The hooks are cleared before the assertions, because an ASSERT that fails leaves the test at
    // once and would hand the throwing hooks to the tests after it.
    TagManager::setHooks(nullptr);
    // Both elements survive: the exception costs the effect of the hook but neither the globals
    // record nor the paragraph after it.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]->tag, "p");
}

// Keeps copies of what the parse reports, so that the test can look at them after the parse has
// ended. The test holds a second shared pointer for the same reason.
class RecordingHooks : public MarkupParseHooks {
public:
    void registerGlobals(const TagAttributes& attributes) override { globals.push_back(attributes); }
    void registerDatabase(const MarkupNode& element) override { databases.push_back(element.attributes.get("name")); }
    void expandUserTags(MarkupNode& fragment) override {
        // Walks just the top level of the fragment, which is enough here because the hello element
        // stands there. The renaming happens before the records are made, so the record already
        // carries the new name.
        for (auto& child : fragment.children) {
            if (child.isElement("hello")) child.name = "p";
        }
    }

    std::vector<TagAttributes> globals;
    std::vector<std::string> databases;
};

TEST(MarkupParseTest, GlobalsDatabasesAndUserTagsGoThroughTheHooks) {
    auto hooks = std::make_shared<RecordingHooks>();
    TagManager::setHooks(hooks);
    auto records = TagManager::parseHtmlToTagData(
        R"(<globals count="1" Name="x"></globals><div><database name="a"></database><globals b="2"/></div><database name="b"></database><hello>hi</hello>)");
    TagManager::setHooks(nullptr);
    // The second globals element is self-closed and sits inside a div, so elements at depth are
    // reported too. The lists are in document order, and "Name" arrives in lower case.
    ASSERT_EQ(hooks->globals.size(), 2u);
    EXPECT_EQ(hooks->globals[0], (TagAttributes{{"count", "1"}, {"name", "x"}}));
    EXPECT_EQ(hooks->globals[1], (TagAttributes{{"b", "2"}}));
    EXPECT_EQ(hooks->databases, (std::vector<std::string>{"a", "b"}));
    // Four top-level elements remain: the globals, the div, the second database and the renamed
    // paragraph. Being reported to a hook does not remove an element from the records.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]->tag, "globals");
    EXPECT_EQ(records[3]->tag, "p");
}

// Include files under a temporary folder that stands for the asset bundle root "assets/html".
class IncludeTest : public ::testing::Test {
protected:
    IncludeTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "includes-XXXXXX").string();
        // mkdtemp writes the final name into the string it is given, so pattern has to be a
        // mutable string and is read after the call. The root is a folder one level further down,
        // which leaves room for a test to put a file outside the root.
        folder_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) / "app" : std::filesystem::path();
        std::filesystem::create_directories(folder_ / "parts");
    }
    // Removes the temporary folder itself, one level above the root, and with it the files a test
    // placed beside the root.
    ~IncludeTest() override { std::filesystem::remove_all(folder_.parent_path()); }

    void write(const std::string& path, std::string_view text) {
        ASSERT_TRUE(base::writeFile(folder_ / path, text).ok());
    }
    std::string run(std::string text) {
        // The expansion is a task, run here to its end so that the tests can compare plain
        // strings. The loader maps paths below "assets/html/" to files in the temporary folder.
        return base::runTask(TagManager::preprocessIncludes(
            std::move(text), std::make_shared<FolderIncludeLoader>(folder_, "assets/html/")));
    }

    // The clock is declared before the override that refers to it. Members are built in this order
    // and destroyed in reverse, so the override never outlives its clock.
    base::FakeClock clock_;
    base::ClockOverride clockOverride_{clock_};
    std::filesystem::path folder_;
};

TEST_F(IncludeTest, PathsStayBelowTheRoot) {
    struct PathCase {
        const char* path;
        const char* base;
        const char* expected;
    };
    // A leading slash or a base outside the root starts the path at the root. From
    // "assets/html/parts" the path "../../../x.ryx" reaches the root with its first step, and the
    // other two have no effect. Blanks around the path, the "file:" prefix, empty parts and "."
    // fall away.
    const PathCase cases[] = {
        {"/parts/header.ryx", "assets/html/x", "assets/html/parts/header.ryx"},
        {"../x.ryx", "assets/html/parts", "assets/html/x.ryx"},
        {"../../../x.ryx", "assets/html/parts", "assets/html/x.ryx"},
        {" file://./a//b/./c.ryx ", "assets/html", "assets/html/a/b/c.ryx"},
        {"file:c.ryx", "elsewhere/dir", "assets/html/c.ryx"},
        {"..", "assets/html", "assets/html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagManager::resolveIncludePath(c.path, c.base, "assets/html"), c.expected) << c.path;
}

class ScopedHooks : public MarkupParseHooks {
public:
    std::string resolvePath(std::string_view reference) const override {
        // The answer climbs two levels after entering one, so it would leave the root if the steps
        // were taken literally.
        return "/app/../../" + std::string(reference);
    }
};

TEST_F(IncludeTest, APathScopeNeverLeadsAboveTheRoot) {
    TagManager::setHooks(std::make_shared<ScopedHooks>());
    std::string resolved = TagManager::resolveIncludePath("x.ryx", "assets/html/parts", "assets/html");
    TagManager::setHooks(nullptr);
    // The leading slash starts at the root, "app" is entered and left again, and the second step
    // up stops at the root. The hook's answer is thus cut to the root just as a written path is.
    EXPECT_EQ(resolved, "assets/html/x.ryx");
}

TEST_F(IncludeTest, IncludesNestEachRelativeToItsOwnFile) {
    // This file lies in "parts", so "../x.ryx" resolves from there and not from the text that
    // includes it. The same x.ryx is used twice in a row, which is allowed because neither use is
    // inside the other.
    write("parts/header.ryx", R"(<h1>H</h1><include file="../x.ryx"/><include file="../../../x.ryx">)");
    write("x.ryx", "<i>x</i>");
    // Tag and attribute names match in any case. The closing tag after the self-closed include is
    // left in the output as it stands, and an include by URL becomes an error paragraph when no
    // base URL is set.
    EXPECT_EQ(
        run(R"(<INCLUDE FILE="/parts/header.ryx" /></include><include url="https://a/b">)"),
        R"(<h1>H</h1><i>x</i><i>x</i></include><p style="color: red;">Error: Base URL not configured for URL includes</p>)");
}

TEST_F(IncludeTest, MissingFilesAndCyclesEndInTheErrorParagraph) {
    write("a.ryx", R"(A<include file="b.ryx">)");
    write("b.ryx", R"(B<include file="/a.ryx">)");
    write("self.ryx", R"(S<include file="self.ryx">)");
    // A file that is already being expanded counts as one that cannot be loaded: a brings in b,
    // which asks for a again, so the output is "A", "B" and then the error. The includes after a
    // failed one are still expanded.
    EXPECT_EQ(run(R"(<include file="missing.ryx"><include file="a.ryx"><include file="self.ryx">)"),
              R"(<p style="color: red;">Error: Could not load include file: assets/html/missing.ryx</p>)"
              R"(AB<p style="color: red;">Error: Could not load include file: assets/html/a.ryx</p>)"
              R"(S<p style="color: red;">Error: Could not load include file: assets/html/self.ryx</p>)");
}

TEST_F(IncludeTest, AMissingFileIsNamedAsTextNeverAsMarkup) {
    const ParseCase cases[] = {
        {R"(<include file="<b>x</b>.ryx">)", "assets/html/&lt;b&gt;x&lt;/b&gt;.ryx"},
        {R"(<include file="a' onload='x &amp; **y**_[z].ryx">)",
         "assets/html/a&#39; onload=&#39;x &amp;amp; &#42;&#42;y&#42;&#42;&#95;&#91;z&#93;.ryx"},
    };
    // The name is escaped for both readings that follow. Angle brackets, quotes and ampersands
    // would act as HTML, while the star, underscore and square brackets would act as inline
    // markdown, so they too become character references. The "&amp;amp;" shows that the name is
    // taken as written, not decoded first.
    for (const auto& c : cases) {
        std::string text = run(c.markup);
        EXPECT_EQ(text,
                  "<p style=\"color: red;\">Error: Could not load include file: " + std::string(c.expected) + "</p>");
        // Parsed, the paragraph shows the resolved name as it was written.
        auto records = TagManager::parseHtmlToTagData(text);
        ASSERT_EQ(records.size(), 1u) << c.markup;
        ASSERT_EQ(records[0]->children.size(), 1u) << c.markup;
        std::string name(c.markup);
        // Cuts the name out of the markup: the opening <include file=" is 15 characters long and
        // the closing quote and bracket are two more, 17 together.
        name = name.substr(15, name.size() - 17);
        EXPECT_EQ(records[0]->children[0]->text, "Error: Could not load include file: assets/html/" + name);
    }
}

TEST_F(IncludeTest, TheFolderLoaderRefusesPathsOutsideItsFolder) {
    std::filesystem::path outside = folder_.parent_path() / "outside.ryx";
    ASSERT_TRUE(base::writeFile(outside, "secret").ok());
    // The link itself lies inside the folder but its target does not, so comparing the written
    // path with the folder would not be enough to refuse it.
    std::filesystem::create_symlink(outside, folder_ / "link.ryx");
    FolderIncludeLoader loader(folder_, "assets/html");
    EXPECT_FALSE(loader.read("assets/html/link.ryx").ok());
    // Here the loader gets the path with its ".." still in it, without resolveIncludePath before
    // it, so the refusal has to come from the loader itself. The next path does not start with the
    // root at all.
    EXPECT_FALSE(loader.read("assets/html/../" + outside.filename().string()).ok());
    EXPECT_FALSE(loader.read("other/x.ryx").ok());

    write("x.ryx", "x");
    // With a folder and no second argument, the folder's own path serves as the root. includeRoot
    // drops the trailing slash, and an empty base together with a leading slash resolves to a file
    // directly below that folder.
    FolderIncludeLoader runFromFiles(folder_.string() + "/");
    EXPECT_EQ(TagManager::includeRoot(runFromFiles), folder_.string());
    EXPECT_EQ(runFromFiles.read(TagManager::resolveIncludePath("/x.ryx", "", runFromFiles.root())).valueOr(""), "x");
}

} // namespace
} // namespace talvoapps
