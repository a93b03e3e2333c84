// The tag palette: the filter over names and descriptions, the spelling of key glyphs, the
// grouped view's headers and their counts, the hover card's timing and place, the clicks, and
// the diagrams' pixels (the carousel cut at the tile, the pixels grid's first square, the empty
// corner of the QR picture, the particles' accent, both palettes).

#include "corvane/ui/tags/tag_palette_pane.h"

#include "base/tests/test_paths.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/tags/tag_diagrams.h"
#include "corvane/ui/tags/tag_draft.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::hasKey;

// The pointers refer to catalogue entries; the names are copied, so the lists can be compared with
// == and printed.
std::vector<std::string> namesOf(const std::vector<const TagEntry*>& entries) {
    std::vector<std::string> names;
    for (const TagEntry* entry : entries) names.push_back(entry->tag);
    return names;
}

// Returns a reference into the catalogue itself. An unknown tag records a failure but does not
// stop the test; the first entry is returned then, just to have something valid, so later failures
// in the same test may be a result of the first.
const TagEntry& entryOf(const std::string& tag) {
    for (const TagGroup& group : kTagGroups())
        for (const TagEntry& entry : group.entries)
            if (entry.tag == tag) return entry;
    ADD_FAILURE() << tag;
    return kTagGroups().front().entries.front();
}

// The matches are checked against a list built here by a plain walk over the catalogue, so a
// missing tag, an extra one or a changed order would all show.
TEST(TagPaletteFilterTest, NamesAndDescriptionsMatchInCatalogueOrderWhatEverTheCase) {
    // The query is trimmed and lowered before it is used. One made of blanks ends up empty, which
    // the pane treats as no search at all.
    EXPECT_EQ(TagPalettePane::queryOf("  \t "), "");
    EXPECT_EQ(TagPalettePane::queryOf("  APP "), "app");
    const auto upper = namesOf(TagPalettePane::matches(kTagGroups(), TagPalettePane::queryOf("APP")));
    const auto lower = namesOf(TagPalettePane::matches(kTagGroups(), "app"));
    EXPECT_EQ(upper, lower);
    // The three names hold the query as the whole name, at its start and at its end.
    for (const char* name : {"app", "app-bar", "rate-app"})
        EXPECT_NE(std::find(lower.begin(), lower.end(), name), lower.end()) << name;
    // Every match holds the query in its name or description, and the order is the catalogue's.
    std::vector<std::string> expected;
    for (const TagGroup& group : kTagGroups())
        for (const TagEntry& entry : group.entries) {
            // The description is copied because it is lowered for the comparison; names are
            // compared as they are stored.
            std::string description = entry.description;
            std::transform(description.begin(), description.end(), description.begin(), ::tolower);
            if (entry.tag.find("app") != std::string::npos || description.find("app") != std::string::npos)
                expected.push_back(entry.tag);
        }
    EXPECT_EQ(lower, expected);

    // The words people look for a tag by find it: "image" finds the picture tag.
    const std::pair<const char*, const char*> lookups[] = {{"image", "img"}, {"picture", "img"}, {"photo", "camera"}};
    // The word need not be part of the name: "image" does not occur in "img", so that hit has to
    // come from the description. The tag may stand anywhere in the results.
    for (const auto& [query, tag] : lookups) {
        const auto found = namesOf(TagPalettePane::matches(kTagGroups(), query));
        EXPECT_NE(std::find(found.begin(), found.end(), tag), found.end()) << query;
    }

    // A word of a help paragraph alone is not searched.
    const TagEntry& rail = entryOf("navigation-rail");
    // Makes sure that the word really is in the help paragraph; if it were not, the empty result
    // below would prove nothing.
    ASSERT_TRUE(rail.help && rail.help->find("crashes") != std::string::npos);
    EXPECT_TRUE(TagPalettePane::matches(kTagGroups(), "crashes").empty());
    // The message quotes the query after trimming and lowering, so "Crashes" is shown as
    // "crashes".
    EXPECT_EQ(TagPalettePane::noMatchText(TagPalettePane::queryOf("Crashes")), "No tag matches \"crashes\"");
}

