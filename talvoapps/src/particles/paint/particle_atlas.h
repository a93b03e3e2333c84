#pragma once

// The particles' sprite images: one built-in atlas of six white 64-pixel shapes, and one 64 × 64
// sprite per custom shape ("icon:" glyphs and "image:" pictures), shared by every particles
// element. Custom sprites are held least recently used first, at most `kMostSprites`, and are
// dropped with the rest of the process-wide state between previews; a failed picture is tried
// again after that reset.

#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/image.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace talvoapps {

class ParticleAtlas {
public:
    static constexpr int kCell = 64;
    static constexpr std::size_t kMostSprites = 256;

    /// The built-in atlas, 384 × 64: circle, square, ring, star, glow and line, white on clear.
    static const toolkit::Image& image();
    /// The shape's source rectangle: its built-in cell (names match exactly), the whole sprite of
    /// a custom shape, the circle for anything else.
    static toolkit::Rect rectFor(std::string_view shape);
    /// Whether the shape names a custom sprite ("icon:" or "image:").
    static bool isCustom(std::string_view shape);
    /// The stored sprite of a custom shape, or null while it loads, after it failed, or when it
    /// was never asked for.
    static const toolkit::Image* sprite(std::string_view shape);
    /// Starts the sprite of a custom shape unless it is stored or loading; `onReady` runs once
    /// it is stored (at once for an icon). A picture that cannot load gives `warn` its warning.
    static void custom(std::string_view shape, std::function<void()> onReady,
                       std::function<void(std::string)> warn = {});
    /// Custom sprites stored now.
    static std::size_t storedCount();
};

} // namespace talvoapps
