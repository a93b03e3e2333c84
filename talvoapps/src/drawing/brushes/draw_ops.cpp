/*
 * Defines the virtual destructors of the operation types, outside the header.
 */
#include "talvoapps/src/drawing/brushes/draw_ops.h"

namespace talvoapps {

DrawOp::~DrawOp() = default;
DrawStroke::~DrawStroke() = default;
DrawBitmapOp::~DrawBitmapOp() = default;
DrawRasterEdit::~DrawRasterEdit() = default;

} // namespace talvoapps
