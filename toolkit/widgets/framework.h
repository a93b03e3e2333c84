#pragma once

// The widgets layer: immutable widgets built into an element tree over render objects.
// Stateless and stateful widgets, inherited scopes, parent-data widgets, keyed diffing, global
// keys that move a subtree, the build owner that rebuilds dirty elements in depth order, and
// the root element a host mounts its tree under.

#include "toolkit/widgets/build_owner.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/root_element.h"
#include "toolkit/widgets/widget.h"
