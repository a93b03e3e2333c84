// The map element and its tile view: attributes with their defaults and clamps, the markers list of
// any shape, the accessibility label, the tiles requested from a loopback tile server (paths and
// User-Agent), bad tile URLs and bad answers as error tiles, the memory and disk caches and their
// bound, the cap on requests in flight with cancelling, gestures and the position callback.

#include "talvoapps/src/charts/map/map_builders.h"

#include "talvoapps/src/charts/map/map_tile_cache.h"
#include "talvoapps/src/charts/map/map_tile_source.h"
#include "talvoapps/src/charts/map/map_tile_view.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/media/image_cache.h"
#include "talvoapps/src/tags/builders/accessible_node.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "base/loop.h"
#include "base/task.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/painting/image.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;
using toolkit::Offset;

/// A small PNG tile of one colour.
std::string tilePng(toolkit::Color color) {
    // Rows are reached through stride() because a row may take more bytes than 256 pixels of four
    // bytes; x then counts whole 32-bit pixels.
    toolkit::Image image = toolkit::Image::create(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            reinterpret_cast<std::uint32_t*>(image.data() + y * image.stride())[x] = color.value;
    // The pixels were written through the raw pointer, so the image is told of the change before
    // it is encoded.
    image.markDirty();
    return image.encodePng();
}

TagDataPtr record(std::string tag, TagAttributes attributes, std::vector<TagDataPtr> children = {}) {
    auto out = std::make_shared<TagData>();
    out->tag = std::move(tag);
    out->attributes = std::move(attributes);
    out->children = std::move(children);
    return out;
}

/// A loopback tile server that records each request's path and User-Agent.
struct TileServer {
    TileServer() {
        // One handler serves every path and picks the kind of answer by the first path segment.
        // The path and User-Agent are noted before any branch returns, so held and failing
        // requests count too, and both lists stay in step index by index.
        server.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            paths.push_back(request.path);
            userAgents.push_back(request.headers.get("User-Agent").value_or(""));
            if (request.headers.has("X-Evil")) smuggled = true;
            // Taking the stream and sending nothing leaves the answer open: the request stays in
            // flight until the client gives it up or the destructor closes the stream.
            if (request.path.starts_with("/hold/")) {
                held.push_back(response.stream());
                return;
            }
            // 2 << 20 is 2,097,152 bytes of the letter x declared as a PNG, so the label promises
            // a picture that the bytes do not hold.
            if (request.path.starts_with("/huge/")) {
                response.serveBytes(request, std::string(std::size_t{2} << 20, 'x'), "image/png");
                return;
            }
            if (request.path.starts_with("/text/")) {
                response.body = "<html>not a tile</html>";
                response.contentType = "text/html";
                return;
            }
            // The body is a good picture on purpose: the status of 500 alone has to make the tile
            // fail.
            if (request.path.starts_with("/fail/")) {
                response.status = 500;
                response.body = png;
                response.contentType = "image/png";
                return;
            }
            // The stream goes into both lists. A test ends it through cuts, and held makes sure
            // the destructor closes it if no test did; after a cut it is therefore closed a second
            // time.
            if (request.path.starts_with("/cut/")) {
                response.contentType = "image/png";
                std::shared_ptr<base::HttpStream> stream = response.stream();
                held.push_back(stream);
                cuts.push_back(stream);
                return;
            }
            response.serveBytes(request, png, "image/png");
        });
        // Port 0 lets the system choose a free port, so baseUrl() is of use only once this call
        // has succeeded.
        EXPECT_TRUE(server.listen(0).ok());
    }
    // The server is declared before the lists its handler writes to and so is destroyed after
    // them. Closing it here stops the handler while those lists still exist.
    ~TileServer() {
        for (auto& stream : held)
            if (stream) stream->close();
        server.close();
    }
    // Order and repeats are dropped; a test that counts requests has to use paths itself.
    std::set<std::string> pathSet() const { return {paths.begin(), paths.end()}; }

    base::HttpServer server;
    std::string png = tilePng(toolkit::Color(0xFF4A90D9));
    std::vector<std::string> paths;
    std::vector<std::string> userAgents;
    std::vector<std::shared_ptr<base::HttpStream>> held;
    std::vector<std::shared_ptr<base::HttpStream>> cuts;
    bool smuggled = false;
};

