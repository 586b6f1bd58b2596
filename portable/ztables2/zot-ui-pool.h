#pragma once
// Where the toolkit's elements and their views are allocated.
//
// A layout pass over a large tree reads a few cache lines of every element
// and of every view it moves. From the general heap those objects lie among
// strings, maps and temporaries made at the same time, so a pass fetches
// lines scattered over the whole heap. This pool keeps blocks of one size
// together and hands them out in allocation order, so that the elements of a
// tree built in one go follow each other in memory and a pass over them
// reads ascending addresses the processor can fetch ahead.
//
// Blocks are recycled through a free list per size; chunks are kept for the
// process's life. Any thread may allocate and free. Under the address and
// thread sanitizers every block comes from the general heap, so that they
// keep seeing each allocation on its own.

#include <cstddef>
#include <memory>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOT_UI_POOL_ENABLED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZOT_UI_POOL_ENABLED 0
#endif
#endif
#ifndef ZOT_UI_POOL_ENABLED
#define ZOT_UI_POOL_ENABLED 1
#endif

/**
 * A block of at least size bytes, aligned for any ordinary object. Sizes
 * above the pool's largest class come from the general heap. Raises
 * std::bad_alloc when memory runs out.
 */
void* ZotUIPoolAllocate(std::size_t size);
/** Returns a block; size is the size it was asked with. Null does nothing. */
void ZotUIPoolFree(void* block, std::size_t size) noexcept;

/** An allocator over the pool, for the shared views of elements (std::allocate_shared). */
template <class T>
struct CZotUIPoolAllocator
{
    using value_type = T;
    CZotUIPoolAllocator() noexcept = default;
    template <class U>
    CZotUIPoolAllocator(const CZotUIPoolAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "the pool aligns for ordinary objects only");
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(ZotUIPoolAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { ZotUIPoolFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const CZotUIPoolAllocator<U>&) const noexcept
    {
        return true;
    }
};

/** A shared T in the pool, with its count beside it. */
template <class T, class... Args>
std::shared_ptr<T> ZotUIMakeShared(Args&&... args)
{
    return std::allocate_shared<T>(CZotUIPoolAllocator<T>(), std::forward<Args>(args)...);
}
