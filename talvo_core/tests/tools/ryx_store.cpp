// ryx-store audit FILE [--ryx FOLDER] [--json]
// ryx-store manifest FILE.aab
// ryx-store build-android REQUEST.json
// ryx-store plan PROJECT --target ios|android|wear [--build N]
// ryx-store ship PROJECT --target T --build N --player FILE --keystore FILE --alias A
//
// audit: audits a store build (an Android .aab, an iOS .ipa or .app) against the markup in FOLDER
// and prints the summary, one line per finding (mark, area, name, verdict, note), the SDKs, the
// store answers and the notes; with --json, the report's JSON form. manifest: prints the bundle's
// decoded manifest as an indented element tree. build-android: runs the Android store build of the
// request file (the request's fields by their names; "uploadKey" holds "path" and "alias", the
// password comes from TALVO_UPLOAD_PASSWORD; "orientation" is "portrait" or "landscape", "firebase"
// a map of texts; the needs come from the markup of "filesFolder"), printing every log line and
// each step change. plan: resolves the store build plan of the project's talvo.toml and prints its
// problem ("problem CODE: message") or its fields ("field: value"), then its notes ("note CODE:
// message", "warning CODE: message"); without --build the build number would come from the store,
// which this driver does not reach, so a plan without one stops there. ship: builds and audits the
// project's store build (no upload) with the given player and upload keystore, the password from
// TALVO_UPLOAD_PASSWORD, printing one line per event and then the result. Exits with 1 when the
// audit, the plan, the build or the ship fails, 2 on bad usage.

#include "base/files.h"
#include "base/json.h"
#include "base/task.h"
#include "base/value.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/audit/bundle_archive.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/audit/store_audit.h"
#include "talvo_core/src/store/build/android_store_build.h"
#include "talvo_core/src/store/proto/proto_xml.h"
#include "talvo_core/src/store/ship/ship_pipeline.h"
#include "toolkit/painting/pixbuf_image_codec.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

int usage(const char* message = nullptr) {
    if (message) std::fprintf(stderr, "ryx-store: %s\n", message);
    std::fprintf(stderr,
                 "usage: ryx-store audit FILE [--ryx FOLDER] [--json]\n"
                 "       ryx-store manifest FILE.aab\n"
                 "       ryx-store build-android REQUEST.json\n"
                 "       ryx-store plan PROJECT --target ios|android|wear [--build N]\n"
                 "       ryx-store ship PROJECT --target T --build N --player FILE --keystore FILE --alias A\n");
    return 2;
}

void printReport(const talvo_core::StoreAuditReport& report) {
    std::printf("%s\n", report.summary().c_str());
    for (const talvo_core::AuditItem& item : report.items()) {
        std::string line = std::string(talvo_core::auditVerdictMark(item.verdict)) + " " + item.area + " · " +
                           item.name + ": " + std::string(talvo_core::auditVerdictLabel(item.verdict));
        if (!item.note.empty()) line += " — " + item.note;
        std::printf("%s\n", line.c_str());
    }
    if (!report.sdks().empty()) std::printf("\nSDKs:\n");
    for (const talvo_core::AuditSdk& sdk : report.sdks())
        std::printf("  %s (%s): %s\n", sdk.name.c_str(), sdk.kind.c_str(), sdk.evidence.c_str());
    if (!report.answers().empty()) std::printf("\nAnswers:\n");
    for (const std::string& answer : report.answers()) std::printf("  %s\n", answer.c_str());
    if (!report.notes().empty()) std::printf("\nNotes:\n");
    for (const std::string& note : report.notes()) std::printf("  %s\n", note.c_str());
}

std::string quotedXml(std::string_view text) {
    std::string quoted;
    for (char c : text) {
        if (c == '&') quoted += "&amp;";
        else if (c == '<') quoted += "&lt;";
        else if (c == '"') quoted += "&quot;";
        else quoted += c;
    }
    return quoted;
}

void printElement(const talvo_core::XmlElement& element, int depth) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += "<" + element.name;
    for (const auto& [name, value] : element.attributes) line += " " + name + "=\"" + quotedXml(value) + "\"";
    if (element.children.empty() && element.text.empty()) {
        std::printf("%s/>\n", line.c_str());
        return;
    }
    std::printf("%s>\n", line.c_str());
    if (!element.text.empty())
        std::printf("%s%s\n", std::string(static_cast<std::size_t>(depth + 1) * 2, ' ').c_str(),
                    quotedXml(element.text).c_str());
    for (const talvo_core::XmlElement& child : element.children) printElement(child, depth + 1);
    std::printf("%s</%s>\n", std::string(static_cast<std::size_t>(depth) * 2, ' ').c_str(), element.name.c_str());
}