// Gives each test a tile server and a cache folder of its own, while the tile cache, its settings
// and the published readings are reached through static calls and shared. A test shows a map, lets
// settle() drive loop and frames together, then looks at the readings, the cache or the paths the
// server noted.
class MapTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so cacheFolder_ is ready when the
    // override captures its copy, and the server is listening before the body asks for its URL.
    // The random part, twelve hex digits, keeps test runs that overlap out of each other's
    // folders.
    MapTest()
        : cacheFolder_(fs::temp_directory_path() / ("corvane-map-test-" + base::hexOf(base::randomBytes(6)))),
          cacheRoot_(ImageCacheManager::cacheRoot().scoped([folder = cacheFolder_] { return folder; })) {
        // The three hosts are one server under three first segments, so a recorded path alone
        // tells which source the map chose.
        MapTileSettings& settings = MapTileSettings::current();
        settings.standardHost = tiles.server.baseUrl() + "/osm";
        settings.terrainHost = tiles.server.baseUrl() + "/topo";
        settings.satelliteHost = tiles.server.baseUrl() + "/esri";
    }
    // The order matters: the view goes first so that it wants no more tiles, then tasks are
    // cancelled and exchanges get up to five seconds to end, then pending disk writes finish.
    // Removing the folder earlier could let a late write bring it back. The error code keeps a
    // failed removal from throwing out of a destructor.
    ~MapTest() override {
        host.pumpWidget(toolkit::SizedBox::shrink());
        base::cancelSpawnedTasks();
        base::Loop::runUntil([] { return base::exchangesUnderWay() == 0; }, 5000);
        MapTileCache::instance().flushDisk();
        std::error_code error;
        fs::remove_all(cacheFolder_, error);
    }

    // The id "m" is what reading() and event() look under. The box is 393 by 600 at the top left,
    // so the middle of the map lies at (196.5, 300), which tests that tap or drag rely on.
    void show(TagAttributes attributes, std::vector<TagDataPtr> children = {}) {
        attributes.set("id", "m");
        TagDataPtr map = record("map", std::move(attributes), std::move(children));
        host.pumpWidget(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child = toolkit::SizedBox::make(
                 {.width = 393, .height = 600, .child = MapBuilders::buildMap(map, 0, 1, {})({})})}));
        host.pump();
    }
    // A missing or non-numeric value reads as NAN, which equals nothing, so a map that published
    // nothing cannot pass for one at 0, 0.
    double reading(const std::string& name) {
        RyxVariablePtr value = MediaStateRegistry::get("m." + name);
        return value && value->value().isNumber() ? value->value().asDouble() : NAN;
    }
    // An empty string stands for no event published yet, which the test of the non-interactive map
    // relies on.
    std::string event() {
        RyxVariablePtr value = MediaStateRegistry::get("m.event");
        return value && value->value().isString() ? value->value().asString() : "";
    }
    /// Lets the tile exchanges run until `done` holds (real time, bounded), a frame at a time.
    bool settle(const std::function<bool()>& done, int timeoutMs = 8000) {
        // Each turn draws a frame before asking `done`, since it is the frames that let the view
        // ask for tiles. A `done` that stays false makes this a plain wait of timeoutMs, used to
        // show that nothing more happens.
        const bool reached = base::Loop::runUntil(
            [&] {
                host.pump();
                return done();
            },
            timeoutMs);
        host.pump();
        return reached;
    }
    // With no accessible node the result is empty, so a missing node shows up as a wrong label and
    // not as a crash.
    std::string label() {
        std::vector<toolkit::FoundWidget> found = toolkit::find::byType<AccessibleNode>(host);
        if (found.empty()) return "";
        return static_cast<const AccessibleNode&>(found.front().widget()).args.label;
    }

    TileServer tiles;
    toolkit::HeadlessHost host{{393, 852}, 1};
    fs::path cacheFolder_;
    base::Hook<fs::path()>::Override cacheRoot_;
};

TEST_F(MapTest, AttributesReadWithTheirDefaultsAndClamps) {
    struct Case {
        TagAttributes attributes;
        double lat, lng, zoom;
    };
    // A finite zoom is clamped, 1 to 2 and 20 to 18, but "Infinity" gives the default 13 and not
    // the upper end. 1e999 is too large for a double and falls back to 0 in the same way. When
    // both spellings are present, lat wins over latitude.
    const std::vector<Case> cases = {
        {{}, 0, 0, 13},
        {{{"zoom", "1"}}, 0, 0, 2},
        {{{"zoom", "20"}}, 0, 0, 18},
        {{{"zoom", "abc"}}, 0, 0, 13},
        {{{"zoom", "Infinity"}, {"lat", "NaN"}, {"lng", "1e999"}}, 0, 0, 13},
        {{{"latitude", "51.5"}, {"longitude", "-0.12"}, {"zoom", " 15.5 "}}, 51.5, -0.12, 15.5},
        {{{"lat", "10"}, {"latitude", "20"}}, 10, 0, 13},
    };
    for (const Case& c : cases) {
        // Taking the old map away first makes each case build a new view instead of updating one
        // that already has a camera.
        host.pumpWidget(toolkit::SizedBox::shrink());
        show(c.attributes);
        EXPECT_DOUBLE_EQ(reading("lat"), c.lat);
        EXPECT_DOUBLE_EQ(reading("lng"), c.lng);
        EXPECT_DOUBLE_EQ(reading("zoom"), c.zoom);
    }
}

