/*
 * Checks user-defined tags from end to end: markup declares a tag, expansion records the
 * definition and takes it out of the tree, and a use of the tag becomes a ryx-tag host holding a
 * rewritten copy of the body. Many cases pass markup through expanded and then compare the
 * returned tree, the recorded definitions and the warning list. Definitions, limits, instance
 * counters and warnings live in static state outside the tree, so successive calls in one test
 * build on each other until resetAll or beginDocument clears what it covers. Definition files take
 * another route: prepare loads them through a fetcher before expansion meets their tags.
 */
#include "talvoapps/src/tags/user_tags.h"

#include "talvoapps/src/assembly/engine_parse_hooks.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/document/tag_manager.h"

#include "base/files.h"
#include "base/log.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

class UserTagsTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }

    /// Between the rows of one test: the tag tables, configuration and warnings of the row before gone.
    static void resetAll() {
        // The warnings are cleared after the other resets, so one raised by a reset above would be
        // dropped too. Parse hooks and the registry base are not named here; a test that sets them
        // does so itself.
        UserTags::reset();
        Config::instance().reset();
        PathScope::reset();
        RyxWarnings::clear();
        RyxWarnings::setEnabled(true);
    }

    // Parses and then expands in place, which is two separate steps because parseFragment is
    // called here without relying on installed hooks. The caller owns the returned tree; recorded
    // definitions and warnings stay behind in static state, so a test that needs just those may
    // discard the result.
    static MarkupNode expanded(std::string_view markup) {
        MarkupNode fragment = TagManager::parseFragment(markup);
        UserTags::expand(fragment);
        return fragment;
    }

    // Flattens each warning to "kind: message" in list order. Tests compare the whole vector, so
    // an extra, missing or reordered warning fails them as surely as a wrong text.
    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const RyxWarning& warning : RyxWarnings::list()) out.push_back(warning.kind + ": " + warning.message);
        return out;
    }

    // Depth-first search that tries the node itself before its children and returns the first
    // match in document order, or null. Only elements are tested, but the children of other nodes
    // are still searched. The pointer refers into the given tree, so that tree must be kept in a
    // variable for as long as the result is used.
    static const MarkupNode* find(const MarkupNode& node, const std::function<bool(const MarkupNode&)>& test) {
        if (node.kind == MarkupNode::Kind::element && test(node)) return &node;
        for (const MarkupNode& child : node.children) {
            if (const MarkupNode* found = find(child, test)) return found;
        }
        return nullptr;
    }

    static const MarkupNode* named(const MarkupNode& node, std::string_view name) {
        return find(node, [&](const MarkupNode& n) { return n.name == name; });
    }

    // Counts the whole subtree including the node passed in, so nested hosts add up: eight boxes
    // inside each other give 8, not 1.
    static int count(const MarkupNode& node, std::string_view name) {
        int total = node.kind == MarkupNode::Kind::element && node.name == name ? 1 : 0;
        for (const MarkupNode& child : node.children) total += count(child, name);
        return total;
    }

    // The text must match exactly. An instance refused by a limit leaves a comment holding the
    // limit's name, such as tag_depth, and this is how tests count the refusals.
    static int countComments(const MarkupNode& node, std::string_view text) {
        int total = node.kind == MarkupNode::Kind::comment && node.text == text ? 1 : 0;
        for (const MarkupNode& child : node.children) total += countComments(child, text);
        return total;
    }

    static std::string repeated(std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    }

    base::LogCapture quiet_; // the configuration's diagnostic lines stay out of the test output
};

