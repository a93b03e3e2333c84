#include "talvo_core/src/project/file_secret_store.h"

namespace talvo_core {

namespace {
LockedJsonFile::Options secretFileOptions() {
    return {LockedJsonFile::Shape::object, LockedJsonFile::Access::ownerOnly, -1, "SecretStore"};
}

void throwIfFailed(const base::Status& status) {
    if (!status.ok()) throw base::Exception(status.error().message);
}
} // namespace

SecretStore::~SecretStore() = default;

FileSecretStore::FileSecretStore(std::string path) : file_(std::move(path), secretFileOptions()) {}

base::Task<std::optional<std::string>> FileSecretStore::get(std::string name) {
    base::Value entries = file_.read();
    const base::Value* value = entries.asMap()->find(name);
    if (!value || !value->isString()) co_return std::nullopt;
    co_return value->asString();
}

base::Task<void> FileSecretStore::put(std::string name, std::string value) {
    throwIfFailed(file_.update([&](base::Value& entries) {
        entries.asMap()->set(name, base::Value(value));
        return true;
    }));
    co_return;
}

base::Task<void> FileSecretStore::remove(std::string name) {
    throwIfFailed(file_.update([&](base::Value& entries) {
        entries.asMap()->remove(name);
        return true;
    }));
    co_return;
}

} // namespace talvo_core
