#include "toolkit/widgets/small_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace toolkit {
namespace {

struct Block {
    unsigned char* bytes;
    std::size_t size;
    unsigned char mark;
};

void fill(std::vector<Block>& blocks, std::size_t size, int count) {
    for (int i = 0; i < count; ++i) {
        auto* bytes = static_cast<unsigned char*>(allocateSmallBlock(size));
        const auto mark = static_cast<unsigned char>(blocks.size() * 7 + 1);
        std::memset(bytes, mark, size);
        blocks.push_back({bytes, size, mark});
    }
}

// Every block still holds its own mark: no two blocks overlap.
void expectIntact(const std::vector<Block>& blocks) {
    for (const Block& b : blocks) {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.bytes) % 16, 0u) << b.size << " bytes";
        ASSERT_TRUE(std::all_of(b.bytes, b.bytes + b.size, [&](unsigned char c) { return c == b.mark; }))
            << b.size << " bytes";
    }
}

TEST(SmallBlocks, BlocksOfEverySizeAreAlignedApartAndReused) {
    // Sizes at the edges of the size classes, and past the largest (from the general allocator).
    const std::vector<std::size_t> sizes{0, 1, 15, 16, 17, 100, 1023, 1024, 1025, 5000};
    std::mt19937 random(20261217);
    std::vector<Block> blocks;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t size : sizes) fill(blocks, size, 200);
        expectIntact(blocks);
        // Free two thirds in a scrambled order; the next round takes their places.
        std::shuffle(blocks.begin(), blocks.end(), random);
        const auto kept = blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 3);
        for (auto it = kept; it != blocks.end(); ++it) freeSmallBlock(it->bytes, it->size);
        blocks.erase(kept, blocks.end());
    }
    expectIntact(blocks);
    for (const Block& b : blocks) freeSmallBlock(b.bytes, b.size);
}

TEST(SmallBlocks, ABlockMadeOnOneThreadIsFreedAndReusedOnAnother) {
    std::vector<Block> blocks;
    std::thread maker([&] { fill(blocks, 48, 500); });
    maker.join();
    expectIntact(blocks);
    for (const Block& b : blocks) freeSmallBlock(b.bytes, b.size);
    blocks.clear();
    fill(blocks, 48, 1000);
    expectIntact(blocks);
    for (const Block& b : blocks) freeSmallBlock(b.bytes, b.size);
}

} // namespace
} // namespace toolkit
