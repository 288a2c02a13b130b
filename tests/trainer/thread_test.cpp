#include "trainer/thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace mirel::trainer {
namespace {

// Records which thread ran it, and throws on the runs asked to.
class RecordingTask : public thread {
public:
    std::vector<std::thread::id> ranOn;
    std::vector<bool> throwOn;

protected:
    void run() override {
        const std::size_t index = ranOn.size();
        ranOn.push_back(std::this_thread::get_id());
        if (index < throwOn.size() && throwOn[index]) throw std::runtime_error("run failed");
    }
};

// The task's thread is kept between runs: every start runs `run` once more,
// on the same thread (not the caller's), and every wait sees that run's
// writes. A failure belongs to its own run only.
TEST(Thread, EveryStartRunsOnceOnTheTasksOwnThread) {
    RecordingTask task;
    task.throwOn = {false, true, false};
    task.wait();  // nothing started: returns at once
    for (std::size_t run = 0; run < 50; ++run) {
        task.start();
        task.wait();
        ASSERT_EQ(task.ranOn.size(), run + 1);
        if (run == 1) {
            EXPECT_THROW(task.rethrowFailure(), std::runtime_error);
        } else {
            EXPECT_NO_THROW(task.rethrowFailure());
        }
    }
    EXPECT_NE(task.ranOn[0], std::this_thread::get_id());
    for (const std::thread::id id : task.ranOn) EXPECT_EQ(id, task.ranOn[0]);
}

// Tasks that never ran, or whose thread is parked, end cleanly; several run
// at once.
TEST(Thread, ParkedAndUnstartedTasksEndCleanly) {
    RecordingTask unstarted;
    std::vector<RecordingTask> tasks(4);
    for (int round = 0; round < 3; ++round) {
        for (RecordingTask& task : tasks) task.start();
        for (RecordingTask& task : tasks) task.wait();
    }
    for (const RecordingTask& task : tasks) EXPECT_EQ(task.ranOn.size(), 3u);
}

}  // namespace
}  // namespace mirel::trainer
