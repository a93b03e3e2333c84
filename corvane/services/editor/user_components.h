#pragma once

// UserComponents: the program's one access point to the user's saved components and own tags,
// kept in the "components" folder of the application-support folder for every app, shared with
// and taken from the family's shared component registry. `components` holds the list as the
// library last gave it; every change goes to the library and is followed by a reload. The
// registry client is made anew for each registry call, with the paired account's token at that
// moment. Library and registry failures reach the caller as `talvo_core::ComponentError`; the
// list is then not reloaded. UI thread only.

#include "base/notifier.h"
#include "base/task.h"
#include "talvo_core/src/components/component_library.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {
class ComponentRegistry;
class PreviewApi;
class SecretStore;
} // namespace talvo_core

namespace corvane {

/// A registry client with the service client it speaks through.
struct RegistryClient {
    RegistryClient(std::string base, std::optional<std::string> token, std::string clientText);
    ~RegistryClient();

    std::unique_ptr<talvo_core::PreviewApi> api;
    std::unique_ptr<talvo_core::ComponentRegistry> registry;
};

class UserComponents {
public:
    using UserComponent = talvo_core::UserComponent;
    /// Makes a new registry client for one call.
    using RegistryOf = std::function<base::Task<std::shared_ptr<RegistryClient>>()>;

    UserComponents(talvo_core::ComponentLibrary library, RegistryOf registryOf);

    /// The one `UserComponents` of the program: the first call opens it over `store` (which must
    /// outlive it) and every later call gets the same one; a failed opening is tried again next time.
    static base::Task<std::shared_ptr<UserComponents>> open(talvo_core::SecretStore& store);
    /// Forgets the opened one (tests).
    static void forgetOpened();
    /// The registry function of the program: TALVO_SITE or the service, the paired account's token.
    static RegistryOf registryOver(talvo_core::SecretStore& store);

    const base::ValueNotifier<std::vector<UserComponent>>& components() const { return components_; }
    base::ValueNotifier<std::vector<UserComponent>>& components() { return components_; }
    const talvo_core::ComponentLibrary& library() const { return library_; }

    std::vector<UserComponent> reload();
    std::optional<UserComponent> find(const std::string& id) const;
    UserComponent putTag(const std::string& source, const std::string& category, const std::string& color,
                         const std::string& icon, const std::optional<UserComponent>& existing);
    void remove(const UserComponent& component);
    void rename(const UserComponent& component, const std::string& name);
    /// Shares a component never shared, or the user's own one changed since its last share;
    /// anything else answers its stored code and version without a request.
    base::Task<talvo_core::SharedRef> share(UserComponent component);
    base::Task<talvo_core::SharedRef> updateShared(UserComponent component);
    UserComponent adopt(const talvo_core::SharedComponent& shared);
    base::Task<talvo_core::SharedComponent> lookUp(std::string code);
    /// The markup that inserts the component.
    std::string insertion(const UserComponent& component) const;

private:
    talvo_core::ComponentLibrary library_;
    RegistryOf registryOf_;
    base::ValueNotifier<std::vector<UserComponent>> components_;
};

} // namespace corvane