int audit(const std::string& file, const std::optional<std::string>& ryx, bool json) {
    auto use = std::make_shared<const talvo_core::RyxUse>(talvo_core::RyxUse::scan(ryx.value_or("")));
    const talvo_core::StoreAudit& store = talvo_core::StoreAudit::system();
    talvo_core::StoreAuditReport report = file.ends_with(".aab")
                                              ? store.android(file, use)
                                              : base::runTask(store.ios(file, use), std::chrono::minutes(10));
    if (json) std::printf("%s\n", base::dumpJson(report.toJson(), 2).c_str());
    else printReport(report);
    return 0;
}

int manifest(const std::string& file) {
    talvo_core::BundleArchive bundle(file);
    std::optional<std::string> bytes =
        bundle.read("base/manifest/AndroidManifest.xml", talvo_core::kMostCompiledXmlBytes);
    if (!bytes) {
        std::fprintf(stderr, "ryx-store: Not an Android App Bundle: no base/manifest/AndroidManifest.xml.\n");
        return 1;
    }
    printElement(talvo_core::ProtoXml::decode(*bytes), 0);
    return 0;
}

std::optional<std::string> textAt(const base::Value& map, std::string_view key) {
    base::Value value = map.get(key);
    if (value.isString()) return value.asString();
    return std::nullopt;
}

int buildAndroid(const std::string& file) {
    base::Result<std::string> text = base::readFile(file);
    if (!text) throw base::Exception(text.error().message);
    base::Result<base::Value> json = base::parseJson(*text);
    if (!json || !json->isMap()) throw base::Exception(file + " is not a JSON object.");
    const base::Value& r = *json;
    const char* password = std::getenv("TALVO_UPLOAD_PASSWORD");
    if (!password) throw base::Exception("Set TALVO_UPLOAD_PASSWORD to the upload keystore's password.");
    base::Value key = r.get("uploadKey");
    talvo_core::AndroidStoreBuildRequest request{
        .player = textAt(r, "player").value_or(""),
        .output = textAt(r, "output").value_or(""),
        .uploadKey = {.path = textAt(key, "path").value_or(""),
                      .alias = textAt(key, "alias").value_or(""),
                      .password = password},
        .applicationId = textAt(r, "applicationId").value_or(""),
        .appId = textAt(r, "appId").value_or(textAt(r, "applicationId").value_or("")),
        .versionCode = r.get("versionCode").asInt(1),
        .versionName = textAt(r, "versionName").value_or("1.0"),
        .label = textAt(r, "label").value_or(""),
        .releaseUrl = textAt(r, "releaseUrl").value_or(""),
        .syncKey = textAt(r, "syncKey"),
        .dataKey = textAt(r, "dataKey"),
        .filesFolder = textAt(r, "filesFolder"),
        .needs = std::nullopt,
        .orientation = std::nullopt,
        .admobAppId = textAt(r, "admobAppId"),
        .authScheme = textAt(r, "authScheme"),
        .firebase = std::nullopt,
        .icon = textAt(r, "icon"),
        .tvBanner = textAt(r, "tvBanner"),
        .notificationIcon = textAt(r, "notificationIcon"),
        .splashAnimation = textAt(r, "splashAnimation"),
    };
    if (request.filesFolder) request.needs = talvo_core::AndroidNeeds::scan(*request.filesFolder, !request.admobAppId);
    if (std::optional<std::string> orientation = textAt(r, "orientation")) {
        if (*orientation != "portrait" && *orientation != "landscape")
            throw base::Exception("\"orientation\" is \"portrait\" or \"landscape\".");
        request.orientation =
            *orientation == "landscape" ? talvo_core::AppOrientation::landscape : talvo_core::AppOrientation::portrait;
    }
    if (base::Value firebase = r.get("firebase"); firebase.isMap()) {
        request.firebase.emplace();
        for (const auto& [name, value] : *firebase.asMap())
            if (value.isString()) (*request.firebase)[name] = value.asString();
    }
    talvo_core::SystemProcessRunner runner;
    toolkit::PixbufImageCodec codec;
    talvo_core::AndroidStoreBuildEngine engine(runner, codec);
    talvo_core::AndroidStoreBuildResult result = base::runTask(
        engine.build(
            std::move(request), [](const talvo_core::ProcessLine& line) { std::printf("%s\n", line.line.c_str()); },
            [](const talvo_core::BuildStep& step) {
                std::printf("[%s] %s: %s\n", step.id.c_str(), step.title.c_str(),
                            std::string(talvo_core::stepStateName(step.state)).c_str());
            }),
        std::chrono::minutes(10));
    std::fflush(stdout);
    return result.ok ? 0 : 1;
}

