// Drawing documents on disk, through real surfaces: the vector and raster JSON forms, the drawing
// store of a raster document, reopening from whichever form lies there, migration into the store,
// and documents that are old, hand-edited or broken.

#include "talvoapps/src/drawing/documents/draw_document_files.h"

#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"
#include "talvoapps/src/drawing/raster/draw_pixels.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"
#include "talvoapps/src/drawing/store/draw_store.h"
#include "talvoapps/src/media/image_cache.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/tests/drawing/draw_test_support.h"

#include "base/files.h"
#include "base/hook.h"
#include "base/http.h"
#include "base/json.h"
#include "base/log.h"
#include "base/loop.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace talvoapps {
namespace {

class DrawFiles : public DrawSurfaceTest {
protected:
    void SetUp() override {
        // A folder of its own on every run of the test, repeated ones too: a store or a write the
        // run before left still landing (under load) keeps to the folder it began in.
        static int runs = 0;
        support_ = std::filesystem::temp_directory_path() /
                   ("draw-files-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(++runs));
        std::filesystem::remove_all(support_);
        std::filesystem::create_directories(support_);
        RyxScope::setSupportFolder(support_);
        RyxAppRun::start();
    }
    void TearDown() override {
        DrawSurfaceTest::TearDown();
        settle();
        RyxAppRun::start();
        std::error_code error;
        std::filesystem::remove_all(support_, error);
    }
    std::filesystem::path folder(const std::string& id = "pad") { return *DrawDocuments::folder(id); }
    /// Starts a case from empty folders: the app's storage moves to a new folder, so that the
    /// stores and writes of the case before, which may still be landing, keep to the old one.
    void freshStorage() {
        std::filesystem::path next = support_ / ("storage-" + std::to_string(++storages_));
        std::filesystem::create_directories(next);
        RyxScope::setSupportFolder(next);
    }
    /// Lets every queued write land.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            base::Loop::runPending();
            base::Loop::runUntil([] { return false; }, 5);
        }
    }
    /// Ends the surface and the run's tables, as a new preview of the app does.
    void restart() {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        host_.pump(std::chrono::milliseconds(500));
        settle();
        RyxAppRun::start();
    }
    static DrawAttributes rasterPad() {
        return {
            {"id", "pad"}, {"persist", ""}, {"canvas-width", "400"}, {"canvas-height", "400"}, {"toolbar", "false"}};
    }
    static toolkit::Color at(const DrawSurfaceState& surface, int x, int y, int layer = 0) {
        const RasterImage& image = surface.layers()[std::size_t(layer)].raster;
        return image ? image->colorAt(x, y) : toolkit::Color(0);
    }
    static std::string png(int w, int h, toolkit::Color color) {
        RasterImage image = DrawRaster::render(w, h, [&](toolkit::Canvas& c) {
            toolkit::Paint paint;
            paint.color = color;
            c.drawRect(toolkit::Rect::fromLTWH(0, 0, w, h), paint);
        });
        return image->encodePng();
    }
    std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            files[entry.path().filename().string()] = *base::readFile(entry.path());
        return files;
    }

    std::filesystem::path support_;
    int storages_ = 0;
};

TEST_F(DrawFiles, AVectorDrawingComesBackFromItsFile) {
    show({{"id", "pad"}, {"persist", ""}, {"toolbar", "false"}});
    stroke({{10, 10}, {60, 60}});
    stroke({{80, 10}, {120, 60}});
    host_.pump(std::chrono::milliseconds(400));
    std::filesystem::path json = folder() / "_default.json";
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(json); }));
    base::Value root = *base::parseJson(*base::readFile(json));
    EXPECT_EQ(root.get("v").asInt(), 1);
    EXPECT_EQ(root.get("index").asInt(), 2);
    EXPECT_EQ(root.get("ops").size(), 2u);
    EXPECT_EQ(base::dumpJson(root.get("history")), "[[],[0],[0,1]]");
    EXPECT_FALSE(root.get("ops").at(0).contains("hardness"));
    restart();
    DrawSurfaceState& again = show({{"id", "pad"}, {"persist", ""}, {"toolbar", "false"}});
    ASSERT_TRUE(waitFor([&] { return again.ops().size() == 2; }));
    EXPECT_EQ(again.snapshotCount(), 3u);
    const auto& first = dynamic_cast<const DrawStroke&>(*again.ops().front());
    EXPECT_EQ(first.points.front(), (toolkit::Offset{10, 10}));
    EXPECT_EQ(first.spacing, 0.4);
}

