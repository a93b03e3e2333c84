#pragma once

// expectLinearCost: reads a shape at 1, 2, 4, 8 and 16 times a size and checks by the heap bytes
// counted (never by a clock) that the reading is linear in its input: the bytes held at once stay
// under 64 per input byte plus a constant, and neither the bytes held nor the bytes handed out in
// all grow faster than the input (a square would make the last ratio 256; linear makes it 16).

#include "base/tests/allocation_count.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ryx_markup::testing {

struct ReadCost {
    std::size_t inputBytes = 0;
    std::size_t peakBytes = 0;
    std::size_t totalBytes = 0;
};

/// The costs of `read` on `make(n)`, `make(2n)`, … `make(16n)`.
inline std::array<ReadCost, 5> doublingCosts(std::string (*make)(std::size_t), std::size_t n,
                                             const std::function<void(const std::string&)>& read) {
    std::array<ReadCost, 5> costs;
    for (std::size_t k = 0; k < costs.size(); ++k) {
        const std::string input = make(n << k);
        base::testing::AllocationCount count;
        read(input);
        costs[k] = {input.size(), count.peakBytes(), count.totalBytes()};
    }
    return costs;
}

/// Bytes held at once that any reading may take whatever its input.
inline constexpr std::size_t kConstantBytes = 4 << 20;

/// `bytesPerInputByte` is the bound on the bytes held at once for each input byte.
inline void expectLinearCost(std::string_view what, std::string (*make)(std::size_t), std::size_t n,
                             const std::function<void(const std::string&)>& read, std::size_t bytesPerInputByte = 64) {
    const std::array<ReadCost, 5> costs = doublingCosts(make, n, read);
    for (const ReadCost& cost : costs) {
        EXPECT_LE(cost.peakBytes, bytesPerInputByte * cost.inputBytes + kConstantBytes)
            << what << ": " << cost.inputBytes << " input bytes held " << cost.peakBytes << " at once";
    }
    // Measured against the first size with the constant taken off either side, the growth over a
    // sixteenfold input stays within twice the input's growth.
    const double inputGrowth = double(costs[4].inputBytes) / double(costs[0].inputBytes);
    auto growth = [&](std::size_t first, std::size_t last) {
        return double(last + kConstantBytes) / double(first + kConstantBytes);
    };
    EXPECT_LE(growth(costs[0].peakBytes, costs[4].peakBytes), 2 * inputGrowth)
        << what << ": held " << costs[0].peakBytes << " → " << costs[4].peakBytes;
    EXPECT_LE(double(costs[4].totalBytes) / double(costs[0].totalBytes + 1), 2 * inputGrowth)
        << what << ": handed out " << costs[0].totalBytes << " → " << costs[4].totalBytes;
}

} // namespace ryx_markup::testing
