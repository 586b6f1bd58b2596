/*
 * Checks reference-counted objects and their holders, event delegates, owning pointers, an owning
 * list and a scratch buffer by counting live objects. Test classes raise g_live in their
 * constructors and lower it in their destructors; the shared fixture zeroes it before a test and
 * expects zero afterwards. Many tests put holders in an inner scope, so that the destructors have
 * run by the time the count is read. The buffer test stands apart and looks at addresses instead.
 */
#include "zot-ptr.h"
#include "zot-string.h"

#include <gtest/gtest.h>

#include "support/ZotPrint.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Counts live instances of the test objects, so every test can check that
// exactly the objects it expects were deleted.
int g_live = 0;

// The virtual destructor matters: a TrackedDerived can end up in a CZotAutoPtr<Tracked> and is
// then deleted through the base pointer.
struct Tracked
{
    explicit Tracked(int v = 0) : value(v) { ++g_live; }
    virtual ~Tracked() { --g_live; }
    int value;
};

// Does no counting of its own, since the Tracked constructor and destructor already count it once.
struct TrackedDerived : Tracked
{
    explicit TrackedDerived(int v) : Tracked(v) {}
};

// The suites below are aliases of this fixture. g_live is a plain int, so counted objects must be
// created and destroyed on one thread at a time.
class ZotPtrTest : public ::testing::Test
{
protected:
    void SetUp() override { g_live = 0; }
    // Runs after the locals of the test body are gone, so a holder still full at the end of a test
    // has released its object by now.
    void TearDown() override { EXPECT_EQ(g_live, 0) << "objects leaked or deleted twice"; }
};

// ---- IUnknown emulation -------------------------------------------------------

class CSimple : public CIUnknownSimpleImpl<CSimple>
{
public:
    CSimple() { ++g_live; }
    ~CSimple() override { --g_live; }
    uint32_t Count() const { return m_nRefCount; }
};

// Can live on the stack, because its Release reports 1 and does not delete.
class CUncounted : public CIUnknownNullImpl<CUncounted>
{
};

// Takes and drops a reference to itself while being destroyed, which must
// not destroy it a second time.
class CReentrant : public CIUnknownSimpleImpl<CReentrant>
{
public:
    CReentrant() { ++g_live; }
    ~CReentrant() override
    {
        // The last Release has already started the delete. A count that rises and falls to zero
        // again here would meet the delete condition a second time, from inside the destructor.
        AddRef();
        Release();
        --g_live;
    }
};

using ZotIUnknownTest = ZotPtrTest;

TEST_F(ZotIUnknownTest, SimpleImplCountsAndDeletesOnLastRelease)
{
    CSimple* p = new CSimple;
    // Deletion needs a real step from 1 to 0. The count must also not drop below zero here, or the
    // first AddRef below would not return 1.
    EXPECT_EQ(p->Release(), 0u) << "release on a fresh object";
    EXPECT_EQ(g_live, 1) << "a fresh object survives a release";
    EXPECT_EQ(p->Count(), 0u);
    EXPECT_EQ(p->AddRef(), 1u);
    EXPECT_EQ(p->AddRef(), 2u);
    EXPECT_EQ(p->Release(), 1u);
    EXPECT_EQ(g_live, 1);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(g_live, 0);
}

TEST_F(ZotIUnknownTest, ReleaseDuringDestructionDoesNotDeleteTwice)
{
    IUnknown* p = new CReentrant;
    p->AddRef();
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(g_live, 0);
}

