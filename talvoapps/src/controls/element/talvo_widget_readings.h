#pragma once

// TalvoWidgetReadings: the readings an element with an id publishes — a form control's value and
// its settings, derived and per-tag readings, and any element's attribute readings — kept in step
// with the element's attributes at each build. A part of `TalvoWidgetState`, which owns it and
// reaches it only through `TalvoReadingsHost`.
//
// UI thread only.

#include "talvoapps/src/controls/element/reading_table.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/hook.h"
#include "base/notifier.h"
#include "base/value.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class TalvoWidget;

/// What the readings reach of their element: its configuration, the style template, work after
/// the frame, and the owner its readings are registered under. The element state implements it.
class TalvoReadingsHost {
public:
    const TalvoWidget& config() const;
    /// The style text with its templates worked out.
    std::string resolveStyleTemplate(std::string_view style);
    /// Runs `fn` after the current frame when the element is still mounted then.
    void afterFrame(std::function<void()> fn);
    /// The owner the element's readings are registered and withdrawn under.
    const void* readingOwner() const;

protected:
    TalvoReadingsHost() = default;
    ~TalvoReadingsHost() = default;
};

class TalvoWidgetReadings {
public:
    using NamedValues = std::vector<std::pair<std::string, base::Value>>;

    /// Where the tag table's published readings and the attribute reading names come from.
    struct ReadingSpecs {
        std::function<std::vector<std::string>(std::string_view tag)> tagReadings;
        std::function<std::optional<std::string>(std::string_view attribute)> readingName;
    };
    static base::Hook<ReadingSpecs>& readingSpecs();

    explicit TalvoWidgetReadings(TalvoReadingsHost& host) : host_(host) {}
    TalvoWidgetReadings(const TalvoWidgetReadings&) = delete;
    TalvoWidgetReadings& operator=(const TalvoWidgetReadings&) = delete;

    /// The value reading and id readings of a form control with an id, then the attribute
    /// readings of any element with an id; once, when the state is created.
    void registerReadings();
    /// Stops the derived readings following the value reading.
    void stopFollowing() { deriveListening_.reset(); }
    /// Withdraws every reading from the registry (the state goes).
    void release();

    // At each build.
    void publishIdSettings();
    void publishAttrReadings();

    /// The "value" reading of a control with an id, or null.
    const RyxVariablePtr& valueReading() const { return valueReading_; }
    /// Whether the control publishes readings of its own beside its value.
    bool hasIdReadings() const { return !idReadings_.empty(); }
    /// Sets one of the control's own readings; nothing for a name it does not publish.
    void setReading(std::string_view name, const base::Value& value);
    /// The readings a control reports with a change ("start"/"end" of a range slider, …).
    void idReadingsFromExtra(const base::Value& extra);

    /// "event", "connected" and the readings the tag's table entry publishes.
    static const std::set<std::string, std::less<>>& declaredReadings(std::string_view tag);
    /// A number attribute as an integer or a decimal number; none when it reads as neither.
    static std::optional<base::Value> numAttr(const std::string* text);

private:
    /// Adds a control's own readings (settings, derived, per tag) with their first values to `out`.
    void idReadingValues(const base::Value& initial, NamedValues& out);
    /// Keeps the derived readings in step with the value reading.
    void followValueReading();
    void deriveIdReadings();
    /// Add the settings readings, or those derived from the value, to `out`.
    void idSettings(const TagAttributes& attributes, NamedValues& out);
    void idDerived(const base::Value& value, NamedValues& out);
    const std::vector<std::pair<std::string, std::string>>& optionList();
    /// Adds the attribute readings to `out`: those not among the control's own readings.
    void attrReadingValues(NamedValues& out);

    TalvoReadingsHost& host_;
    RyxVariablePtr valueReading_; // "value" reading of a control with an id
    std::optional<std::string> valueReadingId_;
    ReadingTable idReadings_;
    ReadingTable attrReadings_;
    std::optional<std::string> attrReadingsId_;
    // The attributes the attribute readings were last worked out from, and what they gave: a
    // build with the same attributes (and no variables in the style) reuses them.
    TagAttributes attrReadingsSource_;
    NamedValues attrReadingsLast_;
    std::optional<std::vector<std::pair<std::string, std::string>>> optionListCache_;
    std::optional<std::string> optionListSource_;
    base::ListenerHandle deriveListening_; // the value reading, for the derived readings
};

} // namespace talvoapps