TEST_F(DrawFiles, ARasterDrawingLivesInItsStoreWithItsUndo) {
    DrawSurfaceState& surface = show(rasterPad());
    for (int i = 0; i < 5; ++i) stroke({{20.0 + 60 * i, 50}, {40.0 + 60 * i, 50}});
    ASSERT_TRUE(waitFor([&] { return surface.rasterSteps().size() == 5; }));
    surface.onCommand("undo", std::nullopt);
    surface.onCommand("undo", std::nullopt);
    EXPECT_EQ(at(surface, 210, 50).alpha(), 0);
    EXPECT_GT(at(surface, 150, 50).alpha(), 0);
    restart();
    ASSERT_TRUE(std::filesystem::exists(folder() / "_default.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(folder() / "_default.json"));
    DrawSurfaceState& again = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return again.snapshotCount() == 6; }));
    EXPECT_EQ(again.historyIndex(), 3);
    EXPECT_GT(at(again, 150, 50).alpha(), 0); // third stroke
    EXPECT_EQ(at(again, 210, 50).alpha(), 0); // fourth, undone
    EXPECT_EQ(reading("pad", "canundo"), base::Value(true));
    again.onCommand("undo", std::nullopt);
    // A second undo while the first reads the store does nothing.
    again.onCommand("undo", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return again.historyIndex() == 2; }));
    EXPECT_EQ(at(again, 150, 50).alpha(), 0);
    EXPECT_GT(at(again, 90, 50).alpha(), 0);
    again.onCommand("redo", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return again.historyIndex() == 3; }));
    EXPECT_GT(at(again, 150, 50).alpha(), 0);
    // A new stroke cuts the redo positions.
    stroke({{300, 300}, {320, 320}});
    EXPECT_EQ(again.snapshotCount(), 5u);
    EXPECT_EQ(reading("pad", "canredo"), base::Value(false));
}

TEST_F(DrawFiles, ARasterJsonDocumentMovesIntoTheStore) {
    std::filesystem::path dir = folder();
    ASSERT_TRUE(base::writeFile(dir / "_default-L1.png", png(400, 400, toolkit::Color(0xff00ff00))));
    ASSERT_TRUE(base::writeFile(dir / "_default.json",
                                R"({"v":2,"raster":[400,400],"files":["_default-L1.png"],"layers":[],"active":1})"));
    DrawSurfaceState& surface = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(dir / "_default.json"); }));
    EXPECT_FALSE(std::filesystem::exists(dir / "_default-L1.png"));
    EXPECT_EQ(at(surface, 5, 5), toolkit::Color(0xff00ff00));
    restart();
    DrawSurfaceState& again = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return at(again, 399, 399) == toolkit::Color(0xff00ff00); }));
    EXPECT_EQ(reading("pad", "canundo"), base::Value(false));
}