// A refused name must give exactly one warning and record nothing. The word "include" has no
// hyphen, yet the built-in message is expected for it, so the check for built-in tags has to come
// before the check of the name's form.
TEST_F(UserTagsTest, DefinitionNamesAreChecked) {
    struct Row {
        std::string name;
        std::string message;
    };
    const std::string rule = ": a user tag's name is lowercase, starts with a letter and has a hyphen (rating-stars), "
                             "and never starts with ryx-, talvo-, app-, draw-, canvas-.";
    const std::string builtIn = ": that is a built-in tag; the built-in wins and the definition is ignored.";
    const std::vector<Row> rows = {
        {"stars", "tag: <tag name=\"stars\">" + rule},
        {"ryx-card", "tag: <tag name=\"ryx-card\">" + rule},
        {"app-card", "tag: <tag name=\"app-card\">" + rule},
        {"Rating-Stars", "tag: <tag name=\"Rating-Stars\">" + rule},
        {"list-tile", "tag: <tag name=\"list-tile\">" + builtIn},
        {"include", "tag: <tag name=\"include\">" + builtIn},
        {"model", "tag: <tag name=\"model\">" + builtIn},
        {"slot", "tag: <tag name=\"slot\">" + builtIn},
        {"", "tag: <tag> needs a name: <tag name=\"rating-stars\">."},
    };
    for (const Row& row : rows) {
        // Without this the warnings of earlier rows would still be listed, and the comparison with
        // a single message would fail from the second row on.
        resetAll();
        expanded("<tag name=\"" + row.name + "\"><b>x</b></tag>");
        EXPECT_EQ(messages(), std::vector<std::string>{row.message}) << row.name;
        EXPECT_TRUE(UserTags::page().empty()) << row.name;
    }
}

// Covers the three ways to declare a prop: an attribute on the definition, the comma-separated
// attrs list, and attr children. The type is guessed from the default's text unless an attr child
// names one.
TEST_F(UserTagsTest, PropsAreDeclaredAndTyped) {
    expanded("<tag name=\"prop-kinds\" count=\"4\" ratio=\"1.5\" on=\"true\" tint=\"amber\" label=\"Hi\" hex=\"0x1F\" "
             "big=\"Infinity\" odd=\"NaN\" z=\"007\" nz=\"-0\" 9x=\"a\"><b>x</b></tag>"
             "<tag name=\"old-kinds\" attrs=\"count=0, color=amber, label\"><b>x</b></tag>"
             "<tag name=\"attr-kinds\" count=\"0\"><attr name=\"count\" default=\"3\"></attr>"
             "<attr name=\"size\" type=\"integer\"></attr><attr name=\"name\"></attr><attr name=\"9y\"></attr>"
             "<attr name=\"score\" type=\"int\" bind=\"true\"></attr><b>x</b></tag>");
    // Writes each prop as name:type=default, with " bound" added when bind is set. The lookup
    // result is dereferenced directly, so the tag must have been defined before this is called.
    auto summary = [](std::string_view tag) {
        std::vector<std::string> out;
        for (const UserTagProp& prop : UserTags::lookup(tag)->props)
            out.push_back(prop.name + ":" + prop.type + "=" + prop.defaultText + (prop.bind ? " bound" : ""));
        return out;
    };
    // Shows where the guess draws its lines: 007 and -0 count as int, while 0x1F, Infinity and NaN
    // count as number. The default keeps its written form, so 007 is not shortened to 7.
    EXPECT_EQ(summary("prop-kinds"),
              (std::vector<std::string>{"count:int=4", "ratio:number=1.5", "on:bool=true", "tint:color=amber",
                                        "label:text=Hi", "hex:number=0x1F", "big:number=Infinity", "odd:number=NaN",
                                        "z:int=007", "nz:int=-0", "9x:text=a"}));
    // An entry with no equals sign, like label, becomes a text prop with an empty default.
    EXPECT_EQ(summary("old-kinds"), (std::vector<std::string>{"count:int=0", "color:color=amber", "label:text="}));
    // The count attribute and the attr child of the same name merge into one prop, and the child's
    // default 3 replaces the 0. An unknown type falls back to text but keeps the prop, whereas a
    // refused name drops it, which is why five attr children leave three props.
    EXPECT_EQ(summary("attr-kinds"), (std::vector<std::string>{"count:int=3", "size:text=", "score:int= bound"}));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "tag: <tag name=\"attr-kinds\"> <attr name=\"size\" type=\"integer\">: the types are text, "
                  "int, number, bool, color, style, url, command; text assumed.",
                  "tag: <tag name=\"attr-kinds\">: a prop cannot be called \"name\".",
                  "tag: <tag name=\"attr-kinds\">: \"9y\" is not a prop name (a letter, then letters, "
                  "digits, - or _).",
              }));
    // The body keeps neither the attr children nor anything but the body.
    EXPECT_EQ(UserTags::lookup("attr-kinds")->elementCount(), 1u);
}