TEST_F(MapTest, TheMarkersListOfAnyShape) {
    struct Case {
        std::string text;
        std::size_t markers;
    };
    // One entry of the wrong type empties the whole list: a good marker followed by a label of 7
    // gives 0, not 1. Missing fields are no error, so [{}] is one marker, and an unknown colour
    // name or a number beyond a double's range keeps its marker. The 100,000 nested brackets must
    // be turned down without running out of stack.
    const std::vector<Case> cases = {
        {"", 0},
        {"  ", 0},
        {"not json", 0},
        {"{\"lat\":1}", 0},
        {"[1]", 0},
        {"[null]", 0},
        {"[{\"lat\":\"12.3\",\"lng\":1}]", 0},
        {"[{\"lat\":1,\"lng\":2},{\"label\":7}]", 0},
        {"[{\"lat\":1,\"lng\":2,\"color\":null}]", 0},
        {std::string(100000, '[') + std::string(100000, ']'), 0},
        {"[]", 0},
        {"[{}]", 1},
        {"[{\"latitude\":1,\"longitude\":2,\"label\":\"a\",\"color\":\"nonsense\",\"extra\":[1]}]", 1},
        {"[{\"lat\":1e400,\"lng\":2},{\"lat\":3,\"lng\":4}]", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapBuilders::parseJsonMarkers(c.text).size(), c.markers) << c.text.substr(0, 60);
    const std::vector<MapBuilders::MarkerData> read = MapBuilders::parseJsonMarkers(
        R"([{"latitude":1,"longitude":2,"label":"a","color":"nonsense"},{"color":"blue"}])");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].latitude, 1);
    EXPECT_EQ(read[0].longitude, 2);
    EXPECT_EQ(read[0].label, "a");
    EXPECT_EQ(read[0].color, toolkit::Color(0xFFF44336)) << "an unknown colour is red";
    EXPECT_NE(read[1].color, toolkit::Color(0xFFF44336));
}

TEST_F(MapTest, TheLabelCountsPinsAndListedMarkers) {
    auto pin = [](std::string lat) { return record("pin", {{"lat", std::move(lat)}, {"lng", "0"}}); };
    struct Case {
        std::vector<TagDataPtr> children;
        std::string markers;
        std::string label;
    };
    // Pins and listed markers add up, 2 + 3 = 5 in the first case. In the second the latitude
    // given as text empties the list and leaves the two pins. Children with other tags are not
    // counted, and a count of zero drops the "with" part.
    const std::vector<Case> cases = {
        {{pin("1"), pin("2")}, R"([{"lat":1},{"lat":2},{"lat":3}])", "Map centered at 51.5, 0.0 with 5 markers"},
        {{pin("1"), pin("2")}, R"([{"lat":"12.3"}])", "Map centered at 51.5, 0.0 with 2 markers"},
        {{pin("1")}, "", "Map centered at 51.5, 0.0 with 1 marker"},
        {{record("__skip__", {}), record("", {})}, "", "Map centered at 51.5, 0.0"},
    };
    for (const Case& c : cases) {
        host.pumpWidget(toolkit::SizedBox::shrink());
        TagAttributes attributes{{"lat", "51.5"}, {"lng", "0"}};
        // The attribute is left out when the case has no list, so those cases test a map without
        // it.
        if (!c.markers.empty()) attributes.set("markers", c.markers);
        show(attributes, c.children);
        EXPECT_EQ(label(), c.label);
    }
    // A whole number keeps one decimal, 151.0, while -33.8688 keeps its four.
    EXPECT_EQ(MapBuilders::accessibilityLabel(-33.8688, 151.0, 0), "Map centered at -33.8688, 151.0");
}

TEST_F(MapTest, TheViewKeyFollowsTheWrittenPlaceAndSource) {
    // Defaults appear with a decimal, but a written value goes into the key as it was typed: "5"
    // below stays 5 and does not become 5.0. A tile URL is added as a last part only when there is
    // one.
    EXPECT_EQ(MapBuilders::viewKey({}), "map_0.0|0.0|13.0|standard");
    EXPECT_EQ(MapBuilders::viewKey({{"latitude", "5"},
                                    {"lng", "6"},
                                    {"zoom", "3"},
                                    {"type", "terrain"},
                                    {"tile-url", "https://t/{z}/{x}/{y}"}}),
              "map_5|6|3|terrain|https://t/{z}/{x}/{y}");
}