// A document whose pixels were let go while parked is read again from its store on the surface
// that shows it: the undo steps that surface took back from the record go, and its undo reaches
// into the store.
TEST_F(DrawFiles, ADocumentReadAgainOnTheSurfaceShowingItLetsItsOldUndoStepsGo) {
    std::filesystem::path dir = folder();
    ASSERT_TRUE(base::writeFile(dir / "a-L1.png", png(400, 400, toolkit::Color(0xff00ff00))));
    ASSERT_TRUE(
        base::writeFile(dir / "a.json", R"({"v":2,"raster":[400,400],"files":["a-L1.png"],"layers":[],"active":1})"));
    DrawAttributes a = rasterPad(), b = rasterPad();
    a["document"] = "a";
    b["document"] = "b";
    DrawSurfaceState& surface = show(a);
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(dir / "a.json"); }));
    stroke({{20, 50}, {60, 50}});
    stroke({{20, 150}, {60, 150}});
    settle();
    ASSERT_EQ(surface.rasterSteps().size(), 2u);
    RasterImage before = surface.rasterSteps()[1]->patches.at(0).before;
    ASSERT_EQ(RasterRefs::count(before), 1);
    // Parking "b" after "a" lets a's pixels go (its layer file was read): "a" is read again.
    show(b);
    settle();
    show(a);
    ASSERT_TRUE(waitFor([&] {
        return !DrawDocuments::document("pad|a")->restoring && at(surface, 5, 5) == toolkit::Color(0xff00ff00);
    }));
    EXPECT_EQ(surface.historyIndex(), 2);
    EXPECT_EQ(surface.rasterSteps().size(), surface.snapshotCount() - 1);
    EXPECT_EQ(RasterRefs::count(before), 0) << "the old step's saved pixels are let go";
    surface.onCommand("undo", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return surface.historyIndex() == 1; }));
    EXPECT_EQ(at(surface, 40, 150), toolkit::Color(0xff00ff00));
    EXPECT_GT(at(surface, 40, 50).alpha(), 0);
}

TEST_F(DrawFiles, AVectorDocumentOnARasterSurfaceIsScaledIntoIt) {
    std::filesystem::path dir = folder();
    ASSERT_TRUE(base::writeFile(
        dir / "_default.json",
        R"({"v":1,"box":[200,100],"index":0,"history":[[0]],"ops":[{"kind":"stroke","layer":1,"color":4278190080,"width":4,"alpha":1,"points":[[10,10],[20,20]]}]})"));
    DrawSurfaceState& surface = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(dir / "_default.json"); }));
    const auto& stroke = dynamic_cast<const DrawStroke&>(*surface.ops().front());
    EXPECT_EQ(stroke.points.back(), (toolkit::Offset{40, 80}));
    EXPECT_EQ(stroke.width, 8);
    EXPECT_GT(at(surface, 30, 60).alpha(), 0);
}

TEST_F(DrawFiles, OfTwoOverlappingWritesOnlyTheLaterWritesTheJson) {
    std::filesystem::path dir = folder();
    // Every file that lands in the folder (each write goes through a rename into place).
    int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    DrawSurfaceState& surface = show({{"id", "pad"}, {"persist", ""}, {"toolbar", "false"}, {"tool", "fill"}});
    // A fill on the free canvas is a bitmap of the whole area: its side file takes a while to encode.
    stroke({{200, 200}});
    ASSERT_TRUE(waitFor([&] { return surface.ops().size() == 1; }));
    host_.pump(std::chrono::milliseconds(400));
    command("pad", "pen");
    stroke({{10, 10}, {60, 60}});
    host_.pump(std::chrono::milliseconds(400));
    std::filesystem::path json = dir / "_default.json";
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(json); }));
    settle();
    EXPECT_EQ(base::parseJson(*base::readFile(json))->get("index").asInt(), 2);
    int jsonWrites = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_MOVED_TO) && event->len && std::string(event->name) == "_default.json") ++jsonWrites;
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(jsonWrites, 1);
}

