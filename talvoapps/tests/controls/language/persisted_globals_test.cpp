#include "talvoapps/src/controls/language/persisted_globals.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/notifier.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace talvoapps {
namespace {

using base::Value;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PersistedGlobalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        std::string pattern = std::string(home) + "/persisted-globals-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        RyxScope::setSupportFolder(folder_);
        RyxWarnings::clearBeforeMark();
        RyxWarnings::setEnabled(true);
    }

    void TearDown() override {
        RyxWarnings::clearBeforeMark();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    /// The stored object of a file as compact JSON, or "null" when the file is missing or unreadable.
    static std::string stored(const fs::path& file) {
        auto text = base::readFile(file);
        if (!text) return "null";
        return compact(*text);
    }

    /// `text` written again as compact JSON, to compare with `stored`.
    static std::string compact(const std::string& text) {
        auto json = base::parseJson(text);
        return json ? base::dumpJson(*json) : "null";
    }

    fs::path defaultFile() const { return folder_ / "globals.json"; }

    /// A new variable holding `initial`, tracked under `name`.
    static RyxVariablePtr tracked(PersistedGlobals& globals, const char* name, Value initial) {
        auto variable = makeVariable(std::move(initial));
        globals.track({{name, variable}});
        return variable;
    }

    base::FakeClock clock_;
    base::ClockOverride useClock_{clock_};
    fs::path folder_;
    RyxScope default_;
};

TEST_F(PersistedGlobalsTest, SavedValueSurvivesAReopen) {
    {
        PersistedGlobals globals(default_);
        auto score = tracked(globals, "score", 0);
        score->setValue(5);
        clock_.advance(300ms);
        EXPECT_EQ(stored(defaultFile()), compact(R"({"score": 5})"));
    }
    PersistedGlobals reopened(default_);
    EXPECT_FALSE(reopened.hasSaved("score")); // nothing is read before the first track
    auto score = makeVariable(1);
    int heard = 0;
    base::ListenerHandle listening(*score, [&] { ++heard; });
    reopened.track({{"score", score}});
    EXPECT_TRUE(reopened.hasSaved("score"));
    EXPECT_EQ(score->value(), Value(5));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(reopened.savedValue("score"), Value(5));
    EXPECT_TRUE(reopened.savedValue("other").isNone());
}

TEST_F(PersistedGlobalsTest, BurstIsWrittenOnce300msAfterTheLastChange) {
    PersistedGlobals globals(default_);
    auto score = tracked(globals, "score", 0);
    score->setValue(1);
    clock_.advance(50ms);
    score->setValue(2);
    clock_.advance(50ms);
    score->setValue(3);
    clock_.advance(250ms);
    EXPECT_FALSE(fs::exists(defaultFile()));
    EXPECT_TRUE(globals.hasPendingSave());
    clock_.advance(50ms);
    EXPECT_EQ(stored(defaultFile()), compact(R"({"score": 3})"));
    EXPECT_FALSE(globals.hasPendingSave());
}

TEST_F(PersistedGlobalsTest, UnstorableValuesKeepTheirEarlierSavedValue) {
    ASSERT_TRUE(base::writeFileAtomic(defaultFile(), R"({"score": 4, "gone": "kept"})"));
    PersistedGlobals globals(default_);
    auto score = makeVariable(0);
    auto items = makeVariable(Value::list({Value::map({{"a", 1}}), Value::map({{"b", Value::list({true})}})}));
    globals.track({{"score", score}, {"items", items}});
    EXPECT_EQ(score->value(), Value(4));
    score->setValue(Value());
    EXPECT_TRUE(globals.flush().ok());
    EXPECT_EQ(stored(defaultFile()), compact(R"({"score": 4, "gone": "kept", "items": [{"a": 1}, {"b": [true]}]})"));

    PersistedGlobals reopened(default_);
    auto restored = tracked(reopened, "items", Value());
    EXPECT_TRUE(deepEquals(restored->value(), items->value()));
}

TEST_F(PersistedGlobalsTest, CorruptFileStartsEmptyAndIsOverwritten) {
    ASSERT_TRUE(base::writeFileAtomic(defaultFile(), "{not json"));
    base::LogCapture log;
    PersistedGlobals globals(default_);
    auto score = tracked(globals, "score", 7);
    EXPECT_FALSE(globals.hasSaved("score"));
    EXPECT_EQ(score->value(), Value(7));
    EXPECT_TRUE(log.contains("[PersistedGlobals]"));
    score->setValue(8);
    clock_.advance(300ms);
    EXPECT_EQ(stored(defaultFile()), compact(R"({"score": 8})"));
}