// Text that does not fit its type gives the type's zero value instead of an error: "x" as int is
// 0, empty text as number is 0.0, and "yes" as bool is false. Bool ignores surrounding blanks and
// case, so " TRUE " is true.
TEST_F(UserTagsTest, PropValues) {
    struct Row {
        std::string type;
        std::string defaultText;
        base::Value value;
    };
    const std::vector<Row> rows = {
        {"int", "4", base::Value(4)},          {"int", "x", base::Value(0)},
        {"number", "1.5", base::Value(1.5)},   {"number", "", base::Value(0.0)},
        {"bool", " TRUE ", base::Value(true)}, {"bool", "yes", base::Value(false)},
        {"text", "hi", base::Value("hi")},     {"color", "amber", base::Value("amber")},
    };
    for (const Row& row : rows) {
        // The prop is built directly from name, type, default text and bind flag, so no definition
        // is recorded and the rows need no reset between them.
        UserTagProp prop{"p", row.type, row.defaultText, false};
        EXPECT_TRUE(deepEquals(prop.defaultValue(), row.value)) << row.type << " " << row.defaultText;
    }
}

TEST_F(UserTagsTest, RecursionAndRepeatedDefinitions) {
    // Definitions are checked in the order they appear. When ping-a is read, ping-b is still
    // unknown and ping-a is accepted; ping-b then closes the loop back to itself and is the one
    // refused.
    expanded("<tag name=\"self-loop\"><self-loop></self-loop></tag>"
             "<tag name=\"ping-a\"><ping-b></ping-b></tag><tag name=\"ping-b\"><ping-a></ping-a></tag>");
    EXPECT_EQ(UserTags::lookup("self-loop"), nullptr);
    EXPECT_NE(UserTags::lookup("ping-a"), nullptr);
    EXPECT_EQ(UserTags::lookup("ping-b"), nullptr);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "tag: <tag name=\"self-loop\">: its body reaches <self-loop> again (recursion); the "
                              "definition is ignored.",
                              "tag: <tag name=\"ping-b\">: its body reaches <ping-b> again (recursion); the definition "
                              "is ignored.",
                          }));

    // Parsing the same page again is silent; two different definitions in one page keep the first.
    RyxWarnings::clear();
    const std::string page = "<tag name=\"info-box\"><b>one</b></tag><info-box></info-box>";
    expanded(page);
    expanded(page);
    EXPECT_TRUE(messages().empty());
    // Both definitions sit in one parse and their bodies differ, so the first stays and the second
    // is reported. An identical repeat, as in the page parsed twice above, gives no warning.
    expanded("<tag name=\"dup-box\"><b>1</b></tag><tag name=\"dup-box\"><b>2</b></tag>");
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "tag: <tag name=\"dup-box\">: already defined; the later definition is ignored."}));
}

// A changed definition arriving in a later parse replaces the recorded one without a warning,
// unlike two conflicting definitions within one parse. The first tree is inspected after the
// second parse, which shows that it holds its own copy of the old body.
TEST_F(UserTagsTest, AnEditedDocumentGetsItsNewDefinition) {
    MarkupNode first = expanded("<tag name=\"info-box\"><b>one</b></tag><info-box></info-box>");
    MarkupNode second = expanded("<tag name=\"info-box\"><i>two</i></tag><info-box></info-box>");
    EXPECT_NE(named(first, "b"), nullptr);
    EXPECT_EQ(named(second, "b"), nullptr);
    EXPECT_NE(named(second, "i"), nullptr);
    EXPECT_TRUE(messages().empty());
}

