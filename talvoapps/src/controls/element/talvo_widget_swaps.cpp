// What an element shows and where it came from: its content and the content's version, the
// children append and prepend swaps added, and the source of the last swap.

#include "talvoapps/src/controls/element/talvo_widget_swaps.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include <algorithm>

namespace talvoapps {

// Changes what the element shows and notes where it came from: content moves through `show`, the
// record methods overwrite the source of the last swap, and tickets tell a stale reply from the
// current one. A request opens with a ticket, is checked by `isNewestRequest` before its reply
// lands, and closes once. Replacing the whole element stops its timers before the new content goes
// in.
void TalvoWidgetSwaps::show(toolkit::WidgetPtr content, Subtree subtree, Place place) {
    if (place == Place::whole) host_.stopTimers();
    currentChild_ = std::move(content);
    if (subtree == Subtree::fresh) ++contentVersion_;
    if (place == Place::whole) content_ = TalvoContent::replaced;
    host_.keepAlive();
}

void TalvoWidgetSwaps::remove() { show(nullptr, Subtree::fresh, Place::whole); }

// Moves only from `own`, so a `replaced` element stays replaced; `currentChild_` and the version
// are left as they were.
void TalvoWidgetSwaps::dismiss() {
    if (content_ == TalvoContent::own) content_ = TalvoContent::dismissed;
}

void TalvoWidgetSwaps::startInner(toolkit::WidgetPtr view) {
    prepended_.clear();
    appended_.clear();
    innerChildren_ = std::vector<toolkit::WidgetPtr>{std::move(view)};
}

void TalvoWidgetSwaps::recordFetch(std::optional<std::string> url, std::optional<std::string> type,
                                   std::optional<RyxSwapSource> request) {
    sourceUrl_ = std::move(url);
    sourceType_ = std::move(type);
    sourceRequest_ = std::move(request);
    host_.joinSwapped();
}

// Both fields are overwritten together, so passing none clears what an earlier swap left.
void TalvoWidgetSwaps::recordMarkup(std::optional<std::string> html,
                                    std::optional<std::vector<TagDataPtr>> tagChildren) {
    sourceHtml_ = std::move(html);
    sourceTagChildren_ = std::move(tagChildren);
}

bool TalvoWidgetSwaps::swapsInner(const HypermediaAction& action) const {
    return std::find(innerSwapActions_.begin(), innerSwapActions_.end(), action) != innerSwapActions_.end();
}

void TalvoWidgetSwaps::keepInner(const HypermediaAction& action) {
    if (!swapsInner(action)) innerSwapActions_.push_back(action);
}

// Tickets come from one counter shared by all targets and start at 1. Two requests for "this" may
// get 1 and 2; from then on ticket 1 no longer equals `newest`, and its reply reads as superseded.
std::uint64_t TalvoWidgetSwaps::openRequest(const std::string& target) {
    Requests& requests = requests_[target];
    requests.newest = ++lastTicket_;
    ++requests.out;
    return requests.newest;
}

bool TalvoWidgetSwaps::isNewestRequest(const std::string& target, std::uint64_t ticket) const {
    auto found = requests_.find(target);
    return found != requests_.end() && found->second.newest == ticket;
}

void TalvoWidgetSwaps::closeRequest(const std::string& target) {
    auto found = requests_.find(target);
    if (found == requests_.end()) return;
    // The newest ticket outlives its request, so a late reply of an older one still reads as old.
    if (found->second.out > 0) --found->second.out;
}

bool TalvoWidgetSwaps::hasRequestOut(const std::string& target) const {
    auto found = requests_.find(target);
    return found != requests_.end() && found->second.out > 0;
}

} // namespace talvoapps
