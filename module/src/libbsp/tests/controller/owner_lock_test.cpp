// The lock of the output level: taken again by its holder, waited for by every other thread.
#include "bsp/owner_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using bsp::OwnerLock;

bool tryFromAnotherThread(OwnerLock& lock)
{
    bool taken = false;
    std::thread other([&] {
        taken = lock.try_lock();
        if (taken) lock.unlock();
    });
    other.join();
    return taken;
}

TEST(OwnerLock, TheHolderTakesItAgainUntilEveryLockIsUndone)
{
    OwnerLock lock;
    EXPECT_FALSE(lock.heldByCaller());
    lock.lock();
    ASSERT_TRUE(lock.try_lock());  // a level set from inside a table write
    {
        std::lock_guard<OwnerLock> again(lock);
        EXPECT_TRUE(lock.heldByCaller());
    }
    EXPECT_FALSE(tryFromAnotherThread(lock));
    lock.unlock();
    EXPECT_TRUE(lock.heldByCaller());
    EXPECT_FALSE(tryFromAnotherThread(lock));
    lock.unlock();
    EXPECT_FALSE(lock.heldByCaller());
    EXPECT_TRUE(tryFromAnotherThread(lock));
}

TEST(OwnerLock, AnotherThreadWaitsInsteadOfSkipping)
{
    OwnerLock lock;
    std::atomic<bool> started{false};
    std::atomic<bool> ran{false};
    lock.lock();
    std::thread writer([&] {
        started = true;
        std::lock_guard<OwnerLock> guard(lock);
        EXPECT_TRUE(lock.heldByCaller());
        ran = true;
    });
    while (!started) std::this_thread::yield();
    // Give a lock that does not block every chance to let the writer through.
    for (int i = 0; i < 100 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(lock.heldByCaller() && ran);  // never both: the writer waits for the release
    EXPECT_FALSE(ran);
    lock.unlock();
    writer.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(lock.heldByCaller());
}

}  // namespace
