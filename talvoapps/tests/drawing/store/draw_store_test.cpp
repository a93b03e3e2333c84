// The drawing store on real SQLite files in a temporary folder: its tables, tile geometry, events
// with their undo and after tiles, the redo tail, compaction, and files it must refuse.

#include "talvoapps/src/drawing/store/draw_store.h"

#include "talvoapps/src/drawing/raster/draw_pixels.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"

#include "base/files.h"
#include "base/task.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

namespace talvoapps {
namespace {

// Gives each test a store file in a folder of its own. Tests work through the store and can check
// the result with a separate SQLite connection, which sees only what has been committed to the
// file.
class DrawStoreFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("draw-store-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process id would otherwise bring old rows
        // into the test.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // The fixture's hold on the store is given up before its files are deleted.
        store_.reset();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    // Waits for the open to finish and keeps the store in the fixture. The reference is good only
    // while store_ holds that store, so not after a reset.
    DrawStore& open() {
        store_ = base::runTask(DrawStore::open(folder_ / "_default.sqlite"));
        return *store_;
    }
    /// One SQL answer column, read straight from the file.
    std::vector<std::string> column(const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_open((folder_ / "_default.sqlite").c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        std::vector<std::string> out;
        // SQL that does not prepare gives an empty list, not an error, so a mistyped query shows
        // up as a failed comparison.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(stmt, 0);
                // SQLite's text is valid only until the next step, so it is copied here. A NULL
                // column becomes the word "NULL".
                out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
        // The statement must be finalized first, because sqlite3_close refuses to close a
        // connection that still has one open.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }
    static DrawStoreEvent event(std::string kind) {
        DrawStoreEvent e;
        e.tMs = 1000;
        e.kind = std::move(kind);
        return e;
    }
    // The tile lies in row 0 and carries no raw pixels. Tests of the history pass short texts such
    // as "a1" as the PNG, since they only follow which rows are kept.
    static DrawTile tile(int tx, std::string png, int layer = 0) {
        return DrawTile{tx, 0, layer, std::move(png), {}, 0, 0};
    }

    std::filesystem::path folder_;
    std::shared_ptr<DrawStore> store_;
};

TEST_F(DrawStoreFile, TheTablesAreMadeExactlyAsWrittenInWalMode) {
    open();
    std::vector<std::string> expected;
    for (std::string create : DrawStore::schema()) {
        // SQLite records a CREATE TABLE statement without these 14 characters, so they are cut
        // before comparing. A statement lacking them would make erase throw.
        create.erase(create.find("IF NOT EXISTS "), 14);
        expected.push_back(create);
    }
    // The sqlite_sequence table is SQLite's own, made for AUTOINCREMENT, and is left out. Ordering
    // by rowid lists the tables as they were created.
    EXPECT_EQ(column("SELECT sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY rowid"),
              expected);
    EXPECT_EQ(column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // While the first store is held, opening its file answers the same object, so it is let go to
    // make the next open read the file anew.
    store_.reset();
    // Opened again, the same file is taken as it is.
    EXPECT_NO_THROW(open());
}

TEST(DrawStoreGeometry, TilesCoverTheDocumentAndPixelRectanglesGrowOutward) {
    std::vector<DrawTileRect> tiles = DrawStore::tilesUnder(toolkit::Rect::fromLTWH(0, 0, 600, 300), 600, 300);
    std::vector<std::pair<int, int>> at;
    for (const DrawTileRect& t : tiles) at.emplace_back(t.tx, t.ty);
    // Tiles are 256 pixels wide and high and come row by row. A width of 600 needs three columns,
    // the last 600 - 512 = 88 wide, and a height of 300 needs two rows, the last 300 - 256 = 44
    // high.
    EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(tiles[2].rect.width(), 88);
    EXPECT_EQ(tiles[3].rect.height(), 44);
    // Left and top round down and right and bottom round up, so 20.1 becomes 21 while the whole
    // number 8.0 stays 8.
    EXPECT_EQ(DrawRaster::pixelRect({10.2, 3.7, 20.1, 8.0}, 600, 300), (toolkit::Rect{10, 3, 21, 8}));
    // A rectangle wholly to the left of the document touches no tile.
    EXPECT_TRUE(DrawStore::tilesUnder({-50, 0, -10, 10}, 600, 300).empty());
}

TEST_F(DrawStoreFile, ACommitBehindTheHeadDropsTheRedoTailButNotLoggedCommands) {
    DrawStore& store = open();
    // The fourth argument is the step the new one builds on: 0 when there is none, then the number
    // the previous commit returned.
    std::int64_t one = base::runTask(store.commitEvent(event("stroke"), {tile(0, "a1")}, {tile(0, "u1")}, 0, {}));
    std::int64_t two = base::runTask(store.commitEvent(event("stroke"), {tile(0, "a2")}, {tile(0, "u2")}, one, {}));
    // The last argument, false, makes this a logged command: it gets a number and a place in the
    // events but is not a step to undo.
    std::int64_t logged = base::runTask(store.commitEvent(event("tool"), {}, {}, two, {}, false));
    base::runTask(store.saveMeta({10, 10, {}, {}, 1, two}));
    // Undo of the second step, then a new step from the first.
    base::runTask(store.restoreTiles(two, true, one));
    // Step two is still stored as redo when this commit builds on one, so two is dropped. The
    // logged command stays although its number is higher than one.
    std::int64_t three = base::runTask(store.commitEvent(event("fill"), {tile(1, "a3")}, {tile(1, "u3")}, one, {}));
    EXPECT_EQ(base::runTask(store.undoableSeqs()), (std::vector<std::int64_t>{one, three}));
    std::vector<std::int64_t> seqs;
    for (const DrawStoreEvent& e : base::runTask(store.events(0))) seqs.push_back(*e.seq);
    EXPECT_EQ(seqs, (std::vector<std::int64_t>{one, logged, three}));
    std::optional<DrawStoreMeta> meta = base::runTask(store.meta());
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->headSeq, three);
    // A logged command leaves the head where it is.
    base::runTask(store.commitEvent(event("layer"), {}, {}, three, {}, false));
    EXPECT_EQ(base::runTask(store.meta())->headSeq, three);
}

TEST_F(DrawStoreFile, ASecondOpenOfAFileInUseReadsWhatTheFirstHasQueued) {
    DrawStore& first = open();
    // A commit and the row queued by the holder of the first, not waited for.
    base::spawn(first.commitEvent(event("stroke"), {tile(0, "a1")}, {tile(0, "u1")}, 0, {}), "commit");
    base::spawn(first.saveMeta({10, 10, {}, {}, 1, 0}), "meta");
    std::shared_ptr<DrawStore> second = base::runTask(DrawStore::open(folder_ / "_default.sqlite"));
    // Both names must lead to one object, so that reads through the second queue behind the writes
    // of the first.
    EXPECT_EQ(second.get(), &first);
    std::optional<DrawStoreMeta> meta = base::runTask(second->meta());
    ASSERT_TRUE(meta);
    // The row was queued with head 0, yet the head must read 1, the number of the commit queued
    // before it.
    EXPECT_EQ(meta->headSeq, 1);
    EXPECT_EQ(base::runTask(second->undoableSeqs()), (std::vector<std::int64_t>{1}));
}

TEST_F(DrawStoreFile, SavingTheRowTwiceKeepsItsFirstTime) {
    DrawStore& store = open();
    base::runTask(store.saveMeta({600, 300, {base::ValueMap{{"visible", false}}}, {{"active", 2}}, 2, 0}));
    std::string created = column("SELECT created_ms FROM document").at(0);
    // This save changes the layers and the active layer, so the checks below can tell the replaced
    // values from the creation time that must stay.
    base::runTask(store.saveMeta({600, 300, {}, {{"active", 1}}, 1, 0}));
    EXPECT_EQ(column("SELECT created_ms FROM document").at(0), created);
    std::optional<DrawStoreMeta> meta = base::runTask(store.meta());
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->w, 600);
    EXPECT_EQ(meta->active, 1);
    EXPECT_TRUE(meta->layers.empty());
}

TEST_F(DrawStoreFile, CompactionKeepsTwoHundredStepsAndNeverCountsTheMigration) {
    DrawStore& store = open();
    // A migration's after tiles past the byte cap stay, and do not empty the history that follows.
    std::string big(DrawStore::kMaxBytes + 1024, 'x');
    // The migration is the first event in a new file and so gets number 1, which the last check
    // relies on.
    base::runTask(store.commitEvent(event("migrate"), {}, {}, std::nullopt, {tile(0, big)}, true, true));
    std::int64_t first = 0;
    for (int i = 1; i <= 201; ++i) {
        std::int64_t seq =
            base::runTask(store.commitEvent(event("stroke"), {tile(0, "a")}, {tile(0, "u")}, std::nullopt, {}));
        if (i == 1) first = seq;
        // Two hundred steps fit exactly. The migration is not among them and has not pushed any
        // out.
        if (i == 200) EXPECT_EQ(base::runTask(store.undoableSeqs()).size(), 200u);
    }
    std::vector<std::int64_t> seqs = base::runTask(store.undoableSeqs());
    EXPECT_EQ(seqs.size(), 200u);
    // The 201st stroke pushes out only the oldest step, so the list now starts at the second
    // stroke.
    EXPECT_EQ(seqs.front(), first + 1);
    // The events keep all 201 strokes and the migration, 202 in all: compaction takes away the
    // means to undo a step, not its entry.
    EXPECT_EQ(base::runTask(store.events(0)).size(), 202u);
    EXPECT_EQ(column("SELECT COUNT(*) FROM after WHERE seq = 1"), std::vector<std::string>{"1"});
}

TEST_F(DrawStoreFile, TilesComposeAndPatchAtTheDocumentSize) {
    RasterImage red = DrawRaster::render(300, 200, [](toolkit::Canvas& c) {
        toolkit::Paint paint;
        paint.color = toolkit::Color(0xffff0000);
        c.drawRect(toolkit::Rect::fromLTWH(0, 0, 300, 200), paint);
    });
    // A width of 300 gives two tiles, 256 and 44 pixels wide, both 200 high.
    std::vector<DrawTile> tiles = DrawStore::encodeTiles(red, DrawStore::tilesUnder({0, 0, 300, 200}, 300, 200), 0);
    ASSERT_EQ(tiles.size(), 2u);
    // The tiles come with raw pixels, and the PNG is made from them here. The patch below reuses
    // the PNG of the second tile.
    for (DrawTile& t : tiles) t.png = DrawPixels::png({t.argb, t.width, t.height}, true);
    RasterImage composed = DrawStore::composeTiles(tiles, 300, 200);
    ASSERT_TRUE(composed);
    // The last pixel lies in the second tile, at 299 - 256 = 43, so this also checks that the tile
    // was placed at its offset.
    EXPECT_EQ(composed->colorAt(299, 199), toolkit::Color(0xffff0000));
    // A tile without pixels clears its rectangle; one of another size is skipped.
    std::vector<DrawTile> patch = {DrawTile{1, 0, 0, std::nullopt, {}, 0, 0},
                                   DrawTile{0, 0, 0, tiles[1].png, {}, 0, 0}};
    // The first patch clears x from 256 to 299, which holds the pixel at 280. The second offers a
    // PNG 44 wide where 256 is needed, so it is skipped and the red at 10 stays.
    RasterImage patched = DrawStore::patchTiles(composed, patch, 300, 200);
    EXPECT_EQ(patched->colorAt(280, 10).alpha(), 0);
    EXPECT_EQ(patched->colorAt(10, 10), toolkit::Color(0xffff0000));
    // With no tile that has pixels there is nothing to compose, and the answer is an empty image.
    EXPECT_FALSE(DrawStore::composeTiles({DrawTile{0, 0, 0, std::nullopt, {}, 0, 0}}, 300, 200));
}

TEST_F(DrawStoreFile, FilesThatAreNotItsStoreAreRefusedAndLeftAsTheyWere) {
    struct Case {
        const char* name;
        std::string setup; // SQL run first, or a text written as the file
        bool sql;
    };
    const Case cases[] = {
        {"not a database", "hello, this is not SQLite at all, just some text that is long enough", false},
        {"another schema", "CREATE TABLE tiles(x INTEGER)", true},
        {"another app's table", "CREATE TABLE notes(body TEXT)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path file = folder_ / "_default.sqlite";
        // The cases share one path, so the file of the previous case has to go first; sqlite3_open
        // then creates a new one.
        std::filesystem::remove(file);
        if (c.sql) {
            sqlite3* db = nullptr;
            sqlite3_open(file.c_str(), &db);
            sqlite3_exec(db, c.setup.c_str(), nullptr, nullptr, nullptr);
            // Closing ends the setup's hold on the file before its bytes are read and the store
            // tries to open it.
            sqlite3_close(db);
        } else {
            ASSERT_TRUE(base::writeFile(file, c.setup));
        }
        // Comparing all bytes catches even a small change made before the refusal, such as a
        // switch to WAL mode, which SQLite records in the file header.
        std::string before = *base::readFile(file);
        EXPECT_THROW(base::runTask(DrawStore::open(file)), std::exception);
        EXPECT_EQ(*base::readFile(file), before);
    }
}

} // namespace
} // namespace talvoapps
