#include "base/preferences.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"

#include <cmath>
#include <system_error>
#include <utility>

namespace base {

namespace fs = std::filesystem;

Preferences::Preferences() : values_(Value::map()) {}

Preferences::Preferences(fs::path file) : path_(std::move(file)), values_(Value::map()) { load(); }

Preferences::~Preferences() = default;

void Preferences::open(fs::path file) {
    const Value previous = std::exchange(values_, Value::map());
    path_ = std::move(file);
    load();
    if (deepEquals(values_, previous)) return;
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
    else if (!parsed->isMap()) problem = "The file does not hold a JSON object.";
    if (problem.empty()) {
        values_ = std::move(parsed.value());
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

bool Preferences::contains(std::string_view key) const { return entries().contains(key); }

std::vector<std::string> Preferences::keys() const { return entries().keys(); }

std::string Preferences::getString(std::string_view key, std::string_view fallback) const {
    const Value* found = entries().find(key);
    if (!found || !found->isString()) return std::string(fallback);
    return found->asString();
}

bool Preferences::getBool(std::string_view key, bool fallback) const {
    const Value* found = entries().find(key);
    if (!found || !found->isBool()) return fallback;
    return found->asBool();
}

std::int64_t Preferences::getInt(std::string_view key, std::int64_t fallback) const {
    const Value* found = entries().find(key);
    if (!found) return fallback;
    if (found->isInt()) return found->asInt();
    if (found->isDouble()) {
        // A whole-valued float counts; integers past the int64 range were read as floats and do not.
        double number = found->asDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    return fallback;
}

double Preferences::getDouble(std::string_view key, double fallback) const {
    const Value* found = entries().find(key);
    if (!found || !found->isNumber()) return fallback;
    return found->asDouble();
}

Value Preferences::getValue(std::string_view key) const { return entries().get(key).deepCopy(); }

Status Preferences::setString(std::string_view key, std::string_view value) { return setValue(key, Value(value)); }

Status Preferences::setBool(std::string_view key, bool value) { return setValue(key, Value(value)); }

Status Preferences::setInt(std::string_view key, std::int64_t value) { return setValue(key, Value(value)); }

Status Preferences::setDouble(std::string_view key, double value) {
    // JSON has no infinity or NaN; storing one would make the file unreadable.
    if (!std::isfinite(value))
        return Error("The preference " + std::string(key) + " cannot hold a number that is not finite.");
    return setValue(key, Value(value));
}

Status Preferences::setValue(std::string_view key, const Value& value) {
    const Value* found = entries().find(key);
    // Values compare 1 and 1.0 as equal; a stored float must stay apart from an integer. The stored
    // value is a deep copy, so a list or map the caller changes later is not changed here.
    if (found && deepEquals(*found, value) && found->isDouble() == value.isDouble()) return {};
    entries().set(key, value.deepCopy());
    return changed(key);
}

Status Preferences::remove(std::string_view key) {
    if (!entries().remove(key)) return {};
    return changed(key);
}

Status Preferences::flush() {
    if (path_.empty()) return {};
    if (path_.has_parent_path()) {
        Status folder = ensureDirectory(path_.parent_path());
        if (!folder.ok()) return folder;
    }
    return writeFileAtomic(path_, dumpJson(values_, 2) + "\n");
}

Status Preferences::changed(std::string_view key) {
    Status saved = flush();
    if (!saved.ok()) log("Preferences", saved.error().message);
    lastChangedKey_ = std::string(key);
    notifyListeners();
    return saved;
}

} // namespace base
