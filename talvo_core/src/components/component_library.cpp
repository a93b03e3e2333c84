#include "talvo_core/src/components/component_library.h"

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/checker/user_tag_files.h"
#include "talvo_core/src/checker/user_tag_issues.h"
#include "talvo_core/src/preview/preview_bundle.h"
#include "talvo_core/src/project/json_text.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/notifier.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "base/value.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNameMax = 80;
constexpr std::size_t kCategoryMax = 40;
constexpr std::size_t kRyxMax = 200000;
constexpr std::size_t kPlaceholdersMax = 50;
constexpr std::size_t kLabelMax = 80;
constexpr std::size_t kDefaultMax = 2000;

std::string textOf(const base::Value& value, std::string_view fallback = "") { return jsonText(value, fallback); }

std::vector<ComponentPlaceholder> placeholdersOf(const base::Value& list) {
    std::vector<ComponentPlaceholder> placeholders;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list.at(i).isMap()) placeholders.push_back(ComponentPlaceholder::fromJson(list.at(i)));
    }
    return placeholders;
}

// The content fields that a library file and a fetched component share; the name defaults to `fallbackName`.
template <typename Component>
void readContent(const base::Value& json, const std::string& fallbackName, Component& component) {
    component.name = textOf(json.get("name"), fallbackName);
    component.icon = textOf(json.get("icon"), "widgets");
    component.category = textOf(json.get("category"), "My components");
    component.ryx = textOf(json.get("ryx"));
    component.placeholders = placeholdersOf(json.get("placeholders"));
    component.color = componentColorOr(textOf(json.get("color")));
    component.kind = textOf(json.get("kind")) == "tag" ? "tag" : "component";
}

base::Value placeholdersJson(const std::vector<ComponentPlaceholder>& placeholders) {
    base::Value list = base::Value::list();
    for (const ComponentPlaceholder& placeholder : placeholders) list.push(placeholder.toJson());
    return list;
}

// "NAME: CODE MESSAGE (and N more)".
std::string blockedMessage(const std::string& name, const std::string& code, const std::string& message,
                           std::size_t count) {
    std::string text = name + ": " + code + " " + message;
    if (count >= 2) text += " (and " + std::to_string(count - 1) + " more)";
    return text;
}

