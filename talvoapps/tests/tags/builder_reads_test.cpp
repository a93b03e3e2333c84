#include "talvoapps/src/tags/builder_reads.h"

#include "talvoapps/src/charts/chart_tags.h"
#include "talvoapps/src/drawing/surface/draw_surface.h"
#include "talvoapps/src/tags/builders/ad_builders.h"
#include "talvoapps/src/tags/builders/audio_builders.h"
#include "talvoapps/src/tags/builders/compound_builders.h"
#include "talvoapps/src/tags/builders/file_picker_builders.h"
#include "talvoapps/src/tags/builders/form_builders.h"
#include "talvoapps/src/tags/builders/layout_builders.h"
#include "talvoapps/src/tags/builders/mic_builders.h"
#include "talvoapps/src/tags/builders/notification_builders.h"
#include "talvoapps/src/tags/builders/particle_builders.h"
#include "talvoapps/src/tags/builders/review_builders.h"
#include "talvoapps/src/tags/builders/sensor_builders.h"
#include "talvoapps/src/tags/builders/text_builders.h"
#include "talvoapps/src/tags/builders/video_builders.h"
#include "talvoapps/src/tags/standin_builders.h"
#include "talvoapps/src/tags/tag_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace talvoapps {
namespace {

TEST(BuilderReads, EveryBuilderOfTheTagTableDeclaresWhatItReads) {
    std::set<std::string, std::less<>> builders;
    for (std::string_view name : TagRegistry::names()) {
        const std::string_view builder = TagRegistry::builderNameOf(name);
        builders.emplace(builder);
        EXPECT_NE(BuilderReads::find(builder), nullptr) << builder << " (bound to <" << name << ">)";
    }
    for (const BuilderReads::Row& row : BuilderReads::all())
        EXPECT_TRUE(builders.contains(row.builder)) << row.builder << " is bound to no tag";
}

TEST(BuilderReads, StandInRowsAreTheBuildersNoSubsystemInstalledYet) {
    TagRegistry::restoreStandIns();
    LayoutBuilders::install();
    TextBuilders::installTextBuilders();
    CompoundBuilders::install();
    FormBuilders::install();
    AdBuilders::install();
    SensorBuilders::install();
    NotificationBuilders::install();
    ReviewBuilders::install();
    AudioBuilders::install();
    VideoBuilders::install();
    MicBuilders::install();
    DrawBuilders::install();
    FilePickerBuilders::install();
    ParticleBuilders::install();
    ChartTags::install();
    using Function = BuiltBuilder (*)(const TagDataPtr&, int, int, const ChildRenderer&);
    for (std::string_view name : TagRegistry::names()) {
        const Function* function = TagRegistry::find(name)->target<Function>();
        const bool standIn =
            function && (*function == &StandInBuilders::block || *function == &StandInBuilders::inlineText ||
                         *function == &StandInBuilders::nothing);
        const std::string_view builder = TagRegistry::builderNameOf(name);
        const BuilderReads::Row* row = BuilderReads::find(builder);
        ASSERT_NE(row, nullptr) << builder;
        EXPECT_EQ(row->stage == BuilderReads::Stage::standIn, standIn) << builder << " (bound to <" << name << ">)";
    }
}

TEST(BuilderReads, ListsAreSortedAndHoldEachNameOnce) {
    const auto sortedUnique = [](NameList names) {
        return std::adjacent_find(names.begin(), names.end(), [](auto a, auto b) { return a >= b; }) == names.end();
    };
    for (const BuilderReads::Row& row : BuilderReads::all()) {
        EXPECT_TRUE(sortedUnique(row.reads)) << row.builder;
        EXPECT_TRUE(sortedUnique(row.childReads)) << row.builder;
        // A child's reads name the child's tag, which the table builds; a stand-in reads none yet.
        if (row.stage == BuilderReads::Stage::built)
            EXPECT_EQ(row.child.empty(), row.childReads.empty()) << row.builder;
        else EXPECT_TRUE(row.childReads.empty()) << row.builder;
        if (!row.child.empty()) {
            EXPECT_TRUE(TagRegistry::contains(row.child)) << row.builder;
        }
    }
    EXPECT_TRUE(sortedUnique(BuilderReads::elementWide()));
    EXPECT_EQ(BuilderReads::find("NoBuilders::buildNothing"), nullptr);
}

} // namespace
} // namespace talvoapps
