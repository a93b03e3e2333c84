#include "base/error.h"

namespace base {

Exception::~Exception() = default;

} // namespace base
