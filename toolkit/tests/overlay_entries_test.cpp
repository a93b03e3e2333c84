/*
 * Checks how an overlay orders, hides, rebuilds and removes its entries. The fixture inserts named
 * entries through the overlay's state, which it reaches by a global key, and reads the paint order
 * back as one string. The overlay must be mounted with that key first, and a frame pumped after a
 * change before the result is read.
 */
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

WidgetPtr entryBox(const std::string& name) {
    return SizedBox::make({.key = makeKey(name), .width = 10, .height = 10});
}

struct OverlayFixture : ::testing::Test {
    // Each run of the builder is counted under the entry's name, which tells a rebuild of this
    // entry from a rebuild of the overlay around it.
    OverlayEntryPtr entry(std::string name, bool opaque = false) {
        return std::make_shared<OverlayEntry>(
            [this, name](BuildContext&) {
                ++builds[name];
                return Align::make({.alignment = Alignment::topLeft(), .child = entryBox(name)});
            },
            opaque);
    }
    // Entry names in paint order, "(hidden)" marking offstage ones.
    std::string order() {
        std::string out;
        for (auto& e : overlay()->entries()) {
            auto found = find::byKey(host, makeKey(probe[e.get()]));
            bool hidden = false;
            // An entry is hidden when any render object above its box is offstage. A box that is
            // not found is listed as not hidden.
            for (RenderObject* p = found.empty() ? nullptr : found.back().box; p; p = p->parent())
                if (auto* o = dynamic_cast<RenderOffstage*>(p); o && o->offstage()) hidden = true;
            out += (out.empty() ? "" : " ") + probe[e.get()] + (hidden ? "(hidden)" : "");
        }
        return out;
    }
    OverlayState* overlay() { return key->currentState(); }
    // The entry goes directly above `below` or directly under `above`; with neither it goes on
    // top.
    OverlayEntryPtr add(std::string name, bool opaque = false, const OverlayEntry* below = nullptr,
                        const OverlayEntry* above = nullptr) {
        auto e = entry(name, opaque);
        probe[e.get()] = name;
        overlay()->insert(e, below, above);
        return e;
    }

    HeadlessHost host{{100, 100}};
    std::shared_ptr<GlobalKey<OverlayState>> key = makeGlobalKey<OverlayState>();
    std::map<std::string, int> builds;
    std::map<const OverlayEntry*, std::string> probe;
};

TEST_F(OverlayFixture, InsertRemoveRebuildAndOpaqueEntries) {
    host.pumpWidget(Overlay::make({.key = key}));
    auto a = add("a");
    // The order grows as "a", "a c", "a b c", "z a b c".
    auto c = add("c");
    auto b = add("b", false, a.get());          // just above a
    auto z = add("z", false, nullptr, a.get()); // just below a
    host.pumpFrame();
    EXPECT_EQ(order(), "z a b c");

    b->setOpaque(true); // hides what is below it, keeps it mounted
    host.pumpFrame();
    EXPECT_EQ(order(), "z(hidden) a(hidden) b c");
    const int aBuilds = builds["a"];
    c->markNeedsBuild();
    host.pumpFrame();
    EXPECT_EQ(builds["a"], aBuilds); // only the marked entry rebuilds
    EXPECT_EQ(builds["c"], 2);       // the overlay rebuilding for setOpaque did not rebuild it

    b->remove();
    host.pumpFrame();
    EXPECT_FALSE(b->mounted());
    EXPECT_EQ(order(), "z a c");
    EXPECT_TRUE(find::byKey(host, makeKey("b")).empty());
    b->remove(); // removing twice is harmless
    // A removed entry can be inserted again. It goes on top and is still opaque, so all three
    // others go offstage.
    overlay()->insert(b);
    host.pumpFrame();
    EXPECT_EQ(order(), "z(hidden) a(hidden) c(hidden) b");
}

} // namespace
} // namespace toolkit
