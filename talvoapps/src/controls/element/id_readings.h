#pragma once

// RyxIdReadings: the one way an element state publishes readings under its element's id, so that
// `$id.key` anywhere in the app reads them. A key is registered once, at its first publication,
// which makes that first value the one `$id.key` falls back to when the readings are withdrawn;
// later publications only set the value. The readings themselves live in `MediaStateRegistry`;
// the state keeps the notifiers it registered, in the order of their first publication.
//
// Registration and withdrawal go through a publisher that the tag builders route through the
// element run time's hooks; until one is set they go to `MediaStateRegistry` directly.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/value.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvoapps {

class RyxIdReadings {
public:
    /// How a reading is first registered and how an id's readings are withdrawn.
    struct Publisher {
        std::function<void(const std::string& id, const std::string& key, const base::Value& value, const void* owner)>
            publish;
        std::function<void(const std::string& id, const std::vector<std::string>& keys, const void* owner)> withdraw;
    };
    /// Replaces the publisher; members left empty go to `MediaStateRegistry`.
    static void setPublisher(Publisher publisher);

    RyxIdReadings() = default;
    RyxIdReadings(const RyxIdReadings&) = delete;
    RyxIdReadings& operator=(const RyxIdReadings&) = delete;
    virtual ~RyxIdReadings();

    /// The element's id as the state holds it now; nothing is published without one.
    virtual std::optional<std::string> readingsId() const = 0;

    void publishReading(const std::string& key, base::Value value);
    /// `publishReading` for each entry, in order.
    void publishReadings(const std::vector<std::pair<std::string, base::Value>>& readings);
    /// Hands the readings back (each falls back to its first value) and forgets them.
    void unpublishReadings();

    /// The keys published so far, in the order of their first publication.
    std::vector<std::string> publishedKeys() const;

private:
    std::vector<std::pair<std::string, RyxVariablePtr>> readings_;
};

} // namespace talvoapps