TEST_F(MapTest, TilesComeFromTheSourceOfTheTypeWithTheUserAgent) {
    struct Case {
        TagAttributes attributes;
        std::string prefix;
        std::string userAgent;
    };
    // The type is matched by case, so "Satellite" gets the standard source. In the user agent the
    // line break is taken out and the text around it joined, which leaves "X-Evil: 1" as part of
    // the value.
    const std::vector<Case> cases = {
        {{}, "/osm/13/", "com.talvoapps.corvane"},
        {{{"type", "Satellite"}}, "/osm/13/", "com.talvoapps.corvane"},
        {{{"type", "terrain"}}, "/topo/13/", "com.talvoapps.corvane"},
        {{{"type", "satellite"}},
         "/esri/ArcGIS/rest/services/World_Imagery/MapServer/tile/13/",
         "com.talvoapps.corvane"},
        {{{"user-agent", "Field Notes/2.1\r\nX-Evil: 1"}}, "/osm/13/", "Field Notes/2.1X-Evil: 1"},
        {{{"tile-url", tiles.server.baseUrl() + "/own/{z}/{x}/{y}.png?k=1"}, {"zoom", "4"}},
         "/own/4/",
         "com.talvoapps.corvane"},
    };
    // Each case looks at a place of its own, so that none finds its tiles already in memory.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        host.pumpWidget(toolkit::SizedBox::shrink());
        tiles.paths.clear();
        tiles.userAgents.clear();
        TagAttributes attributes = c.attributes;
        // Case i looks at longitude 30 * i, which puts the satellite case, number 3, at 90
        // degrees: (90 + 180) / 360 * 8192 = 6144, the column expected at the end. A case inserted
        // before it would move that place and break the last check.
        attributes.set("lng", std::to_string(30 * i));
        show(attributes);
        // Waiting for nothing in flight also keeps late requests of this case out of the lists the
        // next one clears.
        ASSERT_TRUE(settle([&] { return tiles.paths.size() >= 4 && MapTileCache::instance().inFlight() == 0; }))
            << c.prefix << " got " << tiles.paths.size();
        for (std::size_t j = 0; j < tiles.paths.size(); ++j) {
            EXPECT_TRUE(tiles.paths[j].starts_with(c.prefix)) << tiles.paths[j];
            EXPECT_EQ(tiles.userAgents[j], c.userAgent);
        }
        // Paths are gathered here because the list is emptied at the start of each round.
        seen.merge(tiles.pathSet());
    }
    EXPECT_FALSE(tiles.smuggled) << "a line break in the user agent cannot add a header";
    // The satellite source names the row before the column: at 0, 90 and zoom 13 the tile south-east
    // of the centre is column 6144, row 4096.
    EXPECT_TRUE(seen.contains("/esri/ArcGIS/rest/services/World_Imagery/MapServer/tile/13/4096/6144"));
}

TEST_F(MapTest, ABadTileUrlGivesErrorTilesAndNoRequests) {
    const std::string base = tiles.server.baseUrl();
    for (const std::string& url :
         {std::string("ftp://127.0.0.1/{z}/{x}/{y}.png"), base + "/a/{z}/{x}.png",
          std::string("javascript:alert(1)//{z}/{x}/{y}"), std::string(""), base + "/a/{z}/{x}/{y}.png\r\nX-Evil: 1"}) {
        EXPECT_FALSE(TileUrlTemplate::parse(url)) << url;
        host.pumpWidget(toolkit::SizedBox::shrink());
        show({{"tile-url", url}, {"zoom", "3"}});
        // A tenth of a second gives a request that should not be made the time to reach the
        // server, which is checked once after the loop.
        settle([] { return false; }, 100);
        toolkit::Image image = host.renderToImage();
        // The error tile's ground and grid lines, all over the view.
        int ground = 0, all = 0;
        // Sampling every seventh pixel gives 83 rows of 55 points, 4,565 in all; more than 3,880
        // of them must show one of the three colours. The mask drops alpha, and the other 15 per
        // cent may be drawn over.
        for (int y = 10; y < 590; y += 7)
            for (int x = 10; x < 390; x += 7, ++all) {
                const std::uint32_t rgb = image.colorAt(x, y).value & 0xFFFFFF;
                if (rgb == 0xECEAE6u || rgb == 0xDDDAD4u || rgb == 0xA8A49Cu) ++ground;
            }
        EXPECT_GT(ground, all * 85 / 100) << url;
    }
    EXPECT_TRUE(tiles.paths.empty());
}

TEST_F(MapTest, BadAnswersBecomeErrorTilesInBoundedTime) {
    struct Case {
        const char* kind;
        bool silent; // given up only by the idle time-out
    };
    for (const Case& c :
         {Case{"huge", false}, Case{"text", false}, Case{"fail", false}, Case{"cut", false}, Case{"hold", true}}) {
        const char* kind = c.kind;
        host.pumpWidget(toolkit::SizedBox::shrink());
        const std::string url = tiles.server.baseUrl() + "/" + kind + "/{z}/{x}/{y}.png";
        show({{"tile-url", url}, {"zoom", "3"}, {"lat", "10"}, {"lng", "10"}});
        // At zoom 3 the world is 8 tiles wide: longitude 10 gives 190 / 360 * 8 = 4.2, column 4,
        // and latitude 10 falls at about 3.8, row 3. A change of place above needs new numbers
        // here.
        const std::string centre = TileUrlTemplate::parse(url)->urlFor(3, 4, 3);
        ASSERT_TRUE(settle([&] { return !tiles.paths.empty(); })) << kind;
        // A cut-off answer sends part of a picture, then ends.
        auto failed = [&] {
            for (auto& stream : tiles.cuts) {
                stream->write(tiles.png.substr(0, 100));
                stream->close();
            }
            // This runs at each frame, so requests that arrive later are cut as well; clearing the
            // list keeps a closed stream from being written to again.
            tiles.cuts.clear();
            return MapTileCache::instance().state(centre) == MapTileCache::State::failed;
        };
        if (!c.silent) {
            EXPECT_TRUE(settle(failed)) << kind << " fails when its answer is in";
            continue;
        }
        // In 300 ms of real time the silent answer must not count as failed yet. What ends it is
        // the host's clock, moved on nine seconds below without a real wait.
        EXPECT_FALSE(settle(failed, 300));
        // A silent one is given up after the idle time-out, on the view's clock.
        for (int i = 0; i < 9; ++i) host.pump(std::chrono::seconds(1));
        EXPECT_TRUE(settle(failed)) << kind;
    }
    // Writes still pending are finished first, or a failed answer on its way to disk would be
    // missed by the count.
    MapTileCache::instance().flushDisk();
    EXPECT_EQ(MapTileCache::instance().diskBytes(), 0u) << "no failed answer is kept";
}

