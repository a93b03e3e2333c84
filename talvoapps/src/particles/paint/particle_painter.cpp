/*
 * Gives every emitter the source cell of its shape, and draws each emitter's live particles with
 * one atlas call. assignSprites() belongs before paint(), which reads the sprite fields it sets to
 * tell round shapes from the others. Custom sprites are looked up again at each paint, so one that
 * has arrived is used from the next paint on.
 */
#include "talvoapps/src/particles/paint/particle_painter.h"

#include "talvoapps/src/particles/paint/particle_atlas.h"
#include "talvoapps/src/particles/system/particle_system.h"
#include "toolkit/painting/canvas.h"

#include <span>

namespace talvoapps {

void ParticlePainter::assignSprites(ParticleSystem& system, const std::function<void()>& onReady,
                                    const std::function<void(std::string)>& warn) {
    for (Emitter* emitter : system.root().tree()) {
        const std::string& shape = emitter->config().shape;
        toolkit::Rect cell = ParticleAtlas::rectFor(shape);
        emitter->spriteLeft = cell.left;
        emitter->spriteTop = cell.top;
        emitter->spriteWidth = cell.width();
        emitter->spriteHeight = cell.height();
        // The cell set above is already right for the coming sprite, since rectFor() gives a
        // custom shape the full 64 × 64 square whether or not it is stored.
        if (ParticleAtlas::isCustom(shape)) ParticleAtlas::custom(shape, onReady, warn);
    }
}

void ParticlePainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
    canvas.save();
    canvas.clipRect(toolkit::Rect::fromLTWH(0, 0, size.width, size.height));
    for (Emitter* emitter : system_->root().tree()) {
        int count = emitter->count();
        if (count <= 0) continue;
        const std::string& shape = emitter->config().shape;
        const toolkit::Image* image = &ParticleAtlas::image();
        // Round built-in sprites look the same at any turn, which lets small ones be stamped.
        // (the circle, ring and glow cells: 0, 2 and 4).
        const double cellLeft = emitter->spriteLeft;
        // An unknown shape name was given the circle's cell and so counts as round too.
        bool round = emitter->spriteTop == 0 &&
                     (cellLeft == 0 || cellLeft == 2 * ParticleAtlas::kCell || cellLeft == 4 * ParticleAtlas::kCell);
        if (ParticleAtlas::isCustom(shape)) {
            // A custom sprite's cell starts at 0, 0 just like the circle's, so the test above took
            // it for round.
            round = false;
            if (const toolkit::Image* sprite = ParticleAtlas::sprite(shape)) {
                image = sprite;
            } else {
                round = true;
                // Circles until the sprite arrives.
                float* rects = emitter->rects();
                for (int i = 0; i < count; ++i) {
                    rects[4 * i] = 0;
                    rects[4 * i + 1] = 0;
                    rects[4 * i + 2] = ParticleAtlas::kCell;
                    rects[4 * i + 3] = ParticleAtlas::kCell;
                }
            }
        }
        std::size_t n = std::size_t(count);
        // Each particle has four transform floats, four cell floats and one colour: 10 particles
        // pass 40, 40 and 10 values.
        canvas.drawAtlas(*image, std::span<const float>(emitter->transforms(), 4 * n),
                         std::span<const float>(emitter->rects(), 4 * n),
                         std::span<const std::uint32_t>(emitter->colors(), n),
                         emitter->config().blend == "add" ? toolkit::BlendMode::plus : toolkit::BlendMode::srcOver,
                         toolkit::FilterQuality::low, round);
    }
    canvas.restore();
}

} // namespace talvoapps