TEST_F(UserTagsTest, DefinitionsBelongToTheAppBeingRendered) {
    UserTags::beginDocument("app-one");
    // The return value is the number of definitions accepted: 0 here because the prefix is
    // reserved, 1 for the next call.
    EXPECT_EQ(UserTags::define("<tag name=\"app-only\"><b>a</b></tag>", {}, UserTags::app(), false, "tags.ryx"), 0)
        << "app- is a reserved prefix";
    EXPECT_EQ(UserTags::define("<tag name=\"shared-card\"><b>a</b></tag>", {}, UserTags::app(), false, "tags.ryx"), 1);
    expanded("<tag name=\"page-card\"><b>p</b></tag>");
    ASSERT_NE(UserTags::lookup("shared-card"), nullptr);
    ASSERT_NE(UserTags::lookup("page-card"), nullptr);

    // Tags live in two layers: those defined for the app survive a new document with the same app
    // key, while those written in the page do not.
    UserTags::beginDocument("app-one");
    EXPECT_NE(UserTags::lookup("shared-card"), nullptr) << "the same app keeps its tag files";
    EXPECT_EQ(UserTags::lookup("page-card"), nullptr) << "a new document starts without the old page's tags";

    UserTags::beginDocument("app-two");
    EXPECT_EQ(UserTags::lookup("shared-card"), nullptr);
    // Once the definition is gone the element is simply an unknown one, so expansion makes no
    // ryx-tag host for it.
    MarkupNode other = expanded("<shared-card></shared-card>");
    EXPECT_EQ(named(other, "ryx-tag"), nullptr);
}

// The limit is set in the same markup as the definitions it governs. The first two definitions are
// recorded, and the third would make the count exceed 2, so it is skipped with a warning that
// names it.
TEST_F(UserTagsTest, TagsMaxIsApplied) {
    expanded("<config tags_max=\"2\"></config><tag name=\"one-a\"><b></b></tag><tag name=\"two-b\"><b></b></tag>"
             "<tag name=\"three-c\"><b></b></tag>");
    EXPECT_EQ(UserTags::page().size(), 2u);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"tag: <tag name=\"three-c\">: more than tags_max (2) definitions; ignored."}));
}

// Keeps two instances of one tag from clashing: ids in the body get the instance id and a hyphen
// in front, input names get it with an underscore, and references in text and attributes are
// rewritten to match. With instance id "stars", id field becomes stars-field and name q becomes
// stars_q.
TEST_F(UserTagsTest, InstanceIdsNamesAndReferences) {
    const std::string definition = "<tag name=\"rating-stars\" score=\"0\"><attr name=\"score\" bind=\"true\"></attr>"
                                   "<column><text id=\"field\">#field $field.value $fielder #field-2</text>"
                                   "<input name=\"q\" value=\"$q\"><text>$score</text></column></tag>";
    MarkupNode fragment = expanded(
        definition + "<rating-stars id=\"stars\" score=\"$total\" class=\"wide\" style=\"p-4\"></rating-stars>");
    const MarkupNode* host = named(fragment, "ryx-tag");
    ASSERT_NE(host, nullptr);
    std::vector<std::string> keys;
    for (const auto& [name, value] : host->attributes) keys.push_back(name + "=" + value);
    // The host carries the bookkeeping entries and the props in this order, since the list is
    // compared as a whole. The instance's id, class and style are missing here because they go to
    // the body's root element, the column checked next.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"_tag=rating-stars", "_instance=stars", "score=$total", "_ids=stars-field"}));
    const MarkupNode* column = named(*host, "column");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->attributes.get("id"), "stars");
    EXPECT_EQ(column->attributes.get("class"), "wide");
    EXPECT_EQ(column->attributes.get("style"), "p-4");
    const MarkupNode* field = find(*host, [](const MarkupNode& n) { return n.attributes.get("id") == "stars-field"; });
    ASSERT_NE(field, nullptr);
    // References are replaced as whole names only. $field.value matches up to the dot and is
    // rewritten, while $fielder and #field-2 are longer names that merely start the same way and
    // must stay as they are.
    EXPECT_EQ(field->textContent(), "#stars-field $stars-field.value $fielder #field-2");
    const MarkupNode* input = named(*host, "input");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->attributes.get("name"), "stars_q");
    EXPECT_EQ(input->attributes.get("value"), "$stars_q");
    EXPECT_EQ(host->textContent().find("$total") != std::string::npos, true)
        << "a bound prop reads the caller's variable";

    // Unbound, or given a plain value, the body keeps "$score".
    MarkupNode plain = expanded(definition + "<rating-stars score=\"5\"></rating-stars>");
    ASSERT_NE(named(plain, "ryx-tag"), nullptr);
    EXPECT_NE(named(plain, "ryx-tag")->textContent().find("$score"), std::string::npos);
}

