// ryx-serve FOLDER [--lan]
//
// Serves an app folder as the program does: on the loopback interface at a free port, as the live
// preview sees it, or with --lan on every IPv4 interface at port 47320 (another free port when that
// one is taken), as a phone sees it. Prints "url: " and the address of the folder's first screen
// (on the network address a phone should use with --lan), then "local: " and the same address on
// this computer, and serves until stopped.

#include "base/task.h"
#include "corvane/services/run/ryx_server.h"
#include "talvo_core/src/project/app_folder.h"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

int usage(const char* message = nullptr) {
    if (message) std::fprintf(stderr, "ryx-serve: %s\n", message);
    std::fprintf(stderr, "usage: ryx-serve FOLDER [--lan]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> folder;
    bool lan = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--lan") {
            lan = true;
        } else if (argument.starts_with("-")) {
            return usage(("unknown option " + std::string(argument)).c_str());
        } else if (folder) {
            return usage("give one folder");
        } else {
            folder = std::string(argument);
        }
    }
    if (!folder) return usage();
    std::error_code error;
    const std::filesystem::path root = std::filesystem::absolute(*folder, error);
    if (error || !std::filesystem::is_directory(root, error)) return usage(("no folder " + *folder).c_str());

    corvane::RyxServer server;
    try {
        base::runTask(server.start(root.string(),
                                   lan ? corvane::RyxServer::Reach::network : corvane::RyxServer::Reach::loopbackOnly));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ryx-serve: %s\n", failure.what());
        return 1;
    }
    const std::string entry = talvo_core::AppFolder::firstScreen(root.string()).value_or("");
    const std::string host = lan ? corvane::RyxServer::lanAddress().value_or("127.0.0.1") : "127.0.0.1";
    std::printf("url: %s\nlocal: %s\n", server.urlFor(entry, host).c_str(), server.urlFor(entry, "127.0.0.1").c_str());
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
