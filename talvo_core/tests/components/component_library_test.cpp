#include "talvo_core/src/components/component_library.h"

#include "talvo_core/tests/tools/temp_folder.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/notifier.h"
#include "base/value.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvo_core {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

const std::string kCard = "<tag name=\"my-card\">\n<p>card</p>\n</tag>";

UserComponent snippet(std::string ryx, std::vector<ComponentPlaceholder> placeholders = {}) {
    UserComponent component;
    component.id = "s";
    component.name = "Snippet";
    component.ryx = std::move(ryx);
    component.placeholders = std::move(placeholders);
    return component;
}

template <typename F>
ComponentError errorOf(F&& call) {
    try {
        call();
    } catch (const ComponentError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return ComponentError(ComponentProblem::server, "");
}

class ComponentLibraryTest : public ::testing::Test {
protected:
    std::string folder() const { return home_ / "components"; }
    ComponentLibrary library() { return ComponentLibrary(folder(), &changed_); }

    TempFolder home_;
    base::ChangeNotifier changed_;
};

TEST_F(ComponentLibraryTest, AddFindsFreeIdsAndWritesTheFile) {
    int events = 0;
    base::ListenerHandle listening(changed_, [&] { ++events; });
    UserComponent first = library().add("Cards", "blue", "  " + kCard + "\n", "widgets", " Card ");
    UserComponent second = library().add("Cards", "blue", kCard, "widgets", "Card");
    EXPECT_EQ(first.id, "card");
    EXPECT_EQ(first.name, "Card");
    EXPECT_EQ(first.ryx, kCard);
    EXPECT_EQ(first.kind, "tag");
    EXPECT_EQ(second.id, "card-2");
    EXPECT_EQ(library().add("Cards", "blue", kCard, "widgets", "%%%").id, "app");
    EXPECT_EQ(events, 3);

    auto written = base::readFile(library().file("card"));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, base::dumpJson(first.toJson(), 2));
    EXPECT_NE(written->find("\"source\": \"local\""), std::string::npos);
    EXPECT_FALSE(fs::exists(library().file("card") + ".tmp-" + std::to_string(::getpid())));
}

