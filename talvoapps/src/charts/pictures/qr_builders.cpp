/*
 * Turns the attributes of a qr element into a fixed look, and that look into a square code or an
 * empty box. The attributes are read once in `buildQr`; the value is tested in the function it
 * returns, so a warning comes when the widget is made, and again each time that function runs.
 */
#include "talvoapps/src/charts/pictures/qr_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/element/ryx_qr.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/widgets/sized_box.h"

namespace talvoapps {

using namespace toolkit;

namespace {

struct QrLook {
    std::string value;
    double size = 160;
    Color foreground{0xFF000000};
    Color background{0xFFFFFFFF};
};

/// The value's length in characters (code points).
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    // Skips the bytes that continue a UTF-8 sequence (10xxxxxx): a letter stored as C3 A9 counts
    // once.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

} // namespace

BuiltBuilder QrBuilders::buildQr(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    QrLook look;
    look.value = attributes.get("value");
    if (const std::string* size = attributes.find("size"))
        look.size = StyleNumbers::decimal(base::trimAscii(*size)).value_or(160);
    // Written as a negation so that NaN falls back to 160 as a negative size does; 0 is kept.
    if (!(look.size >= 0)) look.size = 160;
    look.foreground = ColorManager::getColorOrNull(attributes.get("color")).value_or(Color(0xFF000000));
    look.background = ColorManager::getColorOrNull(attributes.get("background")).value_or(Color(0xFFFFFFFF));
    return [look = std::move(look)](std::vector<WidgetPtr>) -> WidgetPtr {
        if (look.value.empty()) {
            RyxWarnings::warn("qr", "<qr>: no value= to encode");
            return SizedBox::make({.width = 0.0, .height = 0.0});
        }
        // No image means that the value doesn't fit a code, which has to be known before a square
        // of the full size is taken up.
        if (!RyxQr::image(look.value)) {
            // Gives the length in place of the value, which is long by definition here.
            RyxWarnings::warn("qr", "<qr value=\"\u2026\">: " + std::to_string(characterCount(look.value)) +
                                        " characters is too long for a QR code");
            return SizedBox::make({.width = 0.0, .height = 0.0});
        }
        return SizedBox::make(
            {.width = look.size,
             .height = look.size,
             .child = RyxQr::make(
                 {.value = look.value, .foreground = look.foreground, .background = look.background, .quietZone = 4})});
    };
}

void QrBuilders::install() { TagRegistry::rebindBuilder("QrBuilders::buildQr", &buildQr); }

} // namespace talvoapps