// The counter behind generated instance names is not restarted by a new parse. Two passes over a
// page with two chips therefore give 1 and 2, then 3 and 4, so a name from the earlier tree is not
// handed out twice.
TEST_F(UserTagsTest, InstancesWithoutIdsAreCounted) {
    const std::string page = "<tag name=\"mini-chip\"><b></b></tag><mini-chip></mini-chip><mini-chip></mini-chip>";
    std::vector<std::string> names;
    for (int pass = 0; pass < 2; ++pass) {
        MarkupNode fragment = expanded(page);
        for (const MarkupNode& child : fragment.children) {
            if (child.isElement("ryx-tag")) names.push_back(child.attributes.get("_instance"));
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mini-chip-1", "mini-chip-2", "mini-chip-3", "mini-chip-4"}));
}

TEST_F(UserTagsTest, SlotsAndRootAttributes) {
    // The instance passes two b elements for the default slot, one p for the footer slot and one p
    // for a slot named side that the body lacks. The other two tags cover children given to a body
    // with no slot, and a class given to a body that is only text.
    MarkupNode fragment = expanded(
        "<tag name=\"card-frame\"><column style=\"m-2\"><slot><i>fallback</i></slot>"
        "<footer><slot name=\"footer\"><i>no footer</i></slot></footer><slot><u>second</u></slot></column></tag>"
        "<card-frame style=\"p-4\"><b>1</b> <b>2</b><p slot=\"footer\">f</p><p slot=\"side\">s</p></card-frame>"
        "<tag name=\"no-slots\"><b></b></tag><no-slots><i>lost</i></no-slots><no-slots></no-slots>"
        "<tag name=\"only-text\">hello</tag><only-text class=\"x\"></only-text>");
    const MarkupNode* host = named(fragment, "ryx-tag");
    ASSERT_NE(host, nullptr);
    const MarkupNode* column = named(*host, "column");
    // Style values are joined, the definition's own first and the instance's after it.
    EXPECT_EQ(column->attributes.get("style"), "m-2 p-4");
    // The body has three slots but only two ryx-slot elements result. The default slot and the
    // footer receive children, while the repeated default slot shows its fallback without such a
    // wrapper.
    ASSERT_EQ(count(*host, "ryx-slot"), 2);
    EXPECT_EQ(count(*host, "slot"), 0);
    EXPECT_EQ(named(*host, "ryx-slot")->children.size(), 2u) << "the blank between the children is dropped";
    EXPECT_EQ(named(*named(*host, "footer"), "p")->attributes.contains("slot"), false);
    EXPECT_EQ(count(*host, "u"), 1) << "a second default slot shows its fallback";
    EXPECT_EQ(count(*host, "i"), 0);
    // The warnings follow document order. The second no-slots instance has no children to lose and
    // so adds none.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "tag: <card-frame>: no <slot name=\"side\"> in the definition; that child is dropped.",
                              "tag: <no-slots>: the definition has no <slot>, so its children are dropped.",
                              "tag: <only-text>: class need a root element in the body to go to.",
                          }));
}

TEST_F(UserTagsTest, NestingDepthAndItsCeiling) {
    // Returns the number of hosts made and the number of tag_depth comments. It resets first, so
    // messages read after a call belong to that call alone.
    auto nested = [&](const std::string& config, int levels) {
        resetAll();
        std::string markup = config + "<tag name=\"deep-box\"><div><slot></slot></div></tag>";
        markup += repeated("<deep-box>", levels) + repeated("</deep-box>", levels);
        MarkupNode fragment = expanded(markup);
        return std::pair{count(fragment, "ryx-tag"), countComments(fragment, "tag_depth")};
    };
    // Nine levels against the default limit of 8 give eight hosts. The ninth becomes the comment,
    // and nothing inside it is expanded.
    EXPECT_EQ(nested("", 9), std::make_pair(8, 1));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "tag: <deep-box>: user tags nested deeper than tag_depth (8); rendered as nothing."}));
    EXPECT_EQ(nested("<config tag_depth=\"2\"></config>", 3), std::make_pair(2, 1));
    // The limit is written with a hyphen here and an underscore above, and both spellings have to
    // work. The 40 levels must stay above kCeilingTagDepth: if that constant were raised to 40 or
    // more, no instance would be refused and the expected comment would be absent.
    EXPECT_EQ(nested("<config tag-depth=\"100000\"></config>", 40),
              std::make_pair(static_cast<int>(Config::kCeilingTagDepth), 1))
        << "a document cannot lift the depth past the engine's ceiling";
}