TEST_F(ComponentLibraryTest, ListKeepsReadableFilesSortedAndFindsByIdOrName) {
    TempFolder& home = home_;
    home.write("components/b.json", R"({"id":"other","name":"beta","category":"Zed","ryx":"<p/>"})");
    home.write("components/a.json", R"({"name":"Alpha","category":"zed","ryx":"<p/>"})");
    home.write("components/c.json", R"({"name":"Gamma","category":"abc","ryx":"<p/>","color":"pink","kind":"tag"})");
    home.write("components/no-ryx.json", R"({"name":"x"})");
    home.write("components/number.json", R"({"name":"x","ryx":"<p/>","code":5})");
    home.write("components/broken.json", "{");
    home.write("components/notes.txt", R"({"ryx":"<p/>"})");
    std::vector<std::string> ids;
    for (const UserComponent& component : library().list()) ids.push_back(component.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(library().list()[0].color, "teal");
    EXPECT_EQ(library().find("b").name, "beta");
    EXPECT_EQ(library().find("ALPHA").id, "a");
    ComponentError missing = errorOf([&] { library().find("delta"); });
    EXPECT_EQ(missing.problem(), ComponentProblem::notFound);
    EXPECT_EQ(missing.message(), "No component \"delta\" in your library.");
    EXPECT_EQ(missing.hint(), "Yours: c, a, b.");
    EXPECT_EQ(ComponentLibrary(home / "none").list().size(), 0u);
    EXPECT_EQ(errorOf([&] { ComponentLibrary(home / "none").find("x"); }).hint(),
              "Save one first: talvo component save <file> --name \"…\"");
}

TEST_F(ComponentLibraryTest, EditChecksOnlyNewMarkupAndKeepsPlaceholdersOfKeptKeys) {
    home_.write("components/s.json",
                R"({"name":"S","ryx":"<p>{{a}} {{b}}</p><bogus-tag/>","kind":"component",)"
                R"("placeholders":[{"key":"a","label":"A","default":"1"},{"key":"b","hint":"B"}]})");
    UserComponent renamed = library().edit("s", " New name ");
    EXPECT_EQ(renamed.name, "New name");
    ComponentError blocked = errorOf([&] { library().edit("s", "S", {.ryx = "<p>{{a}}</p><bogus-tag/>"}); });
    EXPECT_EQ(blocked.problem(), ComponentProblem::invalid);
    EXPECT_EQ(blocked.message().rfind("S: RYX101 ", 0), 0u) << blocked.message();

    UserComponent edited = library().edit("s", "S", {.ryx = "<p>{{a}} {{c}}</p>", .icon = "star"});
    ASSERT_EQ(edited.placeholders.size(), 2u);
    EXPECT_EQ(edited.placeholders[0], (ComponentPlaceholder{"a", "A", "1"}));
    EXPECT_EQ(edited.placeholders[1], (ComponentPlaceholder{"c", "", ""}));
    EXPECT_EQ(library().find("s").icon, "star");

    library().remove("s");
    EXPECT_THROW(library().find("s"), ComponentError);
}

TEST(ComponentPlaceholders, FillEscapesAndFallsBackToTheLabelAndTheKey) {
    UserComponent component =
        snippet("<p title=\"{{ a }}\">{{b}} {{c}} {{a}}</p>", {{"a", "", "a<b"}, {"b", "Title", ""}});
    EXPECT_EQ(placeholdersIn(component.ryx), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(fillComponent(component), "<p title=\"a&lt;b\">Title c a&lt;b</p>");
}

TEST(ComponentValidation, LimitsAndNames) {
    struct Row {
        UserComponent component;
        std::string message;
        std::optional<std::string> hint;
    };
    auto with = [](auto change) {
        UserComponent component = snippet("<p>x</p>");
        change(component);
        return component;
    };
    const std::vector<Row> rows = {
        {with([](UserComponent& c) { c.name = ""; }), "A component needs a name.", std::nullopt},
        {with([](UserComponent& c) { c.name = std::string(81, 'n'); }),
         std::string(20, 'n') + "…: a name is at most 80 characters.", std::nullopt},
        {with([](UserComponent& c) { c.icon = "Star"; }),
         "Snippet: the icon \"Star\" isn't an icon name (lower case, digits, _ and -).", "talvo icons lists them."},
        {with([](UserComponent& c) { c.color = "pink"; }), "Snippet: \"pink\" isn't a component colour.",
         "One of teal, blue, magenta, amber, orange."},
        {with([](UserComponent& c) { c.category = std::string(41, 'c'); }),
         "Snippet: a category is at most 40 characters.", std::nullopt},
        {with([](UserComponent& c) { c.ryx = ""; }), "Snippet: there is no RYX in it.", std::nullopt},
        {with([](UserComponent& c) { c.ryx = std::string(200001, 'x'); }), "Snippet: at most 200000 characters of RYX.",
         std::nullopt},
        {with([](UserComponent& c) { c.ryx = "{{Title}}"; }),
         "Snippet: {{Title}} isn't a placeholder key: lower case letters, digits and _, starting with a letter, up "
         "to 40.",
         "Write {{title}}."},
        {with([](UserComponent& c) { c.ryx = "{{__}}"; }),
         "Snippet: {{__}} isn't a placeholder key: lower case letters, digits and _, starting with a letter, up to "
         "40.",
         std::nullopt},
        {with([](UserComponent& c) {
             c.ryx.clear();
             for (int i = 0; i < 51; ++i) c.ryx += "{{k" + std::to_string(i) + "}}";
         }),
         "Snippet: 51 placeholders; at most 50.", std::nullopt},
        {with([](UserComponent& c) {
             c.placeholders = {{"k", std::string(81, 'l'), ""}};
         }),
         "Snippet: the hint for {{k}} is at most 80 characters.", std::nullopt},
    };
    for (const Row& row : rows) {
        ComponentError error = errorOf([&] { validateComponent(row.component); });
        EXPECT_EQ(error.problem(), ComponentProblem::invalid);
        EXPECT_EQ(error.message(), row.message);
        EXPECT_EQ(error.hint(), row.hint) << row.message;
    }
    EXPECT_NO_THROW(validateComponent(snippet("<p>{{title}}</p>")));
}

TEST(ComponentCheck, AnUnknownTagBlocksASnippetAndEveryIssueBlocksATag) {
    EXPECT_NO_THROW(checkComponent(snippet("<p>{{x}}</p>")));
    ComponentError unknown = errorOf([] { checkComponent(snippet("<bogus-tag/>")); });
    EXPECT_EQ(unknown.message().rfind("Snippet: RYX101 ", 0), 0u) << unknown.message();
    UserComponent tag = snippet("<p>not a tag</p>");
    tag.kind = "tag";
    ComponentError issue = errorOf([&] { checkComponent(tag); });
    EXPECT_EQ(issue.problem(), ComponentProblem::invalid);
    EXPECT_EQ(issue.message().rfind("Snippet: RYX8", 0), 0u) << issue.message();
}

TEST(ComponentJson, ContentHashCoversTheBodyOnly) {
    UserComponent component = snippet("<p>{{a}}</p>", {{"a", "", "1"}});
    const std::string body = R"({"kind":"component","name":"Snippet","icon":"widgets","color":"teal",)"
                             R"("category":"My components","ryx":"<p>{{a}}</p>",)"
                             R"("placeholders":[{"key":"a","label":"a","default":"1"}]})";
    EXPECT_EQ(base::dumpJson(component.body()), body);
    EXPECT_EQ(component.contentHash(), base::sha256Hex(body).substr(0, 16));

    UserComponent shared = component;
    shared.code = "abc";
    shared.version = 3;
    shared.own = false;
    shared.author = "Ann";
    shared.sharedHash = component.contentHash();
    EXPECT_EQ(shared.contentHash(), component.contentHash());
    EXPECT_FALSE(shared.changedSinceShare());
    shared.icon = "star";
    EXPECT_TRUE(shared.changedSinceShare());
    EXPECT_FALSE(component.changedSinceShare());
    EXPECT_EQ(shared.source(), "abc@3");

    UserComponent back = UserComponent::fromJson(shared.toJson());
    EXPECT_EQ(back, shared);
}

} // namespace
} // namespace talvo_core
