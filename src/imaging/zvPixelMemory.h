// Memory for picture pixels. Large blocks are mapped with transparent huge pages and kept in a
// small pool once freed, so that a picture of a size just seen costs neither page faults nor
// clearing; small ones come from the heap.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kLargePixelBlock = size_t(4) << 20;

// Cleared when asked; left as it is otherwise (for a decoder that writes every byte). nullptr
// when there is no memory.
[[nodiscard]] uint8_t* AllocatePixelMemory(size_t bytes, bool cleared);
void FreePixelMemory(uint8_t* memory);
// Unmaps the pooled blocks.
void TrimPixelMemoryPool();
// Bytes of the blocks waiting in the pool.
size_t PooledPixelMemory();