TEST_F(ZotIUnknownTest, QueryInterfaceAnswersOnlyIUnknown)
{
    // Only id 256 is answered; the other ids get the "no such interface" code. stored tells
    // whether the out pointer is written.
    struct Case { int iid; HRESULT hr; bool stored; };
    const Case cases[] = {
        {256, 0, true},
        {257, HRESULT(0x80004002), false},
        {IID_Null, HRESULT(0x80004002), false},
        {-256, HRESULT(0x80004002), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iid);
        {
            CUncounted obj;
            // A failed query leaves the out pointer as it was. Starting from a non-null address
            // distinguishes "untouched" from "set to null".
            void* const marker = &g_live; // any address that is not the object
            void* out = marker;
            EXPECT_EQ(obj.QueryInterface(c.iid, &out), c.hr);
            // The cast goes through IUnknown first because that subobject's address is what gets
            // stored, and it need not equal the address of the whole object.
            EXPECT_EQ(out, c.stored ? static_cast<void*>(static_cast<IUnknown*>(&obj)) : marker);
            EXPECT_EQ(obj.AddRef(), 1u) << "the null implementation never counts";
            EXPECT_EQ(obj.Release(), 1u);
        }
        {
            // Reference trace for id 256: AddRef gives 1, the query 2, the Release through out 1,
            // and the last Release 0, which deletes. For the other ids out stays null and the
            // middle Release is skipped.
            CSimple* obj = new CSimple;
            obj->AddRef();
            void* out = nullptr;
            EXPECT_EQ(obj->QueryInterface(c.iid, &out), c.hr);
            EXPECT_EQ(obj->Count(), c.stored ? 2u : 1u) << "a successful query adds a reference";
            if (out)
                static_cast<IUnknown*>(out)->Release();
            EXPECT_EQ(obj->Release(), 0u);
        }
    }
    CUncounted obj;
    EXPECT_EQ(obj.QueryInterface(IID_IUnknown, nullptr), HRESULT(0x80004002)) << "no out pointer";
}

TEST_F(ZotIUnknownTest, ConcurrentAddRefAndReleaseKeepTheCount)
{
    // This holder keeps the count at 1 or more throughout, so no worker can delete the object or
    // touch g_live.
    CRefCountingPtr<CSimple> shared = new CSimple;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Captured by reference, so the lambda holds no count itself. Each pass adds two
        // references and drops both: 4 x 20000 x 2 = 160000 matched pairs, and one lost update
        // would leave a count other than 1.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                CRefCountingPtr<CSimple> copy = shared;
                CRefCountingPtr<CSimple> second(copy);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared->Count(), 1u);
    EXPECT_EQ(g_live, 1);
}

// ---- IZotReference counting -----------------------------------------------------

class CCounted : public CZotReferenceCountingT<CCounted, IZotReference>
{
public:
    CCounted() { ++g_live; }
    ~CCounted() override { --g_live; }
};

using ZotReferenceTest = ZotPtrTest;

TEST_F(ZotReferenceTest, CountsFromZeroAndDeletesAtZero)
{
    // A new object starts at 0 and belongs to nobody until the first AddRef.
    IZotReference* p = new CCounted;
    EXPECT_EQ(p->AddRef(), 1u);
    EXPECT_EQ(p->AddRef(), 2u);
    EXPECT_EQ(p->Release(), 1u);
    EXPECT_EQ(g_live, 1);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(g_live, 0);
}

// ---- CRefCountingPtr ----------------------------------------------------------

using ZotRefCountingPtrTest = ZotPtrTest;

TEST_F(ZotRefCountingPtrTest, OwnershipFollowsTheHolders)
{
    CSimple* raw = new CSimple;
    {
        // The count lives in the object, so holders built separately from one raw pointer still
        // share it: a makes 1, the copy b makes 2, and assigning raw to c makes 3. Leaving the
        // inner scope returns it to 1.
        CRefCountingPtr<CSimple> a(raw);
        EXPECT_EQ(raw->Count(), 1u);
        {
            CRefCountingPtr<CSimple> b(a);
            CRefCountingPtr<CSimple> c;
            EXPECT_TRUE(!c);
            c = raw;
            EXPECT_EQ(raw->Count(), 3u);
            EXPECT_TRUE(b == raw);
            EXPECT_TRUE(a == b);
            EXPECT_FALSE(!b);
        }
        EXPECT_EQ(raw->Count(), 1u);
        EXPECT_EQ(g_live, 1);
    }
    EXPECT_EQ(g_live, 0) << "the last holder deletes the object";
}

TEST_F(ZotRefCountingPtrTest, SelfAssignmentKeepsTheObject)
{
    CRefCountingPtr<CSimple> a = new CSimple;
    CRefCountingPtr<CSimple>& alias = a;
    // Releasing the old object before adding the new reference would take the count from 1 to 0
    // and delete the very object being stored.
    a = alias;
    EXPECT_EQ(g_live, 1);
    EXPECT_EQ(a->Count(), 1u);
    // The same check with the object passed as a raw pointer instead of a holder.
    a = static_cast<CSimple*>(a);
    EXPECT_EQ(g_live, 1);
    EXPECT_EQ(a->Count(), 1u);
}

// An object whose only reference is held by another object that the
// assignment releases: the new target must survive the old one's death.
struct CChain : CZotReferenceCountingT<CChain, IZotReference>
{
    CChain() { ++g_live; }
    ~CChain() override { --g_live; }
    CRefCountingPtr<CChain> next;
};

