#pragma once

// The user's component library: reusable pieces of markup kept as one JSON file each in a folder.
// A component is a user tag definition (kind "tag", inserted as one instance of the tag) or a
// snippet (kind "component") whose {{key}} placeholders are filled when it is inserted. Every
// component saved with new markup is validated (limits, names) and checked; every write goes to a
// temporary file renamed over the target and is announced on the library's change channel.

#include "talvo_core/src/checker/component_markup.h"
#include "talvo_core/src/checker/ryx_report.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class ChangeNotifier;
class Value;
} // namespace base

namespace talvo_core {

struct ComponentPlaceholder {
    std::string key;
    std::string label; // empty when it equals the key
    std::string defaultValue;

    static ComponentPlaceholder fromJson(const base::Value& json);
    /// {"key", "label" (the label, or the key), "default"}.
    base::Value toJson() const;
    bool operator==(const ComponentPlaceholder&) const = default;
};

struct UserComponent {
    std::string id;
    std::string name;
    std::string icon = "widgets";
    std::string category = "My components";
    std::string ryx;
    std::vector<ComponentPlaceholder> placeholders;
    std::string color = "teal";
    std::optional<std::string> code;
    std::int64_t version = 0;
    bool own = true;
    std::optional<std::string> sharedHash;
    std::optional<std::string> author;
    std::string kind = "component"; // "tag" or "component"

    static UserComponent fromJson(const base::Value& json);
    base::Value toJson() const;
    /// "local", or the code, "@" and the version.
    std::string source() const;
    /// The content fields in their order: kind, name, icon, color, category, ryx, placeholders.
    base::Value body() const;
    /// The first 16 hex digits of the SHA-256 of the compact JSON of `body`.
    std::string contentHash() const;
    /// Whether a shared component's content differs from its last share or adoption.
    bool changedSinceShare() const;
    bool operator==(const UserComponent&) const = default;
};

/// What a registry fetch gives.
struct SharedComponent {
    std::string code;
    std::int64_t version = 1;
    std::string name;
    std::string icon = "widgets";
    std::string category = "My components";
    std::string ryx;
    std::vector<ComponentPlaceholder> placeholders;
    std::string color = "teal";
    std::string kind = "component";
    std::optional<std::string> author;

    static SharedComponent fromJson(const base::Value& json);
};

/// The result of a share.
struct SharedRef {
    std::string code;
    std::int64_t version = 0;
    bool operator==(const SharedRef&) const = default;
};

/// The component colour names, in order: teal, blue, magenta, amber, orange.
const std::vector<std::string>& componentColors();
/// `value` when it is a component colour, else "teal".
std::string componentColorOr(std::string_view value);

/// One placeholder per key of `ryx`: the existing one of that key (the last), else a new empty one.
std::vector<ComponentPlaceholder> placeholdersFor(std::string_view ryx,
                                                  const std::vector<ComponentPlaceholder>& existing);
/// The markup with every placeholder replaced by its escaped value (default, else label, else key).
std::string fillComponent(const UserComponent& component);

/// Throws `invalid` when a limit or a name rule fails.
void validateComponent(const UserComponent& component);
/// The component's check; throws `invalid` when a problem blocks it.
RyxReport checkComponent(const UserComponent& component);
/// The errors and every RYX101 (an unknown tag), in report order.
std::vector<RyxProblem> blockingProblems(const RyxReport& report);

class ComponentLibrary {
public:
    /// The library in `folder`; `changed` (may be null) is notified after each write or removal.
    explicit ComponentLibrary(std::string folder, base::ChangeNotifier* changed = nullptr);

    /// Every readable component, by category and then name, ignoring case.
    std::vector<UserComponent> list() const;
    /// By exact id, else by name ignoring case; throws `notFound`.
    UserComponent find(std::string_view idOrName) const;
    /// A new component of kind "tag".
    UserComponent add(const std::string& category, const std::string& color, std::string_view ryx,
                      const std::string& icon, const std::string& name) const;
    struct Changes {
        std::optional<std::string> category;
        std::optional<std::string> color;
        std::optional<std::string> ryx;
        std::optional<std::string> icon;
    };
    UserComponent edit(std::string_view idOrName, const std::string& name, const Changes& changes = {}) const;
    void remove(std::string_view idOrName) const;
    /// The markup that inserts the component; throws `invalid` when its check blocks it.
    std::string insertion(const UserComponent& component) const;

    /// The component shared as `ref`, written.
    UserComponent markShared(const UserComponent& component, const SharedRef& ref) const;
    /// The fetched component taken into the library, written.
    UserComponent adopt(const SharedComponent& shared) const;

    std::string file(std::string_view id) const;
    void write(const UserComponent& component) const;
    std::string freeId(std::string_view name) const;
    static void check(const UserComponent& component);

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    base::ChangeNotifier* changed_;
};

/// Saves the definition `source` as a new component, or as component `id` when given.
UserComponent saveTag(const ComponentLibrary& library, std::string_view source, const std::string& category,
                      const std::string& color, const std::string& icon, const std::optional<std::string>& id);

} // namespace talvo_core
