// The pixels element's rows, cells and colours, and the qr element's limits, warnings and a code
// that zxing reads back from the painted picture.

#include "talvoapps/src/charts/pictures/pixels_builders.h"
#include "talvoapps/src/charts/pictures/qr_builders.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/tests/charts/pictures/qr_reading.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

toolkit::WidgetPtr built(BuiltBuilder (*builder)(const TagDataPtr&, int, int, const ChildRenderer&), std::string tag,
                         TagAttributes attributes) {
    auto record = std::make_shared<TagData>();
    record->tag = std::move(tag);
    record->attributes = std::move(attributes);
    return builder(record, 0, 1, {})({});
}

const PixelsPainter* shownPixels(toolkit::HeadlessHost& host) {
    for (const toolkit::FoundWidget& found : toolkit::find::byType<toolkit::CustomPaint>(host))
        if (auto* painter = dynamic_cast<const PixelsPainter*>(
                static_cast<const toolkit::CustomPaint&>(found.widget()).args.painter.get()))
            return painter;
    return nullptr;
}

TEST(PixelsBuilders, RowsAreSplitTrimmedAndRead) {
    using Rows = PixelRows;
    struct Case {
        std::string data;
        Rows rows;
    };
    const Case cases[] = {
        {"0110/1001/0110", {{0, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}}},
        {"\n  0110\r\n\n  1001 \n0110\n", {{0, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}}},
        {"x0.#1 1", {{0, 0, 0, 1, 1, 0, 1}}},
        {"// \n /", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PixelsBuilders::parseRows(c.data), c.rows) << c.data;
}

TEST(PixelsBuilders, CellsAreSquareAndRunsMerge) {
    toolkit::HeadlessHost host({400, 400}, 1);
    host.pumpWidget(toolkit::Align::make(
        {.child = toolkit::SizedBox::make({.width = 40.0,
                                           .child = built(&PixelsBuilders::buildPixels, "pixels",
                                                          {{"data", "0110/1001/0110"}, {"color", "#FF0000"}})})}));
    auto boxes = host.findRenderObjects(
        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderCustomPaint*>(&box) != nullptr; });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->size(), (toolkit::Size{40, 30}));
    const PixelsPainter* painter = shownPixels(host);
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(painter->runs().front(), (PixelsPainter::Run{1, 0, 2})); // 20 pixels wide at 10-px cells
    EXPECT_EQ(painter->runs().size(), 4u);
    toolkit::Image image = host.renderToImage();
    toolkit::Offset origin = boxes[0]->localToGlobal({0, 0});
    EXPECT_EQ(image.pixel(int(origin.dx) + 15, int(origin.dy) + 5), 0xffff0000u);
    EXPECT_NE(image.pixel(int(origin.dx) + 5, int(origin.dy) + 5), 0xffff0000u);
    // cols cuts rows or adds off columns on the right.
    for (auto [cols, height] : {std::pair{"2", 60.0}, {"6", 20.0}}) {
        host.pumpWidget(toolkit::Align::make(
            {.child = toolkit::SizedBox::make({.width = 40.0,
                                               .child = built(&PixelsBuilders::buildPixels, "pixels",
                                                              {{"data", "0110/1001/0110"}, {"cols", cols}})})}));
        boxes = host.findRenderObjects([](const toolkit::RenderBox& box) {
            return dynamic_cast<const toolkit::RenderCustomPaint*>(&box) != nullptr;
        });
        EXPECT_NEAR(boxes[0]->size().height, height, 1e-9) << cols;
    }
}

TEST(PixelsBuilders, InkAndBackgroundColours) {
    toolkit::HeadlessHost host({100, 100}, 1);
    host.pumpWidget(toolkit::DefaultTextStyle::make(
        {.style = {.color = toolkit::Color(0xffff0000)},
         .child = toolkit::Align::make(
             {.child = toolkit::SizedBox::make(
                  {.width = 20.0,
                   .child = built(&PixelsBuilders::buildPixels, "pixels",
                                  {{"data", "10"}, {"bg", "#00FF00"}, {"background", "#0000FF"}})})})}));
    toolkit::Image image = host.renderToImage();
    EXPECT_EQ(image.pixel(45, 50), 0xffff0000u); // ambient red ink
    EXPECT_EQ(image.pixel(55, 50), 0xff0000ffu); // background wins over bg
}

class QrTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }
    toolkit::HeadlessHost host{{400, 400}, 1};
};

TEST_F(QrTest, TheLongestAsciiCodeIsReadBackAndOneMoreWarns) {
    std::string value;
    for (int i = 0; i < 2331; ++i) value += char('A' + i % 26);
    host.pumpWidget(
        toolkit::Align::make({.child = built(&QrBuilders::buildQr, "qr", {{"value", value}, {"size", "400"}})}));
    toolkit::HeadlessHost sharp({400, 400}, 3);
    sharp.pumpWidget(
        toolkit::Align::make({.child = built(&QrBuilders::buildQr, "qr", {{"value", value}, {"size", "400"}})}));
    EXPECT_EQ(testing::readQr(sharp.renderToImage()), value);
    EXPECT_TRUE(RyxWarnings::list().empty());

    host.pumpWidget(toolkit::Align::make({.child = built(&QrBuilders::buildQr, "qr", {{"value", value + "A"}})}));
    std::string cjk;
    for (int i = 0; i < 1000; ++i) cjk += "\xE4\xB8\xAD";
    host.pumpWidget(toolkit::Align::make({.child = built(&QrBuilders::buildQr, "qr", {{"value", cjk}})}));
    host.pumpWidget(toolkit::Align::make({.child = built(&QrBuilders::buildQr, "qr", {})}));
    std::vector<std::string> messages;
    for (const RyxWarning& warning : RyxWarnings::list()) {
        EXPECT_EQ(warning.kind, "qr");
        messages.push_back(warning.message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"<qr value=\"\u2026\">: 2332 characters is too long for a QR code",
                                                  "<qr value=\"\u2026\">: 1000 characters is too long for a QR code",
                                                  "<qr>: no value= to encode"}));
}

TEST_F(QrTest, WithoutASizeTheCodeIs160Square) {
    host.pumpWidget(
        toolkit::Align::make({.child = built(&QrBuilders::buildQr, "qr", {{"value", "hello"}, {"color", "nope"}})}));
    auto boxes = host.findRenderObjects(
        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderCustomPaint*>(&box) != nullptr; });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->size(), (toolkit::Size{160, 160}));
    EXPECT_EQ(testing::readQr(host.renderToImage()), "hello");
}

} // namespace
} // namespace talvoapps
