// Invariants every box keeps: its size satisfies the constraints it was given, and its dry
// layout predicts that size without laying out.

#include "rendering_test_boxes.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/rendering/render_image.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/rendering/render_table.h"
#include "toolkit/rendering/render_wrap.h"
#include "toolkit/rendering/shifted_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace toolkit {
namespace {

using testing::box;
using Factory = std::function<std::unique_ptr<RenderBox>()>;

// Two properties are checked over many inputs instead of single hand-worked layouts. The first
// test pairs each box builder in a list with each set of constraints and compares the predicted
// size with the real one; this row, a flexible child between two fixed ones, serves several of
// those builders. The second drives a flex through 400 random inserts, moves and removals, repeats
// each on a plain vector of pointers, and after each step compares child order and sibling links
// with that vector. The flex owns the boxes; the vector just mirrors them.
std::unique_ptr<RenderBox> invariantRow(CrossAxisAlignment cross) {
    auto flex =
        std::make_unique<RenderFlex>(Axis::horizontal, MainAxisAlignment::spaceBetween, MainAxisSize::min, cross);
    flex->add(box(30, 20));
    RenderBox* flexible = flex->add(box(10, 15));
    RenderFlex::flexData(*flexible).flex = 1;
    flex->add(box(40, 35));
    return flex;
}

// The list is built once, on the first call, but it holds builders, not boxes: each call of an
// entry makes a fresh tree, so no layout state or cached answer passes from one constraint case to
// the next.
const std::vector<std::pair<const char*, Factory>>& factories() {
    static const std::vector<std::pair<const char*, Factory>> list = {
        {"Padding", [] { return std::make_unique<RenderPadding>(EdgeInsets::all(7), box(30, 20)); }},
        {"Center",
         [] {
             return std::make_unique<RenderPositionedBox>(Alignment::center(), std::nullopt, std::nullopt, box(30, 20));
         }},
        {"AlignWithFactors",
         [] { return std::make_unique<RenderPositionedBox>(Alignment::topLeft(), 1.5, 2.0, box(30, 20)); }},
        {"Fraction",
         [] { return std::make_unique<RenderFractionallySizedBox>(0.5, 0.25, Alignment::center(), box(30, 20)); }},
        {"Sized", [] { return std::make_unique<RenderConstrainedBox>(BoxConstraints::tightFor(70, 30), box(10, 10)); }},
        {"Limited", [] { return std::make_unique<RenderLimitedBox>(60, 40, box(std::nullopt, std::nullopt)); }},
        {"IntrinsicWidth", [] { return std::make_unique<RenderIntrinsicWidth>(8.0, 8.0, box(33, 21)); }},
        {"IntrinsicHeight",
         [] { return std::make_unique<RenderIntrinsicHeight>(invariantRow(CrossAxisAlignment::stretch)); }},
        {"AspectRatio", [] { return std::make_unique<RenderAspectRatio>(1.5, box(10, 10)); }},
        {"Fitted",
         [] {
             return std::make_unique<RenderFittedBox>(BoxFit::contain, Alignment::center(), Clip::hardEdge,
                                                      box(80, 20));
         }},
        {"Offstage", [] { return std::make_unique<RenderOffstage>(true, box(30, 20)); }},
        {"Unconstrained",
         [] {
             // The child is 300 wide, more than any bounded width in the constraint cases, so it
             // overflows while the box's own size still has to obey the limits.
             return std::make_unique<RenderUnconstrainedBox>(
                 Alignment::center(), RenderUnconstrainedBox::ConstrainedAxis::none, Clip::hardEdge, box(300, 20));
         }},
        {"OverflowBox",
         [] {
             return std::make_unique<RenderConstrainedOverflowBox>(Alignment::center(), 0.0, 400.0, 0.0, 400.0,
                                                                   box(300, 20));
         }},
        {"RowStart", [] { return invariantRow(CrossAxisAlignment::start); }},
        {"RowStretch", [] { return invariantRow(CrossAxisAlignment::stretch); }},
        {"Column",
         [] {
             // MainAxisSize::max can't fill an unbounded height; there the column has to settle
             // for a finite one.
             auto column = std::make_unique<RenderFlex>(Axis::vertical, MainAxisAlignment::center, MainAxisSize::max,
                                                        CrossAxisAlignment::end);
             column->add(box(30, 20));
             column->add(box(50, 10));
             return std::unique_ptr<RenderBox>(std::move(column));
         }},
        {"Stack",
         [] {
             auto stack = std::make_unique<RenderStack>(Alignment::bottomRight());
             stack->add(box(30, 20));
             RenderBox* positioned = stack->add(box(5, 5));
             RenderStack::stackData(*positioned).left = 3;
             return std::unique_ptr<RenderBox>(std::move(stack));
         }},
        {"Wrap",
         [] {
             auto wrap = std::make_unique<RenderWrap>(Axis::horizontal, WrapAlignment::spaceAround, 4,
                                                      WrapAlignment::center, 6);
             // Widths run from 25 to 31 and heights from 10 to 16, so runs differ in both. At a
             // maximum width of 120 the first run takes four children, 25 + 26 + 27 + 28 + 3 × 4 =
             // 118, and the other three take 98; the height is 13 + 6 + 16 = 35.
             for (int i = 0; i < 7; ++i) wrap->add(box(25 + i, 10 + i));
             return std::unique_ptr<RenderBox>(std::move(wrap));
         }},
        {"Table",
         [] {
             // The second row is one cell short on purpose of the two columns, so the table has to
             // cope with an unfilled place.
             auto table = std::make_unique<RenderTable>(2);
             std::vector<std::vector<std::unique_ptr<RenderBox>>> rows(2);
             rows[0].push_back(box(20, 10));
             rows[0].push_back(box(30, 12));
             rows[1].push_back(box(25, 8));
             table->setChildren(std::move(rows));
             table->setColumnWidths({{0, TableColumnWidth::intrinsic()}});
             return std::unique_ptr<RenderBox>(std::move(table));
         }},
        {"Paragraph",
         [] {
             TextStyle style;
             style.fontSize = 13;
             return std::make_unique<RenderParagraph>(TextSpan("some words that wrap at narrow widths", style));
         }},
        {"Image", [] { return std::make_unique<RenderImage>(Image::create(64, 32)); }},
    };
    return list;
}

struct ConstraintCase {
    const char* name;
    BoxConstraints constraints;
};

// "Ranged" is the case with minimums above zero: a 30×20 box has to grow to 40×30 there. The
// unbounded cases open one axis at a time, so a box that simply takes the largest size would
// become infinite.
const std::vector<ConstraintCase> kConstraints = {
    {"Tight", BoxConstraints::tight(Size{100, 50})},
    {"Loose", BoxConstraints(0, 200, 0, 100)},
    {"Ranged", BoxConstraints(40, 120, 30, 60)},
    {"UnboundedWidth", BoxConstraints(0, kInfinity, 0, 100)},
    {"UnboundedHeight", BoxConstraints(0, 150, 0, kInfinity)},
};

TEST(BoxInvariants, SizeSatisfiesConstraintsAndDryLayoutPredictsIt) {
    for (const auto& [name, make] : factories()) {
        for (const ConstraintCase& c : kConstraints) {
            SCOPED_TRACE(std::string(name) + " " + c.name);
            std::unique_ptr<RenderBox> subject = make();
            // Asked before layout, so the prediction can't lean on sizes that layout has already
            // stored.
            Size dry = subject->getDryLayout(c.constraints);
            subject->layout(c.constraints, ParentUsesSize::yes);
            Size size = subject->size();
            EXPECT_TRUE(c.constraints.isSatisfiedBy(size)) << size.width << "x" << size.height;
            // Needed besides the check above, because an infinite width does not exceed an
            // infinite maximum.
            EXPECT_TRUE(size.isFinite());
            EXPECT_NEAR(dry.width, size.width, 1e-9);
            EXPECT_NEAR(dry.height, size.height, 1e-9);
            EXPECT_LE(subject->getMinIntrinsicWidth(kInfinity), subject->getMaxIntrinsicWidth(kInfinity) + 1e-9);
        }
    }
}

TEST(BoxInvariants, SiblingLinksFollowTheChildOrderThroughInsertsMovesAndRemovals) {
    // A fixed seed makes the sequence the same on every run, so the step number in a failure
    // message leads back to the same operation.
    std::mt19937 random(20261216);
    RenderFlex flex(Axis::vertical);
    std::vector<RenderBox*> expected;
    auto check = [&](int step) {
        ASSERT_EQ(flex.childCount(), static_cast<int>(expected.size())) << step;
        RenderBox* previous = nullptr;
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(flex.childAt(static_cast<int>(i)), expected[i]) << step;
            ASSERT_EQ(RenderBoxContainer::childBefore(*expected[i]), previous) << step << " at " << i;
            RenderBox* next = i + 1 < expected.size() ? expected[i + 1] : nullptr;
            ASSERT_EQ(RenderBoxContainer::childAfter(*expected[i]), next) << step << " at " << i;
            previous = expected[i];
        }
    };
    for (int step = 0; step < 400; ++step) {
        auto pick = [&] { return static_cast<size_t>(random() % expected.size()); };
        // An empty list forces an insert; otherwise pick would take a remainder by zero.
        switch (expected.empty() ? 0 : random() % 3) {
        case 0: { // insert at the front, after a random child or at the end
            size_t at = expected.empty() ? 0 : random() % (expected.size() + 1);
            // A position is passed to the flex as the child before it, null meaning the front: at
            // = 2 means after expected[1].
            RenderBox* after = at == 0 ? nullptr : expected[at - 1];
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), flex.insert(box(1, 1), after));
            break;
        }
        case 1: {
            size_t from = pick();
            RenderBox* moved = expected[from];
            // The moved child leaves the vector first, so it can't be picked as its own
            // predecessor. Moving A in [A, B, C] leaves [B, C]; to = 2 then means after C and
            // gives [B, C, A]. With a single child the vector is now empty and to is 0.
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(from));
            size_t to = expected.empty() ? 0 : random() % (expected.size() + 1);
            flex.move(*moved, to == 0 ? nullptr : expected[to - 1]);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(to), moved);
            break;
        }
        default: {
            size_t at = pick();
            // The flex goes first, as the pointer it needs is read from the entry erased next.
            flex.remove(*expected[at]);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        }
        }
        check(step);
    }
}

} // namespace
} // namespace toolkit
