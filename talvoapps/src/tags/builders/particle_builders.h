#pragma once

// ParticleBuilders: the particles element, a box in which a particle effect plays. The effect is
// compiled once from the element's attributes and nested particles elements, driven by a frame
// ticker while there is something to simulate, addressable by id (commands burst, start, stop,
// clear; readings alive, density, over_budget, pending), and shown as still frames under reduced
// motion.

#include "talvoapps/src/controls/records/tag_builder.h"

namespace talvoapps {

struct EmitterElement;

class ParticleBuilders {
public:
    ParticleBuilders() = delete;

    static BuiltBuilder buildParticles(const TagDataPtr& record, int index, int siblingCount,
                                       const ChildRenderer& renderChild);
    /// The element and its nested particles elements as the configuration reads them; other
    /// children are left out.
    static EmitterElement emitterElement(const TagData& record);
    static void install();
};

} // namespace talvoapps
