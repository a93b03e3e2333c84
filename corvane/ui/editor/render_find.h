#pragma once

// Finding render objects below a keyed element: the editor's layers look up the code field's
// editable text, and the spark the preview's screen, at the moment they draw or measure.

#include "toolkit/rendering/render_object.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/global_key.h"

namespace corvane {

/// The render object of the element that holds `key`, or null.
inline toolkit::RenderObject* renderOf(const toolkit::GlobalKeyBase* key) {
    if (!key || !key->currentElement()) return nullptr;
    return key->currentElement()->findRenderObject();
}

/// The first render object of type `T` at or below `root`: depth first, each child before that
/// child's siblings. Null when there is none.
template <typename T>
T* findRender(toolkit::RenderObject* root) {
    if (!root) return nullptr;
    if (auto* found = dynamic_cast<T*>(root)) return found;
    T* found = nullptr;
    root->visitChildren([&found](toolkit::RenderObject& child) {
        if (!found) found = findRender<T>(&child);
    });
    return found;
}

} // namespace corvane
