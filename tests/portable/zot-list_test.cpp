/*
 * Exercises a doubly linked list and a growing array, first with fixed cases and then with seeded
 * random operations repeated on std::list and std::vector as models. Small helpers copy a
 * container into a standard vector, so that whole contents are compared in one expectation, and
 * turn a thrown platform exception into its reason text, so that failing calls can be listed in
 * tables. List tests read many results in both directions, because the forward and backward links
 * can go wrong independently. Array tests also pin exact capacities, so a change to the growth
 * rule shows up here even when the contents stay right.
 */
#include "zot-list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <functional>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "exceptions/PlatformExceptions.h"
#include "support/ZotPrint.h"

using ZOT::CZotArray;
using ZOT::CZotList;

namespace {

// Runs the call and returns the reason of the platform exception it raises, or "no exception" if
// it returns normally, so a missing throw shows up as a readable text mismatch. Exceptions of
// other types are not caught here and end the test as failed.
template <typename F>
std::string ExceptionReason(F&& f)
{
    try {
        f();
    } catch (const platform::PlatformException& e) {
        return e.Reason();
    }
    return "no exception";
}

// Walks from the head until the position becomes null. GetNext returns the current element and
// moves the position on in the same call, which is why the loop header has no step of its own.
template <typename E, class T>
std::vector<E> Forward(const CZotList<E, T>& list)
{
    std::vector<E> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos));
    return out;
}

// The same walk from the tail over the backward links. Comparing it with Forward reveals an
// operation that repaired only one of a node's two links.
template <typename E, class T>
std::vector<E> Backward(const CZotList<E, T>& list)
{
    std::vector<E> out;
    for (POSITION pos = list.GetTailPosition(); pos;)
        out.push_back(list.GetPrev(pos));
    return out;
}

CZotList<int> ListOf(std::initializer_list<int> items)
{
    CZotList<int> list;
    for (int i : items)
        list.AddTail(i);
    return list;
}

// Copies each text with its explicit length, so a zero unit inside a text would not cut it short
// and an element that was never assigned compares as an empty text.
std::vector<std::u16string> Texts(const CZotArray<CStringW>& array)
{
    std::vector<std::u16string> out;
    for (size_t i = 0; i < array.GetCount(); ++i)
        out.emplace_back(array[i].GetString(), size_t(array[i].GetLength()));
    return out;
}

} // namespace

// ---- list ---------------------------------------------------------------------

TEST(ZotList, AddRemoveAndWalk)
{
    CZotList<int> list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    list.AddTail(2);
    list.AddHead(1);
    const POSITION three = list.AddTail(3);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(list.GetHead(), 1);
    EXPECT_EQ(list.GetTail(), 3);
    EXPECT_EQ(list.GetTailPosition(), three);

    list.InsertAfter(three, 4);            // after the tail: becomes the tail
    list.InsertAfter(list.FindIndex(0), 9); // in the middle
    list.InsertAfter(nullptr, 5);           // null: at the tail
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 9, 2, 3, 4, 5}));
    EXPECT_EQ(Backward(list), (std::vector<int>{5, 4, 3, 2, 9, 1}));

    // From 1, 9, 2, 3, 4, 5 the removals take 1 from the head, then 5 and 4 from the tail, and
    // finally the 2 found by value between two neighbours, which leaves 9, 3.
    EXPECT_EQ(list.RemoveHead(), 1);
    EXPECT_EQ(list.RemoveTail(), 5);
    list.RemoveTailNoReturn();
    list.RemoveAt(list.Find(2));
    EXPECT_EQ(Forward(list), (std::vector<int>{9, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 9}));
    EXPECT_EQ(list.GetCount(), 2u);
    // GetAt on a non-const list returns a reference, so an element can be replaced in place
    // without changing its position.
    list.GetAt(list.GetHeadPosition()) = 8;
    EXPECT_EQ(list.GetHead(), 8);
}

