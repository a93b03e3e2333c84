#pragma once

// Small widgets and a render-less host for the widgets tests: a tree under a plain proxy box,
// rebuilt by hand (build scope, then finalize).

#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/widgets/framework.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace toolkit::testing {

/// A leaf box that remembers its name.
class RenderNamed final : public RenderConstrainedBox {
public:
    explicit RenderNamed(std::string name)
        : RenderConstrainedBox(BoxConstraints::tightFor(10, 10)), name(std::move(name)) {}
    std::string name;
};

class Named final : public LeafRenderObjectWidget {
public:
    explicit Named(std::string name, KeyPtr key = nullptr)
        : LeafRenderObjectWidget(std::move(key)), name(std::move(name)) {}
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderNamed>(name);
    }
    void updateRenderObject(BuildContext&, RenderObject& ro) const override {
        static_cast<RenderNamed&>(ro).name = name;
    }
    std::string name;
};

class TestColumn final : public MultiChildRenderObjectWidget {
public:
    explicit TestColumn(WidgetList children, KeyPtr key = nullptr)
        : MultiChildRenderObjectWidget(std::move(key), std::move(children)) {}
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderFlex>(Axis::vertical);
    }
};

/// Records what happened to each state, by label.
struct Journal {
    std::map<std::string, int> builds;
    std::map<std::string, int> disposes;
    std::map<std::string, int> dependencyChanges;
};

/// A stateful leaf whose state counts its builds; its render box is named after its label.
class Probe final : public StatefulWidget {
public:
    Probe(std::string label, Journal& journal, KeyPtr key = nullptr)
        : StatefulWidget(std::move(key)), label(std::move(label)), journal(&journal) {}
    std::unique_ptr<State<>> createState() const override;
    std::string label;
    Journal* journal;
};

class ProbeState final : public State<Probe> {
public:
    void dispose() override { ++widget().journal->disposes[widget().label]; }
    void didChangeDependencies() override { ++widget().journal->dependencyChanges[widget().label]; }
    WidgetPtr build(BuildContext&) override {
        ++widget().journal->builds[widget().label];
        return std::make_shared<Named>(widget().label);
    }
};

inline std::unique_ptr<State<>> Probe::createState() const { return std::make_unique<ProbeState>(); }

/// A stateless widget built from a function, for one-off trees.
class Build final : public StatelessWidget {
public:
    explicit Build(std::function<WidgetPtr(BuildContext&)> fn, KeyPtr key = nullptr)
        : StatelessWidget(std::move(key)), fn(std::move(fn)) {}
    WidgetPtr build(BuildContext& context) const override { return fn(context); }
    std::function<WidgetPtr(BuildContext&)> fn;
};

/// An element tree without a frame loop.
struct ElementHarness {
    BuildOwner owner;
    RenderProxyBox container;
    RootElement root{owner, container};

    void show(WidgetPtr widget) {
        root.setChildWidget(std::move(widget));
        owner.finalizeTree();
    }
    void rebuildDirty() {
        owner.buildScope();
        owner.finalizeTree();
    }
    /// Names of the render boxes under the first flex, in paint order.
    std::vector<std::string> columnNames() {
        std::vector<std::string> names;
        auto* flex = findFlex(container);
        if (!flex) return names;
        for (RenderBox* child : RenderBox::boxChildren(*flex)) {
            if (auto* named = dynamic_cast<RenderNamed*>(child)) names.push_back(named->name);
        }
        return names;
    }

private:
    static RenderFlex* findFlex(RenderObject& node) {
        if (auto* flex = dynamic_cast<RenderFlex*>(&node)) return flex;
        RenderFlex* found = nullptr;
        node.visitChildren([&](RenderObject& child) {
            if (!found) found = findFlex(child);
        });
        return found;
    }
};

} // namespace toolkit::testing
