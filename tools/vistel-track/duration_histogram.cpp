#include "duration_histogram.h"

#include <algorithm>
#include <cmath>

namespace {

const double kFirst = 1e-6;  // the lower edge of bin 1; bin 0 holds everything below
const double kLast = 1e3;    // the upper edge of the last bin but one
const double kGrowth = 1.01; // each bin's width over the one before
const double kLogGrowth = std::log(kGrowth);
const int kBins = 2 + int(std::ceil(std::log(kLast / kFirst) / kLogGrowth));

int binOf(double seconds)
{
    if (!(seconds >= kFirst)) return 0;
    const double k = std::floor(std::log(seconds / kFirst) / kLogGrowth);
    return 1 + int(std::min(k, double(kBins - 2)));
}

// The middle of a bin, on a logarithmic scale.
double middleOf(int bin)
{
    if (bin == 0) return 0;
    return kFirst * std::pow(kGrowth, bin - 1 + 0.5);
}

} // namespace

DurationHistogram::DurationHistogram()
    : counts_(size_t(kBins), 0)
{
}

void DurationHistogram::add(double seconds)
{
    if (!(seconds > 0)) seconds = 0;
    ++counts_[size_t(binOf(seconds))];
    shortest_ = count_ ? std::min(shortest_, seconds) : seconds;
    largest_ = count_ ? std::max(largest_, seconds) : seconds;
    ++count_;
}

double DurationHistogram::quantile(double q) const
{
    if (count_ == 0) return 0;
    // The rank of the duration asked for, counted from 0, as in a sorted list.
    const auto rank = std::int64_t(std::clamp(q, 0.0, 1.0) * double(count_ - 1) + 0.5);
    std::int64_t seen = 0;
    for (size_t b = 0; b < counts_.size(); ++b) {
        seen += counts_[b];
        if (seen > rank) return std::clamp(middleOf(int(b)), shortest_, largest_);
    }
    return largest_;
}
