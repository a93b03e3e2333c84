#include "talvo_core/src/checker/user_tag_files.h"

#include "talvo_core/src/components/component_library.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvo_core {
namespace {

using testing::TempFolder;
using Entries = std::vector<std::string>;

TEST(UserTagFiles, ConfigTagsAreReadAndWritten) {
    EXPECT_EQ(configTags("<app><config theme=\"dark\" tags=\"a.ryx, , tags/b.ryx \"/></app>"),
              (Entries{"a.ryx", "tags/b.ryx"}));
    EXPECT_EQ(configTags("<CONFIG TAGS='x.ryx'>"), Entries{"x.ryx"});
    EXPECT_TRUE(configTags("<app><config theme=\"dark\"/></app>").empty());

    struct Row {
        const char* page;
        Entries entries;
        const char* result;
    } rows[] = {
        {"<config theme=\"d\" tags=\"a.ryx\" x=\"1\"/>", {}, "<config theme=\"d\" x=\"1\"/>"},
        {"<config theme=\"d\" tags='a.ryx'/>", {"b.ryx", "c.ryx"}, "<config theme=\"d\" tags=\"b.ryx, c.ryx\"/>"},
        {"<config theme=\"d\"/>", {}, "<config theme=\"d\"/>"},
        {"<config theme=\"d\"/>", {"a.ryx"}, "<config tags=\"a.ryx\" theme=\"d\"/>"},
        {"x\n  <app title=\"a>b\">\n  </app>",
         {"a.ryx"},
         "x\n  <app title=\"a>b\">\n      <config tags=\"a.ryx\"/>\n  </app>"},
        {"<screen/>", {"a.ryx"}, "<config tags=\"a.ryx\"/>\n<screen/>"},
    };
    for (const Row& row : rows) EXPECT_EQ(setConfigTags(row.page, row.entries), row.result) << row.page;
}

TEST(UserTagFiles, AppTagsListsEachUsedFileOnce) {
    TempFolder app;
    app.write("home.ryx", "<app><config tags=\"file:///tags/card.ryx, lib/row.ryx, talvo:abc, missing.ryx\"/></app>");
    app.write("own.ryx", "<tag name=\"my-own\">\n<p>o</p>\n</tag>\n");
    app.write("tags/card.ryx", "<tag name=\"my-card\">\n<p>c</p>\n</tag>\n<tag name=\"my-card2\">\n<p>d</p>\n</tag>\n");
    app.write("lib/row.ryx", "<tag name=\"my-row\">\n<p>r</p>\n</tag>\n");
    app.write("lib/unused.ryx", "<tag name=\"my-unused\">\n<p>u</p>\n</tag>\n");
    std::vector<std::string> names;
    for (const FoundTag& found : appTags(app.path())) names.push_back(found.def.name);
    EXPECT_EQ(names, (Entries{"my-row", "my-own", "my-card", "my-card2"}));
    EXPECT_TRUE(appTags(app / "missing").empty());
}

TEST(UserTagFiles, AnUnreadableTagFileIsLeftOut) {
    TempFolder app;
    app.write("home.ryx", "<app><config tags=\"bad.ryx\"/></app>");
    app.write("bad.ryx", "<tag name=\"my-bad\">\xFF</tag>");
    app.write("tags/good.ryx", "<tag name=\"my-good\">\n<p>g</p>\n</tag>\n");
    std::vector<FoundTag> found = appTags(app.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].def.name, "my-good");
}

TagDefinition definition(std::vector<TagAttr> props, bool slot) {
    TagDefinition tag;
    tag.name = "my-chip";
    tag.props = std::move(props);
    if (slot) tag.slots.push_back(std::nullopt);
    tag.source = "  <tag name=\"my-chip\">\n    <p>$label</p>\n  </tag>";
    return tag;
}

TEST(UserTagFiles, InsertionsAndPreviews) {
    const std::vector<TagAttr> props{{"label", "text", "Tom & <Jerry> \"x\""}, {"icon", "text", ""}};
    EXPECT_EQ(tagInsertion(definition(props, false)), "<my-chip label=\"Tom &amp; &lt;Jerry> &quot;x&quot;\"/>");
    EXPECT_EQ(tagInsertion(definition(props, true)),
              "<my-chip label=\"Tom &amp; &lt;Jerry> &quot;x&quot;\">\n</my-chip>");
    EXPECT_EQ(tagPreviewDocument(definition({}, false)), "<app>\n"
                                                         "    <tag name=\"my-chip\">\n"
                                                         "      <p>$label</p>\n"
                                                         "    </tag>\n"
                                                         "    <screen>\n"
                                                         "        <main style=\"pt-64 px-16\">\n"
                                                         "            <my-chip/>\n"
                                                         "        </main>\n"
                                                         "    </screen>\n"
                                                         "</app>\n");
    EXPECT_EQ(tagFromSnippet("\n  <p>a</p>\n\n  <p>b</p>\n"),
              "<tag name=\"my-tag\">\n    <p>a</p>\n\n    <p>b</p>\n</tag>\n");
}

TEST(UserTagFiles, MakeAttributeTurnsBodyTextIntoAProp) {
    const std::string source = "<tag name=\"my-card\">\n    <p>Tom &amp; Jerry</p>\n</tag>";
    const std::size_t at = source.find("Tom");
    auto [attr, updated] = makeAttribute(source, "Tom &amp; Jerry", "who", at);
    EXPECT_EQ(attr.name, "who");
    EXPECT_EQ(attr.defaultValue, "Tom & Jerry");
    EXPECT_EQ(attr.type, "text");
    EXPECT_EQ(attr.start, -1);
    EXPECT_EQ(updated, "<tag name=\"my-card\" who=\"Tom &amp; Jerry\">\n    <p>$who</p>\n</tag>");

    auto [count, counted] = makeAttribute("<tag name=\"my-n\"><p class=\"x\">12</p></tag>", "12", "count", 30);
    EXPECT_EQ(count.type, "int");
    EXPECT_EQ(counted, "<tag name=\"my-n\" count=\"12\"><p class=\"x\">$count</p></tag>");
}