TEST_F(DrawFiles, AStampStrokeFromAFileGetsItsPictureBack) {
    std::filesystem::path dir = folder();
    std::filesystem::path stamp = support_ / "star.png";
    ASSERT_TRUE(base::writeFile(stamp, png(16, 16, toolkit::Color(0xff00ff00))));
    std::string stroke = R"({"kind":"stroke","layer":1,"color":4278190080,"width":12,"cap":"round","alpha":1,)"
                         R"("eraser":false,"points":[[20,20],[80,20]],"taper":0,"stamp":")" +
                         stamp.string() + R"("})";
    std::string gone = R"({"kind":"stroke","layer":1,"color":4278190080,"width":12,"cap":"round","alpha":1,)"
                       R"("eraser":false,"points":[[20,60],[80,60]],"taper":0,"stamp":"/no/such/stamp.png"})";
    ASSERT_TRUE(base::writeFile(dir / "_default.json", R"({"v":1,"ops":[)" + stroke + "," + gone +
                                                           R"(],"history":[[],[0],[0,1]],"index":2})"));
    base::LogCapture log;
    DrawSurfaceState& surface = show({{"id", "pad"}, {"persist", ""}, {"toolbar", "false"}});
    ASSERT_TRUE(waitFor([&] { return surface.ops().size() == 2; })) << ::testing::PrintToString(log.lines());
    const auto& kept = dynamic_cast<const DrawStroke&>(*surface.ops()[0]);
    ASSERT_TRUE(kept.stampImage);
    EXPECT_EQ(kept.stampImage->colorAt(8, 8), toolkit::Color(0xff00ff00));
    // A stamp that cannot be had leaves its stroke drawn as a plain one, with a log line.
    EXPECT_FALSE(dynamic_cast<const DrawStroke&>(*surface.ops()[1]).stampImage);
    EXPECT_TRUE(log.contains("[Draw] image failed to load: /no/such/stamp.png"));
}

TEST_F(DrawFiles, AStampFromTheNetworkComesThroughTheImageCache) {
    base::Hook<std::filesystem::path()>::Override cacheRoot =
        ImageCacheManager::cacheRoot().scoped([this] { return support_ / "cache"; });
    base::HttpServer server;
    std::string red = png(8, 8, toolkit::Color(0xffff0000));
    int served = 0;
    server.route("/red.png", [&](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        ++served;
        response.serveBytes(request, red, "image/png");
    });
    ASSERT_TRUE(server.listen(0).ok());
    DrawAttributes attributes = rasterPad();
    attributes.erase("persist");
    DrawSurfaceState& surface = show(attributes);
    command("pad", "pen.shape", server.baseUrl() + "/red.png");
    ASSERT_TRUE(waitFor([&] { return served > 0 && surface.tools().penShape.ends_with("/red.png"); }));
    // The stamp arrives, then a stroke prints it.
    ASSERT_TRUE(waitFor([&] {
        stroke({{100, 100}, {200, 100}});
        return at(surface, 150, 100) == toolkit::Color(0xffff0000);
    }));
    EXPECT_FALSE(std::filesystem::is_empty(support_ / "cache"));
}

TEST_F(DrawFiles, ALayerSourceFollowsTheVariablesItNames) {
    ASSERT_TRUE(base::writeFile(support_ / "red.png", png(400, 400, toolkit::Color(0xffff0000))));
    ASSERT_TRUE(base::writeFile(support_ / "blue.png", png(400, 400, toolkit::Color(0xff0000ff))));
    RyxVariablePtr picture = makeVariable(base::Value((support_ / "red").string()));
    RyxVarScope::Frame frame;
    frame.vars["picture"] = picture;
    DrawSurfaceArgs args;
    args.attributes = {{"canvas-width", "400"}, {"canvas-height", "400"}, {"toolbar", "false"}};
    // The first names the variable inside a template, the second plainly, the third one that is not there.
    args.layerSpecs = {{{"src", "@{$picture}.png"}}, {{"src", "$Picture.png"}}, {{"src", "$nothing/red.png"}}};
    args.attributes["layers"] = "3";
    host_.pumpWidget(
        RyxVarScopeWidget::make(std::make_shared<RyxVarScope>(std::move(frame)), DrawSurface::make(std::move(args))));
    host_.pumpFrame();
    DrawSurfaceState& surface = state();
    ASSERT_TRUE(waitFor([&] {
        return at(surface, 5, 5) == toolkit::Color(0xffff0000) && at(surface, 5, 5, 1) == toolkit::Color(0xffff0000);
    }));
    EXPECT_EQ(at(surface, 5, 5, 2), toolkit::Color(0));
    picture->setValue(base::Value((support_ / "blue").string()));
    ASSERT_TRUE(waitFor([&] {
        return at(surface, 5, 5) == toolkit::Color(0xff0000ff) && at(surface, 5, 5, 1) == toolkit::Color(0xff0000ff);
    }));
}

