#include "base/preferences.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"

#include <cmath>
#include <system_error>

namespace base {

namespace fs = std::filesystem;

Preferences::Preferences() : values_(std::make_unique<Json>(Json::object())) {}

Preferences::Preferences(fs::path file) : path_(std::move(file)), values_(std::make_unique<Json>(Json::object())) {
    load();
}

Preferences::~Preferences() = default;

void Preferences::open(fs::path file) {
    Json previous = std::move(*values_);
    *values_ = Json::object();
    path_ = std::move(file);
    load();
    if (*values_ == previous) return;
    lastChangedKey_.clear();
    notifyListeners();
}

void Preferences::load() {
    std::error_code error;
    if (path_.empty() || !fs::exists(path_, error)) return;
    auto content = readFile(path_);
    if (!content.ok()) {
        log("Preferences", content.error().message + " The preferences start empty.");
        return;
    }
    auto parsed = parseJson(*content);
    std::string problem;
    if (!parsed.ok()) problem = parsed.error().message;
    else if (!parsed->is_object()) problem = "The file does not hold a JSON object.";
    if (problem.empty()) {
        *values_ = std::move(parsed.value());
        return;
    }
    fs::path aside = path_;
    aside += ".corrupt";
    fs::rename(path_, aside, error);
    if (error) {
        log("Preferences", "The preferences file " + path_.string() + " is damaged (" + problem +
                               ") and could not be moved aside: " + error.message() + ". The preferences start empty.");
        return;
    }
    log("Preferences", "The preferences file " + path_.string() + " is damaged (" + problem + "); it was moved to " +
                           aside.string() + " and the preferences start empty.");
}

bool Preferences::contains(std::string_view key) const { return values_->contains(key); }

std::vector<std::string> Preferences::keys() const {
    std::vector<std::string> result;
    for (auto it = values_->begin(); it != values_->end(); ++it) result.push_back(it.key());
    return result;
}

std::string Preferences::getString(std::string_view key, std::string_view fallback) const {
    auto it = values_->find(key);
    if (it == values_->end() || !it->is_string()) return std::string(fallback);
    return it->get<std::string>();
}

bool Preferences::getBool(std::string_view key, bool fallback) const {
    auto it = values_->find(key);
    if (it == values_->end() || !it->is_boolean()) return fallback;
    return it->get<bool>();
}

std::int64_t Preferences::getInt(std::string_view key, std::int64_t fallback) const {
    auto it = values_->find(key);
    if (it == values_->end()) return fallback;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return fallback;
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        double number = it->get<double>();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    return fallback;
}

double Preferences::getDouble(std::string_view key, double fallback) const {
    auto it = values_->find(key);
    if (it == values_->end() || !it->is_number()) return fallback;
    return it->get<double>();
}

Json Preferences::getJson(std::string_view key) const {
    auto it = values_->find(key);
    if (it == values_->end()) return nullptr;
    return *it;
}

Status Preferences::setString(std::string_view key, std::string_view value) {
    return setJson(key, Json(std::string(value)));
}

Status Preferences::setBool(std::string_view key, bool value) { return setJson(key, Json(value)); }

Status Preferences::setInt(std::string_view key, std::int64_t value) { return setJson(key, Json(value)); }

Status Preferences::setDouble(std::string_view key, double value) {
    // JSON has no infinity or NaN; storing one would make the file unreadable.
    if (!std::isfinite(value))
        return Error("The preference " + std::string(key) + " cannot hold a number that is not finite.");
    return setJson(key, Json(value));
}

Status Preferences::setJson(std::string_view key, const Json& value) {
    auto it = values_->find(key);
    // JSON equality takes 1 and 1.0 as equal; a stored float must stay apart from an integer.
    if (it != values_->end() && *it == value && it->is_number_float() == value.is_number_float()) return {};
    (*values_)[std::string(key)] = value;
    return changed(key);
}

Status Preferences::remove(std::string_view key) {
    auto it = values_->find(key);
    if (it == values_->end()) return {};
    values_->erase(it);
    return changed(key);
}

Status Preferences::flush() {
    if (path_.empty()) return {};
    if (path_.has_parent_path()) {
        Status folder = ensureDirectory(path_.parent_path());
        if (!folder.ok()) return folder;
    }
    return writeFileAtomic(path_, dumpJson(*values_, 2) + "\n");
}

Status Preferences::changed(std::string_view key) {
    Status saved = flush();
    if (!saved.ok()) log("Preferences", saved.error().message);
    lastChangedKey_ = std::string(key);
    notifyListeners();
    return saved;
}

} // namespace base
