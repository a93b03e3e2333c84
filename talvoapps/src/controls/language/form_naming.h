#pragma once

// Form naming: a form (or any element with an id) gives each named control inside it a local
// variable holding the control's initial value, so controls of different forms never share a
// page variable. Also the initial values and options of form tags, the bounds of a range slider,
// plain number texts, and the variable names that "$" and "#" references in style strings and
// templates use.
//
// Stateless apart from reading `TalvoChangeScope::declaredGlobalNames`; records are never changed
// in place (changed copies are returned). UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {
class Regex;
class RegexMatch;
} // namespace base

namespace talvoapps {

/// Whether an element of `tag` with these attributes is a named control: it has a "name", and
/// is not an icon, whose "name" is its glyph.
bool namesAControl(std::string_view tag, const TagAttributes& attributes);

/// Whether some record at any depth is a named control.
bool hasNamedDescendants(const std::vector<TagDataPtr>& children);

/// Writes "var-" + name (and "_min"/"_max" for a range slider) into the scoping element's
/// attributes for every named control below, and answers the children with those controls marked
/// "_name-scope" "local" (and "_name-initial"). Records that need no change are shared, not copied.
std::vector<TagDataPtr> scopeNamedDescendants(TagAttributes& scopeAttributes, const std::vector<TagDataPtr>& children);

/// The initial value of a form control as text ("false" for an unchecked switch, "50" for a slider
/// without a value, the selected option's value, …).
std::string initialValueForFormTag(std::string_view tag, const TagAttributes& attributes, const TagData& record);

/// The JSON text of the [value, label] pairs of a control's option children ("[]" for none).
std::string optionsForFormTag(const std::vector<TagDataPtr>& children);

/// A range slider's start and end as plain number texts, each clamped into [min, max].
std::pair<std::string, std::string> rangeSliderStartEnd(const TagAttributes& attributes);
/// {name + "_min": start, name + "_max": end}, the name lower-cased.
std::map<std::string, std::string> rangeSliderFields(std::string_view name, const TagAttributes& attributes);
/// A number attribute of a form control ("min", "max", "value", …): an integer or decimal literal
/// of a finite value, blanks around it allowed; none otherwise.
std::optional<double> formNumberAttribute(const TagAttributes& attributes, std::string_view name);

/// An integer's decimal text when the number lies within 0.0001 of it, else the number rounded to
/// three decimals in its shortest form (with ".0" when whole); "NaN", "Infinity", "-Infinity".
std::string plainNumber(double number);

/// The lower-cased name of a text that is exactly one "$" or "#" reference, or none.
std::optional<std::string> bindingVarName(std::string_view text);

/// A variable reference, or a reading reference (an id, a dot and a reading path).
const base::Regex& styleVarRefPattern();
/// A "$name" or "#id.property" reference anywhere in a text; the dotted name after the sigil
/// (letters, digits, "_" and ".") is group 1.
const base::Regex& varOrIdRefPattern();
/// Whether the text holds a reference anywhere.
bool styleHasVarRef(std::string_view text);
/// The variable or reading name of one match of `styleVarRefPattern` within `subject`, lower-cased.
std::string styleVarRefName(std::string_view subject, const base::RegexMatch& match);

/// Inside every `@{…}` template, white space becomes U+2063, so splitting a style at blanks keeps
/// each template whole. A text without "@{" is returned as it is.
std::string protectStyleTemplates(std::string_view text);
/// Every U+2063 back to a plain space.
std::string unprotectStyleTemplates(std::string_view text);

struct RyxLongestRef {
    RyxVariablePtr variable;
    std::string rest; // the parts after the variable's name, with a leading "."; empty when none
};
/// The variable of the longest leading part of a dotted (lower-case) name that the lookup knows,
/// and the rest of the name, or none.
std::optional<RyxLongestRef> longestVarRef(std::string_view name,
                                           const std::function<RyxVariablePtr(std::string_view)>& lookup);

} // namespace talvoapps
