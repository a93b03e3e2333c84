#include "talvo_core/src/checker/ryx_project.h"

#include <gtest/gtest.h>

namespace talvo_core {
namespace {

using Names = RyxProject::Names;

TEST(RyxProject, IdsAndReadingsOfOpeningTags) {
    RyxProject project;
    project.add("<input id=\"email\" required max-length=\"40\">"
                "<Button ID=\"Save\" disabled>"
                "<link id=\"home\">"
                "<block id=\"row-$i\" hidden><block id='{key}' hidden>"
                "<@foreach id=\"each\">");
    EXPECT_EQ(project.ids.at("email"), Names{"input"});
    EXPECT_FALSE(project.ids.contains("Save"));
    EXPECT_EQ(project.ids.at("home"), Names{"a"});
    EXPECT_EQ(project.ids.at("each"), Names{"@foreach"});
    EXPECT_FALSE(project.ids.contains("row-$i"));
    EXPECT_FALSE(project.ids.contains("{key}"));
    EXPECT_EQ(project.readings.at("email"), (Names{"max_length", "required"}));
    EXPECT_EQ(project.readings.at("save"), Names{"disabled"});
    EXPECT_TRUE(project.readings.contains("home"));
    EXPECT_TRUE(project.readings.at("home").empty());
    EXPECT_EQ(project.readings.size(), 4u);
}

TEST(RyxProject, RemoteAddressesStylesModelsAndCounters) {
    struct Case {
        std::string_view text;
        bool remote;
    };
    const Case cases[] = {
        {"<box include=\"//shared/header.ryx\">", true}, {"<button action=\"go:home; fetch:https://x.org/a\">", true},
        {"<button action-error=\"(//x)\">", true},       {"<button action=\"post:/api/x\">", false},
        {"<button title=\"https://x.org\">", false},
    };
    for (const Case& c : cases) {
        RyxProject project;
        project.add(c.text);
        EXPECT_EQ(project.remote, c.remote) << c.text;
    }
    RyxProject project;
    project.add("<styles card=\"p-16 rounded-12\" Title='text-xl'></styles>"
                "<model name=\"Post\"><field name=\"likes\" type=\"counter\"/><field name=\"title\"/></model>"
                "<model NAME=\"Shout\"><field name=\"n\" type='COUNTER'/></model>");
    EXPECT_EQ(project.styles, (Names{"Title", "card"}));
    EXPECT_EQ(project.models, (Names{"Post", "Shout"}));
    EXPECT_EQ(project.counters.size(), 1u);
    EXPECT_EQ(project.counters.at("Post"), Names{"likes"});
}

TEST(RyxProject, WearAndAddingTwiceChangesNothing) {
    const std::string text = "<app><config platform=\"wear\"/><screen><text id=\"t\" title=\"x\"/></screen></app>";
    RyxProject once = RyxProject::of({text});
    RyxProject twice = RyxProject::of({text, text});
    EXPECT_TRUE(once.wear);
    EXPECT_EQ(once.ids, twice.ids);
    EXPECT_EQ(once.readings, twice.readings);
}

TEST(RyxProject, MergedJoinsSetsAndLetsThisProjectsUserTagsWin) {
    RyxProject mine = RyxProject::of({"<text id=\"a\" title=\"x\">"});
    mine.userTags.emplace();
    (*mine.userTags)["star-row"].body = "mine";
    mine.toolGrants = Names{"fetch"};
    mine.tagFiles = RyxProject::ByName<std::string>{{"a.ryx", ""}};
    RyxProject other = RyxProject::of({"<button id=\"a\" disabled>", "<config platform='wear'>"});
    other.userTags.emplace();
    (*other.userTags)["star-row"].body = "other";
    (*other.userTags)["big-star"].body = "other";
    other.tagFiles = RyxProject::ByName<std::string>{{"a.ryx", "is not in the app folder"}};

    const RyxProject joined = mine.merged(other);
    EXPECT_EQ(joined.ids.at("a"), (Names{"button", "text"}));
    EXPECT_EQ(joined.readings.at("a"), (Names{"disabled", "title"}));
    EXPECT_TRUE(joined.wear);
    EXPECT_EQ(joined.userTags->at("star-row").body, "mine");
    EXPECT_EQ(joined.userTags->at("big-star").body, "other");
    EXPECT_EQ(joined.tagFiles->at("a.ryx"), "is not in the app folder");
    EXPECT_EQ(joined.toolGrants, Names{"fetch"});
    EXPECT_FALSE(joined.pages.has_value());
    EXPECT_FALSE(joined.toolFiles.has_value());
}

TEST(RyxProject, JoinedFactsStayApartUnderWrites) {
    RyxProject folder;
    folder.pages = Names{"home"};
    folder.tagFiles = RyxProject::ByName<std::string>{};
    RyxProject file;
    file.tagFiles = RyxProject::ByName<std::string>{{"a.ryx", ""}};

    RyxProject joined = folder.merged(file);
    (*joined.pages).insert("about");
    (*joined.tagFiles)["b.ryx"] = "is not in the app folder";
    EXPECT_EQ(folder.pages, Names{"home"});
    EXPECT_TRUE(folder.tagFiles->empty());
    EXPECT_EQ(file.tagFiles, (RyxProject::ByName<std::string>{{"a.ryx", ""}}));
    EXPECT_EQ(joined.pages, (Names{"about", "home"}));

    // An empty side joins as the union all the same: known, and empty only where both are.
    RyxProject empty;
    empty.tagFiles = RyxProject::ByName<std::string>{};
    EXPECT_EQ(empty.merged(RyxProject{}).tagFiles, RyxProject::ByName<std::string>{});
    EXPECT_EQ(RyxProject{}.merged(empty).tagFiles, RyxProject::ByName<std::string>{});
    EXPECT_FALSE(RyxProject{}.merged(RyxProject{}).tagFiles);
}

} // namespace
} // namespace talvo_core