TEST_F(ZotRefCountingPtrTest, AssigningAnObjectKeptAliveOnlyByTheOldOne)
{
    CRefCountingPtr<CChain> head = new CChain;
    head->next = new CChain;
    // The second object has count 1, held by the first one's next. It must be raised to 2 before
    // the first is released, whose death drops it back to 1. The source of the assignment also
    // lies inside the dying object, so it can't be read after that release.
    head = head->next; // the old head held the only other reference
    EXPECT_EQ(g_live, 1);
    EXPECT_TRUE(!head->next);
}

// A destructor that reads its holder must not see the dead object.
struct CWatcher : CZotReferenceCountingT<CWatcher, IZotReference>
{
    // Keeps a plain pointer to the holder, not a counted reference, so the holder must outlive the
    // object.
    explicit CWatcher(CRefCountingPtr<CWatcher>* holder) : holder(holder) { ++g_live; }
    ~CWatcher() override
    {
        // Records what the holder points to at the moment of death. The pointer is only compared
        // later, not followed.
        seen = static_cast<CWatcher*>(*holder);
        --g_live;
    }
    CRefCountingPtr<CWatcher>* holder;
    static inline CWatcher* seen = nullptr;
};

TEST_F(ZotRefCountingPtrTest, ReleaseAndAssignmentClearBeforeTheObjectDies)
{
    CRefCountingPtr<CWatcher> holder;
    holder = new CWatcher(&holder);
    CWatcher* next = new CWatcher(&holder);
    // Drops the first watcher to 0. Its destructor runs during this assignment and must already
    // find next in the holder.
    holder = next;
    EXPECT_EQ(CWatcher::seen, next) << "assignment stores the new object first";
    // Kills the second watcher. seen was next until now, so a null afterwards can only come from
    // this destructor.
    holder.Release();
    EXPECT_EQ(CWatcher::seen, nullptr) << "Release clears the pointer first";
    EXPECT_EQ(g_live, 0);
}

TEST_F(ZotRefCountingPtrTest, DetachHandsOverTheReference)
{
    CRefCountingPtr<CSimple> a = new CSimple;
    // Detach empties the holder without releasing: the count stays 1, and raw now owes that
    // Release.
    CSimple* raw = a.Detach();
    EXPECT_TRUE(!a);
    EXPECT_EQ(raw->Count(), 1u);
    EXPECT_EQ(g_live, 1);
    CRefCountingPtr<IUnknown> base = raw; // works through the interface too
    EXPECT_EQ(raw->Count(), 2u);
    // Pays the detached reference, 2 to 1. The object lives on through base, whose Release then
    // deletes it.
    raw->Release();
    base.Release();
    EXPECT_TRUE(base == nullptr);
}

// ---- delegates ----------------------------------------------------------------

struct CTarget
{
    virtual ~CTarget() = default;
    virtual bool OnEvent()
    {
        ++calls;
        return true;
    }
    // Returns the opposite of OnEvent, so the result of Invoke shows which method ran.
    bool Refuse()
    {
        ++calls;
        return false;
    }
    int calls = 0;
};

// The override counts separately and does not call the base, so calls staying 0 proves that only
// the override ran.
struct CDerivedTarget : CTarget
{
    bool OnEvent() override
    {
        ++derivedCalls;
        return false;
    }
    int derivedCalls = 0;
};

