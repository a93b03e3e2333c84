#include "talvo_core/src/components/component_registry.h"

#include "talvo_core/src/preview/preview_api.h"
#include "talvo_core/tests/tools/raw_loopback_server.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include "base/http.h"
#include "base/json.h"
#include "base/task.h"
#include "base/value.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace talvo_core {
namespace {

using testing::TempFolder;

UserComponent card() {
    UserComponent component;
    component.id = "card";
    component.name = "Card";
    component.ryx = "<p>{{title}}</p>";
    component.placeholders = {{"title", "", "Hi"}};
    return component;
}

template <typename T>
ComponentError registryErrorOf(base::Task<T> task) {
    try {
        base::runTask(std::move(task));
    } catch (const ComponentError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return ComponentError(ComponentProblem::invalid, "");
}

/// A loopback fake of the service's component calls with scripted answers.
class ComponentRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.route("/api/components",
                      [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
                          requests_.push_back(request);
                          auto scripted = answers_.find(request.method + " " + request.path);
                          if (scripted == answers_.end()) {
                              response.status = 404;
                              response.body = R"({"error":{"message":"No such component."}})";
                          } else {
                              response.status = scripted->second.first;
                              response.body = scripted->second.second;
                          }
                          response.contentType = "application/json";
                      });
        ASSERT_TRUE(server_.listen(0).ok());
    }
    void script(const std::string& key, int status, std::string body) { answers_[key] = {status, std::move(body)}; }
    PreviewApi client(std::optional<std::string> token = "tok") const {
        return PreviewApi(server_.baseUrl(), std::move(token), "corvane on test");
    }

    base::HttpServer server_;
    std::map<std::string, std::pair<int, std::string>> answers_;
    std::vector<base::HttpServerRequest> requests_;
};

TEST_F(ComponentRegistryTest, AFirstShareSendsTheBodyAndGetsACode) {
    script("POST /api/components", 200, R"({"code":"abc123","version":1,"url":"https://x/c/abc123"})");
    PreviewApi api = client();
    ComponentRegistry registry(api);
    EXPECT_EQ(base::runTask(registry.share(card())), (SharedRef{"abc123", 1}));
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].headers.get("authorization"), "Bearer tok");
    EXPECT_EQ(requests_[0].headers.get("x-talvo-client"), "corvane on test");
    EXPECT_EQ(requests_[0].body, base::dumpJson(card().body()));
}

TEST_F(ComponentRegistryTest, ANewVersionKeepsTheCodeAndCountsOn) {
    UserComponent shared = card();
    shared.code = "mycode";
    shared.version = 4;
    script("PUT /api/components/mycode", 200, "{}");
    PreviewApi api = client();
    ComponentRegistry registry(api);
    EXPECT_EQ(base::runTask(registry.update(shared)), (SharedRef{"mycode", 5}));
    ComponentError local = registryErrorOf(registry.update(card()));
    EXPECT_EQ(local.problem(), ComponentProblem::notShared);
    EXPECT_EQ(local.message(), "Card isn't shared yet.");
    EXPECT_EQ(local.hint(), "talvo component share card");
}

TEST_F(ComponentRegistryTest, AFirstShareWithoutAValidCodeIsAServerError) {
    for (const char* answer : {"{}", R"({"code":"x"})", R"({"code":""})"}) {
        script("POST /api/components", 200, answer);
        PreviewApi api = client();
        EXPECT_EQ(registryErrorOf(ComponentRegistry(api).share(card())).problem(), ComponentProblem::server) << answer;
    }
}

TEST_F(ComponentRegistryTest, NoShareWithoutATokenOrOfAnotherAuthorsComponent) {
    PreviewApi signedOut = client(std::nullopt);
    ComponentRegistry anonymous(signedOut);
    ComponentError unsigned_ = registryErrorOf(anonymous.share(card()));
    EXPECT_EQ(unsigned_.problem(), ComponentProblem::notSignedIn);
    EXPECT_EQ(unsigned_.message(), "Sharing needs your talvoapps.com link.");
    EXPECT_EQ(unsigned_.hint(), "Run talvo pair first.");

    UserComponent adopted = card();
    adopted.code = "abc123";
    adopted.own = false;
    adopted.ryx = ""; // refused before any check
    PreviewApi api = client();
    ComponentRegistry registry(api);
    ComponentError theirs = registryErrorOf(registry.share(adopted));
    EXPECT_EQ(theirs.problem(), ComponentProblem::notYours);
    EXPECT_EQ(theirs.message(), "Card came from code abc123: only its author can share a new version.");
    EXPECT_TRUE(requests_.empty());

    script("GET /api/components/abc123", 200, R"({"code":"abc123","ryx":"<p/>"})");
    EXPECT_EQ(base::runTask(anonymous.fetch("abc123")).code, "abc123");
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_FALSE(requests_[0].headers.has("authorization"));
}

