#include "talvoapps/src/controls/language/ryx_app_run.h"

#include "base/hook.h"
#include "base/log.h"

#include <exception>
#include <utility>

namespace talvoapps {

namespace {

struct RunPart {
    std::uint64_t id = 0;
    std::string name;
    std::function<void()> reset;
};

struct RunParts {
    std::vector<RunPart> parts;
    std::uint64_t nextId = 1;
    std::uint64_t generation = 0;
};

RunParts& runParts() {
    static RunParts parts;
    // The joined parts stay (each joins once, when it is made); only the count goes back.
    static const std::uint64_t joined =
        base::ResettableState::join("RyxAppRun generation", [] { parts.generation = 0; });
    (void)joined;
    return parts;
}

} // namespace

std::uint64_t RyxAppRun::join(std::string name, std::function<void()> reset) {
    RunParts& all = runParts();
    const std::uint64_t id = all.nextId++;
    all.parts.push_back({id, std::move(name), std::move(reset)});
    return id;
}

void RyxAppRun::leave(std::uint64_t id) {
    std::erase_if(runParts().parts, [&](const RunPart& p) { return p.id == id; });
}

void RyxAppRun::start() {
    RunParts& all = runParts();
    ++all.generation;
    // A reset may make a part that joins now: walk a copy.
    const std::vector<RunPart> parts = all.parts;
    for (const RunPart& part : parts) {
        if (!part.reset) continue;
        try {
            part.reset();
        } catch (const std::exception& error) {
            base::log("RyxAppRun", "Could not put " + part.name + " back for the new run: " + error.what());
        }
    }
}

std::uint64_t RyxAppRun::generation() { return runParts().generation; }

std::vector<std::string> RyxAppRun::names() {
    std::vector<std::string> labels;
    for (const RunPart& part : runParts().parts) labels.push_back(part.name);
    return labels;
}

} // namespace talvoapps