std::string escapedFill(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

ComponentPlaceholder ComponentPlaceholder::fromJson(const base::Value& json) {
    ComponentPlaceholder placeholder;
    placeholder.key = textOf(json.contains("key") ? json.get("key") : json.get("name"));
    placeholder.label = textOf(json.contains("label") ? json.get("label") : json.get("hint"));
    if (placeholder.label == placeholder.key) placeholder.label.clear();
    placeholder.defaultValue = textOf(json.contains("default") ? json.get("default") : json.get("value"));
    return placeholder;
}

base::Value ComponentPlaceholder::toJson() const {
    return base::Value::map({{"key", key}, {"label", label.empty() ? key : label}, {"default", defaultValue}});
}

UserComponent UserComponent::fromJson(const base::Value& json) {
    UserComponent component;
    component.id = textOf(json.get("id"));
    readContent(json, component.id, component);
    component.code = jsonTextOrNone(json.get("code"));
    component.version = json.get("version").asInt(0);
    component.own = json.get("own").asBool(true);
    component.sharedHash = jsonTextOrNone(json.get("sharedHash"));
    component.author = jsonTextOrNone(json.get("author"));
    return component;
}

base::Value UserComponent::toJson() const {
    base::Value json = base::Value::map({{"id", id},
                                         {"name", name},
                                         {"icon", icon},
                                         {"category", category},
                                         {"ryx", ryx},
                                         {"placeholders", placeholdersJson(placeholders)},
                                         {"color", color},
                                         {"source", source()}});
    if (code) {
        json.set("code", *code);
        json.set("version", version);
    }
    json.set("own", own);
    if (sharedHash) json.set("sharedHash", *sharedHash);
    if (author) json.set("author", *author);
    json.set("kind", kind);
    return json;
}

std::string UserComponent::source() const { return code ? *code + "@" + std::to_string(version) : "local"; }

base::Value UserComponent::body() const {
    return base::Value::map({{"kind", kind},
                             {"name", name},
                             {"icon", icon},
                             {"color", color},
                             {"category", category},
                             {"ryx", ryx},
                             {"placeholders", placeholdersJson(placeholders)}});
}

std::string UserComponent::contentHash() const { return base::sha256Hex(base::dumpJson(body())).substr(0, 16); }

bool UserComponent::changedSinceShare() const { return code && sharedHash != contentHash(); }

SharedComponent SharedComponent::fromJson(const base::Value& answer) {
    const base::Value json = answer.get("component").isMap() ? answer.get("component") : answer;
    SharedComponent shared;
    shared.code = textOf(json.get("code"));
    shared.version = json.contains("version") ? json.get("version").asInt(1) : 1;
    readContent(json, shared.code, shared);
    const base::Value author = json.get("author");
    if (author.isMap()) {
        shared.author = textOf(author.contains("name") ? author.get("name") : author.get("handle"));
    } else {
        shared.author = jsonTextOrNone(author);
    }
    return shared;
}

const std::vector<std::string>& componentColors() {
    static const std::vector<std::string> colors = {"teal", "blue", "magenta", "amber", "orange"};
    return colors;
}

std::string componentColorOr(std::string_view value) {
    const auto& colors = componentColors();
    return std::find(colors.begin(), colors.end(), value) != colors.end() ? std::string(value) : "teal";
}

std::vector<ComponentPlaceholder> placeholdersFor(std::string_view ryx,
                                                  const std::vector<ComponentPlaceholder>& existing) {
    std::vector<ComponentPlaceholder> placeholders;
    for (std::string& key : placeholdersIn(ryx)) {
        auto last = std::find_if(existing.rbegin(), existing.rend(),
                                 [&](const ComponentPlaceholder& placeholder) { return placeholder.key == key; });
        placeholders.push_back(last != existing.rend() ? *last : ComponentPlaceholder{std::move(key), "", ""});
    }
    return placeholders;
}

std::string fillComponent(const UserComponent& component) {
    return placeholderPattern().replaceAll(component.ryx, [&](std::string_view subject, const base::RegexMatch& match) {
        const std::string_view key = match.text(subject, 1);
        std::string value(key);
        for (const ComponentPlaceholder& placeholder : component.placeholders) {
            if (placeholder.key != key) continue;
            value = !placeholder.defaultValue.empty() ? placeholder.defaultValue
                    : !placeholder.label.empty()      ? placeholder.label
                                                      : std::string(key);
        }
        return escapedFill(value);
    });
}

void validateComponent(const UserComponent& component) {
    const std::string& name = component.name;
    auto units = [](std::string_view text) { return base::utf16Length(text); };
    if (name.empty()) throw ComponentError::invalid("A component needs a name.");
    if (units(name) > kNameMax) {
        const base::Utf16Index index(name);
        throw ComponentError::invalid(name.substr(0, index.byteOffset(20)) + "…: a name is at most 80 characters.");
    }
    static const base::Regex iconName = checkerPattern("^[a-z0-9_-]{1,64}$");
    if (!iconName.contains(component.icon))
        throw ComponentError::invalid(name + ": the icon \"" + component.icon +
                                          "\" isn't an icon name (lower case, digits, _ and -).",
                                      "talvo icons lists them.");
    const auto& colors = componentColors();
    if (std::find(colors.begin(), colors.end(), component.color) == colors.end()) {
        std::string list;
        for (const std::string& color : colors) list += (list.empty() ? "" : ", ") + color;
        throw ComponentError::invalid(name + ": \"" + component.color + "\" isn't a component colour.",
                                      "One of " + list + ".");
    }
    if (units(component.category) > kCategoryMax)
        throw ComponentError::invalid(name + ": a category is at most 40 characters.");
    if (component.ryx.empty()) throw ComponentError::invalid(name + ": there is no RYX in it.");
    if (units(component.ryx) > kRyxMax) throw ComponentError::invalid(name + ": at most 200000 characters of RYX.");
    static const base::Regex keyRule = checkerPattern("^[a-z][a-z0-9_]{0,39}$");
    const std::vector<std::string> keys = placeholdersIn(component.ryx);
    for (const std::string& key : keys) {
        if (keyRule.contains(key)) continue;
        std::string suggestion;
        for (char c : base::toLowerAscii(key))
            suggestion += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ? c : '_';
        suggestion.erase(0, std::min(suggestion.size(), suggestion.find_first_of("abcdefghijklmnopqrstuvwxyz")));
        throw ComponentError::invalid(
            name + ": {{" + key +
                "}} isn't a placeholder key: lower case letters, digits and _, starting with a letter, up to 40.",
            suggestion.empty() ? std::nullopt : std::optional("Write {{" + suggestion + "}}."));
    }
    if (keys.size() > kPlaceholdersMax)
        throw ComponentError::invalid(name + ": " + std::to_string(keys.size()) + " placeholders; at most 50.");
    for (const ComponentPlaceholder& placeholder : component.placeholders) {
        if (units(placeholder.label) > kLabelMax)
            throw ComponentError::invalid(name + ": the hint for {{" + placeholder.key +
                                          "}} is at most 80 characters.");
        if (units(placeholder.defaultValue) > kDefaultMax)
            throw ComponentError::invalid(name + ": the value for {{" + placeholder.key +
                                          "}} is at most 2000 characters.");
    }
}

RyxReport checkComponent(const UserComponent& component) {
    if (component.kind == "tag") {
        const std::vector<TagIssue> issues = tagIssues(component.ryx);
        if (issues.empty()) return {};
        const TagIssue& first = issues.front();
        throw ComponentError::invalid(blockedMessage(component.name, first.code, first.message, issues.size()),
                                      first.hint);
    }
    RyxReport report = checkRyx(fillComponent(component));
    const std::vector<RyxProblem> blocking = blockingProblems(report);
    if (blocking.empty()) return report;
    const RyxProblem& first = blocking.front();
    throw ComponentError::invalid(blockedMessage(component.name, first.code, first.message, blocking.size()),
                                  first.hint);
}

std::vector<RyxProblem> blockingProblems(const RyxReport& report) {
    std::vector<RyxProblem> blocking;
    for (const RyxProblem& problem : report.problems()) {
        if (problem.severity == RyxSeverity::error || problem.code == "RYX101") blocking.push_back(problem);
    }
    return blocking;
}

ComponentLibrary::ComponentLibrary(std::string folder, base::ChangeNotifier* changed)
    : folder_(std::move(folder)), changed_(changed) {}

std::vector<UserComponent> ComponentLibrary::list() const {
    std::vector<UserComponent> components;
    std::error_code error;
    if (!fs::is_directory(folder_, error)) return components;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        std::error_code statusError;
        if (path.extension() != ".json" || !fs::is_regular_file(it->status(statusError))) continue;
        auto text = base::readFile(path);
        if (!text) continue;
        auto json = base::parseJson(*text);
        if (!json || !json->isMap() || !json->get("ryx").isString()) continue;
        const base::Value code = json->get("code");
        if (!code.isNone() && !code.isString()) continue;
        json->set("id", path.stem().string());
        components.push_back(UserComponent::fromJson(*json));
    }
    std::sort(components.begin(), components.end(), [](const UserComponent& a, const UserComponent& b) {
        const std::string ac = base::toLowerAscii(a.category), bc = base::toLowerAscii(b.category);
        if (ac != bc) return ac < bc;
        return base::toLowerAscii(a.name) < base::toLowerAscii(b.name);
    });
    return components;
}

