/*
 * Exercises events, threads and mutexes through their handles, from creation to destruction,
 * including calls on handles that are null or already released. The thread tests run a body that
 * counts its loops in a shared Counter until it is told to stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "os/clock.h"
#include "os/event.h"
#include "os/mutex.h"
#include "os/thread.h"

namespace {

TEST(OsEvent, AutoResetIsClearedByAWait) {
    OsEvent e = nullptr;
    ASSERT_TRUE(os_event_create(&e, false));
    ASSERT_TRUE(os_event_set(&e));
    const uint32_t t0 = clock_ms();
    EXPECT_TRUE(os_event_wait(&e, 1000));
    EXPECT_LT(clock_ms() - t0, 1000u);  // without waiting its period, however busy the machine
    const uint32_t t1 = clock_ms();
    // The first wait used up the signal, so this one has to run into its timeout.
    EXPECT_FALSE(os_event_wait(&e, 100));
    EXPECT_GE(clock_ms() - t1, 99u);  // the full period was waited
    EXPECT_TRUE(os_event_destroy(&e));
    EXPECT_EQ(e, nullptr);
}

TEST(OsEvent, ManualResetStaysSetUntilReset) {
    OsEvent e = nullptr;
    ASSERT_TRUE(os_event_create(&e, true));
    ASSERT_TRUE(os_event_set(&e));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(os_event_wait(&e, 10));
    ASSERT_TRUE(os_event_reset(&e));
    EXPECT_FALSE(os_event_wait(&e, 10));
    os_event_destroy(&e);
}

TEST(OsEvent, SetFromAnotherThreadWakesTheWaiter) {
    OsEvent e = nullptr;
    ASSERT_TRUE(os_event_create(&e, false));
    std::thread setter([&] {
        os_sleep_ms(20);
        os_event_set(&e);
    });
    // Passes whichever thread comes first, because a set event stays set until a wait takes it.
    // The join before the destroy keeps the setter from touching an event that is gone.
    EXPECT_TRUE(os_event_wait(&e, 5000));
    setter.join();
    os_event_destroy(&e);
}

TEST(OsEvent, InvalidHandlesAreRefused) {
    OsEvent none = nullptr;
    EXPECT_FALSE(os_event_set(&none));
    EXPECT_FALSE(os_event_wait(&none, 1));
    EXPECT_FALSE(os_event_destroy(nullptr));
    EXPECT_FALSE(os_event_create(nullptr, false));
}

struct Counter {
    std::atomic<int> loops{0};
};

void counting_body(OsThread* self, void* arg) {
    auto* c = static_cast<Counter*>(arg);
    // The body has to poll this flag: a stop is only a request, and the join would not return if
    // the loop ignored it.
    while (os_thread_is_running(self)) {
        c->loops.fetch_add(1);
        os_sleep_ms(1);
    }
}

TEST(OsThread, LifecycleFromRunningToFreed) {
    os_thread_lock_init();
    Counter counter;
    OsThread t = nullptr;
    ASSERT_TRUE(os_thread_create(&t, counting_body, &counter, 3));
    ASSERT_NE(t, nullptr);
    // Three loops prove that the body is running before its state is read.
    while (counter.loops.load() < 3)
        os_sleep_ms(1);
    EXPECT_EQ(os_thread_state(&t), OS_THREAD_RUNNING);
    EXPECT_TRUE(os_thread_stop_and_join(&t));
    // Joining keeps the record, so the finished state can still be read. Only the call that frees
    // it sets the handle to null.
    EXPECT_EQ(os_thread_state(&t), OS_THREAD_FINISHED);
    EXPECT_TRUE(os_thread_join_and_free(&t));
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(os_thread_state(&t), OS_THREAD_INVALID);
}

TEST(OsThread, RefusesBadArguments) {
    OsThread t = nullptr;
    EXPECT_FALSE(os_thread_create(nullptr, counting_body, nullptr, 0));
    EXPECT_FALSE(os_thread_create(&t, nullptr, nullptr, 0));
    EXPECT_FALSE(os_thread_is_running(&t));
    EXPECT_FALSE(os_thread_request_stop(&t));
    EXPECT_FALSE(os_thread_join_and_free(&t));
    // A pointer to something that is not a thread record is refused by its tag.
    uint32_t not_a_thread[8] = {OS_MUTEX_TAG};
    OsThread fake = reinterpret_cast<OsThread>(not_a_thread);
    EXPECT_EQ(os_thread_state(&fake), OS_THREAD_INVALID);
}

TEST(OsThread, LevelTable) {
    // Levels 0 to 6 have their own priority; those outside, such as 7 and -1, get 60, the same as
    // level 3.
    const struct {
        int32_t level;
        int priority;
    } cases[] = {{0, 15}, {1, 30}, {2, 45}, {3, 60}, {4, 75}, {5, 90}, {6, 98}, {7, 60}, {-1, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(os_level_priority(c.level), c.priority);
    }
}

TEST(OsMutex, IsRecursive) {
    OsMutex m = nullptr;
    ASSERT_TRUE(os_mutex_create(&m));
    EXPECT_TRUE(os_mutex_lock(&m));
    EXPECT_TRUE(os_mutex_lock(&m));
    EXPECT_TRUE(os_mutex_unlock(&m));
    EXPECT_TRUE(os_mutex_unlock(&m));
    EXPECT_TRUE(os_mutex_destroy(&m));
    EXPECT_FALSE(os_mutex_lock(&m));
}

TEST(Clock, MillisecondsFollowTheSecondsAndAdvance) {
    const uint32_t s = clock_seconds();
    const uint32_t ms = clock_ms();
    // The seconds are read first, so a second may begin between the readings and the difference
    // may be 1. Milliseconds lagging behind would wrap to a huge value and fail.
    EXPECT_LE(ms / 1000 - s, 1u);
    os_sleep_ms(20);
    EXPECT_GE(clock_ms() - ms, 19u);
}

}  // namespace