TEST_F(ComponentRegistryTest, AFetchReadsANestedComponentAndItsAuthor) {
    script("GET /api/components/abc123", 200,
           R"({"component":{"code":"abc123","name":"Card","ryx":"<p/>","color":"pink","kind":"tag",)"
           R"("placeholders":[{"key":"a"},3],"author":{"handle":"ann"}}})");
    PreviewApi api = client();
    SharedComponent shared = base::runTask(ComponentRegistry(api).fetch("abc123"));
    EXPECT_EQ(shared.version, 1);
    EXPECT_EQ(shared.author, "ann");
    EXPECT_EQ(shared.color, "teal");
    EXPECT_EQ(shared.kind, "tag");
    ASSERT_EQ(shared.placeholders.size(), 1u);
    EXPECT_EQ(shared.placeholders[0].key, "a");
}

TEST_F(ComponentRegistryTest, ErrorAnswersBecomeComponentErrors) {
    struct Row {
        int status;
        std::string body;
        ComponentProblem problem;
        std::string message;
        std::optional<std::string> hint;
    } rows[] = {
        {401, R"({"error":{"message":"Signed out."}})", ComponentProblem::notSignedIn, "Signed out.",
         "Run talvo pair again."},
        {401, R"({"error":{"message":"Signed out.","hint":"Pair."}})", ComponentProblem::notSignedIn, "Signed out.",
         "Pair."},
        {403, R"({"error":{"message":"Not yours."}})", ComponentProblem::notYours, "Not yours.", std::nullopt},
        {404, "", ComponentProblem::notFound, "127.0.0.1 said 404.", std::nullopt},
        {410, R"({"error":{"message":"Gone."}})", ComponentProblem::notFound, "Gone.", std::nullopt},
        {422,
         R"({"error":{"message":"Not saved.","problems":[{"field":"name","message":"too long"},)"
         R"({"line":3,"message":"bad tag"},"skip"]}})",
         ComponentProblem::invalid, "Not saved.\n  name: too long\n  line 3: bad tag", std::nullopt},
        {422, R"({"problems":[{"message":"plain"}]})", ComponentProblem::invalid, "127.0.0.1 said 422.\n  plain",
         std::nullopt},
        {429, R"({"error":{"message":"Slow down."}})", ComponentProblem::rateLimited, "Slow down.", std::nullopt},
        {500, R"({"error":{"message":"Oops."}})", ComponentProblem::server, "Oops.", std::nullopt},
        {200, "<html>", ComponentProblem::server, "127.0.0.1 did not answer like the talvoapps.com API.",
         "Is " + server_.baseUrl() + " the right address (TALVO_SITE)?"},
    };
    for (const Row& row : rows) {
        script("GET /api/components/abc123", row.status, row.body);
        PreviewApi api = client();
        ComponentError error = registryErrorOf(ComponentRegistry(api).fetch("abc123"));
        EXPECT_EQ(error.problem(), row.problem) << row.status;
        EXPECT_EQ(error.message(), row.message) << row.status;
        EXPECT_EQ(error.hint(), row.hint) << row.status;
    }
}

TEST(ComponentRegistry, TheTokenGoesOnlyOverHttpsOrToThisComputer) {
    PreviewApi client("http://example.invalid", std::string("tok"), "test");
    ComponentError error = registryErrorOf(ComponentRegistry(client).fetch("abc123"));
    EXPECT_EQ(error.problem(), ComponentProblem::server);
    EXPECT_EQ(error.message(),
              "http://example.invalid is not an https address, so the account token is not sent there.");
}

