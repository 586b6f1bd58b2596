#pragma once

// Pushes what a benchmark's last run left in the processor's caches out of
// them, by writing a buffer larger than the last-level cache of the machines
// we measure on. Run between timed runs (with the timing paused), it makes
// each run start from memory at every size, so that the growth between two
// sizes shows the work rather than whether the smaller one stayed cached.

#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

class CacheSweep
{
public:
    void Run()
    {
        for (std::size_t i = 0; i < m_buffer.size(); i += 64)
            m_sum += ++m_buffer[i];
        benchmark::DoNotOptimize(m_sum);
    }

private:
    std::vector<unsigned char> m_buffer = std::vector<unsigned char>(std::size_t(128) << 20, 1);
    unsigned m_sum = 0;
};