TEST_F(MapTest, TilesAreKeptInMemoryAndOnDiskWithinTheBound) {
    const std::size_t tileBytes = tiles.png.size();
    // The server sends the same picture for each tile, so the bound holds exactly five files,
    // fewer than the eight or more requested below.
    MapTileSettings::current().diskCacheBytes = tileBytes * 5;
    show({{"zoom", "5"}});
    ASSERT_TRUE(settle([&] { return tiles.paths.size() >= 8 && MapTileCache::instance().inFlight() == 0; }));
    const std::size_t requested = tiles.paths.size();
    // Another view of the same place asks the server for nothing.
    host.pumpWidget(toolkit::SizedBox::shrink());
    show({{"zoom", "5"}});
    settle([] { return false; }, 200);
    EXPECT_EQ(tiles.paths.size(), requested);
    MapTileCache::instance().flushDisk();
    // The folder itself is counted, apart from the cache's own tally, which is checked last.
    // Exactly five files means the cache trims to the bound but does not throw away more than it
    // must.
    std::size_t files = 0, bytes = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(MapTileCache::folder())) {
        ++files;
        bytes += entry.file_size();
    }
    EXPECT_EQ(files, 5u);
    EXPECT_LE(bytes, MapTileSettings::current().diskCacheBytes);
    EXPECT_LE(MapTileCache::instance().diskBytes(), MapTileSettings::current().diskCacheBytes);
}

TEST_F(MapTest, ATileOnDiskIsReadWithoutARequest) {
    // At zoom 13 the world has 8192 tiles a side, so 0, 0 is the corner where column and row 4096
    // begin, and this tile is in view.
    const std::string url = tiles.server.baseUrl() + "/osm/13/4096/4096.png";
    fs::create_directories(MapTileCache::folder());
    // The file is put where the cache looks for it: the SHA-256 of the tile's full URL in hex,
    // with ".tile" after it. A change to that naming has to be made here too.
    ASSERT_TRUE(base::writeFile(MapTileCache::folder() / (base::sha256Hex(url) + ".tile"), tiles.png).ok());
    ASSERT_TRUE(base::writeFile(MapTileCache::folder() / "stale.tmp", "x").ok());
    show({});
    // No settle() comes before this: the tile must be ready from the frames show() draws.
    EXPECT_EQ(MapTileCache::instance().state(url), MapTileCache::State::ready);
    // The neighbours are not on disk and have to be asked for. Waiting for them shows that
    // requests do go out, so the absence of this one means something.
    settle([&] { return MapTileCache::instance().inFlight() == 0 && !tiles.paths.empty(); });
    EXPECT_FALSE(tiles.pathSet().contains("/osm/13/4096/4096.png"));
    EXPECT_FALSE(fs::exists(MapTileCache::folder() / "stale.tmp")) << "leftovers of unfinished writes go";
}

