// The worker pool runs every job of a batch exactly once, batch after batch,
// and work_wait returns only when all have run.
#include <gtest/gtest.h>
#include <atomic>
#include <vector>

#include "contract/platform.h"

namespace {

struct Batch {
    std::vector<std::atomic<int>> hits;
    explicit Batch(size_t n) : hits(n) {}
};

void job(void *ctx, uint32_t i) { static_cast<Batch *>(ctx)->hits[i]++; }

TEST(Workers, EveryJobRunsOncePerBatch) {
    ASSERT_GE(work_threads(), 1u);
    for (uint32_t count : {0u, 1u, 7u, 64u, 1000u}) {
        Batch b(count);
        work_start(job, &b, count);
        work_wait();
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(b.hits[i].load(), 1) << count << " " << i;
    }
}

} // namespace
