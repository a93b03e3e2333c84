/*
 * Supplies the out-of-line destructor and a default decoder that forwards to Image::decode.
 */
#include "toolkit/painting/image_provider.h"

namespace toolkit {

ImageProvider::~ImageProvider() = default;

ImageProvider::Decode ImageProvider::defaultDecode() {
    return [](std::string_view bytes) { return Image::decode(bytes); };
}

} // namespace toolkit