// Between whole zooms a view that stands still draws copies of its tiles pre-scaled to its zoom:
// the picture is the filtered one's within a pixel's shift, with no seam between tiles, at a
// zoom and again at the next one (the copies of the first do not stand in).
TEST_F(MapTest, BetweenZoomsPreScaledTilesDrawAsFilteredOnes) {
    const std::optional<TileUrlTemplate> url = TileUrlTemplate::parse(tiles.server.baseUrl() + "/flat/{z}/{x}/{y}.png");
    ASSERT_TRUE(url);
    const LatLng centre{48.85, 2.35};
    const std::vector<double> zooms = {12.5, 12.3, 11.7};
    // Each tile one colour, neighbours a few levels apart, all on disk before the view is made.
    fs::create_directories(MapTileCache::folder());
    // The level climbs and falls in steps of 8, from 64 at n = 0 to 192 at n = 16 and back to 72
    // at n = 31, so neighbours differ by 8 even where the pattern starts again. compare() allows
    // 10, just above one such step.
    auto level = [](int n) { return std::uint32_t(64 + 8 * std::min(n % 32, 32 - n % 32)); };
    // The 64 extra pixels leave 32 on each side of the view. The pan below, 0.001 degrees of
    // latitude, is about 6 pixels at zoom 12.5, so its tiles are on disk too.
    for (double zoom : zooms)
        for (const MapTilePlacement& tile : mapTilesCovering({centre, zoom}, {300 + 64, 200 + 64}, url))
            ASSERT_TRUE(base::writeFile(MapTileCache::folder() / (base::sha256Hex(tile.url) + ".tile"),
                                        tilePng(toolkit::Color(0xFF000080u | level(tile.x) << 16 | level(tile.y) << 8)))
                            .ok());
    toolkit::HeadlessHost view({300, 200}, 2);
    auto controller = std::make_shared<MapController>();
    view.pumpWidget(MapTileView::make({.controller = controller, .initialCamera = {centre, zooms[0]}, .tiles = url}));
    // A failed ASSERT inside this lambda only returns from the lambda; ASSERT_NO_FATAL_FAILURE
    // around the call is what ends the test.
    auto compare = [](const toolkit::Image& copied, const toolkit::Image& filtered, double zoom) {
        ASSERT_EQ(copied.width(), 600);
        int worst = 0, changed = 0;
        for (int y = 0; y < copied.height(); ++y)
            for (int x = 0; x < copied.width(); ++x) {
                ASSERT_EQ(copied.pixel(x, y) >> 24, 0xFFu) << "a seam at " << x << "," << y << " zoom " << zoom;
                int most = 0;
                // Shifts 0, 8 and 16 compare the three colour channels; alpha was checked just
                // above.
                for (int shift = 0; shift < 24; shift += 8)
                    most = std::max(most, std::abs(int((copied.pixel(x, y) >> shift) & 0xFF) -
                                                   int((filtered.pixel(x, y) >> shift) & 0xFF)));
                worst = std::max(worst, most);
                // A difference of one level is taken as rounding and not counted. The limit below
                // is a twentieth of 600 * 400, or 12,000 pixels.
                changed += most > 1;
            }
        // Only along the tiles' edges, moved by at most a pixel, does a colour change.
        EXPECT_LE(worst, 10) << zoom;
        EXPECT_LT(changed, copied.width() * copied.height() / 20) << zoom;
    };
    for (double zoom : zooms) {
        // The first frame at a zoom filters; once it stands still (a pan and back) the copies
        // are made, a few a frame, the others filtered meanwhile, until all are copies.
        ASSERT_TRUE(controller->move(centre, zoom).ok());
        view.pump();
        const toolkit::Image filtered = view.renderToImage();
        // Three rounds also compare frames in which copies and filtered tiles stand side by side.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(controller->move({centre.latitude + 0.001, centre.longitude}, zoom).ok());
            view.pump();
            ASSERT_TRUE(controller->move(centre, zoom).ok());
            view.pump();
            ASSERT_NO_FATAL_FAILURE(compare(view.renderToImage(), filtered, zoom)) << "round " << round;
        }
        ASSERT_EQ(MapTileCache::instance().inFlight(), 0u) << "every tile came from the disk";
    }
    view.pumpWidget(toolkit::SizedBox::shrink());
}

TEST_F(MapTest, AtMostSixRequestsAndThoseScrolledOffAreCancelled) {
    // Held answers never finish, so the number in flight can fall only when requests are given up.
    show({{"tile-url", tiles.server.baseUrl() + "/hold/{z}/{x}/{y}.png"}});
    ASSERT_TRUE(settle([&] { return tiles.paths.size() >= 6; }));
    settle([] { return false; }, 200);
    EXPECT_EQ(tiles.paths.size(), 6u);
    EXPECT_EQ(MapTileCache::instance().inFlight(), 6u);
    // Far away, none of the held tiles is wanted: they are cancelled and the new place's start.
    host.pumpWidget(toolkit::SizedBox::shrink());
    show({{"tile-url", tiles.server.baseUrl() + "/hold/{z}/{x}/{y}.png"}, {"lat", "60"}, {"lng", "100"}});
    // The server's list keeps growing: six from the first place and six from the second. That the
    // second six could start under the cap means the first six had let go of their slots.
    ASSERT_TRUE(settle([&] { return tiles.paths.size() >= 12; }));
    settle([] { return false; }, 200);
    EXPECT_EQ(tiles.paths.size(), 12u);
    EXPECT_LE(MapTileCache::instance().inFlight(), 6u);
}

// A page of many maps of one place has every view want the same tiles: each view's want and
// release stay one step, and a tile's request goes only when the last view lets it go.
TEST_F(MapTest, ATileManyViewsWantIsCancelledWhenTheLastLetsGo) {
    MapTileCache& cache = MapTileCache::instance();
    const std::string url = tiles.server.baseUrl() + "/hold/1/0/0.png";
    // A view is known to the cache by its address alone, so plain ints will do; the vector must
    // not grow while they are registered.
    std::vector<int> views(2000);
    int arrivals = 0;
    for (const int& view : views) cache.want(&view, {{.url = url, .userAgent = "t"}}, [&] { ++arrivals; });
    // Wanted again with the same tile, a view is counted once.
    cache.want(&views.front(), {{.url = url, .userAgent = "t"}}, [&] { ++arrivals; });
    // Two thousand wants for one URL lead to a single request.
    ASSERT_TRUE(settle([&] { return tiles.paths.size() == 1; }));
    for (std::size_t i = 1; i < views.size(); ++i) cache.release(&views[i]);
    EXPECT_EQ(cache.state(url), MapTileCache::State::loading) << "one view still wants it";
    EXPECT_EQ(cache.inFlight(), 1u);
    // This view asked twice, yet one release has to end its interest and with it the request.
    cache.release(&views.front());
    EXPECT_EQ(cache.state(url), MapTileCache::State::missing);
    settle([] { return false; }, 100);
    EXPECT_EQ(arrivals, 0) << "a cancelled tile calls nobody";
    EXPECT_EQ(tiles.paths.size(), 1u);
}