TEST_F(PersistedGlobalsTest, EachStorageScopeKeepsItsOwnFile) {
    PersistedGlobals first(RyxScope{"app-a"});
    PersistedGlobals second(RyxScope{"app-b"});
    auto scoreA = makeVariable(0);
    auto scoreB = makeVariable(0);
    first.track({{"score", scoreA}});
    second.track({{"score", scoreB}});
    scoreA->setValue(10);
    scoreB->setValue(20);
    clock_.advance(300ms);
    EXPECT_EQ(stored(folder_ / "apps" / "app-a" / "globals.json"), compact(R"({"score": 10})"));
    EXPECT_EQ(stored(folder_ / "apps" / "app-b" / "globals.json"), compact(R"({"score": 20})"));
    EXPECT_FALSE(fs::exists(defaultFile()));

    // A scope id that is not one plain folder name never reaches a path outside the folder.
    PersistedGlobals escaping(RyxScope{"../outside"});
    auto score = tracked(escaping, "score", 1);
    EXPECT_FALSE(escaping.flush().ok());
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "outside"));
}

TEST_F(PersistedGlobalsTest, FailedWriteBecomesAWarning) {
    // A folder where the file should be: the atomic rename over it fails.
    fs::create_directories(defaultFile());
    base::LogCapture log;
    PersistedGlobals globals(default_);
    auto score = tracked(globals, "score", 0);
    score->setValue(3);
    clock_.advance(300ms);
    ASSERT_EQ(RyxWarnings::list().size(), 1u);
    EXPECT_EQ(RyxWarnings::list()[0].kind, "storage");
    EXPECT_TRUE(RyxWarnings::list()[0].message.starts_with("Could not save the persisted globals: "))
        << RyxWarnings::list()[0].message;
    EXPECT_FALSE(globals.flush().ok());
    EXPECT_EQ(globals.savedValue("score"), Value(3)); // the saved values in memory stay updated

    RyxScope::setSupportFolder({});
    PersistedGlobals nowhere(RyxScope{"app-c"});
    EXPECT_FALSE(nowhere.flush().ok());
    EXPECT_EQ(RyxWarnings::list().size(), 2u);
}

TEST_F(PersistedGlobalsTest, PendingSavesAreWrittenAtShutdown) {
    {
        PersistedGlobals globals(default_);
        auto score = tracked(globals, "score", 0);
        score->setValue(9);
        EXPECT_TRUE(globals.hasPendingSave());
    }
    EXPECT_EQ(stored(defaultFile()), compact(R"({"score": 9})"));

    RyxScope scope{"shutdown-app"};
    auto& shared = PersistedGlobals::forScope(scope);
    EXPECT_EQ(&shared, &PersistedGlobals::forScope(scope));
    auto level = tracked(shared, "level", 0);
    level->setValue(2);
    PersistedGlobals::flushAll();
    EXPECT_FALSE(shared.hasPendingSave());
    EXPECT_EQ(stored(folder_ / "apps" / "shutdown-app" / "globals.json"), compact(R"({"level": 2})"));
}

TEST_F(PersistedGlobalsTest, ReplacedVariableNoLongerTriggersSaves) {
    PersistedGlobals globals(default_);
    auto old = makeVariable(0);
    auto replacement = makeVariable(0);
    globals.track({{"score", old}});
    globals.track({{"score", replacement}});
    old->setValue(1);
    EXPECT_FALSE(globals.hasPendingSave());
    replacement->setValue(2);
    EXPECT_TRUE(globals.hasPendingSave());
}

TEST(PersistedGlobals, Storable) {
    auto cyclic = Value::list();
    cyclic.push(cyclic);
    auto shared = Value::map({{"x", 1}});
    struct Row {
        const char* name;
        Value value;
        bool storable;
    } rows[] = {
        {"text", "a", true},
        {"number", 1.5, true},
        {"boolean", false, true},
        {"nothing", Value(), false},
        {"list with nothing inside", Value::list({Value(), 1}), true},
        {"the same map twice", Value::list({shared, shared}), true},
        {"a list holding itself", cyclic, false},
    };
    for (const auto& row : rows) EXPECT_EQ(PersistedGlobals::storable(row.value), row.storable) << row.name;
    cyclic.asList()->clear();
}

} // namespace
} // namespace talvoapps
