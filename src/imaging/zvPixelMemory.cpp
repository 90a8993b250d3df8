/*
 * Provides pixel memory, keeping freed large blocks mapped for reuse. Small requests use the
 * ordinary heap; large ones are mapped in whole 2 MiB units and listed in Live, which is how
 * FreePixelMemory tells the two kinds apart. A freed large block moves from Live to Free until it
 * is reused, pushed out by the limits or trimmed. One lock guards both lists and the byte count.
 */
#include "imaging/zvPixelMemory.h"

#include <sys/mman.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// A handful of full-screen and photo-sized pictures.
constexpr size_t kMaxPooledBlocks = 4;
constexpr size_t kMaxPooledBytes = size_t(256) << 20;

struct TBlock {
    uint8_t* Memory = nullptr;
    size_t Size = 0;
};

struct TPool {
    std::mutex Lock;
    std::unordered_map<uint8_t*, size_t> Live; // mapped blocks handed out, by their mapped size
    std::deque<TBlock> Free;                   // the most recently freed last
    size_t FreeBytes = 0;
};

TPool& Pool() {
    static TPool* pool = new TPool; // outlives every bitmap freed at exit
    return *pool;
}

uint8_t* MapBlock(size_t size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // Only a hint to the kernel, so its result does not matter.
    madvise(memory, size, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(memory);
}

// A pooled block of at least the size and at most a quarter larger, taken out of the pool.
TBlock TakePooled(TPool& pool, size_t size) {
    // Searches from the most recently freed block. A request of 8 MiB accepts blocks of 8 to 10
    // MiB.
    for (auto it = pool.Free.rbegin(); it != pool.Free.rend(); ++it)
        if (it->Size >= size && it->Size - size <= size / 4) {
            TBlock block = *it;
            // A reverse iterator's base lies one element further on, so the next one's base is the
            // element found.
            pool.Free.erase(std::next(it).base());
            pool.FreeBytes -= block.Size;
            return block;
        }
    return {};
}

uint8_t* AllocateLarge(size_t bytes, bool cleared) {
    // Rounds up to whole units: 5 MiB becomes 6 MiB.
    const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    TPool& pool = Pool();
    TBlock block;
    {
        std::lock_guard lock(pool.Lock);
        block = TakePooled(pool, size);
    }
    if (block.Memory) {
        // A reused block still holds old pixels. This and the mapping run outside the lock, as
        // both can take long.
        if (cleared)
            std::memset(block.Memory, 0, bytes);
    } else {
        // Fresh mappings come cleared.
        block = {MapBlock(size), size};
        if (!block.Memory)
            return nullptr;
    }
    std::lock_guard lock(pool.Lock);
    // The block's own size is recorded, which may exceed the request, because munmap later needs
    // the full length.
    pool.Live.emplace(block.Memory, block.Size);
    return block.Memory;
}

} // namespace

uint8_t* AllocatePixelMemory(size_t bytes, bool cleared) {
    if (bytes >= kLargePixelBlock)
        return AllocateLarge(bytes, cleared);
    return cleared ? new (std::nothrow) uint8_t[bytes]() : new (std::nothrow) uint8_t[bytes];
}

void FreePixelMemory(uint8_t* memory) {
    if (!memory)
        return;
    TPool& pool = Pool();
    std::deque<TBlock> unmap;
    {
        std::lock_guard lock(pool.Lock);
        auto live = pool.Live.find(memory);
        if (live == pool.Live.end()) {
            delete[] memory;
            return;
        }
        pool.Free.push_back({memory, live->second});
        pool.FreeBytes += live->second;
        pool.Live.erase(live);
        // The oldest blocks go first. A block above 256 MiB pushes out all the others and then
        // itself.
        while (pool.Free.size() > kMaxPooledBlocks || pool.FreeBytes > kMaxPooledBytes) {
            unmap.push_back(pool.Free.front());
            pool.FreeBytes -= pool.Free.front().Size;
            pool.Free.pop_front();
        }
    }
    // Unmapping waits until the lock is released, so other threads are not held up.
    for (const TBlock& block : unmap)
        munmap(block.Memory, block.Size);
}

void TrimPixelMemoryPool() {
    TPool& pool = Pool();
    std::deque<TBlock> unmap;
    {
        std::lock_guard lock(pool.Lock);
        // Only free blocks are taken; those in Live stay mapped and can return to the pool later.
        unmap.swap(pool.Free);
        pool.FreeBytes = 0;
    }
    for (const TBlock& block : unmap)
        munmap(block.Memory, block.Size);
}

size_t PooledPixelMemory() {
    TPool& pool = Pool();
    std::lock_guard lock(pool.Lock);
    return pool.FreeBytes;
}