TEST_F(UserTagsTest, BodySizeAndDocumentBudget) {
    // The body holds exactly the given number of elements, which puts 2000 on the limit and 2001
    // just past it.
    auto body = [&](int elements) {
        return "<tag name=\"big-list\">" + repeated("<b></b>", elements) + "</tag><big-list></big-list>";
    };
    EXPECT_EQ(count(expanded(body(2000)), "ryx-tag"), 1);
    resetAll();
    MarkupNode refused = expanded(body(2001));
    EXPECT_EQ(countComments(refused, "tag_body_max"), 1);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "tag: <big-list>: its body has more than tag_body_max (2000) elements; rendered as nothing."}));

    // Each instance is within its limit, but the page as a whole is capped.
    resetAll();
    std::string many =
        "<tag name=\"wide-row\">" + repeated("<b></b>", 1000) + "</tag>" + repeated("<wide-row></wide-row>", 60);
    MarkupNode fragment = expanded(many);
    // Sixty instances of 1000 elements ask for 60000 against a budget of 50000, so 50 are made and
    // 10 become comments. The division counts body elements only; charging the host to the budget
    // as well would make the fiftieth instance fail.
    int made = static_cast<int>(RyxElementBudget::kDocumentElements / 1000);
    EXPECT_EQ(count(fragment, "ryx-tag"), made);
    EXPECT_EQ(countComments(fragment, "tag_body_max"), 60 - made);
    // Ten refusals produce a single warning. The 50000 in its text is written out here, so a
    // change to kDocumentElements needs this string changed too.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "tag: <wide-row>: the page's loops, conditionals and user tags would make more than "
                              "50000 elements; rendered as nothing."}));
    // What a parse clones is counted again where it is built: the next parse starts again.
    EXPECT_EQ(count(expanded(many), "ryx-tag"), made);
    EXPECT_EQ(RyxElementBudget::used(), 0u);

    // The elements the page's hosts hold leave less for the instances of markup parsed into it.
    RyxElementBudget::Lease shown;
    // Leaves 2500 elements free: two instances of 1000 fit, and the third would need 500 more than
    // remain. The lease is still in scope when beginDocument is called below, so the full count
    // there comes from the new document and not from the lease ending.
    ASSERT_TRUE(shown.take(RyxElementBudget::kDocumentElements - 2500));
    EXPECT_EQ(count(expanded(many), "ryx-tag"), 2);
    UserTags::beginDocument("another app");
    EXPECT_EQ(count(expanded(many), "ryx-tag"), made) << "a new document starts with the whole budget";
}

TEST_F(UserTagsTest, ManyDefinitionsAmongManySiblingsAllLeave) {
    // Definitions between the elements of a long page are taken out, the rest keeping its order.
    std::string markup;
    // The 3000 definitions use 300 different names, each repeated ten times with the same body.
    // That is more than the default limit of 200, so the test also shows that definitions left
    // unrecorded are still removed from the tree.
    for (int n = 0; n < 3000; ++n)
        markup += "<tag name=\"row-" + std::to_string(n % 300) + "-x\"><b></b></tag><p>" + std::to_string(n) + "</p>";
    MarkupNode fragment = expanded(markup);
    EXPECT_EQ(count(fragment, "tag"), 0);
    ASSERT_EQ(fragment.children.size(), 3000u);
    EXPECT_EQ(fragment.children[0].children[0].text, "0");
    EXPECT_EQ(fragment.children[2999].children[0].text, "2999");
    EXPECT_EQ(UserTags::page().size(), 200u) << "tags_max still caps what is recorded";
}

TEST_F(UserTagsTest, DocumentWithoutDefinitionsIsUntouched) {
    expanded("<config tags_max=\"1\"></config><p>x</p>");
    // The markup does set tags_max, but with no tag definition present the setting is not taken up
    // and the override stays empty.
    EXPECT_EQ(UserTags::tagsMaxOverride(), std::nullopt);
}