TEST_F(DrawFiles, AMigrationWhoseRowSaveFailsKeepsTheJson) {
    std::filesystem::path dir = folder();
    ASSERT_TRUE(base::writeFile(dir / "_default-L1.png", png(400, 400, toolkit::Color(0xff0000ff))));
    std::string json = R"({"v":2,"raster":[400,400],"files":["_default-L1.png"],"layers":[],"active":1})";
    ASSERT_TRUE(base::writeFile(dir / "_default.json", json));
    // A store whose document row cannot be written.
    sqlite3* db = nullptr;
    sqlite3_open((dir / "_default.sqlite").c_str(), &db);
    for (const std::string& create : DrawStore::schema()) sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON document BEGIN SELECT RAISE(ABORT, 'refused'); END",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    base::LogCapture log;
    DrawSurfaceState& surface = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return log.contains("[Draw] could not migrate the document: "); }));
    EXPECT_EQ(*base::readFile(dir / "_default.json"), json);
    EXPECT_TRUE(std::filesystem::exists(dir / "_default-L1.png"));
    EXPECT_EQ(at(surface, 5, 5), toolkit::Color(0xff0000ff));
}

TEST_F(DrawFiles, StoredTilesOfLayersADrawingCannotHaveAreIgnored) {
    std::filesystem::path dir = folder();
    {
        std::shared_ptr<DrawStore> store = base::runTask(DrawStore::open(dir / "_default.sqlite"));
        std::string tile = png(256, 256, toolkit::Color(0xff00ff00));
        std::vector<DrawTile> tiles = {DrawTile{0, 0, 0, tile, {}, 0, 0}, DrawTile{0, 0, 9, tile, {}, 0, 0},
                                       DrawTile{0, 0, 1000000, tile, {}, 0, 0}, DrawTile{40, 0, 0, tile, {}, 0, 0}};
        DrawStoreEvent event;
        event.kind = "migrate";
        base::runTask(store->commitEvent(std::move(event), {}, {}, std::nullopt, std::move(tiles), true, true));
        base::runTask(store->saveMeta({400, 400, {}, {}, 1, 0}));
        base::runTask(store->flush());
    }
    base::LogCapture log;
    DrawSurfaceState& surface = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return at(surface, 5, 5) == toolkit::Color(0xff00ff00); }));
    EXPECT_EQ(surface.layers().size(), 1u);
    EXPECT_TRUE(log.contains("ignored 2 stored tiles of layers the drawing cannot have"));
    EXPECT_TRUE(log.contains("skipped 1 stored tiles that are not tiles of this 400 × 400 document"));
}

TEST_F(DrawFiles, SideFilesAreOnlyThisDocumentsOwn) {
    std::filesystem::path dir = folder();
    std::filesystem::path outside = dir.parent_path() / "x.png";
    ASSERT_TRUE(base::writeFile(outside, png(400, 400, toolkit::Color(0xffff0000))));
    ASSERT_TRUE(base::writeFile(dir / "other-L1.png", png(400, 400, toolkit::Color(0xffff0000))));
    ASSERT_TRUE(base::writeFile(dir / "_default.json",
                                R"({"v":2,"files":["../x.png","other-L1.png","/etc/passwd"],"layers":[],"active":1})"));
    DrawSurfaceState& surface = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(dir / "_default.json"); }));
    EXPECT_EQ(at(surface, 5, 5).alpha(), 0);
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::exists(dir / "other-L1.png"));
    EXPECT_TRUE(DrawDocumentFiles::isSideName("_default-L3.png", "_default", true));
    EXPECT_FALSE(DrawDocumentFiles::isSideName("_default-L0.png", "_default", true));
    EXPECT_FALSE(DrawDocumentFiles::isSideName("_default-L01.png", "_default", true));
    EXPECT_TRUE(DrawDocumentFiles::isSideName("_default-0.png", "_default", false));
}

