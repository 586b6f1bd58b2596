#include "zot-ui-pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "ZtablesTest.h"

namespace {

using kvtest::TestElement;

bool IsAligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t) == 0;
}

// Each test asks for sizes no other test of this program uses, so that the
// blocks it gets do not depend on what ran before it.

TEST(ZotUIPool, BlocksOfOneSizeFollowEachOtherAndAFreedOneIsGivenAgain)
{
    constexpr std::size_t kSize = 1000; // rounded up to its class, 1008
    std::vector<char*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(static_cast<char*>(ZotUIPoolAllocate(kSize)));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_TRUE(IsAligned(blocks.back()));
        std::fill(blocks.back(), blocks.back() + kSize, char(i));
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::count(blocks[size_t(i)], blocks[size_t(i)] + kSize, char(i)), std::ptrdiff_t(kSize)) << i;
#if ZOT_UI_POOL_ENABLED
    // Within a chunk the blocks are handed out in order, one class size apart.
    int adjacent = 0;
    for (size_t i = 1; i < blocks.size(); ++i)
        adjacent += blocks[i] == blocks[i - 1] + 1008;
    EXPECT_GE(adjacent, 6);
    ZotUIPoolFree(blocks[3], kSize);
    EXPECT_EQ(ZotUIPoolAllocate(kSize - 7), blocks[3]) << "a block is reused by any size of its class";
    // Another class does not take it.
    ZotUIPoolFree(blocks[4], kSize);
    void* other = ZotUIPoolAllocate(kSize + 100);
    EXPECT_NE(other, blocks[4]);
    ZotUIPoolFree(other, kSize + 100);
    EXPECT_EQ(ZotUIPoolAllocate(kSize), blocks[4]);
#endif
    for (char* block : blocks)
        ZotUIPoolFree(block, kSize);
    ZotUIPoolFree(nullptr, kSize);
}

TEST(ZotUIPool, SizesBeyondTheClassesAndZeroComeFromTheHeap)
{
    for (std::size_t size : {std::size_t(0), std::size_t(4097), std::size_t(1) << 20}) {
        SCOPED_TRACE(size);
        char* a = static_cast<char*>(ZotUIPoolAllocate(size));
        char* b = static_cast<char*>(ZotUIPoolAllocate(size));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        EXPECT_TRUE(IsAligned(a));
        std::fill(a, a + size, 'x');
        ZotUIPoolFree(a, size);
        ZotUIPoolFree(b, size);
    }
}

TEST(ZotUIPool, ThreadsAllocatingAtOnceNeverShareABlock)
{
    constexpr std::size_t kSize = 1500;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<void*>> got(4);
    std::vector<std::thread> threads;
    for (auto& mine : got)
        threads.emplace_back([&mine] {
            for (int i = 0; i < kPerThread; ++i) {
                mine.push_back(ZotUIPoolAllocate(kSize));
                if (i % 3 == 0) {
                    ZotUIPoolFree(mine.back(), kSize);
                    mine.pop_back();
                }
            }
        });
    for (auto& t : threads)
        t.join();
    std::set<void*> distinct;
    size_t total = 0;
    for (const auto& mine : got) {
        total += mine.size();
        distinct.insert(mine.begin(), mine.end());
    }
    EXPECT_EQ(distinct.size(), total);
    for (const auto& mine : got)
        for (void* block : mine)
            ZotUIPoolFree(block, kSize);
}

/** An element of a size no other element of these tests has. */
class OddElement : public TestElement
{
public:
    char m_padding[3000 - sizeof(TestElement)] = {};
};

TEST(ZotUIPool, ElementsReleasedByTheirLastReferenceGoBackToTheirClass)
{
    CRefCountingPtr<OddElement> first(new OddElement);
    CRefCountingPtr<OddElement> second(new OddElement);
    OddElement* const firstAddress = first;
    EXPECT_TRUE(IsAligned(firstAddress));
    first = nullptr;
    // The block of an element freed through its base is reused for the same
    // class: a wrong size in the delete would have put it elsewhere.
    CRefCountingPtr<OddElement> third(new OddElement);
#if ZOT_UI_POOL_ENABLED
    EXPECT_EQ(static_cast<OddElement*>(third), firstAddress);
#endif
    EXPECT_NE(static_cast<OddElement*>(third), static_cast<OddElement*>(second));
}

struct Shared : std::enable_shared_from_this<Shared>
{
    explicit Shared(int v) : value(v) {}
    ~Shared() { ++destroyed; }
    int value;
    static int destroyed;
};
int Shared::destroyed = 0;

TEST(ZotUIPool, SharedObjectsKeepTheirCountInThePoolAndKnowThemselves)
{
    Shared::destroyed = 0;
    std::weak_ptr<Shared> watch;
    {
        std::shared_ptr<Shared> a = ZotUIMakeShared<Shared>(7);
        EXPECT_EQ(a->value, 7);
        EXPECT_EQ(a->shared_from_this(), a);
        watch = a;
        std::shared_ptr<Shared> b = a;
        a.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Shared::destroyed, 1);
}

} // namespace
