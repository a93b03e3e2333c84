#include "corvane/platform/engine_keyring.h"

#include "corvane/platform/secure_storage.h"
#include "talvoapps/src/controls/device/secure_storage.h"

#include "base/error.h"

#include <utility>

namespace corvane {

namespace {

class EngineKeyring final : public talvoapps::RyxSecureStorage {
public:
    EngineKeyring() : store_(SecureStorage::libsecret({kSchemaName, kNameAttribute, kLabelPrefix})) {}

    base::Task<std::optional<std::string>> read(std::string name) override {
        auto read = co_await store_->read(std::move(name));
        if (!read.ok()) throw base::Exception(read.error().message);
        co_return std::move(read).value();
    }

    base::Task<void> write(std::string name, std::string value) override {
        base::Status written = co_await store_->write(std::move(name), std::move(value));
        if (!written.ok()) throw base::Exception(written.error().message);
    }

    base::Task<void> remove(std::string name) override {
        base::Status removed = co_await store_->remove(std::move(name));
        if (!removed.ok()) throw base::Exception(removed.error().message);
    }

private:
    std::unique_ptr<SecureStorage> store_;
};

} // namespace

std::shared_ptr<talvoapps::RyxSecureStorage> engineKeyring() {
    static const std::shared_ptr<talvoapps::RyxSecureStorage> keyring = std::make_shared<EngineKeyring>();
    return keyring;
}

void installEngineKeyring() {
    talvoapps::RyxSecureStorage::platform().set([] { return engineKeyring(); });
}

} // namespace corvane