std::optional<talvo_core::StoreTarget> targetNamed(std::string_view name) {
    if (name == "ios") return talvo_core::StoreTarget::ios;
    if (name == "android") return talvo_core::StoreTarget::android;
    if (name == "wear") return talvo_core::StoreTarget::wear;
    return std::nullopt;
}

std::string optionalText(const std::optional<std::string>& text) { return text.value_or("(none)"); }

void printNotes(const std::vector<talvo_core::PlanNote>& notes) {
    for (const auto& note : notes)
        std::printf("%s %s: %s\n", note.warning ? "warning" : "note", note.code.c_str(), note.message.c_str());
}

void printPlan(const talvo_core::StoreBuildPlan& plan) {
    const std::pair<const char*, std::string> fields[] = {
        {"target", std::string(talvo_core::storeLabel(plan.target))},
        {"projectDir", plan.projectDir},
        {"name", plan.name},
        {"appId", plan.appId},
        {"version", plan.version},
        {"buildNumber", std::to_string(plan.buildNumber)},
        {"startUrl", plan.startUrl},
        {"bundleFolder", optionalText(plan.bundleFolder)},
        {"usesAds", plan.usesAds ? "true" : "false"},
        {"admobAppId", optionalText(plan.admobAppId)},
        {"icon", optionalText(plan.icon)},
        {"splashImage", optionalText(plan.splashImage)},
        {"tvBanner", optionalText(plan.tvBanner)},
        {"authScheme", optionalText(plan.authScheme)},
        {"splashLogo", optionalText(plan.splashLogo)},
        {"splashLogoSize", std::to_string(plan.splashLogoSize)},
        {"splashAnimation", optionalText(plan.splashAnimation)},
        {"ryxFolder", plan.ryxFolder},
        {"defaultOutput", plan.defaultOutput()},
    };
    for (const auto& [name, value] : fields) std::printf("%s: %s\n", name, value.c_str());
}

base::Result<talvo_core::TalvoToml> projectToml(const std::string& project) {
    base::Result<std::optional<talvo_core::TalvoToml>> found = talvo_core::TalvoToml::find(project);
    if (!found.ok()) return found.error();
    if (!*found) return base::Error("No talvo.toml in " + project + " or above it.");
    return std::move(**found);
}

int plan(const std::string& project, talvo_core::StoreTarget target, std::optional<std::int64_t> build) {
    if (!build) {
        std::printf("problem no-store-key: ryx-store reaches no store: give --build N.\n");
        return 1;
    }
    base::Result<talvo_core::TalvoToml> toml = projectToml(project);
    if (!toml.ok()) throw base::Exception(toml.error().message);
    talvo_core::PlanResult result =
        base::runTask(talvo_core::StoreBuildPlan::resolve(std::move(toml).value(), target, build, nullptr));
    if (result.ok()) {
        printPlan(*result.plan);
    } else {
        for (const auto& problem : result.problems)
            std::printf("problem %s: %s\n", problem.code.c_str(), problem.message.c_str());
    }
    printNotes(result.notes);
    std::fflush(stdout);
    return result.ok() ? 0 : 1;
}

void printEvent(const talvo_core::ShipEvent& event) {
    if (const auto* step = std::get_if<talvo_core::ShipStep>(&event)) {
        std::printf("[%s] %s: %s\n", step->step.id.c_str(), step->step.title.c_str(),
                    std::string(talvo_core::stepStateName(step->step.state)).c_str());
    } else if (const auto* line = std::get_if<talvo_core::ShipLog>(&event)) {
        std::printf("%s\n", line->line.line.c_str());
    } else if (const auto* note = std::get_if<talvo_core::ShipNote>(&event)) {
        printNotes({note->note});
    } else if (const auto* problem = std::get_if<talvo_core::ShipProblem>(&event)) {
        std::printf("problem %s: %s\n", problem->problem.code.c_str(), problem->problem.message.c_str());
    } else {
        std::printf("done\n");
    }
}

struct ShipOptions {
    std::optional<talvo_core::StoreTarget> target;
    std::optional<std::int64_t> build;
    std::optional<std::string> player;
    std::optional<std::string> keystore;
    std::optional<std::string> alias;
};