TEST_F(DrawFiles, BrokenDocumentsAreReportedAndNothingOnDiskChanges) {
    struct Case {
        const char* name;
        std::string json;
        bool raster;
    };
    std::string hugeLayer = png(1, 1, toolkit::Color(0xff000000));
    // The header of a 100,000 × 100,000 picture.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
    };
    hugeLayer.replace(16, 8, be32(100000) + be32(100000));
    const Case cases[] = {
        {"truncated", R"({"v":1,"history":[[0]],"ops":[{"kind":"stroke","la)", false},
        {"wrong types", R"({"v":1,"history":5,"ops":"none"})", false},
        {"a stroke without colour", R"({"v":1,"history":[[0]],"ops":[{"layer":1,"width":3,"alpha":1,"points":[]}]})",
         false},
        {"a position outside ops", R"({"v":1,"history":[[7]],"ops":[]})", false},
        {"not an object", "[1,2,3]", false},
        {"a layer file of 100,000 × 100,000", R"({"v":2,"files":["_default-L1.png"]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStorage();
        std::filesystem::path dir = folder();
        ASSERT_TRUE(base::writeFile(dir / "_default.json", c.json));
        if (c.raster) ASSERT_TRUE(base::writeFile(dir / "_default-L1.png", hugeLayer));
        std::map<std::string, std::string> before = snapshot(dir);
        base::LogCapture log;
        DrawSurfaceState& surface = show(c.raster ? rasterPad() : DrawAttributes{{"id", "pad"}, {"persist", ""}});
        ASSERT_TRUE(waitFor([&] { return log.contains("[Draw] could not restore _default: "); }));
        host_.pump(std::chrono::milliseconds(500));
        settle();
        EXPECT_TRUE(surface.ops().empty());
        EXPECT_EQ(snapshot(dir), before);
        restart();
    }
}

TEST_F(DrawFiles, AWriteThatFailsIsReportedAndKeepsWhatWasThere) {
    DrawSurfaceState& surface = show({{"id", "pad"}, {"persist", ""}, {"toolbar", "false"}});
    // A folder in the JSON file's place: the write cannot replace it.
    std::filesystem::create_directories(folder() / "_default.json" / "keep");
    base::LogCapture log;
    stroke({{10, 10}, {60, 60}});
    host_.pump(std::chrono::milliseconds(400));
    ASSERT_TRUE(waitFor([&] { return log.contains("[Draw] could not save _default: "); }));
    EXPECT_TRUE(std::filesystem::is_directory(folder() / "_default.json" / "keep"));
    EXPECT_EQ(surface.ops().size(), 1u);
}

} // namespace
} // namespace talvoapps