// Follows definition files from the config list through prepare into the tables: which addresses
// are refused, which results are kept and which are requested again.
TEST_F(UserTagsTest, LoadingDefinitionFiles) {
    std::map<std::string, int> fetches;
    std::map<std::string, std::string> files = {
        {"https://r.test/tags/AB12CD", "<tag name=\"reg-card\"><b></b></tag>"},
        {"https://x.test/t.ryx", "<tag name=\"web-card\"><b></b></tag>"},
    };
    bool failNext = true;
    UserTags::setRegistryBase("https://r.test/tags/");
    // The lambda captures the local maps and the flag by reference, so they must outlive the loads
    // it serves. It gives three outcomes: an error for the first request of the flaky file, a
    // definition for known addresses, and an ordinary page with no definition for anything else.
    UserTags::setFetcher([&](std::string address, std::optional<std::string>) -> base::Task<base::Result<std::string>> {
        ++fetches[address];
        if (address == "file:/app/flaky.ryx") {
            if (failNext) {
                failNext = false;
                co_return base::Error("The file could not be read.");
            }
            co_return std::string("<tag name=\"flaky-card\"><b></b></tag>");
        }
        auto it = files.find(address);
        if (it == files.end()) co_return std::string("<p>Couldn't load this.</p>");
        co_return it->second;
    });
    // One list mixes the cases. The short registry code and the plain http address are refused,
    // and the valid code is appended to the registry base to form the address fetched. The same
    // https file appears twice with two allow options, which end up together in one set.
    const std::string text = "<config tags=\"talvo:ab, talvo:AB12CD, http://x.test/a.ryx, "
                             "https://x.test/t.ryx allow=db allow=net, https://x.test/t.ryx allow=db allow=net, "
                             "file:/app/flaky.ryx, https://x.test/none.ryx\"></config>";
    base::runTask(UserTags::prepare(text));
    ASSERT_NE(UserTags::lookup("reg-card"), nullptr);
    EXPECT_TRUE(UserTags::lookup("reg-card")->sandboxed);
    ASSERT_NE(UserTags::lookup("web-card"), nullptr);
    EXPECT_EQ(UserTags::lookup("web-card")->allow, (std::set<std::string>{"db", "net"}));
    EXPECT_EQ(UserTags::lookup("flaky-card"), nullptr);
    // The file that failed to load and the one that loaded without a definition get different
    // messages. The warnings keep the order of the config list.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "attribute: <config tags>: \"talvo:ab\" is not a registry code (talvo:CODE).",
                  "attribute: <config tags>: \"http://x.test/a.ryx\" must be https: or a file (http: is refused).",
                  "attribute: <config tags>: could not load file:/app/flaky.ryx (The file could not be read.).",
                  "attribute: <config tags>: https://x.test/none.ryx holds no <tag> definition.",
              }));

    // Loaded files are not fetched again; failed ones are.
    base::runTask(UserTags::prepare(text));
    // One fetch covers both the duplicate entry in the list and the second prepare.
    EXPECT_EQ(fetches["https://x.test/t.ryx"], 1);
    EXPECT_EQ(fetches["https://r.test/tags/AB12CD"], 1);
    EXPECT_EQ(fetches["file:/app/flaky.ryx"], 2);
    EXPECT_NE(UserTags::lookup("flaky-card"), nullptr);

    MarkupNode fragment = expanded("<reg-card></reg-card>");
    const MarkupNode* host = named(fragment, "ryx-tag");
    ASSERT_NE(host, nullptr);
    // The sandboxed mark on a registry definition is passed on to the host of each instance, where
    // it appears as an attribute.
    EXPECT_EQ(host->attributes.get("_sandbox"), "1");
}

