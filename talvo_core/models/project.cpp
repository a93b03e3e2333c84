#include "talvo_core/models/project.h"

#include "base/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace talvo_core {

namespace {

base::Error wrongType(std::string_view key, std::string_view wanted) {
    return base::Error("The project's facts are not readable: \"" + std::string(key) + "\" is not " +
                       std::string(wanted) + ".");
}

/// A text or null key; a missing key reads as none.
base::Result<std::optional<std::string>> optionalText(const base::ValueMap& json, std::string_view key) {
    const base::Value* value = json.find(key);
    if (!value || value->isNone()) return std::optional<std::string>();
    if (!value->isString()) return wrongType(key, "a text");
    return std::optional<std::string>(value->asString());
}

base::Result<bool> flag(const base::ValueMap& json, std::string_view key) {
    const base::Value* value = json.find(key);
    if (!value || value->isNone()) return false;
    if (!value->isBool()) return wrongType(key, "true or false");
    return value->asBool();
}

/// The texts of a list key, each once, in the order first read.
base::Result<std::vector<std::string>> textSet(const base::ValueMap& json, std::string_view key) {
    std::vector<std::string> texts;
    const base::Value* value = json.find(key);
    if (!value || value->isNone()) return texts;
    if (!value->isList()) return wrongType(key, "a list");
    for (const auto& item : *value->asList()) {
        if (!item.isString()) return wrongType(key, "a list of texts");
        if (std::find(texts.begin(), texts.end(), item.asString()) == texts.end()) texts.push_back(item.asString());
    }
    return texts;
}

base::Value textOrNull(const std::optional<std::string>& text) { return text ? base::Value(*text) : base::Value(); }

base::Error rowError(std::string_view column) {
    return base::Error("The ledger's project row is not readable: " + std::string(column) +
                       " is missing or not a text.");
}

int digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::string_view nameOf(AppPlatform platform) { return platform == AppPlatform::ios ? "ios" : "android"; }

std::optional<AppPlatform> appPlatformNamed(std::string_view name) {
    if (name == "ios") return AppPlatform::ios;
    if (name == "android") return AppPlatform::android;
    return std::nullopt;
}

base::Result<ProjectFacts> ProjectFacts::fromJson(const base::Value& value) {
    if (!value.isMap()) return base::Error("The project's facts are not readable: they are not a JSON object.");
    const base::ValueMap& json = *value.asMap();
    ProjectFacts facts;
    struct TextKey {
        const char* key;
        std::optional<std::string> ProjectFacts::*field;
    };
    for (const auto& [key, field] :
         {TextKey{"appName", &ProjectFacts::appName}, TextKey{"packageName", &ProjectFacts::packageName},
          TextKey{"iosBundleId", &ProjectFacts::iosBundleId},
          TextKey{"androidApplicationId", &ProjectFacts::androidApplicationId},
          TextKey{"versionName", &ProjectFacts::versionName}}) {
        auto text = optionalText(json, key);
        if (!text.ok()) return text.error();
        facts.*field = std::move(text.value());
    }
    if (const base::Value* code = json.find("versionCode"); code && !code->isNone()) {
        if (!code->isNumber() || (code->isDouble() && !std::isfinite(code->asDouble())))
            return wrongType("versionCode", "a number");
        facts.versionCode = code->isInt() ? code->asInt() : static_cast<std::int64_t>(std::trunc(code->asDouble()));
    }
    auto platforms = textSet(json, "platforms");
    if (!platforms.ok()) return platforms.error();
    for (const auto& name : platforms.value()) {
        auto platform = appPlatformNamed(name);
        if (!platform) return base::Error("The project's facts are not readable: \"" + name + "\" is not a platform.");
        facts.platforms.push_back(*platform);
    }
    for (auto [key, field] : {std::pair{"hasIosIcons", &ProjectFacts::hasIosIcons},
                              std::pair{"hasAndroidIcons", &ProjectFacts::hasAndroidIcons}}) {
        auto value = flag(json, key);
        if (!value.ok()) return value.error();
        facts.*field = value.value();
    }
    if (const base::Value* usage = json.find("iosUsageStrings"); usage && !usage->isNone()) {
        if (!usage->isMap()) return wrongType("iosUsageStrings", "an object");
        for (const auto& [key, text] : *usage->asMap()) {
            if (!text.isString()) return wrongType("iosUsageStrings", "an object of texts");
            facts.iosUsageStrings.emplace_back(key, text.asString());
        }
    }
    auto permissions = textSet(json, "androidPermissions");
    if (!permissions.ok()) return permissions.error();
    facts.androidPermissions = std::move(permissions.value());
    return facts;
}

base::Value ProjectFacts::toJson() const {
    base::ValueList platformNames;
    for (AppPlatform platform : platforms) platformNames.emplace_back(nameOf(platform));
    base::ValueMap usage;
    for (const auto& [key, text] : iosUsageStrings) usage.set(key, base::Value(text));
    base::ValueList permissions(androidPermissions.begin(), androidPermissions.end());
    return base::Value::map({
        {"appName", textOrNull(appName)},
        {"packageName", textOrNull(packageName)},
        {"iosBundleId", textOrNull(iosBundleId)},
        {"androidApplicationId", textOrNull(androidApplicationId)},
        {"versionName", textOrNull(versionName)},
        {"versionCode", versionCode ? base::Value(*versionCode) : base::Value()},
        {"platforms", base::Value::list(std::move(platformNames))},
        {"hasIosIcons", base::Value(hasIosIcons)},
        {"hasAndroidIcons", base::Value(hasAndroidIcons)},
        {"iosUsageStrings", base::Value::map(std::move(usage))},
        {"androidPermissions", base::Value::list(std::move(permissions))},
    });
}

base::Result<Project> Project::fromMap(const base::ValueMap& row) {
    Project project;
    for (auto [column, field] :
         {std::pair{"id", &Project::id}, std::pair{"path", &Project::path}, std::pair{"label", &Project::label}}) {
        const base::Value* value = row.find(column);
        if (!value || !value->isString()) return rowError(column);
        project.*field = value->asString();
    }
    const base::Value* factsText = row.find("facts");
    if (!factsText || !factsText->isString()) return rowError("facts");
    auto decoded = base::parseJson(factsText->asString());
    if (!decoded.ok()) return base::Error("The project's facts are not readable: " + decoded.error().message);
    auto facts = ProjectFacts::fromJson(decoded.value());
    if (!facts.ok()) return facts.error();
    project.facts = std::move(facts.value());
    const base::Value* registered = row.find("registered_at");
    if (!registered || !registered->isString()) return rowError("registered_at");
    auto time = parseIso8601(registered->asString());
    if (!time)
        return base::Error("The ledger's project row is not readable: registered_at \"" + registered->asString() +
                           "\" is not a date and time.");
    project.registeredAt = *time;
    return project;
}

std::optional<Project::Time> parseIso8601(std::string_view text) {
    int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    std::int64_t micros = 0;
    std::size_t at = 10;
    if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
        hour = digits(text, at + 1, 2);
        minute = digits(text, at + 4, 2);
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || text[at + 3] != ':') return std::nullopt;
        at += 6;
        if (at < text.size() && text[at] == ':') {
            second = digits(text, at + 1, 2);
            if (second < 0 || second > 59) return std::nullopt;
            at += 3;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                std::size_t start = ++at;
                std::int64_t scale = 100000;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    if (scale > 0) micros += (text[at] - '0') * scale;
                    scale /= 10;
                    ++at;
                }
                if (at == start) return std::nullopt;
            }
        }
    }
    std::optional<int> offsetMinutes;
    if (at < text.size()) {
        if (text[at] == 'Z' || text[at] == 'z') {
            offsetMinutes = 0;
            ++at;
        } else if (text[at] == '+' || text[at] == '-') {
            int sign = text[at] == '-' ? -1 : 1;
            int hours = digits(text, at + 1, 2);
            at += 3;
            if (at < text.size() && text[at] == ':') ++at;
            int minutes = at < text.size() ? digits(text, at, 2) : 0;
            if (at < text.size()) at += 2;
            if (hours < 0 || minutes < 0) return std::nullopt;
            offsetMinutes = sign * (hours * 60 + minutes);
        }
    }
    if (at != text.size()) return std::nullopt;

    if (offsetMinutes) {
        // A time with its offset is plain arithmetic (a day past the month's end runs on into the
        // next, as timegm has it); only a local time needs the time zone.
        using namespace std::chrono;
        const sys_days date = year_month_day(std::chrono::year(year), std::chrono::month(unsigned(month)), 1d);
        const seconds at =
            date.time_since_epoch() + days(day - 1) + hours(hour) + minutes(minute - *offsetMinutes) + seconds(second);
        return Project::Time(at + microseconds(micros));
    }
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1) && year != 1969) return std::nullopt;
    return Project::Time(std::chrono::seconds(seconds) + std::chrono::microseconds(micros));
}

std::string isoTime(Project::Time time, bool utc) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    auto micros = (time - seconds).count();
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm fields{};
    utc ? gmtime_r(&t, &fields) : localtime_r(&t, &fields);
    char text[48];
    std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &fields);
    length += std::snprintf(text + length, sizeof(text) - length, ".%03d", static_cast<int>(micros / 1000));
    if (micros % 1000 != 0) {
        length += std::snprintf(text + length, sizeof(text) - length, "%03d", static_cast<int>(micros % 1000));
    }
    if (utc) std::snprintf(text + length, sizeof(text) - length, "Z");
    return text;
}

} // namespace talvo_core
