/*
 * Turns a signed envelope of model files into a ModelManifest, or into none when it cannot be
 * accepted. ModelManifest::parse wraps parseOrThrow, which picks a key, checks the signature and
 * only then reads the inner JSON, handing each list item to ModelEntry::fromJson. Two kinds of
 * failure are kept apart: an unusable entry is skipped, while a number of the wrong type throws
 * and rejects the whole manifest. loadableBy later narrows the accepted entries to those this
 * version and engine build can use.
 */
#include "corvane/services/ai/runtime/model_manifest.h"

#include "base/crypto.h"
#include "base/json.h"
#include "talvo_core/models/project.h"
#include "talvo_core/src/install/signed_manifest.h"

#include <glib.h>

#include <cmath>

namespace corvane {

base::Hook<ModelServiceSettings> modelServiceSettings(
    "corvane.modelServiceSettings",
    ModelServiceSettings{{{"m1", "kiVN5q2f8JOCO4dQYKA7EFvahxaNHYUkP133fPC5kQM"}}, "https://corvane.dev/api"});

namespace {

// The fallback stands in only for an absent value. A value of another type becomes its JSON text,
// so a version written as the number 7 reads as "7".
std::string manifestTextOf(const base::Value& value, std::string fallback = {}) {
    switch (value.kind()) {
    case base::Value::Kind::none: return fallback;
    case base::Value::Kind::string: return value.asString();
    case base::Value::Kind::boolean: return value.asBool() ? "true" : "false";
    default: return base::dumpJson(value);
    }
}

// A number as an integer (a fraction cut off); a present value of any other type throws.
std::int64_t integerOf(const base::Value& value, std::string_view key) {
    if (value.isNone()) return 0;
    if (value.isInt()) return value.asInt();
    if (value.isDouble() && std::isfinite(value.asDouble())) return static_cast<std::int64_t>(value.asDouble());
    throw base::Exception("The manifest's \"" + std::string(key) + "\" is not a number.");
}

// The name is later joined to the models folder, so it must stay a single path component: "a/b"
// fails on the slash and ".." on the leading dot.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.front() != '.';
}

std::optional<ModelManifest> parseOrThrow(std::string_view envelope) {
    auto outer = base::parseJson(envelope);
    if (!outer || !outer->isMap()) return std::nullopt;
    const auto& keys = modelServiceSettings->keys;
    auto key = keys.find(manifestTextOf(outer->get("kid")));
    if (key == keys.end()) return std::nullopt;
    auto bytes = base::unb64u(manifestTextOf(outer->get("manifest")));
    auto signature = base::unb64u(manifestTextOf(outer->get("sig")));
    auto publicKey = base::unb64u(key->second);
    // The signature covers the decoded manifest bytes, so nothing inside them is parsed before
    // this check passes.
    if (!bytes || !signature || !publicKey || !base::ed25519Verify(*publicKey, *bytes, *signature)) return std::nullopt;

    if (!g_utf8_validate(bytes->data(), static_cast<gssize>(bytes->size()), nullptr)) return std::nullopt;
    auto inner = base::parseJson(*bytes);
    // A document signed with the same key for another purpose must not pass as a model list.
    if (!inner || !inner->isMap() || manifestTextOf(inner->get("kind")) != "models") return std::nullopt;

    ModelManifest manifest;
    // An unreadable date leaves the epoch, which makes this manifest older than one dated after
    // 1970 when the store compares them.
    if (auto issued = talvo_core::parseIso8601(manifestTextOf(inner->get("issued")))) manifest.issued = *issued;
    base::Value files = inner->get("files");
    if (!files.isNone() && !files.isList()) return std::nullopt;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto entry = ModelEntry::fromJson(files.at(i))) manifest.files.push_back(std::move(*entry));
    }
    manifest.text = std::string(envelope);
    return manifest;
}

} // namespace

std::optional<ModelEntry> ModelEntry::fromJson(const base::Value& value) {
    if (!value.isMap()) return std::nullopt;
    base::Value suits = value.get("suits");
    if (!suits.isMap()) suits = base::Value::map();
    ModelEntry entry;
    entry.file = manifestTextOf(value.get("file"));
    entry.sha256 = manifestTextOf(value.get("sha256"));
    entry.bytes = integerOf(value.get("bytes"), "bytes");
    // An absent size was read as 0, so it is refused here along with negative ones.
    if (!isPlainName(entry.file) || entry.bytes <= 0 || !isSha256Digest(entry.sha256)) return std::nullopt;

    entry.role = manifestTextOf(value.get("role"));
    entry.version = manifestTextOf(value.get("version"));
    entry.quant = manifestTextOf(value.get("quant"));
    entry.minCorvane = manifestTextOf(value.get("min_corvane"), "0.0.0");
    entry.llama = integerOf(value.get("llama"), "llama");
    // Suitability is assumed unless the manifest says false outright; an absent or non-boolean
    // value leaves it true.
    entry.gpu = !(suits.get("gpu").isBool() && !suits.get("gpu").asBool());
    entry.cpu = !(suits.get("cpu").isBool() && !suits.get("cpu").asBool());
    base::Value ram = suits.get("min_ram_gb");
    if (!ram.isNone() && !ram.isNumber()) throw base::Exception("The manifest's \"min_ram_gb\" is not a number.");
    base::Value isPublic = value.get("public");
    std::string url = manifestTextOf(value.get("url"));
    // Without both the public mark and an https address the entry keeps no url, which makes the
    // store ask the web service for one.
    if (isPublic.isBool() && isPublic.asBool() && url.rfind("https://", 0) == 0) entry.url = url;
    return entry;
}

std::optional<ModelManifest> ModelManifest::parse(std::string_view envelope) {
    try {
        return parseOrThrow(envelope);
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<ModelEntry> ModelManifest::loadableBy() const {
    std::vector<ModelEntry> loadable;
    for (const auto& entry : files) {
        // Both limits are inclusive: an entry with llama 9544 stays, 9545 is dropped, and an
        // absent one counts as 0. List order is kept because the store takes the first match.
        if (talvo_core::compareVersions(entry.minCorvane, kCorvaneVersion) <= 0 && entry.llama <= kLlamaBuild)
            loadable.push_back(entry);
    }
    return loadable;
}

} // namespace corvane