TEST(ZotList, FindAndFindIndex)
{
    // The value 4 sits at indexes 0, 2 and 4, so repeated searches can be followed from one match
    // to the next until the one after the last returns null.
    CZotList<int> list = ListOf({4, 7, 4, 1, 4});
    const POSITION first = list.Find(4);
    EXPECT_EQ(first, list.GetHeadPosition());
    // A start position skips its own element.
    const POSITION second = list.Find(4, first);
    EXPECT_EQ(second, list.FindIndex(2));
    EXPECT_EQ(list.Find(4, second), list.FindIndex(4));
    EXPECT_EQ(list.Find(4, list.FindIndex(4)), nullptr);
    EXPECT_EQ(list.Find(99), nullptr);

    struct Case
    {
        size_t index;
        bool found;
        int value;
    };
    // Index 4 is the last element and 5 is one past it. An index out of range, even SIZE_MAX,
    // gives a null position and does not raise.
    const Case cases[] = {{0, true, 4}, {3, true, 1}, {4, true, 4}, {5, false, 0}, {SIZE_MAX, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const POSITION pos = list.FindIndex(c.index);
        ASSERT_EQ(pos != nullptr, c.found);
        if (pos) {
            EXPECT_EQ(list.GetAt(pos), c.value);
        }
    }

    CZotList<CStringW> strings;
    strings.AddTail(u"Alpha");
    EXPECT_NE(strings.Find(u"Alpha"), nullptr);
    EXPECT_EQ(strings.Find(u"alpha"), nullptr); // case-sensitive by default
}

TEST(ZotList, AddListsKeepOrderAlsoFromThemselves)
{
    struct Case
    {
        const char* name;
        std::vector<int> expected;
        // The lambdas capture nothing and so fit a plain function pointer. The target comes in as
        // a parameter because the loop builds a fresh one holding 3 for each case.
        void (*run)(CZotList<int>& target, const CZotList<int>& other);
    };
    // Adding at the head must keep the order of the source: 1, 2 before 3 gives 1, 2, 3, where
    // pushing the elements one by one to the head would give 2, 1, 3. Copy and assignment drop the
    // 3 that was there.
    const Case cases[] = {
        {"head list", {1, 2, 3}, [](CZotList<int>& t, const CZotList<int>& o) { t.AddHeadList(o); }},
        {"tail list", {3, 1, 2}, [](CZotList<int>& t, const CZotList<int>& o) { t.AddTailList(o); }},
        {"copy", {1, 2}, [](CZotList<int>& t, const CZotList<int>& o) { t.Copy(o); }},
        {"assignment", {1, 2}, [](CZotList<int>& t, const CZotList<int>& o) { t = o; }},
    };
    const CZotList<int> ab = ListOf({1, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZotList<int> target = ListOf({3});
        c.run(target, ab);
        EXPECT_EQ(Forward(target), c.expected);
        EXPECT_EQ(Backward(target).size(), c.expected.size());
    }
    // A list added to itself takes the elements it had, once.
    CZotList<int> self = ListOf({1, 2});
    // A walk that ran until the end of the source would not finish here, since each added element
    // moves that end further away. The number of elements to take has to be settled before the
    // first one is added.
    self.AddTailList(self);
    EXPECT_EQ(Forward(self), (std::vector<int>{1, 2, 1, 2}));
    self.AddHeadList(self);
    EXPECT_EQ(Forward(self), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2}));
    // Source and target are the same list, so clearing the target first would lose the elements;
    // all 8 must still be there.
    self.Copy(self);
    EXPECT_EQ(self.GetCount(), 8u);
    CZotList<int> empty;
    self.AddHeadList(empty);
    self.AddTailList(empty);
    EXPECT_EQ(self.GetCount(), 8u);
}

