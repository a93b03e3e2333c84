#include "base/preferences.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"

#include <cmath>
#include <system_error>

namespace base {

namespace fs = std::filesystem;

Preferences::Preferences()
    : m_values(std::make_unique<Json>(Json::object()))
{
}

Preferences::Preferences(fs::path file)
    : m_path(std::move(file))
    , m_values(std::make_unique<Json>(Json::object()))
{
    load();
}

Preferences::~Preferences() = default;

void Preferences::open(fs::path file)
{
    Json previous = std::move(*m_values);
    *m_values = Json::object();
    m_path = std::move(file);
    load();
    if (*m_values == previous)
        return;
    m_lastChangedKey.clear();
    notifyListeners();
}

void Preferences::load()
{
    std::error_code error;
    if (m_path.empty() || !fs::exists(m_path, error))
        return;
    auto content = readFile(m_path);
    if (!content.ok()) {
        log("Preferences", content.error().message + " The preferences start empty.");
        return;
    }
    auto parsed = parseJson(*content);
    std::string problem;
    if (!parsed.ok())
        problem = parsed.error().message;
    else if (!parsed->is_object())
        problem = "The file does not hold a JSON object.";
    if (problem.empty()) {
        *m_values = std::move(parsed.value());
        return;
    }
    fs::path aside = m_path;
    aside += ".corrupt";
    fs::rename(m_path, aside, error);
    if (error) {
        log("Preferences", "The preferences file " + m_path.string() + " is damaged (" + problem
            + ") and could not be moved aside: " + error.message() + ". The preferences start empty.");
        return;
    }
    log("Preferences", "The preferences file " + m_path.string() + " is damaged (" + problem + "); it was moved to "
        + aside.string() + " and the preferences start empty.");
}

bool Preferences::contains(std::string_view key) const
{
    return m_values->contains(key);
}

std::vector<std::string> Preferences::keys() const
{
    std::vector<std::string> result;
    for (auto it = m_values->begin(); it != m_values->end(); ++it)
        result.push_back(it.key());
    return result;
}

std::string Preferences::getString(std::string_view key, std::string_view fallback) const
{
    auto it = m_values->find(key);
    if (it == m_values->end() || !it->is_string())
        return std::string(fallback);
    return it->get<std::string>();
}

bool Preferences::getBool(std::string_view key, bool fallback) const
{
    auto it = m_values->find(key);
    if (it == m_values->end() || !it->is_boolean())
        return fallback;
    return it->get<bool>();
}

std::int64_t Preferences::getInt(std::string_view key, std::int64_t fallback) const
{
    auto it = m_values->find(key);
    if (it == m_values->end())
        return fallback;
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

double Preferences::getDouble(std::string_view key, double fallback) const
{
    auto it = m_values->find(key);
    if (it == m_values->end() || !it->is_number())
        return fallback;
    return it->get<double>();
}

Json Preferences::getJson(std::string_view key) const
{
    auto it = m_values->find(key);
    if (it == m_values->end())
        return nullptr;
    return *it;
}

Status Preferences::setString(std::string_view key, std::string_view value)
{
    return setJson(key, Json(std::string(value)));
}

Status Preferences::setBool(std::string_view key, bool value)
{
    return setJson(key, Json(value));
}

Status Preferences::setInt(std::string_view key, std::int64_t value)
{
    return setJson(key, Json(value));
}

Status Preferences::setDouble(std::string_view key, double value)
{
    // JSON has no infinity or NaN; storing one would make the file unreadable.
    if (!std::isfinite(value))
        return Error("The preference " + std::string(key) + " cannot hold a number that is not finite.");
    return setJson(key, Json(value));
}

Status Preferences::setJson(std::string_view key, const Json& value)
{
    auto it = m_values->find(key);
    // JSON equality takes 1 and 1.0 as equal; a stored float must stay apart from an integer.
    if (it != m_values->end() && *it == value && it->is_number_float() == value.is_number_float())
        return {};
    (*m_values)[std::string(key)] = value;
    return changed(key);
}

Status Preferences::remove(std::string_view key)
{
    auto it = m_values->find(key);
    if (it == m_values->end())
        return {};
    m_values->erase(it);
    return changed(key);
}

Status Preferences::flush()
{
    if (m_path.empty())
        return {};
    if (m_path.has_parent_path()) {
        Status folder = ensureDirectory(m_path.parent_path());
        if (!folder.ok())
            return folder;
    }
    return writeFileAtomic(m_path, dumpJson(*m_values, 2) + "\n");
}

Status Preferences::changed(std::string_view key)
{
    Status saved = flush();
    if (!saved.ok())
        log("Preferences", saved.error().message);
    m_lastChangedKey = std::string(key);
    notifyListeners();
    return saved;
}

} // namespace base