namespace talvoapps {
namespace {

/// How the preview tears a drawing down: another app's preview is made first, so its run begins
/// (the run's tables dropped) while the surface is still up, and the surface goes after.
class DrawTearDown : public DrawFiles {
protected:
    void otherAppThenBack() {
        RyxAppRun::start();
        host_.pumpWidget(toolkit::SizedBox::shrink());
        RyxAppRun::start();
    }
    /// A surface built in the place of the one shown (the page built again), under a new key.
    DrawSurfaceState& buildAgain(const std::string& key) {
        DrawSurfaceArgs args;
        args.attributes = rasterPad();
        host_.pumpWidget(toolkit::KeyedSubtree::make(toolkit::makeKey(key), DrawSurface::make(std::move(args))));
        host_.pumpFrame();
        return state();
    }
    /// One case of a drawing left for another app's run: in empty folders, the change is made on
    /// a new surface, the other app runs at once, and `back` must come to hold on the surface
    /// shown again.
    struct AwayCase {
        const char* name;
        DrawAttributes attributes;
        std::function<void()> change;
        std::function<bool(DrawSurfaceState&)> back;
    };
    void awayAndBack(const AwayCase& c) {
        SCOPED_TRACE(c.name);
        freshStorage();
        show(c.attributes);
        c.change();
        otherAppThenBack();
        DrawSurfaceState& again = show(c.attributes);
        EXPECT_TRUE(waitFor([&] { return c.back(again); }));
        restart();
    }
    /// A drawing with one stroke across (20..60, 50) kept in its store, the run ended.
    void strokeInTheStore() {
        show(rasterPad());
        stroke({{20, 50}, {60, 50}});
        host_.pump(std::chrono::milliseconds(400));
        settle();
        restart();
    }
};

TEST_F(DrawTearDown, AChangeNotYetWrittenComesBackAfterAnotherAppsRun) {
    const DrawAttributes vector{{"id", "pad"}, {"persist", ""}, {"toolbar", "false"}};
    const AwayCase cases[] = {
        {"a vector stroke within the write's delay", vector,
         [this] {
             stroke({{10, 10}, {60, 60}});
             host_.pump(std::chrono::milliseconds(400));
             stroke({{80, 10}, {120, 60}});
         },
         [](DrawSurfaceState& s) { return s.ops().size() == 2 && s.historyIndex() == 2; }},
        {"a second raster stroke, its commit under way", rasterPad(),
         [this] {
             stroke({{20, 50}, {60, 50}});
             host_.pump(std::chrono::milliseconds(400));
             settle();
             stroke({{20, 150}, {60, 150}});
         },
         [](DrawSurfaceState& s) {
             return at(s, 40, 50).alpha() > 0 && at(s, 40, 150).alpha() > 0 && s.historyIndex() == 2;
         }},
        {"a layer hidden within the write's delay", rasterPad(),
         [this] {
             stroke({{20, 50}, {60, 50}});
             host_.pump(std::chrono::milliseconds(400));
             settle();
             command("pad", "layer.1.hide");
         },
         [](DrawSurfaceState& s) { return at(s, 40, 50).alpha() > 0 && !s.layers()[0].visible; }},
    };
    for (const AwayCase& c : cases) awayAndBack(c);
}

// The first stroke's commit waits for the store's open, which may not even have made the file
// when the restore begun right after the tear-down looks for it.
TEST_F(DrawTearDown, TheFirstRasterStrokeMadeWhileItsStoreOpensComesBackAfterAnotherAppsRun) {
    awayAndBack({"a first stroke", rasterPad(),
                 [this] {
                     stroke({{20, 50}, {60, 50}});
                 },
                 [](DrawSurfaceState& s) { return at(s, 40, 50).alpha() > 0 && s.historyIndex() == 1; }});
}

// The other changes that wait for the store's open reach it before the drawing is read again.
TEST_F(DrawTearDown, WhatANewDrawingsStoreIsAskedWhileItOpensComesBackAfterAnotherAppsRun) {
    const AwayCase cases[] = {
        {"a layer hidden, nothing drawn", rasterPad(), [this] { command("pad", "layer.1.hide"); },
         [](DrawSurfaceState& s) { return !s.layers()[0].visible; }},
        {"the first stroke undone", rasterPad(),
         [this] {
             stroke({{20, 50}, {60, 50}});
             command("pad", "undo");
         },
         [](DrawSurfaceState& s) {
             return s.snapshotCount() == 2 && s.historyIndex() == 0 && at(s, 40, 50).alpha() == 0;
         }},
    };
    for (const AwayCase& c : cases) awayAndBack(c);
}

// A drawing put away while its store still opens has its changes on their way into the store:
// nothing is written beside the store, and it comes back as the store has it, later changes too.
TEST_F(DrawTearDown, ADrawingPutAwayWhileItsStoreOpensIsKeptInTheStoreAlone) {
    show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return !DrawDocuments::document("pad|")->restoring; }));
    stroke({{20, 50}, {60, 50}});
    otherAppThenBack();
    settle();
    std::filesystem::path dir = folder();
    EXPECT_TRUE(std::filesystem::exists(dir / "_default.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(dir / "_default.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "_default-L1.png"));
    DrawSurfaceState& again = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return at(again, 40, 50).alpha() > 0 && again.historyIndex() == 1; }));
    again.onCommand("undo", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return again.historyIndex() == 0 && at(again, 40, 50).alpha() == 0; }));
    restart();
    DrawSurfaceState& last = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return last.snapshotCount() == 2 && !DrawDocuments::document("pad|")->restoring; }));
    EXPECT_EQ(last.historyIndex(), 0);
    EXPECT_EQ(at(last, 40, 50).alpha(), 0);
    EXPECT_EQ(reading("pad", "canredo"), base::Value(true));
}