TEST(ZotList, MoveToHead)
{
    CZotList<int> list = ListOf({1, 2, 3});
    list.MoveToHead(list.GetHeadPosition()); // already the head
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
    const POSITION tail = list.GetTailPosition();
    list.MoveToHead(tail);
    EXPECT_EQ(Forward(list), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(Backward(list), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(list.GetHeadPosition(), tail); // the node itself moved
    // Index 1 is a node with neighbours on both sides, unlike the head and tail moved above, so
    // both neighbours have to be joined to each other when it leaves.
    list.MoveToHead(list.FindIndex(1));
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(Backward(list), (std::vector<int>{2, 3, 1}));
}

TEST(ZotList, EmptiedListStartsAgain)
{
    // A block size of 1 makes every node its own block; 0 is taken as 1.
    for (uint32_t blockSize : {0u, 1u, 10u}) {
        SCOPED_TRACE(blockSize);
        CZotList<CStringW> list(blockSize);
        list.AddTail(u"only");
        list.RemoveAt(list.GetHeadPosition()); // frees the block
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_EQ(list.GetHeadPosition(), nullptr);
        EXPECT_EQ(list.GetTailPosition(), nullptr);
        list.AddTail(u"again");
        list.AddTail(u"and more");
        EXPECT_EQ(list.GetHead(), u"again");
        EXPECT_EQ(list.GetTail(), u"and more");
        list.RemoveAll();
        EXPECT_EQ(list.GetCount(), 0u);
        list.AddHead(u"after RemoveAll");
        EXPECT_EQ(list.GetCount(), 1u);
    }
}

TEST(ZotList, EmptyListAndNullPositionsRaise)
{
    CZotList<int> list;
    // GetNext moves the position it is given and therefore needs a variable; the other calls in
    // the table can take a literal null.
    POSITION none = nullptr;
    struct Case
    {
        const char* name;
        std::function<void()> call;
    };
    // The entries capture the list by reference and share it, which works because a refused call
    // must leave it empty; the loop checks that after each one.
    const Case cases[] = {
        {"GetHead", [&] { (void)list.GetHead(); }},
        {"GetTail", [&] { (void)list.GetTail(); }},
        {"RemoveHead", [&] { (void)list.RemoveHead(); }},
        {"RemoveTail", [&] { (void)list.RemoveTail(); }},
        {"RemoveTailNoReturn", [&] { list.RemoveTailNoReturn(); }},
        {"RemoveAt", [&] { list.RemoveAt(nullptr); }},
        {"GetNext", [&] { (void)list.GetNext(none); }},
        {"GetAt", [&] { (void)list.GetAt(nullptr); }},
        {"MoveToHead", [&] { list.MoveToHead(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExceptionReason(c.call), "ThrowInvalidArgException()");
        EXPECT_TRUE(list.IsEmpty());
    }
}

// Random operations against std::list; positions handed out stay valid for
// as long as their element lives.
TEST(ZotList, MatchesStdListUnderRandomOperations)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Blocks of three nodes make the run cross block boundaries often, both when nodes are
        // added and when they are removed.
        CZotList<CStringW> list(3);
        std::list<std::u16string> model;
        // Every live element carries a unique text, so positions can be
        // checked by content.
        std::vector<std::pair<POSITION, std::u16string>> positions;
        int serial = 0;
        // Draws a random element and gives both its index, for the model, and its position in the
        // list. The model must not be empty, since its size is the divisor.
        auto pickPos = [&](size_t& index) {
            index = rng() % model.size();
            return list.FindIndex(index);
        };
        // Drops the record of a position whose element is about to go. It runs before the removal
        // because the head or tail position can no longer be asked for afterwards, and a stale
        // entry would be read by the periodic check below.
        auto forget = [&](POSITION pos) {
            positions.erase(std::remove_if(positions.begin(), positions.end(),
                                           [&](const auto& p) { return p.first == pos; }),
                            positions.end());
        };
        for (int step = 0; step < 6000; ++step) {
            // The last unit alone makes the text unique, as serial goes up on every step: serial
            // 27 gives e, B and 0x11B. With 6000 steps it stays below the surrogate range and is
            // never zero, so reading the text back up to its terminator yields all three units.
            const char16_t units[] = {u'e', char16_t(u'A' + serial % 26), char16_t(0x100 + serial)};
            const std::u16string text(units, 3);
            ++serial;
            const CStringW element(text.c_str(), int(text.size()));
            const unsigned op = rng() % 10;
            // Each 2000 steps have two phases. In the first 1300 only op 7 to 9 take the second
            // branch, so the list grows; in the other 700 op 3 to 9 do, so it tends to shrink. An
            // empty list always gets an insertion.
            const bool canRemove = !model.empty() && (step % 2000 < 1300 ? op >= 7 : op >= 3);
            if (!canRemove) {
                POSITION pos;
                if (op % 3 == 0) {
                    pos = list.AddHead(element);
                    model.push_front(text);
                } else if (op % 3 == 1 || model.empty()) {
                    pos = list.AddTail(element);
                    model.push_back(text);
                } else {
                    size_t index;
                    const POSITION after = pickPos(index);
                    pos = list.InsertAfter(after, element);
                    // std::list inserts before an iterator while InsertAfter inserts behind a
                    // position, hence index + 1; for the last index this is end().
                    model.insert(std::next(model.begin(), std::ptrdiff_t(index + 1)), text);
                }
                positions.emplace_back(pos, text);
            } else {
                size_t index;
                const POSITION pos = pickPos(index);
                auto it = std::next(model.begin(), std::ptrdiff_t(index));
                switch (op % 4) {
                case 0:
                    // Not a removal although it shares this branch: the position stays recorded,
                    // because the node keeps it when it moves. The splice likewise moves the
                    // model's node without copying it.
                    list.MoveToHead(pos);
                    model.splice(model.begin(), model, it);
                    break;
                case 1:
                    forget(list.GetHeadPosition());
                    ASSERT_EQ(std::u16string(list.RemoveHead().GetString()), model.front());
                    model.pop_front();
                    break;
                case 2:
                    forget(list.GetTailPosition());
                    ASSERT_EQ(std::u16string(list.RemoveTail().GetString()), model.back());
                    model.pop_back();
                    break;
                default:
                    forget(pos);
                    list.RemoveAt(pos);
                    model.erase(it);
                    break;
                }
            }
            ASSERT_EQ(list.GetCount(), model.size());
            // The full comparison takes time proportional to the length, so it runs only on every
            // 53rd step; the count is compared on each one.
            if (step % 53 == 0) {
                std::vector<std::u16string> forward, backward;
                for (POSITION p = list.GetHeadPosition(); p;)
                    forward.emplace_back(list.GetNext(p).GetString());
                for (POSITION p = list.GetTailPosition(); p;)
                    backward.emplace_back(list.GetPrev(p).GetString());
                ASSERT_EQ(forward, std::vector<std::u16string>(model.begin(), model.end()));
                ASSERT_EQ(backward, std::vector<std::u16string>(model.rbegin(), model.rend()));
                // Each recorded position must still lead to the text it was handed out for,
                // however many insertions, moves and removals of other elements came in between.
                for (const auto& [pos, t] : positions)
                    ASSERT_EQ(std::u16string(list.GetAt(pos).GetString()), t);
                if (!model.empty()) {
                    const std::u16string& probe = *std::next(model.begin(), std::ptrdiff_t(rng() % model.size()));
                    const POSITION found = list.Find(CStringW(probe.c_str(), int(probe.size())));
                    ASSERT_NE(found, nullptr);
                    ASSERT_EQ(std::u16string(list.GetAt(found).GetString()), probe);
                }
            }
        }
    }
}

// ---- array --------------------------------------------------------------------

TEST(ZotArray, GrowthStepsOfAnAutomaticArray)
{
    // The first element gets storage for exactly one. After that the step is an eighth of the
    // size, but at least 4: 37 / 8 = 4 gives 41, 41 / 8 = 5 gives 46, and 114 / 8 = 14 gives 128.
    const size_t expected[] = {1,  5,  9,  13, 17, 21, 25, 29,  33,  37,  41,
                               46, 51, 57, 64, 72, 81, 91, 102, 114, 128};
    CZotArray<int> array;
    EXPECT_EQ(array.GetCapacity(), 0u);
    EXPECT_EQ(array.GetData(), nullptr);
    std::vector<size_t> seen;
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(array.Add(i), size_t(i));
        if (seen.empty() || seen.back() != array.GetCapacity())
            seen.push_back(array.GetCapacity());
    }
    EXPECT_EQ(seen, std::vector<size_t>(std::begin(expected), std::end(expected)));
    // Beyond 8192 elements the step stays at 1024.
    ASSERT_TRUE(array.SetCount(9000));
    // Trims the capacity to exactly 9000, so that the next Add has to grow. An eighth would be
    // 1125, which the upper limit cuts to 1024, giving 10024.
    array.FreeExtra();
    EXPECT_EQ(array.GetCapacity(), 9000u);
    array.Add(1);
    EXPECT_EQ(array.GetCapacity(), 10024u);
}

TEST(ZotArray, ConstructorAndGrowStep)
{
    CZotArray<int> stepped(0, 100);
    EXPECT_EQ(stepped.GetCapacity(), 100u);
    EXPECT_EQ(stepped.GetCount(), 0u);
    for (int i = 0; i < 101; ++i)
        stepped.Add(i);
    EXPECT_EQ(stepped.GetCapacity(), 200u);

    struct Case
    {
        size_t count;
        int growStep;
        size_t capacity;
    };
    // The first allocation is the larger of count and step, not their sum: 5 with step 3 stays at
    // 5, while 5 with step 8 gets 8.
    const Case cases[] = {{5, 0, 5}, {5, 3, 5}, {5, 8, 8}, {5, -4, 5}, {0, 0, 0}, {0, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << "/" << c.growStep);
        CZotArray<CStringW> array(c.count, c.growStep);
        EXPECT_EQ(array.GetCount(), c.count);
        EXPECT_EQ(array.GetCapacity(), c.capacity);
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_TRUE(array[i].IsEmpty());
        array.Add(u"x"); // a negative step counts as automatic growth
        EXPECT_EQ(array.GetCount(), c.count + 1);
    }
}

TEST(ZotArray, InsertAtFillsAndShifts)
{
    struct Case
    {
        const char* name;
        size_t index;
        size_t n;
        std::vector<int> expected;
    };
    // Three additions leave a capacity of 5, so results of up to 5 elements are shifted in place
    // and the longer ones need new storage. An index beyond the end first fills the gap with
    // zeros, even when nothing is inserted: index 4 with n 0 still lengthens the array to 4.
    const Case cases[] = {
        {"beyond the end", 5, 2, {1, 2, 3, 0, 0, 9, 9}},
        {"at the end", 3, 1, {1, 2, 3, 9}},
        {"at the front", 0, 2, {9, 9, 1, 2, 3}},
        {"in the middle", 1, 3, {1, 9, 9, 9, 2, 3}},
        {"nothing in the middle", 1, 0, {1, 2, 3}},
        {"nothing beyond the end", 4, 0, {1, 2, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZotArray<int> array;
        for (int v : {1, 2, 3})
            array.Add(v);
        array.InsertAt(c.index, 9, c.n);
        EXPECT_EQ(std::vector<int>(array.GetData(), array.GetData() + array.GetCount()), c.expected);
    }
    // Strings: the shifted elements keep their buffers.
    CZotArray<CStringW> strings;
    strings.Add(u"a");
    strings.Add(u"b");
    const char16_t* bufferB = strings[1].GetString();
    // Four elements fit the capacity of 5, so "b" is shifted inside the same storage, and its text
    // buffer must have the same address afterwards.
    strings.InsertAt(1, CStringW(u"new"), 2);
    EXPECT_EQ(Texts(strings), (std::vector<std::u16string>{u"a", u"new", u"new", u"b"}));
    EXPECT_EQ(strings[3].GetString(), bufferB);
}

TEST(ZotArray, BadIndexesRaiseAndChangeNothing)
{
    CZotArray<int> array;
    for (int v : {1, 2, 3})
        array.Add(v);
    struct Case
    {
        const char* name;
        std::function<void()> call;
    };
    // In the overflowing case 1 + SIZE_MAX wraps to 0, so a range check on the plain sum would let
    // it through; the count has to be compared with what is left after the index.
    const Case cases[] = {
        {"GetAt(count)", [&] { (void)array.GetAt(3); }},
        {"operator[] far", [&] { (void)array[SIZE_MAX]; }},
        {"SetAt(count)", [&] { array.SetAt(3, 0); }},
        {"RemoveAt(2, 2)", [&] { array.RemoveAt(2, 2); }},
        {"RemoveAt(4, 0)", [&] { array.RemoveAt(4, 0); }},
        {"RemoveAt overflowing", [&] { array.RemoveAt(1, SIZE_MAX); }},
        {"const GetAt", [&] { (void)static_cast<const CZotArray<int>&>(array).GetAt(7); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExceptionReason(c.call), "ThrowInvalidArgException()");
        EXPECT_EQ(std::vector<int>(array.GetData(), array.GetData() + array.GetCount()),
                  (std::vector<int>{1, 2, 3}));
    }
    array.RemoveAt(3, 0); // an empty range at the end is fine
    array.RemoveAt(1, 2);
    EXPECT_EQ(array.GetCount(), 1u);
    EXPECT_EQ(array.GetCapacity(), 5u); // removal keeps the storage

    CZotArray<int> empty;
    EXPECT_EQ(ExceptionReason([&] { (void)empty[0]; }), "ThrowInvalidArgException()");
}

TEST(ZotArray, ImpossibleSizesFailAsOutOfMemory)
{
    CZotArray<int64_t> array;
    array.Add(1);
    // The count itself fits in size_t, but its size in bytes, at 8 per element, does not. SetCount
    // reports this by returning false, while InsertAt raises, and both leave the one element as it
    // was.
    EXPECT_FALSE(array.SetCount(SIZE_MAX / 4));
    EXPECT_EQ(array.GetCount(), 1u);
    EXPECT_EQ(array.GetAt(0), 1);
    EXPECT_EQ(ExceptionReason([&] { array.InsertAt(0, 5, SIZE_MAX); }), "ThrowMemoryException()");
    // Here index plus count wraps around to 1, which would look like a size that already fits.
    EXPECT_EQ(ExceptionReason([&] { array.InsertAt(SIZE_MAX, 5, 2); }), "ThrowMemoryException()");
    EXPECT_EQ(array.GetCount(), 1u);
}

TEST(ZotArray, SetCountFreeExtraAndRemoveAll)
{
    CZotArray<CStringW> array;
    ASSERT_TRUE(array.SetCount(3));
    EXPECT_EQ(array.GetCapacity(), 3u);
    array[0] = u"zero";
    array[2] = u"two";
    ASSERT_TRUE(array.SetSize(10, 50)); // the new step applies to this growth already
    EXPECT_EQ(array.GetCapacity(), 53u);
    EXPECT_TRUE(array[9].IsEmpty());
    ASSERT_TRUE(array.SetCount(53, 0));
    array.Add(u"x"); // back to automatic: 53 / 8 = 6
    EXPECT_EQ(array.GetCapacity(), 59u);
    ASSERT_TRUE(array.SetCount(2));
    EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"zero", u""}));
    EXPECT_EQ(array.GetCapacity(), 59u);
    array.FreeExtra();
    EXPECT_EQ(array.GetCapacity(), 2u);
    EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"zero", u""}));
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
    EXPECT_EQ(array.GetData(), nullptr);

    // Numbers made by growing the count are 0, also in storage that held
    // removed elements.
    CZotArray<int> numbers;
    for (int i = 1; i <= 8; ++i)
        numbers.Add(i);
    // The eight additions left a capacity of 9, so shrinking to 2 and growing back to 8 reuses the
    // same storage, where the old 3 to 8 would reappear if the growth did not clear them.
    numbers.SetCount(2);
    numbers.SetCount(8);
    EXPECT_EQ(std::vector<int>(numbers.GetData(), numbers.GetData() + 8), (std::vector<int>{1, 2, 0, 0, 0, 0, 0, 0}));
    numbers.SetCount(2);
    numbers.FreeExtra();
    numbers.SetCount(0);
    numbers.FreeExtra();
    EXPECT_EQ(numbers.GetData(), nullptr);
}

