#pragma once

// FakeAudioRecorder: a recorder the tests drive by hand. It records every call, answers the
// permission as `allowed`, fails a step when its failure text is set, can hold a start until
// `finishStart`, writes `takeBytes` to the take's file on stop, and `level` stands for the input
// level the platform reports.

#include "talvoapps/src/media/audio_recorder.h"

#include "base/error.h"

#include <fstream>
#include <string>
#include <vector>

namespace talvoapps::testing {

class FakeAudioRecorder final : public AudioRecorder {
public:
    std::vector<std::string> calls;
    bool allowed = true;
    std::optional<std::string> failStart;
    std::optional<std::string> failPause;
    std::optional<std::string> failStop;
    bool holdStart = false;
    std::optional<base::Completer<void>> held;
    std::string takeBytes = "take";
    std::string path;
    std::optional<RecordConfig> config;
    bool disposed = false;

    base::Task<bool> hasPermission() override {
        calls.push_back("permission");
        co_return allowed;
    }
    base::Task<void> start(RecordConfig made, std::string to) override {
        calls.push_back("start");
        if (failStart) throw base::Exception(*failStart);
        config = made;
        path = to;
        if (holdStart) {
            base::Completer<void> done;
            held = done;
            co_await done.task();
        }
    }
    base::Task<void> pause() override {
        calls.push_back("pause");
        if (failPause) throw base::Exception(*failPause);
        co_return;
    }
    base::Task<void> resume() override {
        calls.push_back("resume");
        co_return;
    }
    base::Task<std::optional<std::string>> stop() override {
        calls.push_back("stop");
        if (failStop) throw base::Exception(*failStop);
        std::ofstream(path, std::ios::binary) << takeBytes;
        co_return path;
    }
    void dispose() override {
        disposed = true;
        calls.push_back("dispose");
    }

    void level(double dbfs) { emitLevel(dbfs); }
    void finishStart() {
        if (held) std::exchange(held, std::nullopt)->complete();
    }
};

} // namespace talvoapps::testing
