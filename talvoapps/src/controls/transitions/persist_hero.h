#pragma once

// The flight of a persist element between pages. `PersistHero` marks its child for the page
// stack's shared-element flight (the host gives its navigator a `toolkit::HeroController`), with
// the element's id as the flight's tag: when a page is pushed or popped and the arriving page
// holds an element of the same id, the element flies from its box on the old page to its box on
// the new one along the page transition. One element per page holds an id (the first to claim
// it); a second one, or one inside another persist element, warns and stays on its page. The
// copy drawn in flight sits under a `PersistFlight`, so what it holds owns nothing.
//
// UI thread only; the claims are process-wide, per page route.

#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <string>

namespace talvoapps {

struct PersistHeroArgs {
    toolkit::KeyPtr key;
    std::string id;
    std::string tag; // the element's tag name, for warnings; empty when the record has none
    toolkit::WidgetPtr child;
};

class PersistHero final : public toolkit::StatefulWidgetOf<PersistHero, PersistHeroArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~PersistHero() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "PersistHero"; }
};

/// Marks the copy of a persist element that is drawn while it flies between pages.
class PersistFlight final : public toolkit::InheritedWidget {
public:
    explicit PersistFlight(toolkit::WidgetPtr child);
    ~PersistFlight() override;
    static toolkit::WidgetPtr make(toolkit::WidgetPtr child);
    /// Whether the context lies inside a flying copy.
    static bool under(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget&) const override { return false; }
    std::string debugName() const override { return "PersistFlight"; }
};

} // namespace talvoapps