UserComponent ComponentLibrary::find(std::string_view idOrName) const {
    const std::vector<UserComponent> components = list();
    for (const UserComponent& component : components) {
        if (component.id == idOrName) return component;
    }
    for (const UserComponent& component : components) {
        if (base::equalsIgnoringAsciiCase(component.name, idOrName)) return component;
    }
    std::string ids;
    for (const UserComponent& component : components) ids += (ids.empty() ? "" : ", ") + component.id;
    throw ComponentError(ComponentProblem::notFound, "No component \"" + std::string(idOrName) + "\" in your library.",
                         components.empty() ? "Save one first: talvo component save <file> --name \"…\""
                                            : "Yours: " + ids + ".");
}

std::string ComponentLibrary::file(std::string_view id) const {
    return (fs::path(folder_) / (std::string(id) + ".json")).string();
}

std::string ComponentLibrary::freeId(std::string_view name) const {
    const std::string slug = slugOf(name);
    std::string id = slug;
    std::error_code error;
    for (int n = 2; fs::exists(file(id), error); ++n) id = slug + "-" + std::to_string(n);
    return id;
}

void ComponentLibrary::check(const UserComponent& component) {
    validateComponent(component);
    checkComponent(component);
}

void ComponentLibrary::write(const UserComponent& component) const {
    fs::create_directories(folder_);
    const std::string target = file(component.id);
    const std::string temporary = target + ".tmp-" + std::to_string(::getpid());
    if (base::Status written = base::writeFile(temporary, base::dumpJson(component.toJson(), 2)); !written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw fs::filesystem_error(written.error().message, temporary, std::make_error_code(std::errc::io_error));
    }
    fs::rename(temporary, target);
    if (changed_) changed_->notifyListeners();
}

