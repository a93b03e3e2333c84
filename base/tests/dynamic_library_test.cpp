#include "base/dynamic_library.h"

#include <gtest/gtest.h>

namespace {

TEST(DynamicLibrary, OpensAndFindsTypedSymbols) {
    auto lib = base::DynamicLibrary::open("libm.so.6");
    ASSERT_TRUE(lib.ok()) << lib.error().message;
    auto cosine = lib->symbol<double(double)>("cos");
    ASSERT_TRUE(cosine.ok());
    EXPECT_DOUBLE_EQ((*cosine.value())(0.0), 1.0);

    auto missing = lib->symbol<void()>("no_such_function_here");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("no_such_function_here"), std::string::npos);

    base::DynamicLibrary moved = std::move(lib.value());
    EXPECT_TRUE(moved.isOpen());
    EXPECT_NE(moved.rawSymbol("sin"), nullptr);
}

TEST(DynamicLibrary, MissingFileIsAReadableError) {
    auto lib = base::DynamicLibrary::open("/nonexistent/libnothing.so");
    ASSERT_FALSE(lib.ok());
    EXPECT_NE(lib.error().message.find("Could not load the library /nonexistent/libnothing.so"), std::string::npos);
}

} // namespace
