#pragma once

// ImageProvider: a keyed source of a picture. Two providers that compare equal name the same
// picture, so a holder may keep what one of them loaded for the other; `load` finds the picture's
// bytes and hands them to the caller's decoder. Loop thread only.

#include "toolkit/painting/image.h"

#include "base/error.h"
#include "base/task.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace toolkit {

class ImageProvider {
public:
    using Decode = std::function<base::Result<Image>(std::string_view bytes)>;

    virtual ~ImageProvider();
    /// Same picture: same kind of provider and the same key fields.
    virtual bool equals(const ImageProvider& other) const = 0;
    virtual std::size_t hash() const = 0;
    /// A description for diagnostics.
    virtual std::string text() const = 0;
    /// The picture, decoded by `decode` from the bytes the provider finds; fails when none are found
    /// or they do not decode. Pictures load at a scale of 1.0.
    virtual base::Task<Image> load(Decode decode) const = 0;

    /// Decodes with `Image::decode`.
    static Decode defaultDecode();
    bool operator==(const ImageProvider& other) const { return equals(other); }
};

using ImageProviderPtr = std::shared_ptr<const ImageProvider>;

} // namespace toolkit
