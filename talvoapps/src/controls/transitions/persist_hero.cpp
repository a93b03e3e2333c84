#include "talvoapps/src/controls/transitions/persist_hero.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "toolkit/controls/hero.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <map>

namespace talvoapps {

namespace {

/// The claimed element's marked child, so one inside it can tell it sits in a flying element.
class PersistMark final : public toolkit::InheritedWidget {
public:
    explicit PersistMark(toolkit::WidgetPtr child) : InheritedWidget(nullptr, std::move(child)) {}
    ~PersistMark() override;
    bool updateShouldNotify(const toolkit::InheritedWidget&) const override { return false; }
    std::string debugName() const override { return "PersistMark"; }
};

PersistMark::~PersistMark() = default;

class PersistHeroState;

/// Who holds an id on a page: the holder and whether it is still there.
struct Holder {
    PersistHeroState* state = nullptr;
    std::weak_ptr<bool> alive;
};

std::map<const toolkit::Route*, std::map<std::string, Holder, std::less<>>>& holders() {
    static std::map<const toolkit::Route*, std::map<std::string, Holder, std::less<>>> map;
    return map;
}

std::string describe(const PersistHeroArgs& args) { return "<" + args.tag + " id=\"" + args.id + "\" persist>"; }

class PersistHeroState final : public toolkit::State<PersistHero> {
public:
    void didChangeDependencies() override { claim(); }

    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        if (static_cast<const PersistHero&>(oldWidget).args.id != widget().args.id) claim();
    }

    void dispose() override {
        release();
        *alive_ = false;
    }

    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        const PersistHeroArgs& args = widget().args;
        // The subtree keeps its place whether it is marked for the flight or not.
        toolkit::WidgetPtr child = toolkit::KeyedSubtree::make(subtreeKey_, args.child);
        if (context.getInheritedWidgetOfExactType<PersistMark>()) {
            RyxWarnings::warn(RyxWarningKind::id, describe(args) + " sits inside another persist element: only the "
                                                                   "outer one flies between pages.");
            return child;
        }
        if (!claimed_) claim();
        if (!claimed_) return child;
        // The element flies with the page's text style; the copy in flight is built from the
        // element's own child, without this subtree's key, and owns nothing.
        toolkit::DefaultTextStyleArgs style = toolkit::DefaultTextStyle::of(context);
        style.key = nullptr;
        toolkit::DefaultTextStyleArgs flying = style;
        flying.child = args.child;
        style.child = std::make_shared<const PersistMark>(std::move(child));
        return toolkit::Hero::make({
            .tag = args.id,
            .child = toolkit::DefaultTextStyle::make(std::move(style)),
            .flightShuttleBuilder =
                [flying](toolkit::BuildContext&, toolkit::HeroFlightDirection, const toolkit::WidgetPtr&,
                         const toolkit::WidgetPtr&) {
                    return PersistFlight::make(toolkit::DefaultTextStyle::make(flying));
                },
        });
    }

private:
    void claim() {
        const toolkit::Route* route = toolkit::ModalRoute::of(context());
        const std::string& id = widget().args.id;
        if (claimed_ && route == route_ && claimedId_ == id) return;
        release();
        route_ = route;
        claimedId_ = id;
        Holder& holder = holders()[route][id];
        if (!holder.state || holder.state == this || holder.alive.expired()) {
            holder = {this, alive_};
            claimed_ = true;
            return;
        }
        claimed_ = false;
        RyxWarnings::warn(RyxWarningKind::id, describe(widget().args) +
                                                  ": another element on this page has this id; only the first flies "
                                                  "between pages. One persist id per page.");
    }

    void release() {
        if (claimed_) {
            auto page = holders().find(route_);
            if (page != holders().end()) {
                auto it = page->second.find(claimedId_);
                if (it != page->second.end() && it->second.state == this) page->second.erase(it);
                if (page->second.empty()) holders().erase(page);
            }
        }
        claimed_ = false;
    }

    std::shared_ptr<toolkit::GlobalKeyBase> subtreeKey_ = toolkit::makeGlobalKey<>("persist hero");
    const toolkit::Route* route_ = nullptr;
    std::string claimedId_;
    bool claimed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

PersistHero::~PersistHero() = default;

std::unique_ptr<toolkit::State<>> PersistHero::createState() const { return std::make_unique<PersistHeroState>(); }

PersistFlight::PersistFlight(toolkit::WidgetPtr child) : InheritedWidget(nullptr, std::move(child)) {}

PersistFlight::~PersistFlight() = default;

toolkit::WidgetPtr PersistFlight::make(toolkit::WidgetPtr child) {
    return std::make_shared<const PersistFlight>(std::move(child));
}

bool PersistFlight::under(toolkit::BuildContext& context) {
    return context.getInheritedWidgetOfExactType<PersistFlight>() != nullptr;
}

} // namespace talvoapps