/// A loopback server that reads each request and drops the connection without an answer.
struct DroppingServer : talvo_core::testing::RawLoopbackServer {
    DroppingServer() : RawLoopbackServer([](int, const std::string&) { return false; }) {}
};

TEST(ComponentRegistry, ADroppedConnectionIsResentOnlyForAGet) {
    {
        DroppingServer server;
        PreviewApi client(server.baseUrl(), std::string("tok"), "test");
        ComponentError error = registryErrorOf(ComponentRegistry(client).fetch("abc123"));
        EXPECT_EQ(error.problem(), ComponentProblem::offline);
        EXPECT_EQ(error.message().rfind("Couldn't reach 127.0.0.1: ", 0), 0u) << error.message();
        EXPECT_FALSE(error.hint());
        EXPECT_EQ(server.requests(), 2);
    }
    {
        DroppingServer server;
        PreviewApi client(server.baseUrl(), std::string("tok"), "test");
        EXPECT_EQ(registryErrorOf(ComponentRegistry(client).share(card())).problem(), ComponentProblem::offline);
        EXPECT_EQ(server.requests(), 1);
    }
}

TEST(ComponentRegistry, CodesFromTextsAddressesAndLinks) {
    struct Row {
        const char* text;
        std::optional<std::string> code;
    } rows[] = {
        {"  abc123 ", "abc123"},
        {"https://talvoapps.com/c/abc123", "abc123"},
        {"talvoapps.com/components/Ab_9-x?ref=1", "Ab_9-x"},
        {"corvane://component/abc123", "abc123"},
        {"ab", std::nullopt},
        {"c/abc123", std::nullopt},
        {"https://talvoapps.com/c/ab", std::nullopt},
        {"https://talvoapps.com/apps/abc123", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(ComponentRegistry::codeFrom(row.text), row.code) << row.text;
}

TEST(ComponentAdoption, AdoptingReplacesTheEarlierCopyButNeverTheUsersChangedComponent) {
    TempFolder home;
    ComponentLibrary library(home / "components");
    SharedComponent shared;
    shared.code = "abc123";
    shared.version = 2;
    shared.name = "Card";
    shared.ryx = "<p>{{title}}</p>";
    shared.placeholders = {{"title", "Title", ""}};
    shared.author = "ann";
    UserComponent adopted = library.adopt(shared);
    EXPECT_EQ(adopted.id, "card");
    EXPECT_FALSE(adopted.own);
    EXPECT_EQ(adopted.sharedHash, adopted.contentHash());
    EXPECT_EQ(adopted.source(), "abc123@2");
    shared.version = 3;
    EXPECT_EQ(library.adopt(shared).id, "card");
    EXPECT_EQ(library.list().size(), 1u);

    // The user's own shared component, changed since its share, stays as it is.
    UserComponent mine = library.markShared(
        library.add("Cards", "blue", "<tag name=\"my-box\">\n<p>b</p>\n</tag>", "widgets", "Box"), {"box1234", 1});
    EXPECT_TRUE(mine.own);
    EXPECT_FALSE(mine.changedSinceShare());
    UserComponent changed = library.edit("box", "Box", {.ryx = "<tag name=\"my-box\">\n<p>changed</p>\n</tag>"});
    EXPECT_TRUE(changed.changedSinceShare());
    SharedComponent box;
    box.code = "box1234";
    box.name = "Box";
    box.kind = "tag";
    box.ryx = "<tag name=\"my-box\">\n<p>b</p>\n</tag>";
    UserComponent copy = library.adopt(box);
    EXPECT_EQ(copy.id, "box-2");
    EXPECT_EQ(library.find("box").ryx, changed.ryx);
    // Unchanged since its share, it is replaced in place and stays the user's own.
    library.edit("box", "Box", {.ryx = box.ryx});
    UserComponent again = library.adopt(box);
    EXPECT_EQ(again.id, "box");
    EXPECT_TRUE(again.own);

    SharedComponent bad = shared;
    bad.code = "bad123";
    bad.ryx = "";
    EXPECT_THROW(library.adopt(bad), ComponentError);
    EXPECT_THROW(library.find("bad123"), ComponentError);
}

} // namespace
} // namespace talvo_core