TEST(ZotArray, AppendCopyAndElementsOfTheArrayItself)
{
    CZotArray<CStringW> a;
    a.Add(u"a");
    a.Add(u"b");
    CZotArray<CStringW> b;
    b.Add(u"c");
    // Append returns the index of the first element it added, which is the count before the call.
    // This also holds below, where the array is appended to itself and must take only the three
    // elements it had.
    EXPECT_EQ(b.Append(a), 1u);
    EXPECT_EQ(Texts(b), (std::vector<std::u16string>{u"c", u"a", u"b"}));
    EXPECT_EQ(b.Append(b), 3u);
    EXPECT_EQ(Texts(b), (std::vector<std::u16string>{u"c", u"a", u"b", u"c", u"a", u"b"}));
    a.Copy(b);
    EXPECT_EQ(Texts(a), Texts(b));
    a.Copy(a);
    EXPECT_EQ(a.GetCount(), 6u);
    const CZotArray<CStringW> constructed(a);
    EXPECT_EQ(Texts(constructed), Texts(a));

    // Adding or inserting an element of the array itself while the storage
    // moves must copy it before the old storage goes.
    CZotArray<CStringW> self;
    self.Add(u"first");
    for (int i = 0; i < 40; ++i) {
        // The argument is a reference into the array's own storage. Each pass adds two elements,
        // so 40 passes turn 1 into 81 and go through several reallocations.
        self.Add(self[0]);
        self.InsertAt(0, self[self.GetCount() - 1]);
    }
    ASSERT_EQ(self.GetCount(), 81u);
    for (size_t i = 0; i < self.GetCount(); ++i)
        ASSERT_EQ(self[i], u"first");
    // The index lies beyond the 81 elements, so 81 to 99 become empty texts and 100 to 102 hold
    // the copies, again taken from an element of the array itself.
    self.InsertAt(100, self[5], 3);
    EXPECT_EQ(self[102], u"first");
    EXPECT_TRUE(self[99].IsEmpty());

    // Arrays of arrays move their inner arrays in memory.
    CZotArray<CZotArray<int>> nested;
    for (int i = 0; i < 30; ++i) {
        CZotArray<int> inner;
        inner.Add(i);
        nested.Add(inner);
    }
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(nested[size_t(i)][0], i);
}

