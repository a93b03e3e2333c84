// The shared components through the registry's loopback fake (corvane/tests/fixtures/
// registry_fake.py, reached as the service through TALVO_SITE): a known code comes back whole, and
// each way the registry fails reads as the user's sentence.

#include "base/task.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/registry_fake.h"
#include "corvane/ui/tags/tag_draft.h"
#include "talvo_core/src/checker/component_markup.h"
#include "talvo_core/src/components/component_registry.h"
#include "talvo_core/src/preview/preview_api.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using testing::RegistryFake;

base::Task<std::shared_ptr<RegistryClient>> clientAt(std::string site) {
    return testing::registryClientAt(std::move(site));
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
