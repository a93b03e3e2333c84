#include "checker_listing.h"

#include <gtest/gtest.h>

namespace talvo_core {
namespace {

using testing::listing;

RyxProject watch() {
    RyxProject project;
    project.wear = true;
    return project;
}

TEST(CheckerUsability, WatchTapTargets) {
    const RyxProject project = watch();
    struct Case {
        std::string_view body;
        std::string expected;
    };
    const Case cases[] = {
        {R"(<button style="w-40">Go</button>)",
         "2:16 info RYX162 w-40 makes this tappable <button> about 40 dp wide on a watch: Wear OS asks for 48 dp touch "
         "targets.\n  hint: Make it w-48 or more, or drop w-40.\n"},
        {R"(<button style="w-40 min-w-48">Go</button>)", ""},
        {R"(<button style="h-40">Go</button>)",
         "2:16 info RYX162 h-40 makes this tappable <button> about 40 dp tall on a watch: Wear OS asks for 48 dp touch "
         "targets.\n  hint: Make it h-48 or more, or drop h-40.\n"},
        {R"(<button style="p-2 wear:w-40">Go</button>)",
         "2:20 info RYX162 wear:w-40 makes this tappable <button> about 40 dp wide on a watch: Wear OS asks for 48 dp "
         "touch targets.\n  hint: Make it w-48 or more, or drop wear:w-40.\n"},
        {R"(<button style="dark:w-40">Go</button>)", ""},
        {R"(<icon name="home" @click="$n = 1"/>)",
         "2:1 info RYX162 This tapped <icon> is about 24 dp on a watch: Wear OS asks for 48 dp touch targets.\n"
         "  hint: Give it room: style=\"p-12\" around a 24 dp icon makes 48, or w-48 h-48; or put it in a <button>.\n"},
        {R"(<icon name="home" @click="$n = 1" style="p-12"/>)", ""},
        {R"(<icon name="home size-2xl" @click="$n = 1" style="p-2"/>)", ""},
        {R"(<icon name="home"/>)", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(listing(c.body, {"RYX162"}, &project), c.expected) << c.body;
    EXPECT_EQ(listing(R"(<icon name="home" @click="$n = 1" style="px-12"/>)", {"RYX162"}, &project).substr(0, 49),
              "2:1 info RYX162 This tapped <icon> is about 24 dp");
    EXPECT_EQ(listing(R"(<button style="w-40">Go</button>)", {"RYX162"}), "");
}

TEST(CheckerUsability, RoundPaddingOnAWatchPage) {
    const RyxProject project = watch();
    EXPECT_EQ(listing(R"(<main style="p-16"></main>)", {"RYX161"}, &project),
              "2:14 info RYX161 p-16 on <main> of a watch page: the engine already insets watch pages for the round "
              "screen; this padding adds to it.\n  hint: Drop it, or keep it small (under 12).\n");
    EXPECT_EQ(listing(R"(<main style="py-20"></main>)", {"RYX161"}, &project), "");
    EXPECT_NE(listing(R"(<main><block style="pt-24"></block></main>)", {"RYX161"}, &project).find("(under 24)"),
              std::string::npos);
    EXPECT_EQ(listing(R"(<main><block><block style="p-16"></block></block></main>)", {"RYX161"}, &project), "");
}

TEST(CheckerUsability, DestructiveConfirmations) {
    const std::string found = "2:9 warning RYX154 <button> asks before something destructive, and its confirm button "
                              "says OK: name the action.\n  hint: confirm-label=\"Erase\" (or Unpair, Remove…): the "
                              "button that erases should say so.\n";
    EXPECT_EQ(listing(R"(<button confirm:sheet:destructive="Delete all notes?">x</button>)", {"RYX154"}), found);
    EXPECT_EQ(listing(R"(<button confirm:sheet:destructive="Delete?" confirm-label="Delete">x</button>)", {"RYX154"}),
              "");
    EXPECT_EQ(
        listing(R"(<button confirm:sheet:destructive="Delete all notes?" confirm-label=" ok ">x</button>)", {"RYX154"}),
        found);
    EXPECT_EQ(listing(R"(<button confirm="Sure?" confirm-style="sheet destructive">x</button>)", {"RYX154"}),
              "2:9 " + found.substr(4));
    EXPECT_EQ(listing(R"(<button confirm:sheet="Sure?">x</button>)", {"RYX154"}), "");
    EXPECT_EQ(listing(R"(<dismissible confirm:destructive="Sure?">x</dismissible>)", {"RYX154"}), "");
}

TEST(CheckerUsability, SyncOverPlainHttpAndSharedRows) {
    const std::string shares = "info RYX326 Sync is on for notes: every install of the app shares one copy, kept on "
                               "the sync server. In an app people already use, this update uploads the rows each of "
                               "them has, and everyone using the app sees them.\n  hint: If people already use the "
                               "app, tell them before this update, or sync a database with a new name, so the old one "
                               "stays on each device.\n";
    EXPECT_EQ(listing(R"(<database name="notes" sync="http://192.168.1.20:8080"></database>)", {"RYX324", "RYX326"}),
              "2:24 error RYX324 sync=\"http://192.168.1.20:8080\": apps refuse to sync over plain http: (https only; "
              "http to localhost works in debug builds alone).\n  hint: Write sync=\"https://192.168.1.20:8080\".\n"
              "  fix: 45-50 \"https:\" use https unsafe\n2:24 " +
                  shares);
    EXPECT_EQ(listing(R"(<database name="notes" sync="http://localhost:8080"></database>)", {"RYX324", "RYX326"}),
              "2:24 " + shares);
    EXPECT_EQ(listing(R"(<database name="notes" sync="off"></database>)", {"RYX324", "RYX326"}), "");
    EXPECT_NE(listing(R"(<database sync="on"></database>)", {"RYX326"}).find("Sync is on for this database: "),
              std::string::npos);
    const std::string both =
        listing(R"(<database name="notes" sync="on" sync_url="https://x.org"></database>)", {"RYX326"});
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 4);
}

} // namespace
} // namespace talvo_core
