#include "corvane/services/editor/user_components.h"

#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/task.h"
#include "base/value.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/src/components/component_registry.h"
#include "talvo_core/src/project/secret_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using talvo_core::ComponentError;
using talvo_core::SharedRef;
using talvo_core::UserComponent;

class NoSecrets final : public talvo_core::SecretStore {
public:
    base::Task<std::optional<std::string>> get(std::string) override { co_return std::nullopt; }
    base::Task<void> put(std::string, std::string) override { co_return; }
    base::Task<void> remove(std::string) override { co_return; }
};

UserComponent card(std::string id) {
    UserComponent component;
    component.id = id;
    component.name = "Card " + id;
    component.ryx = "<p>{{title}}</p>";
    component.placeholders = {{"title", "", "Hi"}};
    return component;
}

/// The components over a library in a temporary folder and a loopback registry.
class UserComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route(
            "/api/components", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
                sent.push_back(request.method + " " + request.path);
                response.contentType = "application/json";
                if (request.method == "POST") {
                    response.body = R"({"code":"new)" + std::to_string(sent.size()) + R"(","version":1})";
                } else if (request.method == "PUT") {
                    response.body = "{}";
                } else if (request.path == "/api/components/theirs1") {
                    response.body = R"({"component":{"code":"theirs1","version":3,"name":"Badge","ryx":"<b>{{n}}</b>",
                                   "placeholders":[{"key":"n","label":"Count","default":"7"}],"author":"ana"}})";
                } else {
                    response.status = 404;
                    response.body = R"({"error":{"message":"No such component."}})";
                }
            });
        ASSERT_TRUE(server.listen(0).ok());
    }
    UserComponents components() {
        return UserComponents(library, [this]() -> base::Task<std::shared_ptr<RegistryClient>> {
            co_return std::make_shared<RegistryClient>(server.baseUrl(), "tok", "corvane on test");
        });
    }

    testing::TempFolder temp;
    talvo_core::ComponentLibrary library{(temp / "components").string()};
    base::HttpServer server;
    std::vector<std::string> sent;
};

TEST_F(UserComponentsTest, ShareSendsOnlyNewOrChangedOwnComponents) {
    UserComponents mine = components();
    library.write(card("fresh"));
    UserComponent shared = card("shared");
    library.write(shared);
    shared = library.markShared(shared, {"kept1", 2});
    UserComponent changed = card("changed");
    library.write(changed);
    library.markShared(changed, {"kept2", 4});
    changed = library.edit("changed", "Card changed", {.ryx = "<h2>{{title}}</h2>"});
    UserComponent adopted =
        library.adopt(talvo_core::SharedComponent{.code = "other1", .version = 5, .name = "Theirs", .ryx = "<p>x</p>"});
    mine.reload();

    struct Case {
        UserComponent component;
        SharedRef ref;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases = {
        {*mine.find("fresh"), {"new1", 1}, {"POST /api/components"}},
        {*mine.find("shared"), {"kept1", 2}, {}},
        {*mine.find("changed"), {"kept2", 5}, {"PUT /api/components/kept2"}},
        {*mine.find(adopted.id), {"other1", 5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component.id);
        sent.clear();
        EXPECT_EQ(base::runTask(mine.share(c.component)), c.ref);
        EXPECT_EQ(sent, c.requests);
        std::optional<UserComponent> after = mine.find(c.component.id);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->code, c.ref.code);
        EXPECT_EQ(after->version, c.ref.version);
        EXPECT_FALSE(after->changedSinceShare());
    }
    // Shared once, the fresh component is unchanged now: a second share sends nothing.
    sent.clear();
    EXPECT_EQ(base::runTask(mine.share(*mine.find("fresh"))), (SharedRef{"new1", 1}));
    EXPECT_TRUE(sent.empty());

    try {
        base::runTask(mine.updateShared(*mine.find(adopted.id)));
        ADD_FAILURE() << "an adopted component was updated";
    } catch (const ComponentError& error) {
        EXPECT_EQ(error.message(), "Theirs came from code other1: only its author can share a new version.");
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(UserComponentsTest, AdoptingKeepsOneCopyPerCodeAndTellsTheList) {
    UserComponents mine = components();
    int told = 0;
    base::ListenerHandle listener(mine.components(), [&] { ++told; });
    talvo_core::SharedComponent fetched = base::runTask(mine.lookUp("theirs1"));
    EXPECT_EQ(fetched.name, "Badge");
    UserComponent first = mine.adopt(fetched);
    EXPECT_FALSE(first.own);
    EXPECT_EQ(first.code, "theirs1");
    EXPECT_EQ(told, 1);
    UserComponent again = mine.adopt(fetched);
    EXPECT_EQ(again.id, first.id);
    ASSERT_EQ(mine.components().value().size(), 1u);
    EXPECT_EQ(mine.components().value()[0].author, "ana");

    EXPECT_THROW(base::runTask(mine.lookUp("missing")), ComponentError);
}

TEST_F(UserComponentsTest, InsertionFillsPlaceholdersOrInstancesTheTag) {
    UserComponents mine = components();
    library.write(card("hello"));
    mine.reload();
    EXPECT_EQ(mine.insertion(*mine.find("hello")), "<p>Hi</p>");

    UserComponent tag = mine.putTag("<tag name=\"price-tag\">\n<p>1</p>\n</tag>", "Shop", "blue", "sell", std::nullopt);
    EXPECT_EQ(tag.kind, "tag");
    EXPECT_EQ(mine.insertion(tag), "<price-tag/>");
    mine.rename(tag, "Price");
    EXPECT_EQ(mine.find("price-tag")->name, "Price");
    mine.remove(*mine.find("price-tag"));
    EXPECT_FALSE(mine.find("price-tag"));
    EXPECT_THROW(mine.remove(tag), ComponentError);
}

TEST(UserComponentsOpen, OneOpenedObjectAndAFailedOpeningIsTriedAgain) {
    testing::TempFolder temp;
    NoSecrets secrets;
    UserComponents::forgetOpened();
    ASSERT_TRUE(base::writeFile(temp / "blocked", "a file where the data folder should go").ok());
    {
        testing::ScopedEnv data("XDG_DATA_HOME", (temp / "blocked" / "share").string());
        EXPECT_ANY_THROW(base::runTask(UserComponents::open(secrets)));
    }
    testing::ScopedEnv data("XDG_DATA_HOME", (temp / "share").string());
    std::shared_ptr<UserComponents> first = base::runTask(UserComponents::open(secrets));
    EXPECT_EQ(base::runTask(UserComponents::open(secrets)), first);
    EXPECT_EQ(first->library().folder(), (temp / "share" / "dev.corvane.Corvane" / "components").string());
    UserComponents::forgetOpened();
}

} // namespace
} // namespace corvane