TEST(ZotArray, FindRemoveOfNarrowStrings)
{
    struct Case
    {
        const char* text;
        size_t n;
        bool removed;
        std::vector<std::string> rest;
    };
    // Removal goes from the front and stops after n matches: with n 2 the first two "x" go and the
    // last one stays. A larger n takes all matches, and the result is true only if something was
    // removed.
    const Case cases[] = {
        {"x", 1, true, {"y", "x", "X", "x"}},
        {"x", 2, true, {"y", "X", "x"}},
        {"x", 10, true, {"y", "X"}},
        {"x", 0, false, {"x", "y", "x", "X", "x"}},
        {"z", 5, false, {"x", "y", "x", "X", "x"}},
        {"X", 5, true, {"x", "y", "x", "x"}}, // byte for byte: case counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.n);
        CZotArray<CStringA> array;
        for (const char* s : {"x", "y", "x", "X", "x"})
            array.Add(CStringA(s));
        EXPECT_EQ(array.FindRemove(c.text, c.n), c.removed);
        std::vector<std::string> rest;
        for (size_t i = 0; i < array.GetCount(); ++i)
            rest.emplace_back(array[i].GetString());
        EXPECT_EQ(rest, c.rest);
    }
    // Embedded zero bytes count.
    CZotArray<CStringA> binary;
    // The length is passed explicitly because a plain C string would end at the zero byte. The
    // search for "a" must then fail, as the element is three bytes long.
    binary.Add(CStringA("a\0b", 3));
    EXPECT_FALSE(binary.FindRemove(CStringA("a"), 1));
    EXPECT_TRUE(binary.FindRemove(CStringA("a\0b", 3), 1));
}