TEST_F(UserTagsTest, AnAppRootedTagFileOfAnAppRunFromFilesComesFromItsFolder) {
    resetAll();
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "user-tags-app";
    // Removes what an earlier run may have left. A failing ASSERT returns before the cleanup at
    // the end of the test, so the folder cannot be assumed absent.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(base::ensureDirectory(folder / "tags").ok());
    ASSERT_TRUE(
        base::writeFile(folder / "tags/pet-greeting.ryx", "<tag name=\"pet-greeting\"><p>Hello</p></tag>\n").ok());
    // As a preview of the app's folder has it: no base address and no server.
    DocumentSettings settings;
    // With these two settings a path starting with a slash is looked up below the folder:
    // /tags/pet-greeting.ryx is read from the tags directory created above.
    settings.files = {.runningFromFiles = true, .filesFolder = folder.string()};
    const std::string text = "<config tags=\"/tags/pet-greeting.ryx, /tags/missing.ryx\"></config>";
    base::runTask(UserTags::prepare(text, std::make_shared<DocumentFetcher>(settings)));
    ASSERT_NE(UserTags::lookup("pet-greeting"), nullptr) << ::testing::PrintToString(messages());
    // The source stays as written in the config, not as the path on disk.
    EXPECT_EQ(UserTags::lookup("pet-greeting")->source, "/tags/pet-greeting.ryx");
    // A file the folder lacks is said to be missing there, not to want a server.
    const std::vector<std::string> said = messages();
    // Searches for the one expected message instead of comparing the whole list, so other warnings
    // are allowed as long as none mentions a server.
    EXPECT_NE(
        std::find(said.begin(), said.end(), "attribute: <config tags>: /tags/missing.ryx holds no <tag> definition."),
        said.end());
    for (const std::string& message : said) EXPECT_EQ(message.find("server"), std::string::npos) << message;
    std::filesystem::remove_all(folder);
}

TEST_F(UserTagsTest, ParseHooksExpandUserTagsAndScopePaths) {
    EngineParseHooks::install();
    // Here expansion runs inside the parse through the installed hooks, without the explicit call
    // that expanded makes. The definition leaves no record of its own, so the single record is the
    // instance, already turned into a ryx-tag.
    std::vector<TagDataPtr> records =
        TagManager::parseHtmlToTagData("<tag name=\"hello-box\"><b>hi</b></tag><hello-box></hello-box>");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->tag, "ryx-tag");
    PathScope::setBasePath("/app");
    // Going up stops at the base path: the two parent steps would climb above /app, but the result
    // is still /app/x.ryx.
    EXPECT_EQ(TagManager::hooks().resolvePath("../../x.ryx"), "/app/x.ryx");
}

TEST_F(UserTagsTest, MalformedMarkupNeverThrows) {
    // The rows cover empty and blank names, nested slots, broken attrs lists, bare $ and # signs,
    // ids with characters that are special in regular expressions, limits that are not valid
    // numbers for their purpose, and markup that ends inside a tag.
    const std::vector<std::string> markups = {
        "<tag name=\"odd-one\"><slot name=\"\"><slot></slot></slot></tag><odd-one slot><b slot=\" \">x</b></odd-one>",
        "<tag name=\"odd-two\" attrs=\",,=,  =x, 9=1,name=2\"><attr></attr><attr name=\"\" "
        "type=\"\"></attr></tag><odd-two></odd-two>",
        "<tag name=\"odd-three\"><b id=\"$x\" name=\"@{y}\">$ # $$ ##</b></tag><odd-three id=\"  \" "
        "x=\"$\"></odd-three>",
        "<tag name=\"odd-four\"><b id=\"a.b(c)|d\">#a.b(c)|d</b></tag><odd-four id=\"[x]\"></odd-four>",
        "<tag><tag name=\"in-side\"></tag></tag><tag name=\"  \"></tag><config tags_max=\"x\" "
        "tag_depth=\"-1\"></config>",
        "<tag name=\"odd-five\"><odd-five",
    };
    for (const std::string& markup : markups) {
        resetAll();
        EXPECT_NO_THROW(expanded(markup)) << markup;
        // The second pass meets whatever the first one recorded, so the path for repeated
        // definitions is run as well. Only the absence of exceptions is checked, not the tree or
        // the warnings.
        EXPECT_NO_THROW(expanded(markup)) << markup;
    }
}

TEST_F(UserTagsTest, SpecJsonHasEveryKey) {
    base::Value json = UserTagsSpec::toJson();
    // Counts the top-level keys, so adding or removing one means updating this number.
    EXPECT_EQ(json.size(), 19u);
    EXPECT_EQ(json.get("limits").get("tags-max").asInt(), 200);
    // The pattern covers only the form of a name: rating-stars matches, while stars and
    // rating--stars do not. It does not express the reserved prefixes, since ryx-card matches it
    // and is still refused as a definition.
    EXPECT_EQ(json.get("name_pattern").asString(), "^[a-z][a-z0-9]*(?:-[a-z0-9]+)+$");
}

} // namespace
} // namespace talvoapps