TEST(TagPaletteFilterTest, KeyGlyphsReadAsLinuxKeys) {
    struct Row {
        const char* text;
        const char* expected;
    };
    // The modifiers come out in a fixed order with Ctrl first, whatever order the glyphs had: ⌥⌘
    // becomes Ctrl+Alt. The key after them may be a letter of several bytes, as é is. Without ⌘,
    // or with no key after it, the text is left as it was.
    const Row rows[] = {
        {"(⌘/ toggles one)", "(Ctrl+/ toggles one)"},
        {"⌘⇧P opens it", "Ctrl+Shift+P opens it"},
        {"⌥⌘é", "Ctrl+Alt+é"},
        {"⇧X stays", "⇧X stays"},
        {"ends with ⌘", "ends with ⌘"},
        {"no glyph", "no glyph"},
    };
    for (const Row& row : rows) EXPECT_EQ(TagPalettePane::spellKeys(row.text), row.expected) << row.text;
    // Ties the rule to the real catalogue: the description of the comment tag has to hold a glyph
    // that is spelled out.
    EXPECT_NE(TagPalettePane::spellKeys(entryOf("comment").description).find("Ctrl+/"), std::string::npos);
}

// Shows the pane in the top left corner of a window that is wider than it. Pane and window
// coordinates are therefore the same, and points to the right of x = 320 lie outside the pane.
class TagPalettePaneTest : public ::testing::Test {
protected:
    // The height decides how many rows are in view, and so which tiles and headers exist in the
    // tree.
    void show(double height = 700) {
        host.pumpWidget(Talvo::themed(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child =
                 toolkit::SizedBox::make({.width = 320,
                                          .height = height,
                                          .child = TagPalettePane::make({.onInsert = [this](const TagEntry& entry) {
                                              // Records the names of inserted tags in order, so a
                                              // test can tell one insertion from two.
                                              inserted.push_back(entry.tag);
                                          }})})})));
    }
    // A missing key is reported without stopping the test, as a function that returns a value
    // cannot use ASSERT. The caller then goes on with an empty rectangle.
    toolkit::Rect rectOf(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        EXPECT_FALSE(found.empty()) << key;
        return found.empty() ? toolkit::Rect{} : found[0].rect;
    }

    toolkit::HeadlessHost host{{800, 720}, 1};
    std::vector<std::string> inserted;
};

TEST_F(TagPalettePaneTest, ClosedGroupsShowOnlyTheirHeadersAndCounts) {
    host.setSize({800, 3000}); // every header in view
    // The pane has to be as tall as the enlarged window: rows out of view are not built, and a
    // header below the edge would look like a missing one.
    show(3000);
    struct Row {
        const char* title;
        const char* count;
        const char* firstTile;
    };
    // The counts are the sizes of the groups, so adding a tag to one of them means changing its
    // number here. The last column names a tile that would be in the tree if the group were open.
    const Row closed[] = {{"Structure", "9", "app"},
                          {"Components", "15", "icon"},
                          {"Overlays", "6", "dialog"},
                          {"Media & device", "17", "img"},
                          {"Invisible", "8", "config"}};
    for (const Row& row : closed) {
        EXPECT_TRUE(hasKey(host, std::string("tag-group-") + row.title)) << row.title;
        EXPECT_FALSE(toolkit::find::text(host, row.count).empty()) << row.title;
        EXPECT_FALSE(hasKey(host, std::string("tag-") + row.firstTile)) << row.title;
    }
    // These tiles belong to groups that are open from the start.
    for (const char* open : {"tag-comment", "tag-block", "tag-h1", "tag-form"}) EXPECT_TRUE(hasKey(host, open));

    // A tap on the header opens the group and a second one closes it again.
    testing::tapKey(host, "tag-group-Structure");
    EXPECT_TRUE(hasKey(host, "tag-app-bar"));
    testing::tapKey(host, "tag-group-Structure");
    EXPECT_FALSE(hasKey(host, "tag-app-bar"));
}

