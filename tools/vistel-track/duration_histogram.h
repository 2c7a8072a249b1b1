// Quantiles of a stream of durations in memory that does not grow: a histogram of bins
// each 1 % wider than the one before, from 1 µs to 1 000 s (shorter and longer durations
// count in the end bins), with the exact shortest and longest kept apart. A quantile is
// read as the middle of its bin, so it lies within 0.5 % of a duration that was added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DurationHistogram {
public:
    DurationHistogram();

    void add(double seconds); // a negative or NaN duration counts as 0
    std::int64_t count() const { return count_; }
    // The duration below which the share q (0..1) of them lie: q = 0.5 the median (the
    // upper one of an even count). 0 when empty.
    double quantile(double q) const;
    double shortest() const { return count_ ? shortest_ : 0; }
    double largest() const { return count_ ? largest_ : 0; }
    size_t bins() const { return counts_.size(); } // fixed at construction

private:
    std::vector<std::int64_t> counts_;
    std::int64_t count_ = 0;
    double shortest_ = 0, largest_ = 0;
};
