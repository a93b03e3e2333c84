#pragma once

// The python3 loopback fakes of corvane/tests/fixtures as child processes for one test (the
// component registry's, registry_fake.py, among them), and registry clients that speak to it.

#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/services/editor/user_components.h"

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::testing {

/// A loopback fake of corvane/tests/fixtures (a python3 script that prints its port, then serves)
/// as a child process; `base()` is empty when python3 or the fake did not start.
class PythonFake {
public:
    explicit PythonFake(const std::string& fixture) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const std::string script = std::string(base::testing::sourceDir()) + "/corvane/tests/fixtures/" + fixture;
            ::execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c; // the fake prints its port first
        ::close(out[0]);
        if (!line.empty()) base_ = "http://127.0.0.1:" + line;
    }
    ~PythonFake() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PythonFake(const PythonFake&) = delete;
    PythonFake& operator=(const PythonFake&) = delete;
    const std::string& base() const { return base_; }

private:
    pid_t pid_ = -1;
    std::string base_;
};

/// The fake registry (registry_fake.py).
class RegistryFake final : public PythonFake {
public:
    RegistryFake() : PythonFake("registry_fake.py") {}
};

/// A registry client at `site`, with `token` as the account's.
inline base::Task<std::shared_ptr<RegistryClient>> registryClientAt(std::string site,
                                                                    std::optional<std::string> token = std::nullopt) {
    co_return std::make_shared<RegistryClient>(std::move(site), std::move(token), "corvane on test");
}

} // namespace corvane::testing
