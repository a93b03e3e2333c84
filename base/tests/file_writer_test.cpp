#include "base/file_writer.h"

#include "base/log.h"
#include "base/loop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using base::Error;
using base::FileWriter;
using base::Status;

/// What the writer's thread ran, and a first write that holds the thread until released, so that
/// the writes queued behind it are certainly waiting.
struct Ran {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> writes;
    bool entered = false;
    bool released = false;

    FileWriter::Write record(std::string name, Status result = {}) {
        return [this, name, result] {
            std::lock_guard lock(mutex);
            writes.push_back(name);
            return result;
        };
    }
    FileWriter::Write hold() {
        return [this] {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            writes.push_back("held");
            return Status();
        };
    }
    void waitEntered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return writes;
    }
};

TEST(FileWriter, TheLastWriteOfAKeyWinsAndEveryWaiterHearsIt) {
    Ran ran;
    FileWriter writer("Test");
    writer.write("gate", ran.hold());
    ran.waitEntered();
    std::vector<std::string> heard;
    auto hear = [&](std::string who) {
        return [&heard, who](Status status) { heard.push_back(who + ": " + (status ? "ok" : status.error().message)); };
    };
    writer.write("b", ran.record("b1"), hear("b1"));
    writer.write("a", ran.record("a1"));
    writer.write("b", ran.record("b2", Error("disk full")), hear("b2"));
    ran.release();
    writer.settle("a");
    writer.settle("b");
    // Keys keep the order they were first queued in; "b1" was replaced while it waited.
    EXPECT_EQ(ran.all(), (std::vector<std::string>{"held", "b2", "a1"}));
    ASSERT_TRUE(base::Loop::runUntil([&] { return heard.size() == 2; }, 5000));
    EXPECT_EQ(heard, (std::vector<std::string>{"b1: disk full", "b2: disk full"}));
}

TEST(FileWriter, AWriteThatThrowsFailsWithItsText) {
    FileWriter writer("Test");
    std::optional<Status> heard;
    writer.write(
        "a", []() -> Status { throw base::Exception("The folder is gone."); },
        [&](Status status) { heard = std::move(status); });
    writer.settle("a");
    ASSERT_TRUE(base::Loop::runUntil([&] { return heard.has_value(); }, 5000));
    ASSERT_FALSE(*heard);
    EXPECT_EQ(heard->error().message, "The folder is gone.");
}

TEST(FileWriter, ItsEndWritesWhatWaitsAndLogsTheFailuresNobodyHears) {
    Ran ran;
    base::LogCapture log;
    {
        FileWriter writer("Saver");
        writer.write("gate", ran.hold());
        ran.waitEntered();
        writer.write("/x/copy.ryx", ran.record("copy", Error("The disk is full.")));
        writer.write("/x/state.json", ran.record("state"));
        ran.release();
    }
    EXPECT_EQ(ran.all(), (std::vector<std::string>{"held", "copy", "state"}));
    EXPECT_TRUE(log.contains("[Saver] /x/copy.ryx was not written: The disk is full."))
        << ::testing::PrintToString(log.lines());
}

TEST(FileWriter, SettlingAKeyWithNothingQueuedReturnsAtOnce) {
    Ran ran;
    FileWriter writer("Test");
    writer.write("gate", ran.hold());
    ran.waitEntered();
    // The held write is another key's: this returns while it still runs.
    writer.settle("other");
    ran.release();
    writer.settle("gate");
    EXPECT_EQ(ran.all(), (std::vector<std::string>{"held"}));
}

} // namespace
