#include "platform/CoreCount.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Restores the calling thread's cores when it goes away.
class ScopedAffinity {
public:
    ScopedAffinity() { EXPECT_EQ(sched_getaffinity(0, sizeof saved_, &saved_), 0); }
    ~ScopedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
    ScopedAffinity(const ScopedAffinity&) = delete;
    ScopedAffinity& operator=(const ScopedAffinity&) = delete;
    const cpu_set_t& Saved() const { return saved_; }

private:
    cpu_set_t saved_;
};

// Pools are as large as the cores the process may run on (taskset, a container), not the machine.
TEST(CoreCount, TheCoresThisProcessMayRunOn) {
    ScopedAffinity affinity;
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &affinity.Saved()))
            allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());
    for (size_t wanted = 1; wanted <= allowed.size() && wanted <= 3; ++wanted) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < wanted; ++i)
            CPU_SET(allowed[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(platform::CoreCount(), wanted) << wanted << " cores allowed";
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof affinity.Saved(), &affinity.Saved()), 0);
    EXPECT_EQ(platform::CoreCount(), allowed.size() < 8 ? allowed.size() : 8u);
}

}  // namespace
