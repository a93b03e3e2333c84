#include "base/file_writer.h"

#include "base/log.h"
#include "base/loop.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace base {

struct FileWriter::Shared {
    struct Waiting {
        Write write;
        std::vector<Done> done;
    };

    std::string component;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::map<std::string, Waiting> waiting; // by key: the newest write of each file
    std::deque<std::string> order;          // the waiting keys, first queued first
    std::string writing;                    // the key being written, or empty
    bool stopping = false;
    std::thread thread;

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stopping || !waiting.empty(); });
            if (waiting.empty()) return;
            writing = std::move(order.front());
            order.pop_front();
            auto first = waiting.find(writing);
            Waiting job = std::move(first->second);
            waiting.erase(first);
            lock.unlock();
            Status written = runOne(job.write);
            lock.lock();
            const std::string key = std::move(writing);
            writing.clear();
            const bool ending = stopping;
            idle.notify_all();
            if (ending || job.done.empty()) {
                if (!written) log(component, key + " was not written: " + written.error().message);
                continue;
            }
            for (Done& done : job.done) Loop::post([done = std::move(done), written] { done(written); });
        }
    }

    /// The thread's entry runs every write: one that throws fails with its text.
    static Status runOne(const Write& write) {
        try {
            return write();
        } catch (const std::exception& error) {
            return Error(error.what());
        } catch (...) {
            return Error("The write failed.");
        }
    }
};

FileWriter::FileWriter(std::string component) : shared_(std::make_unique<Shared>()) {
    shared_->component = std::move(component);
}

FileWriter::~FileWriter() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    if (shared_->thread.joinable()) shared_->thread.join();
}

void FileWriter::write(std::string key, Write write, Done done) {
    Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    if (!s.thread.joinable()) s.thread = std::thread([&s] { s.run(); });
    auto [found, added] = s.waiting.try_emplace(key);
    if (added) s.order.push_back(std::move(key));
    Shared::Waiting& waiting = found->second;
    waiting.write = std::move(write);
    if (done) waiting.done.push_back(std::move(done));
    s.wake.notify_all();
}

void FileWriter::settle(const std::string& key) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&] { return !s.waiting.contains(key) && s.writing != key; });
}

} // namespace base
