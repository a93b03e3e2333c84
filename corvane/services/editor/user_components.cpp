#include "corvane/services/editor/user_components.h"

#include "base/files.h"
#include "corvane/platform/linux_app_paths.h"
#include "talvo_core/src/checker/user_tag_files.h"
#include "talvo_core/src/components/component_registry.h"
#include "talvo_core/src/preview/preview_account.h"
#include "talvo_core/src/preview/preview_api.h"

#include <glib.h>

#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

namespace {

struct Opening {
    std::shared_ptr<UserComponents> opened;
    bool busy = false;
    std::vector<base::Completer<std::shared_ptr<UserComponents>>> waiting;
};

Opening& opening() {
    static Opening state;
    return state;
}

} // namespace

RegistryClient::RegistryClient(std::string base, std::optional<std::string> token, std::string clientText)
    : api(std::make_unique<talvo_core::PreviewApi>(std::move(base), std::move(token), std::move(clientText))),
      registry(std::make_unique<talvo_core::ComponentRegistry>(*api)) {}

RegistryClient::~RegistryClient() = default;

UserComponents::UserComponents(talvo_core::ComponentLibrary library, RegistryOf registryOf)
    : library_(std::move(library)), registryOf_(std::move(registryOf)) {}

UserComponents::RegistryOf UserComponents::registryOver(talvo_core::SecretStore& store) {
    talvo_core::SecretStore* secrets = &store;
    return [secrets]() -> base::Task<std::shared_ptr<RegistryClient>> {
        std::optional<std::string> token = co_await talvo_core::PreviewAccount(*secrets).token();
        co_return std::make_shared<RegistryClient>(talvo_core::PreviewApi::defaultBase(), std::move(token),
                                                   std::string("corvane on ") + g_get_host_name());
    };
}

base::Task<std::shared_ptr<UserComponents>> UserComponents::open(talvo_core::SecretStore& store) {
    Opening& state = opening();
    if (state.opened) co_return state.opened;
    if (state.busy) {
        state.waiting.emplace_back();
        co_return co_await state.waiting.back().task();
    }
    state.busy = true;
    std::shared_ptr<UserComponents> made;
    std::exception_ptr failure;
    try {
        std::string support = LinuxAppPaths::getApplicationSupportPath();
        std::error_code error;
        if (!fs::is_directory(support, error))
            throw base::Exception("There is no folder for the program's data (" + support + ").");
        made = std::make_shared<UserComponents>(
            talvo_core::ComponentLibrary((fs::path(support) / "components").string()), registryOver(store));
        made->reload();
    } catch (...) {
        failure = std::current_exception();
    }
    state.busy = false;
    std::vector<base::Completer<std::shared_ptr<UserComponents>>> waiting = std::move(state.waiting);
    state.waiting.clear();
    if (failure) {
        for (auto& waiter : waiting) waiter.fail(base::Error(base::exceptionMessage(failure)));
        std::rethrow_exception(failure);
    }
    state.opened = made;
    for (auto& waiter : waiting) waiter.complete(made);
    co_return made;
}

void UserComponents::forgetOpened() { opening() = Opening{}; }

std::vector<UserComponents::UserComponent> UserComponents::reload() {
    std::vector<UserComponent> listed = library_.list();
    components_.setValue(listed);
    return listed;
}

std::optional<UserComponents::UserComponent> UserComponents::find(const std::string& id) const {
    for (const UserComponent& component : components_.value())
        if (component.id == id) return component;
    return std::nullopt;
}

UserComponents::UserComponent UserComponents::putTag(const std::string& source, const std::string& category,
                                                     const std::string& color, const std::string& icon,
                                                     const std::optional<UserComponent>& existing) {
    UserComponent saved = talvo_core::saveTag(library_, source, category, color, icon,
                                              existing ? std::optional<std::string>(existing->id) : std::nullopt);
    reload();
    return saved;
}

void UserComponents::remove(const UserComponent& component) {
    library_.remove(component.id);
    reload();
}

void UserComponents::rename(const UserComponent& component, const std::string& name) {
    library_.edit(component.id, name);
    reload();
}

base::Task<talvo_core::SharedRef> UserComponents::share(UserComponent component) {
    if (component.code && !(component.own && component.changedSinceShare()))
        co_return talvo_core::SharedRef{*component.code, component.version};
    std::shared_ptr<RegistryClient> client = co_await registryOf_();
    talvo_core::SharedRef ref = co_await client->registry->share(component);
    library_.markShared(component, ref);
    reload();
    co_return ref;
}

base::Task<talvo_core::SharedRef> UserComponents::updateShared(UserComponent component) {
    std::shared_ptr<RegistryClient> client = co_await registryOf_();
    talvo_core::SharedRef ref = co_await client->registry->update(component);
    library_.markShared(component, ref);
    reload();
    co_return ref;
}

UserComponents::UserComponent UserComponents::adopt(const talvo_core::SharedComponent& shared) {
    UserComponent saved = library_.adopt(shared);
    reload();
    return saved;
}

base::Task<talvo_core::SharedComponent> UserComponents::lookUp(std::string code) {
    std::shared_ptr<RegistryClient> client = co_await registryOf_();
    co_return co_await client->registry->fetch(std::move(code));
}

std::string UserComponents::insertion(const UserComponent& component) const { return library_.insertion(component); }

} // namespace corvane
