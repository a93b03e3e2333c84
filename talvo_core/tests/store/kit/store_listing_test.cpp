/*
 * Checks the listing texts kept per locale in store/listing.json: the limits of each store, the
 * problems reported for texts that pass them, and loading and saving. The limit tests work on
 * listings in memory, while the file tests write JSON into a temporary folder, load it and compare
 * what is on disk afterwards. Locales and their texts keep the order of the file through load and
 * save. A file that cannot be understood is refused with StoreFileFormatError and left unchanged.
 */
#include "talvo_core/src/store/kit/store_listing.h"

#include "talvo_core/src/store/kit/store_file.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using talvo_core::StoreListing;
using talvo_core::testing::contentOf;
using talvo_core::testing::TempFolder;

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Gives the refusal's message, or "no failure" when the load went through. Other exception types
// are not caught and fail the test.
std::string listingLoadFailure(const TempFolder& folder) {
    try {
        StoreListing::load(folder.path());
    } catch (const talvo_core::StoreFileFormatError& error) {
        return error.what();
    }
    return "no failure";
}

TEST(StoreListing, TheLimitsTable) {
    EXPECT_EQ(StoreListing::fields(),
              (std::vector<std::string>{"title", "subtitle", "short", "description", "keywords", "promo", "whatsNew"}));
    struct Row {
        const char* field;
        std::optional<int> appStore, googlePlay;
    };
    // An empty limit means that the store sets none for the field; "name" is not a listing field,
    // so it has none in either store.
    const Row rows[] = {{"title", 30, 30},           {"subtitle", 30, {}},  {"short", {}, 80},
                        {"description", 4000, 4000}, {"keywords", 100, {}}, {"promo", 170, {}},
                        {"whatsNew", 4000, {}},      {"name", {}, {}}};
    for (const Row& row : rows) {
        EXPECT_EQ(StoreListing::limit(row.field, "app_store"), row.appStore) << row.field;
        EXPECT_EQ(StoreListing::limit(row.field, "google_play"), row.googlePlay) << row.field;
    }
}

TEST(StoreListing, TextsOverTheirLimitPerStore) {
    struct Case {
        const char* field;
        std::string text;
        std::vector<std::string> appStore, googlePlay;
    };
    const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
    // Length is counted in characters, neither in bytes nor in UTF-16 units: 30 emoji are 120
    // bytes and 60 units, yet they fit the title's 30. A field without a limit in a store is never
    // reported there, as with short in the App Store.
    const Case cases[] = {
        {"title", std::string(30, 'a'), {}, {}},
        {"title",
         std::string(31, 'a'),
         {"en-US title: 31 of 30 characters (App Store)"},
         {"en-US title: 31 of 30 characters (Google Play)"}},
        {"title", repeated(emoji, 30), {}, {}},
        {"title",
         repeated(emoji, 10000),
         {"en-US title: 10000 of 30 characters (App Store)"},
         {"en-US title: 10000 of 30 characters (Google Play)"}},
        {"title", repeated("é", 30), {}, {}},
        {"short", std::string(90, 's'), {}, {"en-US short: 90 of 80 characters (Google Play)"}},
        {"whatsNew", std::string(5000, 'w'), {"en-US whatsNew: 5000 of 4000 characters (App Store)"}, {}},
        {"keywords", std::string(101, ','), {"en-US keywords: 101 of 100 characters (App Store)"}, {}},
    };
    for (const Case& c : cases) {
        // A new listing for each case keeps an earlier text from adding its own problem.
        StoreListing listing;
        listing.set("en-US", c.field, c.text);
        EXPECT_EQ(listing.problems("app_store"), c.appStore) << c.field << " " << c.text.size();
        EXPECT_EQ(listing.problems("google_play"), c.googlePlay) << c.field << " " << c.text.size();
    }
}

TEST(StoreListing, LoadKeepsOrderAndDropsWhatIsNotAText) {
    TempFolder folder;
    // Three things get lost here: the unknown field "name", the subtitle that is a number, and the
    // locale whose value is a text. The empty ja-JP stays, since an object without texts is still
    // a locale.
    folder.write("store/listing.json", R"({
  "fr-FR": {"whatsNew": "Nouveau", "title": "Météo", "name": "x", "subtitle": 3},
  "de-DE": "not a locale",
  "en-US": {"title": "  Weather  ", "short": "Forecasts"},
  "ja-JP": {}
})");
    StoreListing listing = StoreListing::load(folder.path());
    ASSERT_EQ(listing.locales.size(), 3u);
    EXPECT_EQ(listing.locales[0].first, "fr-FR");
    // The texts keep the file's order, whatsNew before title, and not the order of fields().
    EXPECT_EQ(listing.locales[0].second, (talvo_core::ListingTexts{{"whatsNew", "Nouveau"}, {"title", "Météo"}}));
    EXPECT_EQ(listing.get("en-US", "title"), "  Weather  "); // as stored, not trimmed
    EXPECT_TRUE(listing.locales[2].second.empty());

    listing.save(folder.path());
    // Save writes what load kept, so the dropped members are gone from the file too.
    EXPECT_EQ(contentOf(folder / "store/listing.json"), R"({
  "fr-FR": {
    "whatsNew": "Nouveau",
    "title": "Météo"
  },
  "en-US": {
    "title": "  Weather  ",
    "short": "Forecasts"
  },
  "ja-JP": {}
}
)");
}

TEST(StoreListing, AMissingFileIsAnEmptyListing) {
    TempFolder folder;
    StoreListing listing = StoreListing::load(folder.path());
    EXPECT_TRUE(listing.locales.empty());
    EXPECT_TRUE(listing.problems("app_store").empty());
    // Setting a text adds its locale when the listing does not have it yet.
    listing.set("en-US", "title", "Weather");
    listing.save(folder.path()); // makes store/
    EXPECT_EQ(StoreListing::load(folder.path()).get("en-US", "title"), "Weather");
}

TEST(StoreListing, DamagedFilesAreRefusedAndLeftAsTheyAre) {
    struct Case {
        std::string text;
        std::string failure; // its beginning
    };
    // This text is well-formed but 100,000 objects deep. It must end in an ordinary refusal, where
    // a parser that recursed without a bound could run out of stack.
    std::string deep = repeated("{\"a\":", 100000) + "1" + repeated("}", 100000);
    // An empty failure accepts any message, as the parser's wording is not fixed here.
    const Case cases[] = {
        {"[1, 2]", "listing.json is not an object of locales"},
        {"\"text\"", "listing.json is not an object of locales"},
        {R"({"en-US": {"title": "Wea)", ""},
        {deep, ""},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder.write("store/listing.json", c.text);
        const std::string failure = listingLoadFailure(folder);
        EXPECT_NE(failure, "no failure");
        EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
        EXPECT_EQ(contentOf(path), c.text);
    }
}

TEST(StoreListing, AFilePast16MiBIsNotRead) {
    TempFolder folder;
    const std::string path = folder.write("store/listing.json", "{}");
    // Growing the file fills it with zero bytes, so the test need not build 100 MiB of text
    // itself.
    std::filesystem::resize_file(path, 100ull * 1024 * 1024);
    // Zero bytes are no JSON either; getting the message about the size shows that it is checked
    // before parsing.
    EXPECT_EQ(listingLoadFailure(folder), "listing.json is larger than 16 MiB and was not read.");
    EXPECT_EQ(std::filesystem::file_size(path), 100ull * 1024 * 1024);
}

} // namespace
