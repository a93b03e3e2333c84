#pragma once

// The shared component registry of the family's web service: the user's own components are shared
// (a first share gives a code, later shares new versions) and anyone with a code fetches a shared
// component to adopt it. Every failure is a `ComponentError`; the registry keeps no state.

#include "talvo_core/src/components/component_library.h"

#include "base/task.h"
#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

class PreviewApi;

class ComponentRegistry {
public:
    /// Over `client`, which must outlive the calls.
    explicit ComponentRegistry(PreviewApi& client) : client_(client) {}

    /// Shares the user's own component: a first share without a code, else a new version.
    base::Task<SharedRef> share(UserComponent component);
    /// Shares a new version of a component shared before.
    base::Task<SharedRef> update(UserComponent component);
    /// The shared component of `code`.
    base::Task<SharedComponent> fetch(std::string code);
    /// One call with its errors turned into `ComponentError`; the answer's decoded object.
    base::Task<base::Value> call(std::string method, std::string path, std::optional<base::Value> body = {});

    /// The code in a typed text, a share address or a component link; none when there is none.
    static std::optional<std::string> codeFrom(std::string_view text);

private:
    PreviewApi& client_;
};

} // namespace talvo_core
