/*
 * Joins the widget descriptions to the element tree: most widget base classes here answer
 * `createElement` with a new element of the matching kind, which is not handed the widget at that
 * point. `canUpdate` decides whether an existing element can take a new widget, and `setState`
 * passes a state change on to its element as a rebuild request.
 */
#include "toolkit/widgets/widget.h"

#include "toolkit/rendering/proxy_box.h"
#include "toolkit/widgets/element.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace toolkit {

Widget::~Widget() = default;

std::string Widget::debugName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // Copies the text before the buffer is freed, since `__cxa_demangle` allocates it with malloc;
    // on failure the mangled name is used and `free` gets null, which does nothing.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // "toolkit::Padding" → "Padding"; template arguments stay.
    auto angle = name.find('<');
    // Searching backwards from the first `<` keeps qualifiers inside template arguments out of the
    // match: `a::B<c::D>` becomes `B<c::D>`. Without a `<`, `angle` is npos and the whole name is
    // searched.
    auto colons = name.rfind("::", angle);
    if (colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

bool Widget::canUpdate(const Widget& oldWidget, const Widget& newWidget) {
    // `typeid` on references compares the dynamic types, so a subclass never matches its base.
    return typeid(oldWidget) == typeid(newWidget) && Key::same(oldWidget.key(), newWidget.key());
}

StatelessWidget::~StatelessWidget() = default;
std::unique_ptr<Element> StatelessWidget::createElement() const { return std::make_unique<StatelessElement>(); }

State<StatefulWidget>::~State() = default;

void State<StatefulWidget>::setState(const std::function<void()>& fn) {
    // Runs at once, before the element is marked; with no element the change is still made but no
    // rebuild is requested.
    if (fn) fn();
    if (element_) element_->markNeedsBuild();
}

// Requires `mounted()`, as the element pointer is dereferenced unchecked.
BuildContext& State<StatefulWidget>::context() const { return *element_; }

StatefulWidget::~StatefulWidget() = default;
std::unique_ptr<Element> StatefulWidget::createElement() const { return std::make_unique<StatefulElement>(); }

ProxyWidget::~ProxyWidget() = default;

InheritedWidget::~InheritedWidget() = default;
std::unique_ptr<Element> InheritedWidget::createElement() const { return std::make_unique<InheritedElement>(); }

ParentDataWidget::~ParentDataWidget() = default;
std::unique_ptr<Element> ParentDataWidget::createElement() const { return std::make_unique<ParentDataElement>(); }

RenderObjectWidget::~RenderObjectWidget() = default;

LeafRenderObjectWidget::~LeafRenderObjectWidget() = default;
std::unique_ptr<Element> LeafRenderObjectWidget::createElement() const {
    return std::make_unique<LeafRenderObjectElement>();
}

SingleChildRenderObjectWidget::~SingleChildRenderObjectWidget() = default;
std::unique_ptr<Element> SingleChildRenderObjectWidget::createElement() const {
    return std::make_unique<SingleChildRenderObjectElement>();
}

// `children_` keeps its default and points at `owned_`, so `children()` reads the list moved in
// here.
MultiChildRenderObjectWidget::MultiChildRenderObjectWidget(KeyPtr key, WidgetList children)
    : RenderObjectWidget(std::move(key)), owned_(std::move(children)) {}
MultiChildRenderObjectWidget::~MultiChildRenderObjectWidget() = default;
std::unique_ptr<Element> MultiChildRenderObjectWidget::createElement() const {
    return std::make_unique<MultiChildRenderObjectElement>();
}

std::unique_ptr<RenderObject> ErrorWidget::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderConstrainedBox>(BoxConstraints());
}

} // namespace toolkit
