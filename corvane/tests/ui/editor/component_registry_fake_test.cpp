// The shared components through the registry's loopback fake (corvane/tests/fixtures/
// registry_fake.py, reached as the service through TALVO_SITE): a known code comes back whole, and
// each way the registry fails reads as the user's sentence.

#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/tests/test_support.h"
#include "corvane/ui/editor/tag_draft.h"
#include "talvo_core/src/checker/component_markup.h"
#include "talvo_core/src/components/component_registry.h"
#include "talvo_core/src/preview/preview_api.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace {

/// The fake registry as a child process on a loopback port.
class RegistryFake {
public:
    RegistryFake() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const std::string script =
                std::string(base::testing::sourceDir()) + "/corvane/tests/fixtures/registry_fake.py";
            ::execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c; // the fake prints its port first
        ::close(out[0]);
        if (!line.empty()) base_ = "http://127.0.0.1:" + line;
    }
    ~RegistryFake() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& base() const { return base_; }

private:
    pid_t pid_ = -1;
    std::string base_;
};

base::Task<std::shared_ptr<RegistryClient>> clientAt(std::string site) {
    co_return std::make_shared<RegistryClient>(std::move(site), std::nullopt, "corvane on test");
}

TEST(ComponentRegistryFake, LookUpsAndTheirFailuresInTheUsersWords) {
    RegistryFake fake;
    ASSERT_FALSE(fake.base().empty()) << "python3 and the fake start";
    testing::ScopedEnv site("TALVO_SITE", fake.base().c_str());
    testing::TempFolder folder;
    UserComponents store(talvo_core::ComponentLibrary((folder / "components").string()),
                         [base = fake.base()] { return clientAt(base); });

    const talvo_core::SharedComponent found = base::runTask(store.lookUp("dfex2"));
    EXPECT_EQ(found.name, "Pet card");
    EXPECT_EQ(found.author, std::optional<std::string>("Ada"));
    EXPECT_NE(found.ryx.find("<tag name=\"pet-card\""), std::string::npos);

    struct Row {
        const char* code;
        std::string expected;
    };
    const Row rows[] = {
        {"missing", "No component has that code."},
        {"busy", "Too many tries. Wait a minute, then try again."},
        {"drop", "Can't reach 127.0.0.1. Check your connection."},
    };
    for (const Row& row : rows) {
        try {
            (void)base::runTask(store.lookUp(row.code));
            ADD_FAILURE() << row.code << " was found";
        } catch (const std::exception& failure) {
            EXPECT_EQ(componentProblem(failure), row.expected) << row.code << ": " << failure.what();
        }
    }
    // An answer that is not JSON is a failure too, never a component.
    EXPECT_THROW((void)base::runTask(store.lookUp("notjson")), std::exception);
    // A text that holds no code never becomes a request.
    EXPECT_FALSE(talvo_core::ComponentRegistry::codeFrom("ab"));
    EXPECT_EQ(talvo_core::ComponentRegistry::codeFrom(fake.base() + "/c/dfex2"), std::optional<std::string>("dfex2"));
}

} // namespace
} // namespace corvane