// Random operations against std::vector with string elements, so every
// growth, insertion and removal moves strings in memory (the sanitizer build
// catches a string copied or freed wrongly).
TEST(ZotArray, MatchesVectorUnderRandomOperations)
{
    for (unsigned seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        CZotArray<CStringW> array;
        std::vector<std::u16string> model;
        for (int step = 0; step < 5000; ++step) {
            const std::u16string text(1 + rng() % 3, char16_t(u'a' + rng() % 26));
            const CStringW element(text.c_str(), int(text.size()));
            const size_t size = model.size();
            switch (rng() % 9) {
            case 0:
            case 1:
                ASSERT_EQ(array.Add(element), size);
                model.push_back(text);
                break;
            case 2: {
                const size_t index = rng() % (size + 3);
                const size_t n = rng() % 4;
                array.InsertAt(index, element, n);
                // std::vector cannot insert past its end, so the model is first filled up with
                // empty texts as InsertAt does: size 3 and index 5 adds two. This must happen for
                // n 0 as well.
                if (index > size)
                    model.resize(index);
                model.insert(model.begin() + std::ptrdiff_t(index), n, text);
                break;
            }
            case 3:
                if (size) {
                    const size_t index = rng() % size;
                    const size_t n = rng() % (size - index + 1);
                    array.RemoveAt(index, n);
                    model.erase(model.begin() + std::ptrdiff_t(index), model.begin() + std::ptrdiff_t(index + n));
                }
                break;
            case 4:
                if (size) {
                    const size_t index = rng() % size;
                    array.SetAt(index, element);
                    model[index] = text;
                }
                break;
            case 5: {
                const size_t n = rng() % (size + 10);
                // The count may shrink to 0 or grow by up to 9. The step, drawn from -1, 0 and 1,
                // may change the capacity but not the count or the contents, so the model ignores
                // it.
                ASSERT_TRUE(array.SetCount(n, int(rng() % 3) - 1));
                model.resize(n);
                break;
            }
            case 6: {
                CZotArray<CStringW> other;
                other.Add(element);
                other.Add(u"tail");
                array.Append(other);
                model.push_back(text);
                model.push_back(u"tail");
                break;
            }
            case 7:
                array.FreeExtra();
                ASSERT_EQ(array.GetCapacity(), model.size());
                break;
            default:
                if (size > 200) {
                    array.RemoveAll();
                    model.clear();
                }
                break;
            }
            ASSERT_EQ(array.GetCount(), model.size());
            ASSERT_GE(array.GetCapacity(), array.GetCount());
            if (step % 37 == 0) {
                ASSERT_EQ(Texts(array), model);
            }
        }
    }
}