struct CCountedTarget : CZotReferenceCountingT<CCountedTarget, IZotReference>
{
    CCountedTarget() { ++g_live; }
    ~CCountedTarget() override { --g_live; }
    bool Ping()
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

using ZotDelegateTest = ZotPtrTest;

TEST_F(ZotDelegateTest, SimpleEventHandlerCallsItsTarget)
{
    CTarget target;
    CDerivedTarget derived;
    {
        CRefCountingPtr<IZotDelegate_Ret0T<IZotReference, bool>> handler =
            new CZotSimpleEventHandlerT<CTarget>(&target, &CTarget::OnEvent);
        EXPECT_TRUE(handler->Invoke());
        EXPECT_EQ(target.calls, 1);

        // The holder first converts to its interface pointer, then a static downcast reaches
        // SetHandler. That is valid because the object was created as exactly this handler type.
        static_cast<CZotSimpleEventHandlerT<CTarget>*>(static_cast<IZotDelegate_Ret0T<IZotReference, bool>*>(handler))
            ->SetHandler(&derived, &CTarget::OnEvent);
        EXPECT_FALSE(handler->Invoke()) << "virtual handlers dispatch through the target";
        EXPECT_EQ(derived.derivedCalls, 1);
        EXPECT_EQ(derived.calls, 0);
    }
    // The handler deleted itself with its last holder; the targets are untouched.
    CZotSimpleEventHandlerT<CTarget> onStack(&target, &CTarget::Refuse);
    // No holder ever counts this stack handler, so nothing tries to delete it. The target's count
    // goes from 1 to 2 through Refuse.
    EXPECT_FALSE(onStack.Invoke());
    EXPECT_EQ(target.calls, 2);
}

TEST_F(ZotDelegateTest, HandlerCanHoldItsTargetCounted)
{
    CRefCountingPtr<IZotDelegate_Ret0T<IZotReference, bool>> handler;
    {
        // The handler's second template argument makes it store a counted pointer. When this local
        // holder goes, the target drops from 2 references to 1 and lives until the handler itself
        // is deleted.
        CRefCountingPtr<CCountedTarget> target = new CCountedTarget;
        handler = new CZotSimpleEventHandlerT<CCountedTarget, CRefCountingPtr<CCountedTarget>>(
            target, &CCountedTarget::Ping);
    }
    EXPECT_EQ(g_live, 1) << "the handler keeps its target alive";
    EXPECT_TRUE(handler->Invoke());
    handler.Release();
    EXPECT_EQ(g_live, 0);
}

TEST_F(ZotDelegateTest, InvokeWithoutHandlerReturnsDefault)
{
    struct CUnset : CZotReferenceCountingT<CUnset, CZotDelegateImpl_Ret0T<IZotReference, CTarget, bool>>
    {
    };
    // No target or method is ever set, so Invoke has nothing to call and must return false rather
    // than go through an empty pointer.
    CUnset unset;
    EXPECT_FALSE(unset.Invoke());
}

// ---- CZotAutoPtr --------------------------------------------------------------

using ZotAutoPtrTest = ZotPtrTest;

TEST_F(ZotAutoPtrTest, OwnsAndFrees)
{
    {
        ZOT::CZotAutoPtr<Tracked> p(new Tracked(7));
        EXPECT_EQ(p->value, 7);
        EXPECT_EQ(g_live, 1);
    }
    EXPECT_EQ(g_live, 0);

    ZOT::CZotAutoPtr<Tracked> p(new Tracked(1));
    p.Free();
    EXPECT_EQ(static_cast<Tracked*>(p), nullptr);
    p.Free(); // empty: nothing to do
    p.Attach(new Tracked(2));
    // Detach gives ownership to the caller, so the object is still live and needs the explicit
    // delete below.
    Tracked* raw = p.Detach();
    EXPECT_EQ(static_cast<Tracked*>(p), nullptr);
    EXPECT_EQ(g_live, 1);
    delete raw;
}

TEST_F(ZotAutoPtrTest, AssignmentTransfers)
{
    struct Case { const char* name; bool targetFull; bool sameObject; int liveAfter; };
    const Case cases[] = {
        {"into empty", false, false, 1},
        {"over another object", true, false, 1},
        {"two owners of one object", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Tracked* moved = new Tracked(1);
            ZOT::CZotAutoPtr<Tracked> source(moved);
            ZOT::CZotAutoPtr<Tracked> target;
            // Two owners of one object would normally delete it twice. The assignment must not
            // delete the target's old object here, as it is also the new one, and must still empty
            // the source.
            if (c.sameObject)
                target.Attach(moved);
            else if (c.targetFull)
                target.Attach(new Tracked(2));
            // Assignment moves ownership and changes its right-hand side. In the second case
            // Tracked(2) is deleted on the way, which leaves one live object.
            target = source;
            EXPECT_EQ(static_cast<Tracked*>(target), moved);
            EXPECT_EQ(static_cast<Tracked*>(source), nullptr);
            EXPECT_EQ(g_live, c.liveAfter);
        }
        EXPECT_EQ(g_live, 0) << "deleted exactly once";
    }
}

TEST_F(ZotAutoPtrTest, SelfAssignmentKeepsTheObject)
{
    ZOT::CZotAutoPtr<Tracked> p(new Tracked(3));
    ZOT::CZotAutoPtr<Tracked>& alias = p;
    // A transfer that emptied its source last would leave p null, and one that freed its target
    // first would leave it dangling.
    p = alias;
    ASSERT_NE(static_cast<Tracked*>(p), nullptr);
    EXPECT_EQ(p->value, 3);
}

TEST_F(ZotAutoPtrTest, TransfersFromDerivedAndComparesObjects)
{
    ZOT::CZotAutoPtr<TrackedDerived> derived(new TrackedDerived(4));
    // The conversion to the base type also takes ownership, so only base deletes the object.
    ZOT::CZotAutoPtr<Tracked> base(derived);
    EXPECT_EQ(static_cast<TrackedDerived*>(derived), nullptr);
    EXPECT_EQ(base->value, 4);

    ZOT::CZotAutoPtr<Tracked> other;
    EXPECT_FALSE(base == other);
    other = base;
    // base was emptied by the assignment above, and two empty pointers compare equal.
    EXPECT_TRUE(base == ZOT::CZotAutoPtr<Tracked>());
    EXPECT_TRUE(base == nullptr);
    EXPECT_EQ(g_live, 1);
}

TEST_F(ZotAutoPtrTest, ListOwnsItsObjects)
{
    {
        ZOT::CAutoPtrList<Tracked> list(2);
        for (int i = 0; i < 5; ++i) {
            ZOT::CZotAutoPtr<Tracked> item(new Tracked(i));
            list.AddTail(item);
            EXPECT_EQ(static_cast<Tracked*>(item), nullptr) << "the list takes the object over";
        }
        EXPECT_EQ(g_live, 5);

        // Indexes start at 0, so this is the second node. RemoveAt deletes the object, while
        // RemoveHead below passes it to the caller: live objects go 5, 4, 4, and then 3 after
        // Free.
        list.RemoveAt(list.FindIndex(1)); // deletes value 1
        EXPECT_EQ(g_live, 4);

        ZOT::CZotAutoPtr<Tracked> head = list.RemoveHead(); // hands value 0 out
        EXPECT_EQ(head->value, 0);
        EXPECT_EQ(g_live, 4);
        head.Free();

        std::vector<int> left;
        // GetNext returns the current entry and advances pos, so the loop header has no step of
        // its own.
        for (POSITION pos = list.GetHeadPosition(); pos;)
            left.push_back(list.GetNext(pos)->value);
        EXPECT_EQ(left, (std::vector<int>{2, 3, 4}));
        EXPECT_EQ(g_live, 3);
    }
    EXPECT_EQ(g_live, 0) << "destroying the list deletes what it holds";

    ZOT::CAutoPtrList<Tracked> list;
    ZOT::CZotAutoPtr<Tracked> item(new Tracked(9));
    list.AddHead(item);
    list.RemoveAll();
    EXPECT_EQ(g_live, 0);
}

// ---- scratch buffer -------------------------------------------------------------

TEST(ZotTempBuffer, StaysInlineWhileItFits)
{
    ZOT::CTempBuffer<char16_t, 10> buffer;
    // Inline storage is part of the buffer object, so a pointer is inside exactly when it falls
    // within the object's own bytes.
    const auto inside = [&buffer](const char16_t* p) {
        const auto* begin = reinterpret_cast<const char*>(&buffer);
        const auto* at = reinterpret_cast<const char*>(p);
        return at >= begin && at < begin + sizeof buffer;
    };
    char16_t* small = buffer.Allocate(10);
    EXPECT_TRUE(inside(small));
    for (int i = 0; i < 10; ++i)
        small[i] = u'a';
    EXPECT_EQ(buffer.Allocate(4), small) << "a smaller request keeps the storage";
    // One unit more than the inline capacity of 10 forces separate storage. From here on small is
    // no longer used.
    char16_t* large = buffer.Allocate(11);
    EXPECT_FALSE(inside(large));
    for (int i = 0; i < 11; ++i)
        large[i] = u'b';
    EXPECT_EQ(static_cast<char16_t*>(buffer), large);

    // The constructor follows the same limit: 300 elements do not fit in 256, so the storage lies
    // outside from the start.
    ZOT::CTempBuffer<unsigned char, 256> bytes(300);
    EXPECT_FALSE(reinterpret_cast<const char*>(static_cast<unsigned char*>(bytes)) >=
                     reinterpret_cast<const char*>(&bytes) &&
                 reinterpret_cast<const char*>(static_cast<unsigned char*>(bytes)) <
                     reinterpret_cast<const char*>(&bytes) + sizeof bytes);
}

} // namespace
