#include "talvoapps/src/tags/tag_spec.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace talvoapps {
namespace {

std::vector<std::string> namesOf(NameList list) { return {list.begin(), list.end()}; }

TEST(TagSpecTest, TheTableHoldsEveryRowOnce) {
    std::map<TagKind, int> kinds;
    std::set<std::string_view> seen;
    for (const TagSpec& row : TagSpec::all()) {
        ++kinds[row.kind];
        EXPECT_TRUE(seen.insert(row.name).second) << row.name;
        for (std::string_view alias : row.aliases) EXPECT_TRUE(seen.insert(alias).second) << alias;
        EXPECT_FALSE(row.since);
        if (row.kind != TagKind::built) {
            EXPECT_EQ(row.display, "none") << row.name;
        }
    }
    EXPECT_EQ(TagSpec::all().size(), 187u);
    EXPECT_EQ(kinds[TagKind::built], 165);
    EXPECT_EQ(kinds[TagKind::data], 15);
    EXPECT_EQ(kinds[TagKind::control], 7);
    EXPECT_EQ(TagSpec::all().front().name, "app");
    EXPECT_EQ(TagSpec::all()[164].name, "series");
}

TEST(TagSpecTest, ExactRows) {
    const TagSpec* camera = TagSpec::find("camera");
    ASSERT_TRUE(camera);
    EXPECT_EQ(namesOf(camera->capabilities), (std::vector<std::string>{"camera", "location"}));
    EXPECT_EQ(TagSpec::declaredReadings("camera"),
              (std::vector<std::string_view>{"filename", "size", "type", "value"}));

    const TagSpec* forRow = TagSpec::find("@repeat");
    ASSERT_TRUE(forRow);
    EXPECT_EQ(forRow->name, "@for");
    EXPECT_EQ(toString(forRow->kind), "TagKind.control");
    EXPECT_EQ(forRow->category, "control");
    EXPECT_EQ(namesOf(forRow->internal), (std::vector<std::string>{"ryx-for", "ryx-repeat"}));
    std::vector<std::string> attributes;
    for (const AttrSpec& attribute : forRow->attributes) attributes.emplace_back(attribute.name);
    EXPECT_EQ(attributes, (std::vector<std::string>{"as", "each", "from", "key", "seed", "step", "times", "to"}));

    const TagSpec* ad = TagSpec::find("banner-ad");
    ASSERT_TRUE(ad);
    EXPECT_EQ(namesOf(ad->packages), (std::vector<std::string>{"talvoapps_admob"}));
    EXPECT_EQ(TagSpec::find("canvas")->commands.size(), 56u);
    EXPECT_EQ(TagSpec::find("canvas")->publishes.size(), 55u);
    EXPECT_EQ(TagSpec::find("audio")->commands.size(), 11u);

    std::vector<std::string> freeRows;
    for (const TagSpec& row : TagSpec::all()) {
        if (row.freeAttributes) freeRows.emplace_back(row.name);
    }
    EXPECT_EQ(freeRows, (std::vector<std::string>{"state", "config", "globals", "styles", "tag"}));
    EXPECT_EQ(toString(AttrType::expression), "AttrType.expression");
    EXPECT_EQ(universalState()[0].name, "event");
}

TEST(TagSpecTest, DerivedSets) {
    const auto& builtIn = TagSpec::builtInNames();
    for (const char* name : {"@if", "ryx-if", "ryx-each", "ryx-none", "link", "ryx-link", "include", "me", "div"})
        EXPECT_TRUE(builtIn.contains(name)) << name;
    EXPECT_FALSE(builtIn.contains("my-card"));

    EXPECT_EQ(TagSpec::tagsWithTitle(),
              (std::set<std::string, std::less<>>{"app-bar", "abbr", "expansion-panel", "accordion", "details", "step",
                                                  "empty-state", "empty", "dialog", "bottom-sheet", "audio",
                                                  "notification"}));
    EXPECT_EQ(TagSpec::tagsWithPersist(), (std::set<std::string, std::less<>>{"canvas", "draw", "sketch", "globals"}));

    EXPECT_EQ(TagSpec::declaredReadings("accordion"), (std::vector<std::string_view>{"expanded", "open"}));
    EXPECT_EQ(TagSpec::declaredReadings("radios"), (std::vector<std::string_view>{"count", "index", "label", "value"}));
    EXPECT_TRUE(TagSpec::declaredReadings("column").empty());
    EXPECT_TRUE(TagSpec::declaredReadings("nothing").empty());
}

TEST(TagSpecTest, AttributeReadingNames) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"max-length", "max_length"}, {"value", "value"},
        {"id", std::nullopt},         {"_seed", std::nullopt},
        {"@click", std::nullopt},     {"on-tap", std::nullopt},
        {"action-x", std::nullopt},   {"var-a", std::nullopt},
        {"data-x", std::nullopt},     {"global-n", std::nullopt},
        {"2x", std::nullopt},         {"a.b", std::nullopt},
        {"", std::nullopt},           {"-a", "_a"},
    };
    for (const auto& [attribute, expected] : cases)
        EXPECT_EQ(AttributeReadingsSpec::readingName(attribute), expected) << attribute;
}

} // namespace
} // namespace talvoapps