int ship(const std::string& project, const ShipOptions& options) {
    const char* password = std::getenv("TALVO_UPLOAD_PASSWORD");
    if (!password) throw base::Exception("Set TALVO_UPLOAD_PASSWORD to the upload keystore's password.");
    base::Result<talvo_core::TalvoToml> toml = projectToml(project);
    if (!toml.ok()) throw base::Exception(toml.error().message);
    talvo_core::PlanResult resolved = base::runTask(
        talvo_core::StoreBuildPlan::resolve(std::move(toml).value(), *options.target, options.build, nullptr));
    printNotes(resolved.notes);
    if (!resolved.ok()) {
        for (const auto& problem : resolved.problems)
            std::printf("problem %s: %s\n", problem.code.c_str(), problem.message.c_str());
        return 1;
    }
    talvo_core::SystemProcessRunner runner;
    toolkit::PixbufImageCodec codec;
    talvo_core::AndroidStoreBuildEngine android(runner, codec);
    talvo_core::StoreAudit auditor(runner);
    talvo_core::UploadEngine uploader(runner);
    const char* home = std::getenv("HOME");
    talvo_core::FileSecretStore secrets(std::string(home ? home : ".") + "/.talvo/credentials.json");
    talvo_core::ShipDeps deps;
    const std::string player = *options.player;
    deps.player = [player](talvo_core::PlayerFlavor) -> base::Task<std::optional<std::string>> { co_return player; };
    deps.appleKey = []() -> base::Task<std::optional<talvo_core::AscCredentials>> { co_return std::nullopt; };
    deps.playTokens = []() -> base::Task<std::unique_ptr<talvo_core::PlayTokenSource>> { co_return nullptr; };
    const talvo_core::AndroidUploadKey key{*options.keystore, *options.alias, password};
    deps.androidKey = [key]() -> base::Task<std::optional<talvo_core::AndroidUploadKey>> { co_return key; };
    deps.androidEngine = &android;
    deps.auditor = &auditor;
    deps.uploader = &uploader;
    deps.syncKeyFor = [](std::string) -> base::Task<std::pair<std::optional<std::string>, std::string>> {
        co_return std::pair<std::optional<std::string>, std::string>();
    };
    deps.secrets = &secrets;
    talvo_core::ShipResult result =
        base::runTask(talvo_core::shipToStore(*resolved.plan, deps, printEvent, false), std::chrono::minutes(10));
    std::printf("result: version %s, build %lld, artifact %s, audit %s, uploaded %s\n", result.version.c_str(),
                static_cast<long long>(result.buildNumber), optionalText(result.artifact).c_str(),
                result.audit ? result.audit->summary().c_str() : "(none)", result.uploaded ? "yes" : "no");
    std::fflush(stdout);
    return result.problem ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string_view command = argv[1];
    std::string file = argv[2];
    std::optional<std::string> ryx;
    bool json = false;
    ShipOptions options;
    const bool planning = command == "plan" || command == "ship";
    for (int i = 3; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (planning && (argument == "--target" || argument == "--build" || argument == "--player" ||
                         argument == "--keystore" || argument == "--alias")) {
            if (++i == argc) return usage((std::string(argument) + " needs a value").c_str());
            const std::string value = argv[i];
            if (argument == "--target") {
                options.target = targetNamed(value);
                if (!options.target) return usage("--target is ios, android or wear");
            } else if (argument == "--build") {
                char* end = nullptr;
                const long long number = std::strtoll(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0') return usage("--build takes a whole number");
                options.build = number;
            } else if (argument == "--player") {
                options.player = value;
            } else if (argument == "--keystore") {
                options.keystore = value;
            } else {
                options.alias = value;
            }
        } else if (command == "audit" && argument == "--json") {
            json = true;
        } else if (command == "audit" && argument == "--ryx") {
            if (++i == argc) return usage("--ryx needs a folder");
            ryx = std::string(argv[i]);
        } else {
            return usage(("unexpected argument " + std::string(argument)).c_str());
        }
    }
    try {
        if (command == "audit") return audit(file, ryx, json);
        if (command == "manifest") return manifest(file);
        if (command == "build-android") return buildAndroid(file);
        if (planning && !options.target) return usage("--target is needed");
        if (command == "plan") return plan(file, *options.target, options.build);
        if (command == "ship") {
            if (!options.build || !options.player || !options.keystore || !options.alias)
                return usage("ship needs --build, --player, --keystore and --alias");
            return ship(file, options);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ryx-store: %s\n", error.what());
        return 1;
    }
    return usage(("unknown command " + std::string(command)).c_str());
}
