#pragma once

// What a request of an element sends: the `params` attribute's choice among the form values, the
// split of the chosen values into form fields and file parts, and the query of a GET. The element
// state gathers the values (its own variables, the enclosing form's, the page's) and hands them in
// here; nothing is cached.
//
// File parts are only what names a file the app holds (`MediaStore::isFileValue`): a media
// reference ("media:"), an in-memory recording ("mem:"), a path in the app's own media folder or a
// file this run produced. Any other text, path-like or not, is sent as text.

#include "base/value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

/// Text to text in insertion order.
using RyxTextPairs = std::vector<std::pair<std::string, std::string>>;

/// The `params` attribute read.
struct RequestParams {
    enum class Kind {
        formValues, // absent or empty: the form values without the page variables
        none,       // "none": nothing
        all,        // "*": the form values with the page variables
        allExcept,  // "not a, b": the "*" values but the listed names
        named,      // "a, $b": the form values, then the listed names from the "*" values
    };
    Kind kind = Kind::formValues;
    std::vector<std::string> names; // lower case, without "$"

    static RequestParams parse(std::optional<std::string_view> attribute);
};

/// Where the values of one request come from.
struct RequestValueSource {
    /// The form values, with or without the page variables (`collectFormValues`).
    std::function<base::ValueMap(bool withGlobals)> collect;
    /// The element's own named value added when missing (`withOwnField`).
    std::function<base::ValueMap(base::ValueMap values)> withOwnField;
};

/// The values a request sends for the element's `params`.
base::ValueMap requestValues(const RequestParams& params, const RequestValueSource& source);

/// The form fields and file parts of a POST, PUT or PATCH.
struct RequestBody {
    RyxTextPairs formData;
    RyxTextPairs fileData;

    /// Adds a value by the file-part rule; an empty text is skipped.
    void add(const std::string& name, const base::Value& value);
    /// Adds the element's last event value: a text beginning "/", "blob:" or "mem:" is a file.
    void addEventValue(const std::string& name, const std::string& value);
};

class RequestValues {
public:
    /// The text a value is sent as ("" for none).
    static std::string textOf(const base::Value& value);
    /// Whether a value's text goes into the file parts.
    static bool isFileReference(std::string_view text);
    /// The URL with the non-empty values added to its query (Part of a GET and of every method but
    /// POST, PUT and PATCH): a parsed URL of another scheme than "file" has its query rebuilt, a
    /// value replacing a parameter of the same name; otherwise the pairs are appended.
    static std::string withQuery(std::string_view url, const base::ValueMap& values);
    /// A query component: every byte but unreserved characters percent-encoded, blanks as "+".
    static std::string encodeQueryComponent(std::string_view text);
    /// A URI component: every byte but unreserved characters percent-encoded.
    static std::string encodeComponent(std::string_view text);
};

} // namespace talvoapps
