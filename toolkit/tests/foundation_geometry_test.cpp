/*
 * Pins down the arithmetic of the geometry and color types and the equality and printing of keys.
 * The tests share no state; each builds a few small values whose results can be worked out by
 * hand. Comparisons are exact where the result is exact, and within 1e-9 where it comes from a
 * scale factor or a rotation. Two small structs near the end give keys one type that can be
 * streamed and one that cannot.
 */
#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/border_radius.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/directional.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/key.h"
#include "toolkit/foundation/matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

namespace toolkit {
namespace {

TEST(FoundationGeometry, RectEdgesAreHalfOpenAndIntersectMayBeEmpty) {
    // Spans x from 10 to 40 and y from 20 to 60. The left and top edges belong to the rectangle.
    Rect r = Rect::fromLTWH(10, 20, 30, 40);
    EXPECT_TRUE(r.contains({10, 20}));
    EXPECT_FALSE(r.contains({40, 30})); // right edge is outside
    EXPECT_FALSE(r.contains({20, 60})); // bottom edge is outside
    EXPECT_TRUE(r.intersect(Rect::fromLTWH(100, 100, 5, 5)).isEmpty());
    EXPECT_EQ(r.intersect(Rect::fromLTRB(0, 0, 20, 30)), Rect::fromLTRB(10, 20, 20, 30));
    // Inflating by 5 gives (5, 15, 45, 65), and the shift by (1, 1) then moves all four edges.
    EXPECT_EQ(r.inflate(5).shift({1, 1}), Rect::fromLTRB(6, 16, 46, 66));
}

struct RRectCase {
    const char* name;
    RRect input;
    RRect expected;
};

TEST(FoundationGeometry, RRectRadiiLargerThanTheRectScaleDownTogether) {
    const RRectCase cases[] = {
        {"fits", RRect::fromRectXY(Rect::fromLTWH(0, 0, 100, 50), 10, 10),
         RRect::fromRectXY(Rect::fromLTWH(0, 0, 100, 50), 10, 10)},
        // 60 + 60 on a 50-high side: all radii scale by 50/120 so the shape becomes a stadium.
        {"too tall", RRect::fromRectXY(Rect::fromLTWH(0, 0, 100, 50), 60, 60),
         RRect::fromRectXY(Rect::fromLTWH(0, 0, 100, 50), 25, 25)},
        // One huge corner shrinks the others by the same factor.
        {"one corner", RRect::fromRectAndCorners(Rect::fromLTWH(0, 0, 100, 100), {150, 150}, {50, 50}),
         RRect::fromRectAndCorners(Rect::fromLTWH(0, 0, 100, 100), {75, 75}, {25, 25})},
    };
    for (const auto& c : cases) {
        // One factor applies to all corners, taken from the tightest side. In the last case the
        // side shared by the two corners carries 150 + 50 = 200 on a length of 100, so everything
        // halves to 75 and 25.
        RRect s = c.input.scaleRadii();
        EXPECT_NEAR(s.tlRadius.x, c.expected.tlRadius.x, 1e-9) << c.name;
        EXPECT_NEAR(s.trRadius.y, c.expected.trRadius.y, 1e-9) << c.name;
        EXPECT_NEAR(s.brRadius.x, c.expected.brRadius.x, 1e-9) << c.name;
    }
}

TEST(FoundationGeometry, RRectContainsExcludesTheCornerOutsideTheArc) {
    // The top left arc has its centre at (40, 40) and radius 40. (2, 2) is about 53.7 away and
    // outside, (20, 20) about 28.3 away and inside, and (50, 1) lies between the corners, where
    // the edge is straight.
    RRect r = RRect::fromRectXY(Rect::fromLTWH(0, 0, 100, 100), 40, 40);
    EXPECT_FALSE(r.contains({2, 2}));
    EXPECT_TRUE(r.contains({20, 20}));
    EXPECT_TRUE(r.contains({50, 1}));
    EXPECT_FALSE(r.contains({99, 99}));
    // Radii of 100 fit this square only as 5. The point is 4.5·√2 ≈ 6.4 from the centre (5, 5), so
    // it is outside.
    EXPECT_FALSE(RRect::fromRectXY(Rect::fromLTWH(0, 0, 10, 10), 100, 100).contains({0.5, 0.5}));
}

TEST(FoundationGeometry, Matrix4ChainsPostMultiplyAndInvertRoundTrips) {
    Matrix4 m = Matrix4::identity();
    m.translate(10, 20).scale(2, 3).rotateZ(std::numbers::pi / 2);
    // Rotation first: (1, 0) → (0, 1); then scale → (0, 3); then translate → (10, 23).
    Offset p = m.transformPoint({1, 0});
    EXPECT_NEAR(p.dx, 10, 1e-9);
    EXPECT_NEAR(p.dy, 23, 1e-9);

    auto inv = m.inverted();
    // Must stop on failure, because the lines below dereference the optional.
    ASSERT_TRUE(inv.has_value());
    Offset back = inv->transformPoint(p);
    EXPECT_NEAR(back.dx, 1, 1e-9);
    EXPECT_NEAR(back.dy, 0, 1e-9);
    Matrix4 product = m.multiplied(*inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.storage()[i], Matrix4::identity().storage()[i], 1e-9);

    // A y scale of 0 flattens the plane, so no inverse exists. inverted() reports that with an
    // empty optional, invert() with 0.
    Matrix4 singular = Matrix4::diagonal3Values(1, 0, 1);
    EXPECT_FALSE(singular.inverted().has_value());
    EXPECT_EQ(singular.invert(), 0);
    EXPECT_EQ(singular, Matrix4::diagonal3Values(1, 0, 1)); // unchanged on failure

    EXPECT_EQ(Matrix4::translationValues(5, 0).transformRect(Rect::fromLTWH(0, 0, 2, 2)), Rect::fromLTWH(5, 0, 2, 2));
}

TEST(FoundationGeometry, AlignmentInsetsAndRadii) {
    Rect box = Rect::fromLTWH(0, 0, 100, 50);
    // The spare room is 100 - 20 = 80 across and 50 - 10 = 40 down, and bottom right takes all of
    // it.
    EXPECT_EQ(Alignment::bottomRight().inscribe({20, 10}, box), Rect::fromLTWH(80, 40, 20, 10));
    EXPECT_EQ(Alignment::center().alongSize({100, 50}), (Offset{50, 25}));
    EXPECT_EQ(AlignmentDirectional::centerStart().resolve(TextDirection::rtl), Alignment::centerRight());
    // The arguments are start, top, end, bottom. Right to left, start (1) becomes the right inset
    // and end (3) the left one.
    EXPECT_EQ(EdgeInsetsDirectional::only(1, 2, 3, 4).resolve(TextDirection::rtl), EdgeInsets::fromLTRB(3, 2, 1, 4));

    // The vertical inset comes first: 4 above and below, 10 on each side.
    EdgeInsets pad = EdgeInsets::symmetric(4, 10);
    EXPECT_EQ(pad.horizontal(), 20);
    EXPECT_EQ(pad.vertical(), 8);
    EXPECT_EQ(pad.deflateRect(box), Rect::fromLTRB(10, 4, 90, 46));
    // 5 - 20 and 5 - 8 are both negative, and the size stops at zero.
    EXPECT_EQ(pad.deflateSize({5, 5}), (Size{0, 0}));

    // The corners go top left, top right, bottom left, bottom right, not clockwise, so the third
    // is the bottom left.
    RRect rr = BorderRadius::only({1, 1}, {2, 2}, {3, 3}, {4, 4}).toRRect(box);
    EXPECT_EQ(rr.blRadius, Radius::circular(3));
    EXPECT_EQ(rr.brRadius, Radius::circular(4));
}

TEST(FoundationGeometry, ColorChannelsOpacityAndLerp) {
    Color c(0x80ff4000);
    EXPECT_EQ(c.alpha(), 0x80);
    EXPECT_EQ(c.red(), 0xff);
    EXPECT_EQ(c.green(), 0x40);
    EXPECT_EQ(c.blue(), 0);
    // Opacity replaces the alpha already there (0x80) and does not multiply it.
    EXPECT_EQ(c.withOpacity(1).value, 0xffff4000u);
    // Halfway is 127.5 per channel, which rounds up to 0x80.
    EXPECT_EQ(Color::lerp(Color(0xff000000), Color(0xffffffff), 0.5).value, 0xff808080u);
    EXPECT_EQ(Color::lerp(Color(0xff000000), Color(0xffffffff), 2).value, 0xffffffffu); // clamped
}

TEST(FoundationKeys, ValueObjectAndUniqueKeysCompareAsDocumented) {
    auto a = makeKey("row");
    auto b = makeKey("row");
    EXPECT_TRUE(Key::same(a, b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(Key::same(a, valueKey(1))); // same text, other type
    // The value's type is part of the key's identity, so an int 1 and a long 1 differ.
    EXPECT_FALSE(Key::same(valueKey(1), valueKey(1L)));
    int x = 0, y = 0;
    // An object key compares the address it holds. Two key objects for x match, while x and y
    // differ although both are 0.
    EXPECT_TRUE(Key::same(std::make_shared<ObjectKey>(&x), std::make_shared<ObjectKey>(&x)));
    EXPECT_FALSE(Key::same(std::make_shared<ObjectKey>(&x), std::make_shared<ObjectKey>(&y)));
    auto u = std::make_shared<UniqueKey>();
    EXPECT_TRUE(Key::same(u, u));
    EXPECT_FALSE(Key::same(u, std::make_shared<UniqueKey>()));
    EXPECT_TRUE(Key::same(KeyPtr{}, KeyPtr{}));
    EXPECT_FALSE(Key::same(a, KeyPtr{}));
}

struct StreamedCell {
    int row = 0, column = 0;
    bool operator==(const StreamedCell&) const = default;
};
// Declared in the same namespace as the struct, so argument-dependent lookup finds it from inside
// the key template.
std::ostream& operator<<(std::ostream& out, const StreamedCell& cell) { return out << cell.row << ":" << cell.column; }
// Has no stream operator, so its key prints the fixed text "[ValueKey]" in place of a value.
struct SilentCell {
    bool operator==(const SilentCell&) const = default;
};

TEST(FoundationKeys, ValueKeysPrintTheirValueAsAStreamWritesIt) {
    // The texts follow default stream formatting: true prints as 1, and 0.1f as 0.1 because six
    // significant digits hide its rounding error.
    const std::pair<KeyPtr, std::string> rows[] = {
        {makeKey("row"), "[row]"},
        {valueKey(-7), "[-7]"},
        {valueKey(std::uintptr_t{42}), "[42]"},
        {valueKey(1.5), "[1.5]"},
        {valueKey(0.1f), "[0.1]"},
        {valueKey(1e20), "[1e+20]"},
        {valueKey('x'), "[x]"},
        {valueKey(true), "[1]"},
        {valueKey(StreamedCell{2, 3}), "[2:3]"},
        {valueKey(SilentCell{}), "[ValueKey]"},
    };
    for (const auto& [key, text] : rows) EXPECT_EQ(key->toString(), text);
}

} // namespace
} // namespace toolkit
