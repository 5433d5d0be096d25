// A compact summary of a sound's levels for drawing its overview: one level
// (BlockLevel's scale, 0 ... 65535) per fixed stretch of time, kept as the
// sound is stored (the work file's blocks) or as a file is scanned, so that
// drawing never reads sound. A long sound halves its resolution (each pair of
// stretches becomes one) instead of growing past kMaxLevels, so an hour and a
// day cost about the same memory. Any thread: one thread writes, others read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class CLevelSummary {
public:
    // The finest stretch: 10 ms.
    static constexpr double kFinestSeconds = 0.01;
    static constexpr std::size_t kMaxLevels = std::size_t{1} << 18;

    // Empty again, at the finest stretch; a new generation.
    void Reset();
    // The sound now reaches dEndSeconds, and the sound stored since the last
    // call has the level dwLevel: the stretches from the previous end up to
    // the new one take it (the last stretch touched keeps the higher of two
    // levels). An end that does not grow still raises the last stretch.
    void Extend(double dEndSeconds, std::uint32_t dwLevel);

    // What a reader copies: the levels from nFrom on, appended to levels
    // that the reader already holds for the same generation.
    struct Copy {
        unsigned nGeneration = 0;
        double dSecondsPerLevel = kFinestSeconds;
        double dEndSeconds = 0;
        std::size_t nFrom = 0;               // the index of levels[0]
        std::vector<std::uint16_t> levels;   // levels nFrom ... end
    };
    // The levels from nFrom on when the generation is still nGeneration,
    // else all of them. The last level held may still grow, so a reader asks
    // again from it.
    Copy Read(unsigned nGeneration, std::size_t nFrom) const;
    // Changes whenever Read would give something new.
    unsigned Revision() const;

private:
    void Coarsen();

    mutable std::mutex m_lock;
    std::vector<std::uint16_t> m_levels;
    double m_dSecondsPerLevel = kFinestSeconds;
    double m_dEndSeconds = 0;
    unsigned m_nGeneration = 0;
    unsigned m_nRevision = 0;
};
