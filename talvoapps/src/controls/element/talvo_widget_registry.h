#pragma once

// TalvoWidgetRegistry: the process-wide registries of element states — the states that took a
// fetched swap, the page tops (states without an enclosing one), and the ids by page context with
// the earlier holders a newer element covered. A state enters them during its life and leaves
// them when it is disposed; `base::ResettableState::resetAll()` empties them.
//
// UI thread only.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class BuildContext;
} // namespace toolkit

namespace talvoapps {

class TalvoWidgetState;

class TalvoWidgetRegistry {
public:
    using IdMap = std::map<std::string, TalvoWidgetState*, std::less<>>;
    using CoveredIds = std::map<std::string, std::vector<TalvoWidgetState*>, std::less<>>;

    /// The states that took a swap with a source URL and are still mounted.
    static std::vector<TalvoWidgetState*> swappedStates();
    static void addSwapped(TalvoWidgetState& state);
    /// The states without an enclosing element state, in insertion order.
    static const std::vector<TalvoWidgetState*>& pageTops();
    /// The page-top state of the page that a context belongs to.
    static TalvoWidgetState* pageTopOf(toolkit::BuildContext& context);
    /// "<page context id>:<element id>" → the state that holds the id there.
    static const IdMap& talvoIdMap();
    /// Earlier holders of a key that a newer element took it over from, oldest first.
    static const CoveredIds& coveredIds();
    /// The state registered under an id in the current page context, or null.
    static TalvoWidgetState* byId(std::string_view id);

    // Where a state stands (read through the run hooks).
    /// The current page context's id ("context_0" when none).
    static std::string pageContextId();
    /// The page (route) a context belongs to, or null when it is on none.
    static const void* routeOf(toolkit::BuildContext& context);
    /// Whether a page is the current page of its navigator (a context on none is).
    static bool isCurrentRoute(const void* route);

    // A state's own entries, from its life cycle.
    static void addPageTop(TalvoWidgetState& state);
    static void removePageTop(const TalvoWidgetState& state);
    static void removeSwapped(const TalvoWidgetState& state);
    /// Registers the state under "<page context id>:<id>", covering a mounted earlier holder;
    /// answers the key.
    static std::string registerId(TalvoWidgetState& state, std::string_view id);
    /// Withdraws the state's key; the newest mounted holder it covered takes the key back.
    static void unregisterId(const TalvoWidgetState& state, const std::string& key);

private:
    static TalvoWidgetRegistry& instance();
    void clear();

    std::vector<TalvoWidgetState*> swapped_;
    std::vector<TalvoWidgetState*> pageTops_;
    IdMap idMap_;
    CoveredIds covered_;
};

} // namespace talvoapps
