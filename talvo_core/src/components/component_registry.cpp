#include "talvo_core/src/components/component_registry.h"

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/preview/preview_api.h"
#include "talvo_core/src/project/url_parts.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/value.h"

namespace talvo_core {

namespace {

bool isCode(std::string_view text) {
    static const base::Regex pattern = checkerPattern("^[A-Za-z0-9][A-Za-z0-9_-]{2,63}$");
    return pattern.contains(text);
}

ComponentProblem problemOf(int status) {
    switch (status) {
    case 401: return ComponentProblem::notSignedIn;
    case 403: return ComponentProblem::notYours;
    case 404:
    case 410: return ComponentProblem::notFound;
    case 422: return ComponentProblem::invalid;
    case 429: return ComponentProblem::rateLimited;
    default: return ComponentProblem::server;
    }
}

std::string registryTextOf(const base::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isInt()) return std::to_string(value.asInt());
    if (value.isDouble()) return std::to_string(static_cast<std::int64_t>(value.asDouble()));
    return {};
}

// The service's message with one line per listed problem ("field: message", "line 3: message").
std::string serviceMessage(const PreviewError& error) {
    base::Value problems = error.body.get("error").isMap() ? error.body.get("error").get("problems") : base::Value();
    if (!error.body.get("error").isMap()) problems = error.body.get("problems");
    std::string message = error.message;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        const base::Value problem = problems.at(i);
        if (!problem.isMap()) continue;
        std::string where;
        if (problem.contains("field")) {
            where = registryTextOf(problem.get("field"));
        } else if (problem.contains("line")) {
            where = "line " + registryTextOf(problem.get("line"));
        }
        message += "\n  " + (problem.contains("field") || problem.contains("line") ? where + ": " : std::string()) +
                   registryTextOf(problem.get("message"));
    }
    return message;
}

// "Could not reach HOST: REASON." as the client words it gives REASON.
std::string reasonOf(std::string_view message) {
    if (message.starts_with("Could not reach ")) {
        if (std::size_t colon = message.find(": "); colon != std::string_view::npos) message.remove_prefix(colon + 2);
    }
    while (message.ends_with('.')) message.remove_suffix(1);
    return std::string(message);
}

} // namespace

base::Task<base::Value> ComponentRegistry::call(std::string method, std::string path, std::optional<base::Value> body) {
    if (method != "GET" && !client_.hasToken())
        throw ComponentError(ComponentProblem::notSignedIn,
                             "Sharing needs your " + std::string(PreviewApi::kServiceHost) + " link.",
                             "Run talvo pair first.");
    base::Value answer;
    try {
        answer = co_await client_.json(std::move(method), std::move(path), std::move(body));
    } catch (const PreviewError& error) {
        std::optional<std::string> hint = error.hint;
        if (!hint && error.status == 401) hint = "Run talvo pair again.";
        throw ComponentError(problemOf(error.status), serviceMessage(error), std::move(hint));
    } catch (const PreviewTransportError& error) {
        throw ComponentError(ComponentProblem::offline,
                             "Couldn't reach " + client_.host() + ": " + reasonOf(error.what()) + ".");
    }
    co_return answer;
}

base::Task<SharedRef> ComponentRegistry::share(UserComponent component) {
    if (!component.own)
        throw ComponentError(ComponentProblem::notYours,
                             component.name + " came from code " + component.code.value_or("") +
                                 ": only its author can share a new version.",
                             "Save your own copy first (talvo component save) and share that.");
    validateComponent(component);
    checkComponent(component);
    // The request is made up front: a temporary of a conditional inside a co_await expression is
    // not safe with every compiler.
    std::string method = "POST", path = "/api/components";
    if (component.code) {
        method = "PUT";
        path += "/" + uriComponent(*component.code);
    }
    base::Value answer = co_await call(std::move(method), std::move(path), component.body());
    SharedRef ref;
    const base::Value code = answer.get("code");
    ref.code = code.isNone() ? component.code.value_or("") : registryTextOf(code);
    const base::Value version = answer.get("version");
    ref.version = version.isNumber() ? version.asInt() : component.version + 1;
    // A share that brings back no usable code has not shared anything.
    if (!isCode(ref.code))
        throw ComponentError(ComponentProblem::server,
                             std::string(PreviewApi::kServiceHost) + " did not give " + component.name +
                                 " a component code, so it is not shared.",
                             "Try again later.");
    co_return ref;
}

base::Task<SharedRef> ComponentRegistry::update(UserComponent component) {
    if (!component.code)
        throw ComponentError(ComponentProblem::notShared, component.name + " isn't shared yet.",
                             "talvo component share " + component.id);
    co_return co_await share(std::move(component));
}

base::Task<SharedComponent> ComponentRegistry::fetch(std::string code) {
    base::Value answer = co_await call("GET", "/api/components/" + uriComponent(code));
    co_return SharedComponent::fromJson(answer);
}

std::optional<std::string> ComponentRegistry::codeFrom(std::string_view text) {
    const std::string trimmed(base::trimAscii(text));
    if (isCode(trimmed)) return trimmed;
    const std::string address = trimmed.find("://") == std::string::npos ? "https://" + trimmed : trimmed;
    std::optional<UrlParts> parts = UrlParts::parse(address);
    if (!parts) return std::nullopt;
    std::vector<std::string> words;
    if (base::toLowerAscii(parts->scheme) == "corvane" && parts->host && !parts->host->empty())
        words.push_back(*parts->host);
    for (std::string& segment : parts->pathSegments()) {
        if (!segment.empty()) words.push_back(std::move(segment));
    }
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if ((words[i] == "c" || words[i] == "component" || words[i] == "components") && isCode(words[i + 1]))
            return words[i + 1];
    }
    return std::nullopt;
}

} // namespace talvo_core
