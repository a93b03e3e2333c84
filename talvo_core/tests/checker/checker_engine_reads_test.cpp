// What the engine reads, the checker accepts: every `<config>` key the engine's configuration
// and its other parts read, and every attribute each tag's builder reads, checks without a
// finding that says the engine never reads it.

#include "checker_listing.h"

#include "base/ascii.h"
#include "talvo_core/src/language/language_tables_data.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/tags/builder_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace talvo_core {
namespace {

using testing::listing;

TEST(CheckerEngineReads, EveryConfigKeyTheEngineReadsIsKnown) {
    ASSERT_FALSE(talvoapps::Config::readKeys().empty());
    for (std::string_view key : talvoapps::Config::readKeys()) {
        const std::string text = "<app><config " + std::string(key) + "=\"1\"/><screen name=\"Home\"/></app>";
        EXPECT_EQ(listing(text, {"RYX120"}), "") << key;
        // A reader takes either spelling of a key.
        std::string dashed(key);
        std::replace(dashed.begin(), dashed.end(), '_', '-');
        EXPECT_EQ(listing("<app><config " + dashed + "=\"1\"/><screen name=\"Home\"/></app>", {"RYX120"}), "")
            << dashed;
    }
    EXPECT_NE(listing("<app><config app_nmae=\"x\"/><screen name=\"Home\"/></app>", {"RYX120"}), "");
}

TEST(CheckerEngineReads, EveryAttributeATagsBuilderReadsIsKnownOnIt) {
    std::map<std::string_view, std::string_view> readsOf;
    for (const language_data::NamePair& row : language_data::builderReads()) readsOf.emplace(row.first, row.second);
    const std::set<std::string_view> standIns(language_data::standInBuilders().begin(),
                                              language_data::standInBuilders().end());
    std::size_t checked = 0;
    for (const language_data::NamePair& row : language_data::tagBuilders()) {
        const std::string_view tag = row.first;
        if (standIns.contains(row.second) || tag.find_first_not_of("abcdefghijklmnopqrstuvwxyz-_") != tag.npos)
            continue;
        for (std::string_view attribute : base::splitAt(readsOf[row.second], ' ')) {
            if (attribute.empty() || attribute.starts_with("on")) continue;
            const std::string text =
                "<" + std::string(tag) + " " + std::string(attribute) + "=\"1\"></" + std::string(tag) + ">";
            const std::string found = listing(text, {"RYX120"});
            EXPECT_EQ(found.find("never reads " + std::string(attribute)), std::string::npos)
                << "<" << tag << " " << attribute << "> (" << row.second << "):\n"
                << found;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

// The element wrapper reads its names on every element: the focus a clickable element takes
// ("autofocus", "tabindex"), the confirm dialog before its action ("confirm-title", …) and the
// device gate ("device-show", "device:ignore").
TEST(CheckerEngineReads, EveryAttributeTheElementWrapperReadsIsKnownOnEveryTag) {
    for (std::string_view tag : {"button", "box", "text", "icon", "list-tile"}) {
        for (std::string_view attribute : talvoapps::BuilderReads::elementWide()) {
            const std::string text =
                "<" + std::string(tag) + " " + std::string(attribute) + "=\"1\"></" + std::string(tag) + ">";
            const std::string found = listing(text, {"RYX120"});
            EXPECT_EQ(found.find("never reads"), std::string::npos) << "<" << tag << " " << attribute << ">:\n"
                                                                    << found;
        }
    }
    EXPECT_EQ(listing("<app><screen name=\"Home\"><main><button autofocus=\"true\" @click=\"$n = 1\" "
                      "confirm=\"Erase all?\" confirm-title=\"Erase\" confirm-label=\"Erase\" "
                      "cancel-label=\"Keep\" confirm-style=\"destructive\">Go</button></main></screen></app>",
                      {"RYX120"}),
              "");
}

// What the engine reads of an element when it meets it, before its builder: a fixed layer's
// placement, an indicator drawn in place, and what a request does around its reply.
TEST(CheckerEngineReads, WhatTheEngineReadsBeforeTheBuilderIsKnown) {
    const char* const texts[] = {
        "<fixed top=\"5\" right=\"8\"><text>Hi</text></fixed>",
        "<fixed bottom=\"0\" left=\"0\"><text>Hi</text></fixed>",
        "<indicator id=\"spin\" show=\"true\"></indicator>",
        "<button action=\"/save\" method=\"post\" loading=\"#spin target:#list\" include=\"#form\" "
        "params=\"not secret\" delay=\"200\" scroll=\"top\">Save</button>",
        "<card dismiss=\"true\" dismiss-direction=\"left\"><text>Swipe</text></card>",
        "<p device:show=\"tv\" device-ignore=\"watch\">Hi</p>",
    };
    for (const char* text : texts) {
        const std::string screen = std::string("<app><screen name=\"Home\"><main>") + text + "</main></screen></app>";
        EXPECT_EQ(listing(screen, {"RYX120"}), "") << text;
    }
    // A placement on another tag is still nothing.
    EXPECT_NE(
        listing("<app><screen name=\"Home\"><main><button top=\"5\">Hi</button></main></screen></app>", {"RYX120"}),
        "");
}

} // namespace
} // namespace talvo_core
