#include "talvoapps/src/controls/device/secure_storage.h"

#include "base/error.h"
#include "base/hook.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <string_view>

namespace talvoapps {
namespace {

// Without a keyring client installed, the engine's storage refuses every call and says why.
TEST(RyxSecureStorage, WithoutAnInstalledClientEveryCallIsRefused) {
    auto& platform = RyxSecureStorage::platform();
    base::Hook<std::shared_ptr<RyxSecureStorage>()>::Override restore = platform.scoped(platform.get());
    platform.reset();
    std::shared_ptr<RyxSecureStorage> storage = platform();
    ASSERT_TRUE(storage);
    for (const char* call : {"read", "write", "remove"}) {
        try {
            if (std::string_view(call) == "read") (void)base::runTask(storage->read("x"));
            else if (std::string_view(call) == "write") base::runTask(storage->write("x", "y"));
            else base::runTask(storage->remove("x"));
            ADD_FAILURE() << call << " succeeded";
        } catch (const base::Exception& error) {
            EXPECT_STREQ(error.what(), RyxSecureStorage::kUnavailableMessage) << call;
        }
    }
}

} // namespace
} // namespace talvoapps
