#include "corvane/platform/terms_agreement.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/log.h"
#include "base/preferences.h"
#include "corvane/platform/desktop.h"
#include "talvo_core/models/project.h"
#include "talvo_core/src/project/service_address.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"

#include <ctime>
#include <filesystem>

namespace corvane {

namespace {

namespace fs = std::filesystem;

std::string utcText(std::chrono::system_clock::time_point time) {
    auto millis = std::chrono::time_point_cast<std::chrono::milliseconds>(time);
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    char text[40];
    std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &fields);
    std::snprintf(text + length, sizeof(text) - length, ".%03dZ",
                  static_cast<int>(millis.time_since_epoch().count() % 1000));
    return text;
}

std::string textForm(const base::Value& value) {
    return value.isString() ? value.asString() : talvoapps::RyxValues::textForm(value);
}

} // namespace

bool LegalVersions::draft() const { return terms.starts_with("draft") || eula.starts_with("draft"); }

std::string LegalVersions::text() const { return terms == eula ? terms : "terms " + terms + ", EULA " + eula; }

TermsAgreement::TermsAgreement(std::string home, std::string serviceBase, Fetch fetch, base::Clock& clock)
    : home_(std::move(home)), fetch_(std::move(fetch)), clock_(&clock) {
    setServiceBase(std::move(serviceBase));
}

void TermsAgreement::setServiceBase(std::string serviceBase) {
    serviceBase_ = std::move(serviceBase);
    while (!serviceBase_.empty() && serviceBase_.back() == '/') serviceBase_.pop_back();
}

std::string TermsAgreement::recordPath() const { return (fs::path(home_) / ".talvo" / "terms.json").string(); }

std::optional<TermsRecord> TermsAgreement::load() const {
    auto text = base::readFile(recordPath());
    if (!text.ok()) return std::nullopt;
    auto json = base::parseJson(*text);
    if (!json.ok() || !json->isMap()) return std::nullopt;
    base::Value terms = json->get("terms"), eula = json->get("eula"), at = json->get("accepted_at");
    if (!terms.isString() || !eula.isString() || at.isNone()) return std::nullopt;
    auto accepted = talvo_core::parseIso8601(textForm(at));
    if (!accepted) return std::nullopt;
    TermsRecord record;
    record.versions = {terms.asString(), eula.asString()};
    record.acceptedAt = std::chrono::time_point_cast<std::chrono::system_clock::duration>(*accepted);
    base::Value app = json->get("app");
    record.app = app.isString() ? app.asString() : "cli";
    record.reported = json->get("reported").isBool() && json->get("reported").asBool();
    return record;
}

bool TermsAgreement::needed() const {
    auto record = load();
    return !record || record->versions != LegalVersions::current();
}

void TermsAgreement::write(const TermsRecord& record) const {
    base::Value json = base::Value::map({{"terms", record.versions.terms},
                                         {"eula", record.versions.eula},
                                         {"accepted_at", utcText(record.acceptedAt)},
                                         {"app", record.app},
                                         {"reported", record.reported}});
    if (auto made = base::ensureDirectory(fs::path(recordPath()).parent_path()); !made.ok()) {
        throw base::Exception(made.error().message);
    }
    if (auto written = base::writeFile(recordPath(), base::dumpJson(json, 2) + "\n"); !written.ok()) {
        throw base::Exception(written.error().message);
    }
}

base::Task<TermsRecord> TermsAgreement::accept(DeviceId deviceId) {
    TermsRecord record;
    record.versions = LegalVersions::current();
    record.acceptedAt = std::chrono::system_clock::now();
    write(record);
    co_await report(std::move(deviceId));
    co_return load().value_or(record);
}

base::Task<bool> TermsAgreement::report(DeviceId deviceId) {
    std::optional<TermsRecord> record = load();
    if (!record || record->reported || serviceBase_.empty() || !fetch_) co_return false;
    try {
        std::string device;
        if (deviceId) device = co_await deviceId();
        base::HttpRequest request;
        request.method = "POST";
        request.url = serviceBase_ + "/legal/accept";
        request.headers.set("Accept", "application/json");
        request.contentType = "application/json";
        request.body = base::dumpJson(base::Value::map({{"version_terms", record->versions.terms},
                                                        {"version_eula", record->versions.eula},
                                                        {"device_id", device},
                                                        {"app", record->app},
                                                        {"accepted_at", utcText(record->acceptedAt)}}));
        request.timeoutMs = kReportTimeoutMs;
        base::HttpResponse response = co_await fetch_(std::move(request));
        if (response.status != 200) co_return false;
        record->reported = true;
        write(*record);
        co_return true;
    } catch (const std::exception& failure) {
        base::log("Terms", std::string("The agreement could not be reported: ") + failure.what());
    }
    co_return false;
}

base::Task<std::optional<PublishedTerms>> TermsAgreement::current() {
    if (serviceBase_.empty() || !fetch_) co_return std::nullopt;
    try {
        base::HttpRequest request;
        request.url = serviceBase_ + "/legal/versions";
        request.headers.set("Accept", "application/json");
        request.timeoutMs = kVersionsTimeoutMs;
        base::HttpResponse response = co_await fetch_(std::move(request));
        if (response.status != 200) co_return std::nullopt;
        auto json = base::parseJson(response.body);
        if (!json.ok() || !json->isMap()) co_return std::nullopt;
        PublishedTerms published;
        published.versions = {textForm(json->get("terms")), textForm(json->get("eula"))};
        published.isPublic = json->get("public").isBool() && json->get("public").asBool();
        co_return published;
    } catch (const std::exception&) {}
    co_return std::nullopt;
}

TermsAgreement& corvaneTerms() {
    static TermsAgreement terms(
        Desktop::current().home(), talvo_core::ServiceAddress::current(),
        [](base::HttpRequest request) { return base::fetch(std::move(request)); }, base::Clock::current());
    terms.setServiceBase(talvo_core::ServiceAddress::current());
    return terms;
}

} // namespace corvane