// Every symbol the palette and the component pictures draw is one of the symbol fonts' own: a name
// the fonts lack is drawn as a question mark.
TEST_F(TagPalettePaneTest, EverySymbolItDrawsIsKnownToTheSymbolFonts) {
    // The directory is set for the whole process and is put back to empty at the end of the test.
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    host.setSize({800, 3000});
    show(3000);
    // The glyph given for a name that does not exist serves as the sample of "unknown". A symbol
    // the fonts lack would come out equal to it, so no list of valid names is needed. The outlined
    // style gets a sample of its own.
    const talvoapps::IconGlyph unknown =
        talvoapps::IconManager::glyphOf("no_such_symbol", talvoapps::IconStyle::rounded);
    const talvoapps::IconGlyph unknownOutlined =
        talvoapps::IconManager::glyphOf("no_such_symbol", talvoapps::IconStyle::outlined);
    const auto icons = toolkit::find::byType<talvoapps::SymbolIcon>(host);
    // With no icons in the tree the loop below would pass without checking anything.
    ASSERT_FALSE(icons.empty());
    for (const auto& found : icons) {
        const talvoapps::IconGlyph& glyph = static_cast<const talvoapps::SymbolIcon&>(found.widget()).args.glyph;
        EXPECT_NE(glyph, unknown);
        EXPECT_NE(glyph, unknownOutlined);
    }
    // A group may have no icon, so an empty name is accepted.
    for (const TagGroup& group : kTagGroups())
        EXPECT_TRUE(group.icon.empty() || talvoIconKnown(group.icon)) << group.title << ": " << group.icon;
    for (const ComponentIconEntry& entry : componentIcons())
        EXPECT_TRUE(talvoIconKnown(entry.symbol)) << entry.name << ": " << entry.symbol;
    // The counter-check: if the lookup said yes to every name, the two loops above would prove
    // nothing.
    EXPECT_FALSE(talvoIconKnown("no_such_symbol"));
    talvoapps::IconFontTable::setFontDirectory({});
}

TEST_F(TagPalettePaneTest, OnlyTheRowsInViewAreBuilt) {
    // At 300 px high the pane has room for its first rows, while the later groups stay out of the
    // tree.
    show(300);
    EXPECT_TRUE(hasKey(host, "tag-comment"));
    EXPECT_FALSE(hasKey(host, "tag-form")) << "the Forms group lies far below the view";
    EXPECT_FALSE(hasKey(host, "tag-group-Invisible"));
    // Three 78-px tiles 8 apart fit across the 296 px inside the list's padding.
    EXPECT_EQ(TagPalettePane::tilesPerRow(320), 3);
    // A fourth tile would need 4 × 78 + 3 × 8 = 336 px, more than the 296 there are. A pane too
    // narrow for even one tile still gets one per row and never zero.
    EXPECT_EQ(TagPalettePane::tilesPerRow(10), 1);
    const toolkit::Rect first = rectOf("tag-block");
    const std::vector<toolkit::Rect> row = {first, rectOf("tag-section"), rectOf("tag-row")};
    // The tiles share one top edge, and each begins exactly one gap to the right of the tile
    // before it.
    for (std::size_t i = 1; i < row.size(); ++i) {
        EXPECT_DOUBLE_EQ(row[i].top, first.top);
        EXPECT_DOUBLE_EQ(row[i].left, row[i - 1].right + TagPalettePane::kGap);
    }
}

TEST_F(TagPalettePaneTest, SearchShowsMatchesWithoutHeadersAndClears) {
    show();
    testing::tapKey(host, "tag-search");
    // Three blanks make an empty query, so the groups stay and there is no clear button, although
    // the field is not empty.
    testing::typeText(host, "   ");
    EXPECT_TRUE(hasKey(host, "tag-group-Notes")) << "blanks keep the groups";
    EXPECT_FALSE(hasKey(host, "tag-search-clear"));
    // The field now holds the three blanks and "APP", so this also checks that the pane trims and
    // lowers what was typed.
    testing::typeText(host, "APP");
    EXPECT_FALSE(hasKey(host, "tag-group-Notes"));
    for (const char* tile : {"tag-app", "tag-app-bar", "tag-rate-app"}) EXPECT_TRUE(hasKey(host, tile)) << tile;
    testing::tapKey(host, "tag-search-clear");
    EXPECT_TRUE(hasKey(host, "tag-group-Notes"));

    // The field is tapped again so that it has the focus before the next word is typed.
    testing::tapKey(host, "tag-search");
    testing::typeText(host, "Crashes");
    EXPECT_FALSE(toolkit::find::text(host, "No tag matches \"crashes\"").empty());
}