// A store that fails to open once the drawing is put away leaves the JSON form as the drawing's
// only copy: it is written then, and the drawing comes back from it.
TEST_F(DrawTearDown, ADrawingWhoseStoreFailsToOpenAsItIsPutAwayIsWrittenAsJson) {
    show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return !DrawDocuments::document("pad|")->restoring; }));
    // The store's file cannot be opened: a folder stands in its place.
    std::filesystem::create_directories(folder() / "_default.sqlite" / "keep");
    base::LogCapture log;
    stroke({{20, 50}, {60, 50}});
    otherAppThenBack();
    // The store is tried and the JSON written off the loop: waited for, however long that takes.
    EXPECT_TRUE(waitFor([&] { return log.contains("[Draw] no document store: "); }));
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(folder() / "_default.json"); }));
    DrawSurfaceState& again = show(rasterPad());
    EXPECT_TRUE(waitFor([&] { return at(again, 40, 50).alpha() > 0; }));
}

TEST_F(DrawTearDown, ACommitAnsweredAfterTheRunEndedStillWritesTheDocument) {
    show(rasterPad());
    stroke({{20, 50}, {60, 50}});
    // The run ends with the surface still up, and the store answers the commit before it goes.
    RyxAppRun::start();
    settle();
    host_.pumpWidget(toolkit::SizedBox::shrink());
    // The ended run's document is not kept by the new one.
    EXPECT_FALSE(DrawDocuments::lastParked());
    settle();
    RyxAppRun::start();
    DrawSurfaceState& again = show(rasterPad());
    ASSERT_TRUE(waitFor([&] { return at(again, 40, 50).alpha() > 0; }));
    EXPECT_EQ(reading("pad", "canundo"), base::Value(true));
}

TEST_F(DrawTearDown, APageBuiltAgainKeepsTheDrawingAndItsUndo) {
    for (bool restored : {false, true}) {
        SCOPED_TRACE(restored ? "restored from the store" : "drawn in this run");
        freshStorage();
        if (restored) strokeInTheStore();
        DrawSurfaceState& first = buildAgain("first");
        if (restored) {
            ASSERT_TRUE(waitFor([&] { return at(first, 40, 50).alpha() > 0; }));
        } else {
            ASSERT_TRUE(
                waitFor([&] { return first.snapshotCount() == 1 && !DrawDocuments::document("pad|")->restoring; }));
            stroke({{20, 50}, {60, 50}});
            settle();
        }
        DrawSurfaceState& again = buildAgain("again");
        EXPECT_GT(at(again, 40, 50).alpha(), 0);
        EXPECT_EQ(again.historyIndex(), 1);
        again.onCommand("undo", std::nullopt);
        EXPECT_TRUE(waitFor([&] { return again.historyIndex() == 0 && at(again, 40, 50).alpha() == 0; }));
        restart();
    }
}

TEST_F(DrawTearDown, ARestoreWhoseSurfaceWentComesBackToTheOneShownNow) {
    strokeInTheStore();
    // The page is built again before the first surface's restore has had its turn.
    buildAgain("first");
    DrawSurfaceState& again = buildAgain("again");
    EXPECT_TRUE(waitFor([&] { return at(again, 40, 50).alpha() > 0; }));
    EXPECT_EQ(again.historyIndex(), 1);
}

} // namespace
} // namespace talvoapps
