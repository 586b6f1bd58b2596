/*
 * Serves small blocks from free lists kept per size class and carves new ones from large chunks,
 * passing other sizes to the general heap. An allocation tries the most recently freed block of
 * its class, then the current chunk, then a new chunk. One mutex guards all classes, and the size
 * given on release must select the class used on allocation.
 */
#include "zot-ui-pool.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargest = 4096;
constexpr std::size_t kClasses = kLargest / kGranule;
constexpr std::size_t kChunk = 256 * 1024;

struct FreeBlock
{
    FreeBlock* next;
};

struct SizeClass
{
    FreeBlock* free = nullptr;
    char* next = nullptr;
    char* end = nullptr;
};

struct Pool
{
    std::mutex lock;
    SizeClass classes[kClasses];
};

Pool& ThePool()
{
    // Never destroyed: elements released during the process's exit still
    // give their blocks back.
    static Pool* pool = new Pool;
    return *pool;
}

std::size_t ClassOf(std::size_t size)
{
    // Classes count from 0: size 40 gives 55 / 16 - 1 = 2, a block of 48 bytes. Size 0 would wrap
    // around, so callers exclude it first.
    return (size + kGranule - 1) / kGranule - 1;
}

} // namespace

void* ZotUIPoolAllocate(std::size_t size)
{
    if (!ZOT_UI_POOL_ENABLED || size == 0 || size > kLargest)
        return ::operator new(size);
    const std::size_t index = ClassOf(size);
    const std::size_t blockSize = (index + 1) * kGranule;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    SizeClass& c = pool.classes[index];
    if (FreeBlock* block = c.free) {
        c.free = block->next;
        return block;
    }
    if (std::size_t(c.end - c.next) < blockSize) {
        // The rest of a chunk too small for another block is left unused.
        char* chunk = static_cast<char*>(::operator new(kChunk));
        c.next = chunk;
        // The end is trimmed to whole blocks: with 48-byte blocks 16 of the 262144 bytes are cut
        // off.
        c.end = chunk + kChunk - kChunk % blockSize;
    }
    void* block = c.next;
    c.next += blockSize;
    return block;
}

void ZotUIPoolFree(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (!ZOT_UI_POOL_ENABLED || size == 0 || size > kLargest) {
        ::operator delete(block);
        return;
    }
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    SizeClass& c = pool.classes[ClassOf(size)];
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = c.free;
    c.free = freed;
}