// The wait is 1200 ms and starts again on each tile. After 1000 ms on the first and 1000 ms on the
// second, 2000 ms have passed in all, but the second tile has had just 1000. At 1199 ms there is
// still no card, and the last millisecond brings it.
TEST_F(TagPalettePaneTest, TheCardWaitsForRestOnOneTileAndStandsBelowIt) {
    show();
    const toolkit::Rect h1 = rectOf("tag-comment"), h2 = rectOf("tag-banner");
    host.hoverAt(h1.center());
    host.pump(1000ms);
    host.hoverAt(h2.center()); // moved on before the card came
    host.pump(1000ms);
    EXPECT_FALSE(hasKey(host, "tag-hint"));
    host.pump(199ms);
    EXPECT_FALSE(hasKey(host, "tag-hint"));
    host.pump(1ms);
    host.pump();
    ASSERT_TRUE(hasKey(host, "tag-hint"));
    const toolkit::Rect card = rectOf("tag-hint");
    // The card starts at the edge of the list's content and not at the tile: 12 px is half of the
    // 24 px by which the 296 px inside the padding fall short of the pane's 320.
    EXPECT_DOUBLE_EQ(card.left, 12);
    // The card stands 10 px below the tile that is hovered, so it does not cover it.
    EXPECT_DOUBLE_EQ(card.top, h2.bottom + 10);
    EXPECT_LE(card.width(), TagPalettePane::kCardWidth);

    // Leaving hides it at once; so does a click, which inserts.
    host.hoverAt({700, 700});
    host.pump();
    EXPECT_FALSE(hasKey(host, "tag-hint"));
    // After leaving, the wait begins anew, so the same tile needs the full 1200 ms again.
    host.hoverAt(h2.center());
    host.pump(1200ms);
    host.pump();
    ASSERT_TRUE(hasKey(host, "tag-hint"));
    // The pointer stays on the tile, so it is the click and not a leave that takes the card away.
    host.tapAt(h2.center());
    host.pump();
    EXPECT_FALSE(hasKey(host, "tag-hint"));
    EXPECT_EQ(inserted, std::vector<std::string>{"banner"});
}

// The card is placed from the tile's rectangle, so once the list moves it would stand beside the
// wrong tile; it is hidden instead.
TEST_F(TagPalettePaneTest, ScrollingHidesTheCard) {
    show();
    const toolkit::Rect p = rectOf("tag-block");
    host.hoverAt(p.center());
    host.pump(1200ms);
    host.pump();
    ASSERT_TRUE(hasKey(host, "tag-hint"));
    // The drag starts inside the pane and goes up by 60 px, which scrolls the list.
    host.dragFrom({300, 400}, {0, -60});
    host.pump();
    EXPECT_FALSE(hasKey(host, "tag-hint"));
}

// The pane is taken away halfway through the wait, 600 of 1200 ms. The time pumped afterwards
// passes the moment the card was due, so a wait that outlived its pane would show itself here.
TEST_F(TagPalettePaneTest, APaneThatGoesWhileATileIsHoveredHearsNothingMore) {
    show();
    host.hoverAt(rectOf("tag-comment").center());
    host.pump(600ms);
    host.pumpWidget(toolkit::SizedBox::make({.width = 10, .height = 10})); // another app's pane
    host.hoverAt({700, 700});
    host.pump(1200ms);
    host.pump();
    EXPECT_FALSE(hasKey(host, "tag-hint"));
    EXPECT_TRUE(inserted.empty());
}

// ---- diagrams ----------------------------------------------------------------------------------

class TagDiagramTest : public ::testing::Test {
protected:
    /// The diagram in a 78 × 50 tile 11 px from the left of a 100 × 50 host.
    toolkit::Image render(Diagram kind) {
        // The tile covers columns 11 to 88 of the 100. The strips of 11 px on both sides stay
        // black, so anything drawn past the tile's edge can be seen in columns 10 and 89.
        host.pumpWidget(toolkit::Container::make(
            {.color = kBack,
             .child = toolkit::Align::make(
                 {.alignment = toolkit::Alignment::topLeft(),
                  .child = toolkit::Padding::make(
                      {.padding = toolkit::EdgeInsets::only(11, 0, 0, 0), .child = tagDiagram(kind)})})}));
        return host.renderToImage();
    }
    // Opaque black, also the default back of over() and the value that the pixel checks compare
    // with; the three have to be changed together.
    static constexpr toolkit::Color kBack{0xFF000000};
    toolkit::HeadlessHost host{{100, 50}, 1};
};

// The colour of a paint laid over `under` (the black back unless given).
toolkit::Color over(toolkit::Color paint, toolkit::Color under = toolkit::Color(0xFF000000)) {
    // Ordinary blending of a translucent colour over an opaque one, so the result is opaque too.
    const double a = paint.alpha() / 255.0;
    // Adding 0.5 before the cut to int rounds to the nearest value. With alpha 128, 200 over 0 is
    // 100.39, which becomes 100.
    auto mix = [a](int top, int bottom) { return static_cast<int>(top * a + bottom * (1 - a) + 0.5); };
    return toolkit::Color::fromARGB(255, mix(paint.red(), under.red()), mix(paint.green(), under.green()),
                                    mix(paint.blue(), under.blue()));
}

