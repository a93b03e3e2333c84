#include "talvo_core/src/project/window_frame.h"

#include "base/json.h"
#include "base/value.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using base::Value;
using talvo_core::WindowFrame;

TEST(WindowFrame, ReadsOnlyUsableFramesOfTheRightShape) {
    EXPECT_EQ(WindowFrame::fromList(Value::list({Value(1), Value(2.5), Value(800), Value(600)})),
              (WindowFrame{1, 2.5, 800, 600}));
    EXPECT_FALSE(WindowFrame::fromList(Value::list({Value(1), Value(2), Value(3), Value(4), Value(5)})));
    EXPECT_FALSE(WindowFrame::fromList(Value::list({Value(1), Value("2"), Value(3), Value(4)})));
    EXPECT_FALSE(WindowFrame::fromList(Value::map()));
    EXPECT_FALSE(WindowFrame::fromList(
        Value::list({Value(0), Value(0), Value(std::numeric_limits<double>::infinity()), Value(4)})));

    EXPECT_EQ(WindowFrame::fromJson(*base::parseJson(R"({"x":10,"y":20,"w":1280.5,"h":720})")),
              (WindowFrame{10, 20, 1280.5, 720}));
    EXPECT_FALSE(WindowFrame::fromJson(*base::parseJson(R"({"x":10,"y":20,"w":1280})")));
    EXPECT_FALSE(WindowFrame::fromJson(*base::parseJson(R"({"x":0,"y":0,"w":0,"h":600})")));
    EXPECT_FALSE(WindowFrame::fromJson(*base::parseJson(R"({"x":"0","y":0,"w":10,"h":600})")));
    EXPECT_FALSE(WindowFrame::fromJson(*base::parseJson("[1,2,3,4]")));

    WindowFrame frame{1, 2, 3, 4};
    EXPECT_EQ(WindowFrame::fromJson(frame.toJson()), frame);
    EXPECT_EQ(WindowFrame::fromList(frame.toList()), frame);
    EXPECT_EQ(frame.toString(), "WindowFrame(1, 2, 3x4)");
}

TEST(WindowFrame, RestoresAgainstThePresentMonitors) {
    const WindowFrame big{0, 0, 2560, 1440};
    struct Row {
        const char* what;
        WindowFrame saved;
        std::vector<WindowFrame> monitors;
        std::optional<WindowFrame> expected;
    };
    const std::vector<Row> rows = {
        {"no monitors", {0, 0, 1000, 700}, {}, std::nullopt},
        {"unusable saved frame", {0, 0, 0, 700}, {big}, std::nullopt},
        {"fits as it is", {100, 50, 1000, 700}, {big}, WindowFrame{100, 50, 1000, 700}},
        {"small frame counts with its own size", {2460, 1340, 100, 100}, {big}, WindowFrame{1760, 880, 800, 560}},
        {"a 50 px strip is not enough: centred", {-950, 100, 1000, 700}, {big}, WindowFrame{780, 370, 1000, 700}},
        {"too large: the whole monitor", {0, 0, 3000, 2000}, {{0, 0, 1920, 1080}}, WindowFrame{0, 0, 1920, 1080}},
        {"too small: grown to the minimum", {10, 10, 400, 300}, {big}, WindowFrame{10, 10, 800, 560}},
        {"small monitor caps the minimum", {0, 0, 400, 300}, {{0, 0, 700, 500}}, WindowFrame{0, 0, 700, 500}},
        {"pushed back inside", {2000, 1000, 1000, 700}, {big}, WindowFrame{1560, 740, 1000, 700}},
        {"tie goes to the first monitor",
         {1700, 0, 400, 300},
         {{0, 0, 1900, 1080}, {1900, 0, 1900, 1080}},
         WindowFrame{1100, 0, 800, 560}},
        {"the larger overlap wins",
         {1800, 0, 400, 300},
         {{0, 0, 1900, 1080}, {1900, 0, 1900, 1080}},
         WindowFrame{1900, 0, 800, 560}},
        {"unplugged monitor: centred on the first usable",
         {4000, 0, 1000, 700},
         {{0, 0, 0, 0}, {0, 0, 1920, 1080}},
         WindowFrame{460, 190, 1000, 700}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(talvo_core::restorableFrame(row.saved, row.monitors), row.expected) << row.what;
}

} // namespace
