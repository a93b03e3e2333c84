#pragma once

// TalvoWidgetSwaps: what an element shows and where it came from — its content (the view its tag
// builder made, or one a swap put in), the content's version (a new one starts a new subtree),
// the children an append or prepend swap added around its own, the source of the last swap,
// kept to show its markup in the peek and to fetch it again, and the requests still out for each
// of its targets, so that only the newest one's reply lands. A part of `TalvoWidgetState`, which
// owns it and reaches it only through `TalvoSwapsHost`; the swap modes themselves are the
// hypermedia run's.
//
// UI thread only.

#include "talvoapps/src/controls/element/hypermedia_action.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "toolkit/widgets/widget.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

/// What the swaps reach of their element: its timers, its keeping in a scrolling list and its
/// entry among the swapped elements. The element state implements it.
class TalvoSwapsHost {
public:
    void stopTimers();
    void keepAlive();
    /// Enters the element among the elements whose last swap came from a URL.
    void joinSwapped();

protected:
    TalvoSwapsHost() = default;
    ~TalvoSwapsHost() = default;
};

/// What the element shows in its place.
enum class TalvoContent : std::uint8_t {
    own,       // its content, as built or swapped in inside it
    dismissed, // swiped away: nothing
    replaced,  // an outer or delete swap took the whole element's place
};

class TalvoWidgetSwaps {
public:
    /// Whether a content change starts a new subtree (a new version of the content).
    enum class Subtree : std::uint8_t { kept, fresh };
    /// Whether the new content stands in the element's place (an outer swap) or inside it.
    enum class Place : std::uint8_t { inside, whole };

    explicit TalvoWidgetSwaps(TalvoSwapsHost& host) : host_(host) {}
    TalvoWidgetSwaps(const TalvoWidgetSwaps&) = delete;
    TalvoWidgetSwaps& operator=(const TalvoWidgetSwaps&) = delete;

    // The content.
    /// The content shown; null after a delete swap.
    const toolkit::WidgetPtr& currentChild() const { return currentChild_; }
    /// Counts the swaps that made the content a new subtree (inner, outer and delete).
    int contentVersion() const { return contentVersion_; }
    TalvoContent content() const { return content_; }
    /// The view the element's tag builder made (a new configuration's, unless a swap holds).
    void takeBuilt(toolkit::WidgetPtr child) { currentChild_ = std::move(child); }
    /// Shows `content` from the next build on. Each swap keeps the element alive in a scrolling
    /// list; one in the element's whole place stops its timers.
    void show(toolkit::WidgetPtr content, Subtree subtree, Place place);
    /// A delete swap: nothing shown, in the element's whole place.
    void remove();
    /// Swiped away: shows nothing, unless a swap has taken the element's place already.
    void dismiss();

    // The children around the element's own that append and prepend swaps added.
    /// An inner swap: the view is the only child, with nothing before or after it.
    void startInner(toolkit::WidgetPtr view);
    void append(toolkit::WidgetPtr view) { appended_.push_back(std::move(view)); }
    void prepend(toolkit::WidgetPtr view) { prepended_.insert(prepended_.begin(), std::move(view)); }
    const std::vector<toolkit::WidgetPtr>& prepended() const { return prepended_; }
    const std::vector<toolkit::WidgetPtr>& appended() const { return appended_; }
    /// The children an inner swap put in; none while the element keeps the ones it was built with.
    const std::optional<std::vector<toolkit::WidgetPtr>>& innerChildren() const { return innerChildren_; }

    // The source of the last swap.
    /// A swap fetched from a URL: remembered to fetch again, and the state joins the swapped states.
    void recordFetch(std::optional<std::string> url, std::optional<std::string> type,
                     std::optional<RyxSwapSource> request);
    /// The markup or records the content was made from (none when it came from neither).
    void recordMarkup(std::optional<std::string> html, std::optional<std::vector<TagDataPtr>> tagChildren);
    const std::optional<std::string>& sourceUrl() const { return sourceUrl_; }
    const std::optional<std::string>& sourceType() const { return sourceType_; }
    const std::optional<RyxSwapSource>& sourceRequest() const { return sourceRequest_; }
    const std::optional<std::string>& sourceHtml() const { return sourceHtml_; }
    const std::optional<std::vector<TagDataPtr>>& sourceTagChildren() const { return sourceTagChildren_; }

    /// Actions whose "outer" swap a reply selection turned into "inner"; their later runs swap inner.
    bool swapsInner(const HypermediaAction& action) const;
    void keepInner(const HypermediaAction& action);

    // The requests out. `target` names what a request swaps into ("this", or its target ids).
    /// A request for `target` starts: its ticket, which supersedes every earlier one for `target`.
    std::uint64_t openRequest(const std::string& target);
    /// Whether `ticket` is still the newest request for `target`.
    bool isNewestRequest(const std::string& target, std::uint64_t ticket) const;
    /// A request for `target` ended, its reply swapped in or dropped.
    void closeRequest(const std::string& target);
    /// Whether a request for `target` has not ended yet.
    bool hasRequestOut(const std::string& target) const;

private:
    TalvoSwapsHost& host_;
    toolkit::WidgetPtr currentChild_;
    int contentVersion_ = 0;
    TalvoContent content_ = TalvoContent::own;
    std::vector<toolkit::WidgetPtr> prepended_;
    std::vector<toolkit::WidgetPtr> appended_;
    std::optional<std::vector<toolkit::WidgetPtr>> innerChildren_;
    std::optional<std::string> sourceUrl_;       // URL of the last swap that had one
    std::optional<std::string> sourceType_;      // its source kind
    std::optional<RyxSwapSource> sourceRequest_; // the fetch of that swap, to repeat it
    std::optional<std::string> sourceHtml_;      // markup of the last swap
    std::optional<std::vector<TagDataPtr>> sourceTagChildren_;
    std::vector<HypermediaAction> innerSwapActions_;
    struct Requests {
        std::uint64_t newest = 0; // ticket of the latest request
        int out = 0;              // requests started and not ended
    };
    std::map<std::string, Requests, std::less<>> requests_; // by target
    std::uint64_t lastTicket_ = 0;
};

} // namespace talvoapps