// Allows a difference of 3 in each channel for rounding in the blending. Alpha is not compared.
void expectNear(toolkit::Color got, toolkit::Color want, const char* what) {
    EXPECT_NEAR(got.red(), want.red(), 3) << what;
    EXPECT_NEAR(got.green(), want.green(), 3) << what;
    EXPECT_NEAR(got.blue(), want.blue(), 3) << what;
}

TEST_F(TagDiagramTest, ShapesLandWhereTheirKindsPutThem) {
    // The expected colours are worked out from the current palette, so the test holds for
    // whichever palette is set.
    const toolkit::Color faint = over(Talvo::textFaint().withOpacity(0.5));
    const toolkit::Color accent = over(Talvo::accentSoft().withOpacity(0.8));
    // Box coordinates are tile coordinates less (9, 7); the tile starts at x 11 in the host.
    auto at = [](double bx, double by) { return std::pair{static_cast<int>(11 + 9 + bx), static_cast<int>(7 + by)}; };

    // Row 7 + 15 = 22 is read at both edges. The tile starts at column 11 and is 78 wide, so
    // column 88 is its last and 89 the first outside.
    toolkit::Image carousel = render(Diagram::carousel);
    expectNear(carousel.colorAt(11, 7 + 15), faint, "the left card reaches the tile's edge");
    expectNear(carousel.colorAt(10, 7 + 15), kBack, "and is cut there");
    expectNear(carousel.colorAt(88, 7 + 15), faint, "the right card reaches the other edge");
    expectNear(carousel.colorAt(89, 7 + 15), kBack, "and is cut there too");

    toolkit::Image pixels = render(Diagram::pixels);
    // The point becomes pixel (33, 13): 20 + 13.5 and 7 + 6.5, both cut to whole numbers. In the
    // host the square runs from 32.5 to 36.5 across and from 12.5 to 16.5 down, so this pixel lies
    // wholly inside and is not mixed with the back at an edge.
    auto [px, py] = at(13.5, 6.5); // inside the first square, (12.5, 5.5) to (16.5, 9.5): a "0"
    expectNear(pixels.colorAt(px, py), faint, "the first square");
    // This is pixel (31, 11), which ends before the square begins at 32.5 and 12.5.
    auto [gx, gy] = at(11.5, 4.5);
    expectNear(pixels.colorAt(gx, gy), kBack, "nothing before it");
    auto [sx, sy] = at(18.5, 6.5); // the second square of the first row is a "1"
    expectNear(pixels.colorAt(sx, sy), accent, "the second square");

    toolkit::Image qr = render(Diagram::qr);
    auto [ex, ey] = at(33, 18); // row 1, column 2 holds a "1" inside the finder's corner: left out
    expectNear(qr.colorAt(ex, ey), faint, "the corner under the finder mark");
    auto [mx, my] = at(36, 15); // row 0, column 3: drawn over the faint square
    // Two layers meet here, so the accent is blended over the faint colour and not over the black
    // back; the result is lighter or darker than a plain accent accordingly.
    expectNear(qr.colorAt(mx, my), over(Talvo::accentSoft().withOpacity(0.8), faint), "a data module");

    toolkit::Image particles = render(Diagram::particles);
    // Radius 2 takes the accent colour just as radius 3 does, so a limit between the two sizes
    // would fail here.
    auto [dx, dy] = at(8, 26); // radius exactly 2
    expectNear(particles.colorAt(dx, dy), accent, "a dot of radius 2");
    auto [bx, by] = at(34, 20); // radius 3
    expectNear(particles.colorAt(bx, by), accent, "a dot of radius 3");
}

