#include "base/hook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(HookTest, CallsTheDefaultUntilSetAndAgainAfterReset) {
    base::Hook<int(int)> twice("twice", [](int x) { return 2 * x; });
    EXPECT_EQ(twice(4), 8);
    twice.set([](int x) { return x + 1; });
    EXPECT_EQ(twice(4), 5);
    twice.set(nullptr); // an empty callable stands for the default
    EXPECT_EQ(twice(4), 8);
    twice.set([](int x) { return -x; });
    twice.reset();
    EXPECT_EQ(twice(4), 8);
}

TEST(HookTest, AHookWithoutDefaultIsEmpty) {
    base::Hook<void()> hook("empty");
    EXPECT_FALSE(hook);
    EXPECT_THROW(hook(), std::bad_function_call);
    hook.set([] {});
    EXPECT_TRUE(hook);
}

TEST(HookTest, AScopedOverridePutsBackWhatWasThere) {
    base::Hook<std::string()> name("name", [] { return std::string("default"); });
    name.set([] { return std::string("host"); });
    {
        auto outer = name.scoped([] { return std::string("outer"); });
        {
            auto inner = name.scoped([] { return std::string("inner"); });
            EXPECT_EQ(name(), "inner");
        }
        EXPECT_EQ(name(), "outer");
    }
    EXPECT_EQ(name(), "host");
}

TEST(HookTest, ATableIsSetAndResetAsAWhole) {
    struct Table {
        std::function<int()> a;
        std::function<int()> b;
    };
    base::Hook<Table> table("table", Table{.a = [] { return 1; }});
    table.set({.b = [] { return 2; }});
    EXPECT_FALSE(table->a);
    EXPECT_EQ(table->b(), 2);
    {
        auto scoped = table.scoped({.a = [] { return 3; }});
        EXPECT_EQ(table->a(), 3);
    }
    EXPECT_EQ(table->b(), 2);
    table.reset();
    EXPECT_EQ(table->a(), 1);
    EXPECT_FALSE(table->b);
}

TEST(HookTest, ResettingTheStateResetsEveryLiveHook) {
    base::Hook<int()> one("test one", [] { return 1; });
    {
        base::Hook<int()> gone("test gone", [] { return 0; });
    }
    one.set([] { return 10; });
    auto names = base::ResettableState::names();
    EXPECT_NE(std::find(names.begin(), names.end(), "test one"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "test gone"), names.end());
    base::ResettableState::resetAll();
    EXPECT_EQ(one(), 1);
}

TEST(HookTest, AStatesResetCallsTheDefaultHookNotTheOneATestLeft) {
    // The state joins before the hook it calls, as a singleton does that makes its hook on first use.
    std::unique_ptr<base::Hook<int()>> hook;
    std::vector<int> seen;
    const std::uint64_t state = base::ResettableState::join("test state", [&] { seen.push_back((*hook)()); });
    hook = std::make_unique<base::Hook<int()>>("test hook", [] { return 1; });
    hook->set([] { return 2; });
    base::ResettableState::resetAll();
    EXPECT_EQ(seen, std::vector<int>{1});
    base::ResettableState::leave(state);
}

TEST(HookTest, StateThatAnEarlierResetEndsIsNotResetAfterIt) {
    // The first reset ends a hook that joined after it: the pass must not call the ended hook.
    std::unique_ptr<base::Hook<int()>> later;
    const std::uint64_t ender = base::ResettableState::join("test ender", [&] { later.reset(); });
    later = std::make_unique<base::Hook<int()>>("test later", [] { return 1; });
    later->set([] { return 2; });
    base::ResettableState::resetAll();
    EXPECT_EQ(later, nullptr);
    base::ResettableState::leave(ender);
}

TEST(HookTest, StateMadeDuringAResetJoinsForTheNextOne) {
    std::unique_ptr<base::Hook<int()>> made;
    const std::uint64_t maker = base::ResettableState::join("test maker", [&] {
        if (!made) made = std::make_unique<base::Hook<int()>>("test made", [] { return 1; });
    });
    base::ResettableState::resetAll();
    ASSERT_NE(made, nullptr);
    made->set([] { return 5; });
    base::ResettableState::resetAll();
    EXPECT_EQ((*made)(), 1);
    base::ResettableState::leave(maker);
}

} // namespace
