/*
 * Holds floating buttons and drawers in two process-wide lists, which portal widgets fill and
 * screens read. A portal builds to an empty box; its state hands the real child to the registry
 * under a key or id, and the registry tells its listeners. Both lists are vectors searched from
 * the front, which keeps the order of first registration and is cheap for a handful of entries.
 * The two portals differ in timing and clean-up: a button waits for the end of the frame and is
 * withdrawn on dispose, while a drawer goes in at once and stays.
 */
#include "talvoapps/src/tags/builders/scaffold_registries.h"

#include "base/hook.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;

// ---- FabRegistry --------------------------------------------------------------------------

FabRegistry& FabRegistry::instance() {
    // Made on first use and never deleted, so the reference handed out and the pointer held by the
    // reset hook stay valid for the rest of the process.
    static FabRegistry* registry = [] {
        auto* made = new FabRegistry();
        // A fresh engine (a test) starts with no buttons; listeners stay with their screens.
        base::ResettableState::join("FabRegistry", [made] { made->entries_.clear(); });
        return made;
    }();
    return *registry;
}

std::string FabRegistry::idKey(std::string_view id) { return "id:" + std::string(id); }

// Gives "fab#1", then "fab#2" and so on. Keys made from ids start with "id:", so even an id
// written as "fab#1" becomes "id:fab#1" and cannot clash.
std::string FabRegistry::uniqueKey() {
    static std::uint64_t counter = 0;
    return "fab#" + std::to_string(++counter);
}

void FabRegistry::registerFab(const std::string& key, WidgetPtr element) {
    auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    // Replacing in place keeps a button's position among the others when only its element changes.
    if (at != entries_.end()) at->second = std::move(element);
    else entries_.emplace_back(key, std::move(element));
    notifyListeners();
}

void FabRegistry::unregisterFab(const std::string& key) {
    auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    // An unknown key is normal here: a portal disposed before its frame ended withdraws a button
    // that was never registered.
    if (at == entries_.end()) return;
    entries_.erase(at);
    notifyListeners();
}

WidgetList FabRegistry::fabs() const { return fabsExcluding({}); }

std::string FabRegistry::contentKey() const { return contentKeyExcluding({}); }

std::set<std::string> FabRegistry::fabKeys() const {
    std::set<std::string> keys;
    for (const auto& entry : entries_) keys.insert(entry.first);
    return keys;
}

WidgetList FabRegistry::fabsExcluding(const std::set<std::string>& keys) const {
    WidgetList list;
    for (const auto& [key, element] : entries_)
        if (!keys.contains(key)) list.push_back(element);
    return list;
}

// With keys a, b and c and b excluded, the text is "a,c". Only keys go in, so a new element under
// an old key leaves the text unchanged.
std::string FabRegistry::contentKeyExcluding(const std::set<std::string>& keys) const {
    std::string text;
    for (const auto& entry : entries_) {
        if (keys.contains(entry.first)) continue;
        if (!text.empty()) text += ",";
        text += entry.first;
    }
    return text;
}

// ---- DrawerRegistry -----------------------------------------------------------------------

DrawerRegistry& DrawerRegistry::instance() {
    static DrawerRegistry* registry = [] {
        auto* made = new DrawerRegistry();
        base::ResettableState::join("DrawerRegistry", [made] { made->entries_.clear(); });
        return made;
    }();
    return *registry;
}

// The pointer leads into the vector, so it holds only until the next change to the entries; the
// getters copy their field out at once.
const DrawerEntry* DrawerRegistry::find(std::string_view id) const {
    for (const auto& entry : entries_)
        if (entry.first == id) return &entry.second;
    return nullptr;
}

void DrawerRegistry::registerDrawer(const std::string& id, WidgetPtr element, std::string side, std::string mode) {
    // Side and mode are replaced together with the element, so nothing of an earlier drawer with
    // this id remains.
    DrawerEntry entry{.element = std::move(element), .side = std::move(side), .mode = std::move(mode)};
    auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == id; });
    if (at != entries_.end()) at->second = std::move(entry);
    else entries_.emplace_back(id, std::move(entry));
    notifyListeners();
}

void DrawerRegistry::unregisterDrawer(const std::string& id) {
    auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == id; });
    if (at == entries_.end()) return;
    entries_.erase(at);
    notifyListeners();
}

WidgetPtr DrawerRegistry::get(std::string_view id) const {
    const DrawerEntry* entry = find(id);
    return entry ? entry->element : nullptr;
}

std::string DrawerRegistry::getSide(std::string_view id) const {
    const DrawerEntry* entry = find(id);
    return entry ? entry->side : "right";
}

std::string DrawerRegistry::getMode(std::string_view id) const {
    const DrawerEntry* entry = find(id);
    return entry ? entry->mode : "overlay";
}

std::vector<std::string> DrawerRegistry::ids() const {
    std::vector<std::string> list;
    for (const auto& entry : entries_) list.push_back(entry.first);
    return list;
}

void DrawerRegistry::handlersReleased() { notifyListeners(); }

// ---- Portals ------------------------------------------------------------------------------

namespace {

class FabPortalState final : public State<FabPortal> {
public:
    void initState() override {
        const FabPortalArgs& args = widget().args;
        key_ = args.id ? FabRegistry::idKey(*args.id) : FabRegistry::uniqueKey();
        // Registered once the frame that mounts the portal is over; not when it left by then.
        std::weak_ptr<bool> alive = alive_;
        // The callback may run after this state is gone, so it checks the flag before touching
        // `this`: the lock fails once the state is destroyed, and the flag is false once it is
        // disposed. The child is read only when the callback runs, so an update in between is
        // respected.
        auto registerNow = [this, alive] {
            if (auto flag = alive.lock(); flag && *flag) FabRegistry::instance().registerFab(key_, widget().args.child);
        };
        if (SchedulerBinding* scheduler = SchedulerBinding::instance()) scheduler->addPostFrameCallback(registerNow);
        else registerNow();
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        // Compares pointers, not contents: a parent that passes the same child object again causes
        // no notification.
        if (static_cast<const FabPortal&>(oldWidget).args.child != widget().args.child)
            FabRegistry::instance().registerFab(key_, widget().args.child);
    }

    void dispose() override {
        *alive_ = false;
        // The flag is cleared as well as the entry removed, or a callback still pending would put
        // the button back.
        FabRegistry::instance().unregisterFab(key_);
    }

    WidgetPtr build(BuildContext&) override { return SizedBox::shrink(); }

private:
    std::string key_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DrawerPortalState final : public State<DrawerPortal> {
public:
    void initState() override { registerNow(); }
    // Registers on every update without comparing, since the side or mode may have changed while
    // the child stayed the same; each update therefore notifies the listeners.
    void didUpdateWidget(const Widget&) override { registerNow(); }
    WidgetPtr build(BuildContext&) override { return SizedBox::shrink(); }

private:
    void registerNow() {
        const DrawerPortalArgs& args = widget().args;
        DrawerRegistry::instance().registerDrawer(args.id, args.child, args.side, args.mode);
    }
};

} // namespace

FabPortal::~FabPortal() = default;
std::unique_ptr<State<>> FabPortal::createState() const { return std::make_unique<FabPortalState>(); }

DrawerPortal::~DrawerPortal() = default;
std::unique_ptr<State<>> DrawerPortal::createState() const { return std::make_unique<DrawerPortalState>(); }

} // namespace talvoapps