TEST_F(MapTest, ADragMovesAndPublishesAndAWheelZooms) {
    show({{"lat", "10"}, {"lng", "20"}, {"zoom", "10"}});
    host.dragFrom({200, 300}, {-100, 0});
    host.pump();
    EXPECT_GT(reading("lng"), 20) << "dragging to the left shows what lies east";
    // The drag was purely sideways; the tolerance leaves room for rounding between degrees and
    // pixels.
    EXPECT_NEAR(reading("lat"), 10, 1e-6);
    EXPECT_EQ(event(), "move");
    toolkit::PointerEvent wheel = toolkit::makePointerEvent(toolkit::PointerEventKind::scroll, 9, {200, 300}, {},
                                                            toolkit::PointerDeviceKind::mouse, 0);
    // A scroll of -100 is one whole zoom level inwards, from 10 to 11.
    wheel.scrollDelta = {0, -100};
    host.dispatchPointer(wheel);
    host.pump();
    EXPECT_NEAR(reading("zoom"), 11, 1e-9);
    EXPECT_EQ(event(), "zoom");
}

TEST_F(MapTest, ANonInteractiveMapIgnoresGestures) {
    show({{"lat", "10"}, {"lng", "20"}, {"interactive", "no"}});
    host.dragFrom({200, 300}, {-100, 0});
    host.pump();
    // Compared exactly, since the camera must not have been touched at all.
    EXPECT_DOUBLE_EQ(reading("lng"), 20);
    EXPECT_EQ(event(), "");
}

TEST_F(MapTest, AMarkerTapFiresMarker) {
    // Neither map nor pin has coordinates, so both lie at 0, 0 and the pin is in the middle of the
    // view, where the tap goes. A marker still answers when the map itself ignores gestures.
    show({{"interactive", "false"}}, {record("pin", {{"label", "Here"}})});
    host.tapAt({393.0 / 2, 300});
    host.pump();
    EXPECT_EQ(event(), "marker");
}

TEST(MapTileViewTest, TheControllerMovesWithoutTheGestureFlag) {
    toolkit::HeadlessHost host({400, 400}, 1);
    auto controller = std::make_shared<MapController>();
    EXPECT_FALSE(controller->move({1, 1}, 5).ok()) << "before the view is shown";
    std::vector<std::pair<MapCamera, bool>> changes;
    host.pumpWidget(MapTileView::make(
        {.controller = controller,
         .initialCamera = {.center = {0, 0}, .zoom = 5},
         .onPositionChanged = [&](const MapCamera& camera, bool gesture) { changes.emplace_back(camera, gesture); }}));
    ASSERT_TRUE(controller->move({40, -3}, 30).ok());
    host.pump();
    // Exactly one change: showing the initial camera is not reported, only the move.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].second);
    EXPECT_DOUBLE_EQ(changes[0].first.zoom, 18) << "held within the zoom range";
    EXPECT_NEAR(changes[0].first.center.latitude, 40, 1e-9);
    host.dragFrom({200, 200}, {0, 50});
    host.pump();
    ASSERT_GT(changes.size(), 1u);
    EXPECT_TRUE(changes.back().second);
    EXPECT_GT(changes.back().first.center.latitude, 40) << "dragging down shows what lies north";
    host.pumpWidget(toolkit::SizedBox::shrink());
    // The controller outlives its view here and must notice that the view is gone.
    EXPECT_FALSE(controller->move({1, 1}, 5).ok()) << "after the view went";
}

