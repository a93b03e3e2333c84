/*
 * Works out which part of an input to show and how large to show it, by comparing the
 * width-to-height ratios of the two boxes. Each mode starts from the whole input filling the whole
 * output and shrinks one or both sizes.
 */
#include "toolkit/painting/box_fit.h"

namespace toolkit {

FittedSizes applyBoxFit(BoxFit fit, Size input, Size output) {
    // Keeps the ratios below from dividing by zero; an empty box on either side gives default
    // sizes.
    if (input.height <= 0 || input.width <= 0 || output.height <= 0 || output.width <= 0) return {};
    Size source = input;
    Size destination = output;
    double outAspect = output.width / output.height;
    double inAspect = input.width / input.height;
    switch (fit) {
    case BoxFit::fill: break;
    case BoxFit::contain:
        // A 200×100 input in a 100×100 output has ratios 2 and 1, so width limits it: the
        // destination is 100×50.
        destination = outAspect > inAspect ? Size{input.width * output.height / input.height, output.height}
                                           : Size{output.width, input.height * output.width / input.width};
        break;
    case BoxFit::cover:
        source = outAspect > inAspect ? Size{input.width, input.width * output.height / output.width}
                                      : Size{input.height * output.width / output.height, input.height};
        break;
    case BoxFit::fitWidth:
        if (outAspect > inAspect) {
            source = {input.width, input.width * output.height / output.width};
        } else {
            destination = {output.width, input.height * output.width / input.width};
        }
        break;
    case BoxFit::fitHeight:
        if (outAspect > inAspect) {
            destination = {input.width * output.height / input.height, output.height};
        } else {
            source = {input.height * output.width / output.height, input.height};
        }
        break;
    case BoxFit::none:
        // Equal sizes mean no scaling, only cropping.
        source = {std::min(input.width, output.width), std::min(input.height, output.height)};
        destination = source;
        break;
    case BoxFit::scaleDown:
        destination = input;
        // Width is tested after the height step: 400×200 into 100×100 becomes 200×100, then
        // 100×50.
        if (destination.height > output.height) destination = {output.height * inAspect, output.height};
        if (destination.width > output.width) destination = {output.width, output.width / inAspect};
        break;
    }
    return {source, destination};
}

} // namespace toolkit
