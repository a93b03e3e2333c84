#include "talvoapps/src/styles/loose_name.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using toolkit::MouseCursor;

TEST(LooseName, IgnoresCaseDashesAndUnderscores) {
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Row& r : {Row{"easeInOut", "ease-in-out", true}, Row{"EASE_IN_OUT", "easeInOut", true},
                         Row{"-ease--in_", "easein", true}, Row{"", "-_", true}, Row{"ease", "easeIn", false},
                         Row{"easeIn", "ease", false}, Row{"ease in", "easeIn", false}, Row{"", "a", false}})
        EXPECT_EQ(looseNameEquals(r.a, r.b), r.equal) << r.a << " / " << r.b;
}

TEST(LooseName, CurvesByWrittenName) {
    bool found = false;
    EXPECT_NEAR(curveFromName("ease-in-out", &found).transform(0.5), 0.5, 1e-4);
    EXPECT_TRUE(found);
    EXPECT_NEAR(curveFromName("fast_out_slow_in").transform(0.5), toolkit::Curves::fastOutSlowIn.transform(0.5), 1e-9);
    for (const toolkit::Curves::Entry& entry : toolkit::Curves::all()) {
        found = false;
        EXPECT_NEAR(curveFromName(entry.name, &found).transform(0.3), entry.curve->transform(0.3), 1e-9) << entry.name;
        EXPECT_TRUE(found) << entry.name;
    }
    found = true;
    EXPECT_TRUE(curveFromName("wobble", &found).isLinear());
    EXPECT_FALSE(found);
}

TEST(LooseName, CursorsByOwnNameThenStandardNameAndUnknownIsBasic) {
    struct Row {
        const char* written;
        MouseCursor cursor;
    };
    for (const Row& r :
         {Row{"click", MouseCursor::click}, Row{"pointer", MouseCursor::click},
          Row{"resize-left-right", MouseCursor::resizeLeftRight}, Row{"resize_up_down", MouseCursor::resizeUpDown},
          Row{"not-allowed", MouseCursor::forbidden}, Row{"forbidden", MouseCursor::forbidden},
          Row{"none", MouseCursor::none}, Row{"defer", MouseCursor::defer}, Row{"default", MouseCursor::basic},
          Row{"wobbly", MouseCursor::basic}})
        EXPECT_EQ(cursorFromName(r.written), r.cursor) << r.written;
}

} // namespace
} // namespace talvoapps
