// The library shares nothing but constants between calls, so assertions on several threads at once must give
// exactly what they give one at a time.

#include <thread>

#include <gtest/gtest.h>

#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/authenticator/PasskeyCalls.h"

using namespace mirelle::test;

// Expected signatures are computed one call at a time first. The comparison therefore relies on
// the same key and hash always giving the same signature bytes.
TEST(Concurrency, ParallelAssertionsMatchSequentialOnes) {
    std::vector<std::string> keys;
    for (std::int32_t alg : {-7, -35, -8})
        keys.push_back(create({alg}).value().privateKey);
    const std::vector<std::uint8_t> hash(32, 0x5A);
    std::vector<std::vector<std::uint8_t>> expected;
    for (const auto& key : keys)
        expected.push_back(sign("example.org", key.c_str(), 0x19, hash).signature);

    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    // Each thread writes only its own counter, so no lock is needed. The counters are read only
    // after every join.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Thread t starts at key t % 3 and moves one key per round. Threads overlap on
                // different keys while each cycles through all three.
                const std::size_t k = static_cast<std::size_t>(t + round) % keys.size();
                if (sign("example.org", keys[k].c_str(), 0x19, hash).signature != expected[k])
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}
