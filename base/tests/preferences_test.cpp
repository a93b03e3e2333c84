/*
 * Tests a preferences store that writes each change to a JSON file and notifies its listeners. The
 * fixture gives each test its own temporary folder, and tests check persistence by opening another
 * store on the same path. Between them they cover typed reads, damaged files, change
 * notifications, a store that gets its file later and saves that fail.
 */
#include "base/preferences.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-prefs-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer of the
        // string, and the folder name is taken only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The "support" folder does not exist yet, so the first save has to create it.
        file = folder_ / "support" / "preferences.json";
    }
    void TearDown() override {
        std::error_code error;
        // The overload with an error code does not throw, so a failed cleanup does not fail the
        // test.
        fs::remove_all(folder_, error);
    }

    fs::path folder_;
    fs::path file;
};

TEST_F(PreferencesTest, ValuesSurviveAReopenInTheirOrder) {
    {
        base::Preferences prefs(file);
        EXPECT_TRUE(prefs.keys().empty());
        EXPECT_FALSE(fs::exists(file)); // nothing is written before the first change
        ASSERT_TRUE(prefs.setString("theme", "dark").ok());
        ASSERT_TRUE(prefs.setBool("autosave", true).ok());
        ASSERT_TRUE(prefs.setInt("fontSize", 14).ok());
        ASSERT_TRUE(prefs.setDouble("zoom", 1.25).ok());
        ASSERT_TRUE(prefs.setValue("recent", base::Value::list({"a.ryx", "b.ryx"})).ok());
        ASSERT_TRUE(prefs.setString("gone", "soon").ok());
        ASSERT_TRUE(prefs.remove("gone").ok());
    }
    base::Preferences reopened(file);
    EXPECT_EQ(reopened.keys(), (std::vector<std::string>{"theme", "autosave", "fontSize", "zoom", "recent"}));
    EXPECT_EQ(reopened.getString("theme"), "dark");
    EXPECT_TRUE(reopened.getBool("autosave"));
    EXPECT_EQ(reopened.getInt("fontSize"), 14);
    EXPECT_DOUBLE_EQ(reopened.getDouble("zoom"), 1.25);
    EXPECT_TRUE(deepEquals(reopened.getValue("recent"), base::Value::list({"a.ryx", "b.ryx"})));
    EXPECT_FALSE(reopened.contains("gone"));
    EXPECT_TRUE(reopened.getValue("gone").isNone());
}

TEST_F(PreferencesTest, TypedGettersFallBackOnOtherTypes) {
    ASSERT_TRUE(base::ensureDirectory(file.parent_path()).ok());
    // Each key tests one conversion. 2.0 reads as the integer 2, but 2.5 has a fraction and
    // 18446744073709551615 exceeds a signed 64-bit integer, so both give the fallback. The integer
    // 7 reads as a double, while a bool does not read as a number.
    ASSERT_TRUE(
        base::writeFile(file, R"({"s":"text","b":true,"i":7,"f":2.0,"g":2.5,"big":18446744073709551615})").ok());
    base::Preferences prefs(file);
    EXPECT_EQ(prefs.getString("i", "fallback"), "fallback");
    EXPECT_EQ(prefs.getString("missing", "fallback"), "fallback");
    EXPECT_TRUE(prefs.getBool("s", true));
    EXPECT_EQ(prefs.getInt("f", -1), 2);
    EXPECT_EQ(prefs.getInt("g", -1), -1);
    EXPECT_EQ(prefs.getInt("big", -1), -1);
    EXPECT_EQ(prefs.getInt("b", -1), -1);
    EXPECT_DOUBLE_EQ(prefs.getDouble("i"), 7.0);
    EXPECT_DOUBLE_EQ(prefs.getDouble("s", 0.5), 0.5);
    // JSON has no way to write NaN, so the setter reports an error.
    EXPECT_FALSE(prefs.setDouble("nan", std::nan("")).ok());
}

TEST_F(PreferencesTest, CorruptFileIsSetAsideAndTheStoreStartsEmpty) {
    // Three kinds of damage: JSON cut short, valid JSON that is not an object, and bytes that are
    // not UTF-8.
    const std::string contents[] = {"{\"theme\": \"dark\",", "[1, 2]", "\xFF\xFE garbage"};
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(base::ensureDirectory(file.parent_path()).ok());
        ASSERT_TRUE(base::writeFile(file, content).ok());
        base::LogCapture capture;
        base::Preferences prefs(file);
        EXPECT_TRUE(prefs.keys().empty());
        EXPECT_TRUE(capture.contains("[Preferences] The preferences file " + file.string() + " is damaged"));
        fs::path aside = file;
        // Appends to the file name, giving "preferences.json.corrupt". This file stays between
        // passes, so each later pass also checks that the older copy is replaced.
        aside += ".corrupt";
        EXPECT_EQ(base::readFile(aside).valueOr(""), content);
        EXPECT_FALSE(fs::exists(file));

        ASSERT_TRUE(prefs.setString("theme", "light").ok());
        EXPECT_EQ(base::Preferences(file).getString("theme"), "light");
        fs::remove(file);
    }
}

TEST_F(PreferencesTest, ListenersHearRealChangesOnly) {
    base::Preferences prefs(file);
    std::vector<std::string> heard;
    base::ListenerHandle handle(prefs, [&] { heard.push_back(prefs.lastChangedKey()); });
    ASSERT_TRUE(prefs.setInt("size", 1).ok());
    ASSERT_TRUE(prefs.setInt("size", 1).ok());      // same value
    ASSERT_TRUE(prefs.setDouble("size", 1.0).ok()); // a float is a different value
    ASSERT_TRUE(prefs.remove("missing").ok());
    ASSERT_TRUE(prefs.remove("size").ok());
    // The three calls come from the first write, the change from integer to float, and the removal
    // of an existing key. The other operations succeed silently.
    EXPECT_EQ(heard, (std::vector<std::string>{"size", "size", "size"}));
}

TEST_F(PreferencesTest, AStoreInMemoryTakesItsFileLater) {
    {
        base::Preferences onDisk(file);
        ASSERT_TRUE(onDisk.setString("appearance", "dark").ok());
    }
    base::Preferences prefs;
    int heard = 0;
    base::ListenerHandle handle(prefs, [&] { ++heard; });
    ASSERT_TRUE(prefs.setString("early", "memory only").ok());
    prefs.open(file);
    // One call for the early write and one for open, which replaces the values in memory with
    // those of the file; "early" is dropped, not merged.
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(prefs.keys(), std::vector<std::string>{"appearance"});
    prefs.open(file); // same values: nobody hears it
    EXPECT_EQ(heard, 2);
}

TEST_F(PreferencesTest, AFailedSaveKeepsTheValueInMemoryAndReportsIt) {
    // The file's place is taken by a folder, so every save fails (for root too).
    ASSERT_TRUE(base::ensureDirectory(file).ok());
    base::LogCapture capture;
    base::Preferences prefs(file);
    base::Status status = prefs.setString("theme", "dark");
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find(file.string()), std::string::npos);
    EXPECT_EQ(prefs.getString("theme"), "dark");
    // Removes the empty folder that blocked the path, so that flush can write the value still held
    // in memory.
    fs::remove(file);
    EXPECT_TRUE(prefs.flush().ok());
    EXPECT_EQ(base::Preferences(file).getString("theme"), "dark");
}

} // namespace
