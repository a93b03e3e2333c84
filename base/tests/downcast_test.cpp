/*
 * Checks that downcast hands over the very same object, passes null through, and aborts when the
 * object is of another derived type.
 */
#include "base/downcast.h"

#include <gtest/gtest.h>

namespace {

struct Shape {
    virtual ~Shape() = default;
};
struct Circle : Shape {
    int radius = 3;
};
struct Square : Shape {
    int side = 2;
};

TEST(Downcast, MovesOwnershipToTheDerivedType) {
    std::unique_ptr<Shape> shape = std::make_unique<Circle>();
    Shape* held = shape.get();
    std::unique_ptr<Circle> circle = base::downcast<Circle>(std::move(shape));
    EXPECT_EQ(shape, nullptr);
    EXPECT_EQ(circle.get(), held);
    EXPECT_EQ(circle->radius, 3);

    EXPECT_EQ(base::downcast<Circle>(std::unique_ptr<Shape>()), nullptr);
}

TEST(DowncastDeathTest, AssertsTheObjectIsOfTheDerivedType) {
    // The statement runs in a child process, whose error output must contain "downcast".
    EXPECT_DEATH(base::downcast<Circle>(std::unique_ptr<Shape>(std::make_unique<Square>())), "downcast");
}

} // namespace
