#pragma once

// HypermediaAction: one action of an element (what to run, where its result goes, which part of a
// reply to keep, when it fires and how it is fetched), read from an element's "action" attribute
// and its companions, from one "action-" attribute or from one item of the "actions" JSON list.
// RyxSwapSource: the fetch that swapped content came from, kept so the swap can be repeated.
//
// Both are immutable values.

#include "base/value.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvoapps {

class TagAttributes;

struct HypermediaAction {
    std::optional<std::string> action;              // URL to fetch or navigate to, or statements; none: delete only
    std::optional<std::string> target;              // receiving element as written ("#main"); none: the element itself
    std::string swap;                               // swap mode ("outer", "inner", "delete", …)
    std::optional<std::string> select;              // id of the part of a reply to keep
    std::string trigger;                            // trigger name without modifiers
    std::string method;                             // HTTP method, upper case
    std::string source;                             // "network", "file" or "folder"
    std::optional<std::string> tagName;             // tag of the element the action was made for
    std::optional<std::chrono::milliseconds> delay; // wait after the trigger before running

    /// The action an element's own attributes describe ("action", "target", "select", "source",
    /// "trigger" with its delay, "swap", "method").
    static HypermediaAction fromAttributes(const TagAttributes& attributes, std::string_view tagName);
    /// The action of one "action-<trigger>" attribute: its value is the URL or statements, and the
    /// element's "target", "swap", "method" and "source" apply to it.
    static HypermediaAction fromTriggerAttribute(std::string_view triggerText, std::string_view value,
                                                 const TagAttributes& attributes, std::string_view tagName);
    /// One item of the "actions" JSON list; none when a value has the wrong kind (which fails the
    /// whole list).
    static std::optional<HypermediaAction> fromJson(const base::Value& object, std::string_view tagName);

    /// "click:delay-300ms" → ("click", 300 ms): the first piece is the name, the first later piece
    /// that reads as a delay is the delay, the others are ignored.
    static std::pair<std::string, std::optional<std::chrono::milliseconds>> splitDelay(std::string_view trigger);
    /// "delay-1.5s" → 1500 ms, "delay-20ms" → 20 ms (rounded, halves away from zero); else none.
    static std::optional<std::chrono::milliseconds> parseDelayModifier(std::string_view modifier);

    struct Changes {
        std::optional<std::string> action;
        std::optional<std::string> method;
        std::optional<std::string> source;
        bool clearDelay = false;
    };
    /// A copy with the given fields replaced (a field cannot be set to none this way).
    HypermediaAction copyWith(Changes changes) const;

    bool operator==(const HypermediaAction&) const = default;
};

struct RyxSwapSource {
    std::string url; // as fetched, variables filled in
    std::string method;
    std::string source; // source kind
    std::string swap;   // swap mode of the action
    std::optional<std::string> select;
    std::optional<std::string> target;

    bool operator==(const RyxSwapSource&) const = default;
};

} // namespace talvoapps
