#pragma once

// QrBuilders: the qr element, the QR code of a text drawn on the device (`RyxQr`), a square of
// `size` with a four-module quiet zone. An empty value or one too long for any QR version is a
// warning of the kind "qr" and shows nothing.

#include "talvoapps/src/controls/records/tag_builder.h"

namespace talvoapps {

class QrBuilders {
public:
    QrBuilders() = delete;

    static BuiltBuilder buildQr(const TagDataPtr& record, int index, int siblingCount,
                                const ChildRenderer& renderChild);
    static void install();
};

} // namespace talvoapps
