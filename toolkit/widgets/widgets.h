#pragma once

// Everything of the widgets layer in one include, for code that builds widget trees.

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/inherited_notifier.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/safe_area.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/table.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"
