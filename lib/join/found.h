// The pairs one strip finds, in blocks of a fixed size, so that a strip
// never copies what it has found to grow, and the blocks can be freed one
// by one as the pairs are put in order.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavok::join {

// A pair as found: the index into the first set and into the second.
struct Found {
    uint32_t first, second;
};

class FoundPairs {
public:
    static constexpr size_t blockSize = size_t{1} << 15;

    // Whether the next add() starts a block: the strip asks then whether
    // to stop.
    bool full() const { return used_ == blockSize; }

    void add(uint32_t first, uint32_t second)
    {
        if (used_ == blockSize) {
            blocks_.push_back(std::make_unique<Found[]>(blockSize));
            used_ = 0;
        }
        blocks_.back()[used_++] = {first, second};
    }

    size_t count() const { return blocks_.size() * blockSize - (blockSize - used_); }
    size_t blocks() const { return blocks_.size(); }
    // Block k and how many pairs it holds.
    const Found* block(size_t k) const { return blocks_[k].get(); }
    size_t inBlock(size_t k) const { return k + 1 == blocks_.size() ? used_ : blockSize; }
    void free(size_t k) { blocks_[k].reset(); }

private:
    std::vector<std::unique_ptr<Found[]>> blocks_;
    size_t used_ = blockSize;
};

}  // namespace tavok::join