TEST(UserTagFiles, MakeAttributeRefusals) {
    const std::string source =
        "<tag name=\"my-card\" title=\"T\">\n<p>Hello {{who}} and $title.x</p>\n<!-- note --></tag>";
    const std::size_t hello = source.find("Hello");
    struct Row {
        std::string source;
        std::string selected;
        std::string name;
        std::size_t at;
        std::string message;
        std::optional<std::string> hint;
    } rows[] = {
        {"<p>x</p>", "x", "a", 3, "There is no <tag> here.", std::nullopt},
        {source, "Hello", "Big", hello, "\"Big\": an attribute name is lower case letters, digits, - and _.",
         std::nullopt},
        {source, "Hello", "title", hello, "\"title\" is declared already.", "Pick another name."},
        {source, "Hello", "attrs", hello, "\"attrs\" is the tag's own attribute, not a prop.", "Pick another name."},
        {source, "", "greeting", hello, "Pick some text to make the attribute greeting.", std::nullopt},
        {source, "<p>Hello", "greeting", hello - 3,
         "\"<p>Hello\" at " + std::to_string(hello - 3) +
             " can't be an attribute: only text or an attribute value in the tag's body can.",
         std::nullopt},
        {source, "Hello {{", "greeting", hello,
         "\"Hello {{\" at " + std::to_string(hello) +
             " can't be an attribute: only text or an attribute value in the tag's body can.",
         std::nullopt},
        {source, "T", "greeting", source.find("T\""),
         "\"T\" at " + std::to_string(source.find("T\"")) +
             " can't be an attribute: only text or an attribute value in the tag's body can.",
         std::nullopt},
        {source, "and $ti", "greeting", source.find("and"),
         "\"and $ti\" at " + std::to_string(source.find("and")) +
             " can't be an attribute: only text or an attribute value in the tag's body can.",
         std::nullopt},
        {source, "note", "greeting", source.find("note"),
         "\"note\" at " + std::to_string(source.find("note")) +
             " can't be an attribute: only text or an attribute value in the tag's body can.",
         std::nullopt},
    };
    for (const Row& row : rows) {
        try {
            makeAttribute(row.source, row.selected, row.name, row.at);
            ADD_FAILURE() << row.message;
        } catch (const ComponentError& error) {
            EXPECT_EQ(error.problem(), ComponentProblem::invalid);
            EXPECT_EQ(error.message(), row.message);
            EXPECT_EQ(error.hint(), row.hint) << row.message;
        }
    }
}

TEST(UserTagFiles, AttributesNamesAndTitles) {
    EXPECT_EQ(setAttrs(" name=\"a\"\n     size=\"2\"\n     ", {{"color", "red"}}),
              " name=\"a\"\n     size=\"2\"\n     color=\"red\"\n     ");
    EXPECT_EQ(setAttrs(" name=\"a\" size=2", {{"size", "3"}, {"name", ""}, {"skip", std::nullopt}}), " size=\"3\"");
    EXPECT_EQ(setTagName("<!-- <tag name=\"old\"></tag> -->\n<tag name=\"real\" x=\"1\"/>", "new-name"),
              "<!-- <tag name=\"old\"></tag> -->\n<tag name=\"new-name\" x=\"1\"/>");
    EXPECT_EQ(setTagName("<tag name=\"a\">\n</tag>", ""), "<tag>\n</tag>");
    EXPECT_EQ(setTagName("<p/>", "x"), "<p/>");
    TagDefinition stars;
    stars.name = "rating-stars";
    EXPECT_EQ(title(stars), "Rating stars");
    EXPECT_EQ(title(TagDefinition{}), "");

    auto fillable = fillableIn("<p a=\"xy\">ab {{k}} cd</p><!-- e -->");
    EXPECT_TRUE(fillable(6, 8));    // inside the quoted value
    EXPECT_TRUE(fillable(10, 13));  // "ab "
    EXPECT_FALSE(fillable(10, 15)); // into the placeholder
    EXPECT_FALSE(fillable(1, 2));   // the tag
    EXPECT_FALSE(fillable(12, 12));
}

TEST(UserTagFiles, SaveTagAddsOrEditsAComponent) {
    TempFolder home;
    ComponentLibrary library(home / "components");
    const std::string source = "  <tag name=\"price-tag\">\n<p>1</p>\n</tag>\n";
    UserComponent saved = saveTag(library, source, "Shop", "blue", "sell", std::nullopt);
    EXPECT_EQ(saved.id, "price-tag");
    EXPECT_EQ(saved.name, "Price tag");
    EXPECT_EQ(saved.kind, "tag");
    EXPECT_EQ(saved.ryx, "<tag name=\"price-tag\">\n<p>1</p>\n</tag>");
    UserComponent edited =
        saveTag(library, "<tag name=\"cost-tag\">\n<p>2</p>\n</tag>", "Shop", "amber", "sell", saved.id);
    EXPECT_EQ(edited.id, "price-tag");
    EXPECT_EQ(edited.name, "Cost tag");
    EXPECT_EQ(library.find("price-tag").color, "amber");
    EXPECT_THROW(saveTag(library, "<tag name=\"x\">\n</tag>", "Shop", "pink", "sell", std::nullopt), ComponentError);
}

} // namespace
} // namespace talvo_core