TEST_F(TagDiagramTest, EveryKindDrawsInsideItsTileAndFollowsThePalette) {
    // The palette is shared by the process, so it is kept here and put back after the light
    // picture is drawn.
    const TalvoColors dark = Talvo::colors();
    // The loop turns numbers into kinds, which relies on the kinds being numbered from 0 without
    // gaps.
    for (int i = 0; i < kDiagramKinds; ++i) {
        const auto kind = static_cast<Diagram>(i);
        toolkit::Image image = render(kind);
        bool drawn = false;
        // Looks for the first pixel inside the tile that differs from the back; one is enough to
        // show that the kind draws something.
        for (int y = 0; y < 50 && !drawn; ++y)
            for (int x = 11; x < 89 && !drawn; ++x) drawn = image.pixel(x, y) != 0xFF000000u;
        EXPECT_TRUE(drawn) << "kind " << i;
        // The columns directly outside the tile are checked over the full height, so a shape that
        // is not cut at the edge is found in any row.
        for (int y = 0; y < 50; ++y) {
            EXPECT_EQ(image.pixel(10, y), 0xFF000000u) << "kind " << i;
            EXPECT_EQ(image.pixel(89, y), 0xFF000000u) << "kind " << i;
        }
    }
    const toolkit::Image inDark = render(Diagram::button);
    Talvo::setColors(TalvoColors::light());
    // The same kind is drawn again after the palette changed. If a drawing kept from the dark
    // palette were used again, the two pixels would be equal.
    const toolkit::Image inLight = render(Diagram::button);
    Talvo::setColors(dark);
    EXPECT_NE(inDark.pixel(40, 25), inLight.pixel(40, 25));
}

// The picture kept per kind is copied where the drawing would land: at pixel ratios 1 and 2 and at
// whole, half and quarter device pixels, every kind matches its drawing shape by shape over an
// opaque back, within rounding; a canvas turned a little still draws (shape by shape).
TEST(TagDiagramPictureTest, AKeptPictureMatchesTheDrawingWhereverItLands) {
    struct Place {
        double scale;
        double x;
        double y;
    };
    // Pictures kept by earlier tests are dropped, so the comparison starts with ones made here.
    forgetTagDiagramPictures();
    // The offsets are multiplied by the scale: (3, 5) at scale 2 lands on whole device pixels,
    // (3.25, 5.5) on 6.5 and 11, and (0.5, 0.75) at scale 1 on a half and a quarter pixel.
    for (const Place place : {Place{1, 11, 0}, Place{2, 3, 5}, Place{2, 3.25, 5.5}, Place{1, 0.5, 0.75}}) {
        for (int i = 0; i < kDiagramKinds; ++i) {
            const auto kind = static_cast<Diagram>(i);
            auto paint = [&](bool kept) {
                // Room for the largest case: at scale 2 the tile at (3.25, 5.5) ends at 162.5
                // across and 111 down, inside 200 × 120.
                toolkit::Image image = toolkit::Image::create(100 * 2, 60 * 2);
                toolkit::Canvas canvas(image);
                canvas.drawColor(toolkit::Color(0xFF101820));
                // The scale comes before the translation, so the offset is counted in scaled
                // units; the other order would place the tile elsewhere for scale 2.
                canvas.scale(place.scale, place.scale);
                canvas.translate(place.x, place.y);
                if (kept) paintTagDiagram(canvas, kind, {78, 50});
                else drawDiagramStraight(canvas, kind, {78, 50});
                return image;
            };
            // Drawn shape by shape, as the reference that the copied picture is held against.
            const toolkit::Image straight = paint(false);
            paint(true); // makes the picture
            const toolkit::Image kept = paint(true);
            int worst = 0;
            for (int y = 0; y < straight.height(); ++y)
                for (int x = 0; x < straight.width(); ++x) {
                    const toolkit::Color a = straight.colorAt(x, y);
                    const toolkit::Color b = kept.colorAt(x, y);
                    // Keeps the largest difference found in any channel of any pixel, so a single
                    // wrong pixel is enough to fail and is not averaged away.
                    worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                      std::abs(a.blue() - b.blue())});
                }
            EXPECT_LE(worst, 2) << "kind " << i << " at scale " << place.scale << ", (" << place.x << ", " << place.y
                                << ")";
        }
    }
    // No back is painted here, so a pixel counts as drawn as soon as it is not 0; this relies on a
    // new image starting out as zeros.
    toolkit::Image turned = toolkit::Image::create(100, 60);
    toolkit::Canvas canvas(turned);
    // A turned canvas cannot take a straight copy of the picture, so this checks that the drawing
    // does not simply vanish.
    canvas.rotate(0.01);
    paintTagDiagram(canvas, Diagram::button, {78, 50});
    bool drawn = false;
    for (int y = 0; y < 60 && !drawn; ++y)
        for (int x = 0; x < 100 && !drawn; ++x) drawn = turned.pixel(x, y) != 0;
    EXPECT_TRUE(drawn);
    // Leaves no kept pictures behind for the tests that run after this one.
    forgetTagDiagramPictures();
}

} // namespace
} // namespace corvane