namespace {
// A type may hold containers of itself.
struct TreeNode
{
    using ZotRelocatable = std::true_type;
    int m_n = 0;
    // TreeNode is still incomplete at this point, so both containers must be usable as members
    // without knowing the size of their element.
    CZotArray<TreeNode> m_children;
    CZotList<TreeNode> m_siblings;
};
} // namespace

TEST(ZotArray, ElementsMayHoldArraysOfTheirOwnType)
{
    TreeNode root;
    for (int i = 0; i < 12; ++i) {
        TreeNode child;
        child.m_n = i;
        // Child i gets i empty children of its own, so the number of grandchildren shows whether
        // each node kept its own subtree when the outer array grew and moved its elements.
        for (int j = 0; j < i; ++j)
            child.m_children.Add(TreeNode());
        // The array and the list each store a copy, and the local child is destroyed at the end of
        // the pass, so the copies must own their nested arrays for the counts below to hold.
        root.m_children.Add(child);
        root.m_siblings.AddTail(child);
    }
    ASSERT_EQ(root.m_children.GetCount(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(root.m_children[i].m_n, int(i));
        EXPECT_EQ(root.m_children[i].m_children.GetCount(), i);
    }
    EXPECT_EQ(root.m_siblings.GetTail().m_children.GetCount(), 11u);
}
