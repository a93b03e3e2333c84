#include "corvane/services/store/store_setup.h"

#include "base/log.h"
#include "base/loop.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

namespace {

/// The one thread that writes store setup records (see the header).
class SetupWriter {
public:
    static SetupWriter& instance() {
        static SetupWriter writer;
        return writer;
    }

    void write(StoreSetup setup, std::function<void(base::Status)> done) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        const std::string path = setup.path();
        Waiting& waiting = waiting_[path];
        waiting.setup = std::move(setup);
        if (done) waiting.done.push_back(std::move(done));
        wake_.notify_all();
    }

    void settle(const std::string& path) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return !waiting_.contains(path) && writing_ != path; });
    }

    // At the program's end: what waits is written before the thread ends.
    ~SetupWriter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Waiting {
        StoreSetup setup;
        std::vector<std::function<void(base::Status)>> done;
    };

    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            auto first = waiting_.begin();
            writing_ = first->first;
            Waiting job = std::move(first->second);
            waiting_.erase(first);
            lock.unlock();
            base::Status saved = job.setup.save();
            lock.lock();
            writing_.clear();
            const bool ending = stopping_;
            idle_.notify_all();
            if (ending) {
                if (!saved) base::log("StoreGuide", "The store setup was not saved: " + saved.error().message);
                continue;
            }
            for (auto& done : job.done) base::Loop::post([done = std::move(done), saved] { done(saved); });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::string, Waiting> waiting_; // by path: the newest record of each file
    std::string writing_;                    // the path being written, or empty
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

StoreSetupFiles::~StoreSetupFiles() = default;

void StoreSetupFiles::saveSoon(StoreSetup setup, std::function<void(base::Status)> done) {
    base::Status saved = save(setup);
    if (done) done(std::move(saved));
}

StoreSetupFile::~StoreSetupFile() { settle(path_); }

StoreSetup StoreSetupFile::load() {
    settle(path_);
    return StoreSetup::load(path_);
}

base::Status StoreSetupFile::save(const StoreSetup& setup) {
    settle(path_);
    return setup.save();
}

void StoreSetupFile::saveSoon(StoreSetup setup, std::function<void(base::Status)> done) {
    SetupWriter::instance().write(std::move(setup), std::move(done));
}

void StoreSetupFile::settle(const std::string& path) { SetupWriter::instance().settle(path); }

} // namespace corvane