// A fast drag thrown off glides on; one held still before it lets go stays where it was let go,
// judged by the events' own times even when the whole drag reaches the loop in one burst.
TEST(MapTileViewTest, ADragHeldStillBeforeItsReleaseDoesNotGlideEvenWhenItArrivesInOneBurst) {
    for (const int heldMs : {0, 120}) {
        SCOPED_TRACE(heldMs);
        toolkit::HeadlessHost host({400, 400}, 1);
        auto controller = std::make_shared<MapController>();
        host.pumpWidget(MapTileView::make({.controller = controller, .initialCamera = {.center = {0, 0}, .zoom = 5}}));
        // Every event stamped 10 ms after the one before, all handed over at one instant.
        const std::chrono::microseconds start = host.clock().now();
        // Times are counted from the host's clock as it stood before the first event, and that
        // clock is not moved until after the release.
        auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
        using toolkit::PointerEventKind;
        host.dispatchPointer(
            toolkit::makePointerEvent(PointerEventKind::down, 1, {200, 200}, at(0), toolkit::PointerDeviceKind::mouse));
        // Eight moves of 15 pixels, 10 ms apart, make 120 pixels in 80 ms, or 1,500 pixels a
        // second, and end at x = 80, where the button is released.
        for (int i = 1; i <= 8; ++i) {
            toolkit::PointerEvent move = toolkit::makePointerEvent(PointerEventKind::move, 1, {200.0 - 15 * i, 200},
                                                                   at(10 * i), toolkit::PointerDeviceKind::mouse);
            move.delta = move.localDelta = {-15, 0};
            host.dispatchPointer(move);
        }
        // The release comes at 80 ms, together with the last move, or at 200 ms, after 120 ms
        // without motion; this gap is all that differs between the two rounds.
        host.dispatchPointer(toolkit::makePointerEvent(PointerEventKind::up, 1, {80, 200}, at(80 + heldMs),
                                                       toolkit::PointerDeviceKind::mouse));
        ASSERT_TRUE(controller->camera());
        const double released = controller->camera()->center.longitude;
        // One second is given for a glide. At zoom 5 a degree is about 23 pixels, so the first
        // round has to travel more than that after the release.
        host.pump(std::chrono::seconds(1));
        if (heldMs == 0)
            EXPECT_GT(controller->camera()->center.longitude, released + 1) << "a drag thrown off glides on";
        else EXPECT_DOUBLE_EQ(controller->camera()->center.longitude, released) << "held still, it stays";
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST(MapTileViewTest, ADoubleTapZoomsInAroundThePlaceTapped) {
    toolkit::HeadlessHost host({400, 400}, 1);
    auto controller = std::make_shared<MapController>();
    host.pumpWidget(MapTileView::make({.controller = controller, .initialCamera = {.center = {0, 0}, .zoom = 5}}));
    host.tapAt({300, 200});
    host.pump(std::chrono::milliseconds(100));
    host.tapAt({300, 200});
    // The second tap comes 100 ms after the first, soon enough to pair with it, and 400 ms more
    // let the zoom reach its end.
    host.pump(std::chrono::milliseconds(400));
    ASSERT_TRUE(controller->camera());
    EXPECT_NEAR(controller->camera()->zoom, 6, 1e-9);
    // The tap is 100 pixels east of the centre, about 4.4 degrees at zoom 5 but 2.2 at zoom 6, so
    // the centre has to move some 2.2 degrees east to keep that place still.
    EXPECT_GT(controller->camera()->center.longitude, 0)
        << "the place tapped, east of the centre, stays under the finger";
    host.pumpWidget(toolkit::SizedBox::shrink());
}

TEST(MapTileViewTest, TheTilesCoveringAView) {
    const std::optional<TileUrlTemplate> url = TileUrlTemplate::parse("https://t/{z}/{x}/{y}.png");
    // At zoom 2 the world is 1,024 pixels wide and the origin lies at 512, so the view runs from
    // 256 to 768. That is columns and rows 1 and 2 exactly; a tile that merely touches the edge is
    // not included.
    std::vector<MapTilePlacement> covering = mapTilesCovering({.center = {0, 0}, .zoom = 2}, {512, 512}, url);
    ASSERT_EQ(covering.size(), 4u) << "a 512-pixel view on the origin at zoom 2 covers the middle four tiles";
    std::set<std::string> urls;
    for (const MapTilePlacement& tile : covering) urls.insert(tile.url);
    EXPECT_EQ(urls, (std::set<std::string>{"https://t/2/1/1.png", "https://t/2/2/1.png", "https://t/2/1/2.png",
                                           "https://t/2/2/2.png"}));
    // Across the date line the columns wrap.
    covering = mapTilesCovering({.center = {0, 180}, .zoom = 2}, {300, 10}, url);
    urls.clear();
    for (const MapTilePlacement& tile : covering) urls.insert(tile.url);
    // The view spans pixels 874 to 1,174 of a world 1,024 wide: column 3, then column 4, which is
    // asked for as column 0.
    EXPECT_TRUE(urls.contains("https://t/2/3/1.png") && urls.contains("https://t/2/0/1.png"));
    // A view with no width needs no tiles, whatever its height.
    EXPECT_TRUE(mapTilesCovering({.zoom = 2}, {0, 100}, url).empty());
}

TEST(MapTileViewTest, AnUnboundedMapInAScrollingPageLeavesRoomForTheBars) {
    toolkit::HeadlessHost host({393, 852}, 1);
    TagDataPtr map = record("map", {});
    // The scroll view sets no limit to its child's height, so the map must find one itself: the
    // 852 of the window less two bars of 56, which is 740.
    host.pumpWidget(toolkit::Scaffold::make(
        {.appBar = toolkit::SizedBox::make({.height = 56}),
         .body = toolkit::SingleChildScrollView::make({.child = MapBuilders::buildMap(map, 0, 1, {})({})}),
         .bottomNavigationBar = toolkit::SizedBox::make({.height = 56})}));
    std::vector<toolkit::FoundWidget> found = toolkit::find::byType<MapTileView>(host);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_DOUBLE_EQ(found[0].rect.height(), 852 - 112);
    EXPECT_DOUBLE_EQ(found[0].rect.width(), 393);
    host.pumpWidget(toolkit::SizedBox::shrink());
}

TEST(MapBuildersTest, APinOutsideAMapIsAnEmptyBox) {
    toolkit::HeadlessHost host({100, 100}, 1);
    host.pumpWidget(
        toolkit::Align::make({.child = MapBuilders::buildPin(record("pin", {{"lat", "1"}}), 0, 1, {})({})}));
    // The first sized box found is the one the pin builder returned, since nothing else in this
    // tree makes one.
    EXPECT_TRUE(toolkit::find::byType<toolkit::SizedBox>(host).front().rect.isEmpty());
}

} // namespace
} // namespace talvoapps