UserComponent ComponentLibrary::add(const std::string& category, const std::string& color, std::string_view ryx,
                                    const std::string& icon, const std::string& name) const {
    UserComponent component;
    component.id = freeId(name);
    component.name = std::string(base::trimAscii(name));
    component.icon = icon;
    component.category = category;
    component.ryx = std::string(base::trimAscii(ryx));
    component.placeholders = placeholdersFor(component.ryx, {});
    component.color = color;
    component.kind = "tag";
    check(component);
    write(component);
    return component;
}

UserComponent ComponentLibrary::edit(std::string_view idOrName, const std::string& name, const Changes& changes) const {
    UserComponent component = find(idOrName);
    component.name = std::string(base::trimAscii(name));
    if (changes.icon) component.icon = *changes.icon;
    if (changes.category) component.category = *changes.category;
    if (changes.color) component.color = *changes.color;
    if (changes.ryx) component.ryx = std::string(base::trimAscii(*changes.ryx));
    component.placeholders = placeholdersFor(component.ryx, component.placeholders);
    if (changes.ryx) check(component);
    write(component);
    return component;
}

void ComponentLibrary::remove(std::string_view idOrName) const {
    const UserComponent component = find(idOrName);
    fs::remove(file(component.id));
    if (changed_) changed_->notifyListeners();
}

std::string ComponentLibrary::insertion(const UserComponent& component) const {
    checkComponent(component);
    if (component.kind == "tag") return tagInsertion(TagDefinition::parse(component.ryx));
    return fillComponent(component);
}

UserComponent ComponentLibrary::markShared(const UserComponent& component, const SharedRef& ref) const {
    UserComponent shared = component;
    shared.code = ref.code;
    shared.version = ref.version;
    shared.own = true;
    shared.sharedHash = shared.contentHash();
    write(shared);
    return shared;
}

UserComponent ComponentLibrary::adopt(const SharedComponent& shared) const {
    const std::vector<UserComponent> components = list();
    auto existing = std::find_if(components.begin(), components.end(),
                                 [&](const UserComponent& component) { return component.code == shared.code; });
    // The user's own component, changed since its share, is never overwritten by the fetched copy.
    const bool keepOwn = existing != components.end() && existing->own && existing->changedSinceShare();
    const bool replace = existing != components.end() && !keepOwn;
    UserComponent component;
    component.id = replace ? existing->id : freeId(shared.name);
    component.name = shared.name;
    component.icon = shared.icon;
    component.category = shared.category;
    component.ryx = shared.ryx;
    component.color = shared.color;
    component.kind = shared.kind;
    component.placeholders = placeholdersFor(shared.ryx, shared.placeholders);
    component.code = shared.code;
    component.version = shared.version;
    component.own = replace ? existing->own : false;
    component.author = shared.author;
    check(component);
    component.sharedHash = component.contentHash();
    write(component);
    return component;
}

UserComponent saveTag(const ComponentLibrary& library, std::string_view source, const std::string& category,
                      const std::string& color, const std::string& icon, const std::optional<std::string>& id) {
    const TagDefinition definition = TagDefinition::parse(source);
    std::string name = title(definition);
    if (name.empty()) name = "Tag";
    const std::string ryx(base::trimAscii(source));
    if (!id) return library.add(category, color, ryx, icon, name);
    return library.edit(*id, name, {category, color, ryx, icon});
}

} // namespace talvo_core
