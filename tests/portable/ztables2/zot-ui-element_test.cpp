/*
 * Checks CZotUIElementBase and CZotUIContainer through TestElement and TestPane: size calculation,
 * the adjust cache, layout invalidation, focus changes, child lists and shutdown. Sizes are driven
 * by setting properties, mostly by number, and reading the results. Two of the layout tests share
 * the Chain fixture, which must be laid out again before a new invalidation can climb to the top,
 * because an element that is already invalid stops it. One focus test reads the order of events
 * from FocusLog. Misuse that the toolkit reports is counted through an AssertCapture.
 */
#include "zot-ui-element.h"

#include <gtest/gtest.h>

#include "ZtablesTest.h"

namespace {

using kvtest::TestElement;
using kvtest::TestPane;
using Ptr = CRefCountingPtr<TestElement>;
using PanePtr = CRefCountingPtr<TestPane>;

// ---- sizes ---------------------------------------------------------------------------------

TEST(ZotUIElementSizes, MinimumAndPreferredSizes)
{
    // With content false the element has no preferred content size, but contentMin still counts
    // towards the minimum. The pref field is compared only where hasPref is true.
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, CZotUIVariant>> props;
        bool content;
        ZotSize contentMin, contentPref;
        ZotSize min;
        bool hasPref;
        ZotSize pref;
    };
    // Id 6 is the scale in steps of 1/256, so 384 is 1.5 and 512 is 2. Scaled padding rounds down:
    // 3 gives 4.5 and so 4, -3 gives -4.5 and so -5, which leaves 5 of a content width of 10. In
    // the last row enlarge 2 becomes 4 at scale 2 and counts twice, making 8; with the unscaled
    // insets 3 and 1 the width is 10 + 8 + 4 = 22.
    const Case cases[] = {
        {"both minimums set: exact, no insets", {{7, 50}, {9, 20}, {13, 4}, {19, 2}}, false, {5, 5}, {}, {50, 20},
         true, {50, 20}},
        {"only MinWidth: height is content plus insets", {{7, 50}, {14, 3}, {22, 1}}, false, {10, 10}, {}, {50, 14},
         true, {50, 0}},
        {"no content, no preferred properties", {}, false, {}, {}, {0, 0}, true, {0, 0}},
        {"NoPreferredWidth alone takes the minimum width", {{11, true}, {7, 40}}, true, {12, 8}, {90, 30},
         {40, 8}, true, {40, 30}},
        {"NoPreferredWidth and NoPreferredHeight", {{11, true}, {12, true}}, true, {}, {90, 30}, {0, 0}, false,
         {}},
        {"PreferredWidth 100 limits content of 150", {{8, 100}}, true, {150, 10}, {150, 20}, {100, 10}, true,
         {100, 20}},
        {"preferred raised to the minimum", {{7, 60}}, true, {}, {40, 20}, {60, 0}, true, {60, 20}},
        {"padding 3 at scale 1.5 gives 4", {{6, 384}, {13, 3}}, false, {}, {}, {4, 0}, true, {0, 0}},
        {"padding -3 at scale 1.5 gives -5", {{6, 384}, {13, -3}}, true, {10, 10}, {10, 10}, {5, 10}, true, {5, 10}},
        {"enlarge counts twice, insets unscaled", {{6, 512}, {17, 2}, {19, 3}, {21, 1}}, true, {10, 10}, {10, 10},
         {22, 10}, true, {22, 10}},
    };
    // A preferred size is raised only to a minimum set as a property, not to the computed one. In
    // the second row the minimum height is 10 + 3 + 1 = 14, yet the preferred height stays 0,
    // while the width rises to the 50 of MinWidth.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr e(new TestElement);
        for (const auto& [id, v] : c.props)
            e->SetProperty(id, v);
        e->m_bHasContent = c.content;
        e->m_szContentMin = c.contentMin;
        e->m_szContentPreferred = c.contentPref;
        const ZotSize min = e->GetMinSize();
        EXPECT_EQ(min.Width(), c.min.Width());
        EXPECT_EQ(min.Height(), c.min.Height());
        // No row expects -1, so a call that returns true without filling in the size fails the
        // comparisons below.
        ZotSize pref(-1, -1);
        EXPECT_EQ(e->GetPreferredSize(pref), c.hasPref);
        if (c.hasPref) {
            EXPECT_EQ(pref.Width(), c.pref.Width());
            EXPECT_EQ(pref.Height(), c.pref.Height());
        }
    }
}

TEST(ZotUIElementSizes, SuppressingBothPreferredSizesWinsOverTheCache)
{
    Ptr e(new TestElement);
    e->SetProperty(8, 30);
    e->SetProperty(10, 40);
    ZotSize s;
    // This first success gives the element an answer it could reuse; the two flags set afterwards
    // must still turn the result into false.
    ASSERT_TRUE(e->GetPreferredSize(s));
    e->SetProperty(11, true);
    e->SetProperty(12, true);
    EXPECT_FALSE(e->GetPreferredSize(s));
}

TEST(ZotUIElementSizes, RemoveInsetsOfANarrowRectangleMeetsAtTheMiddle)
{
    Ptr e(new TestElement);
    // Ids 19 and 21 take 10 from each side and 14 takes 1 from the top. On a width of 15 the left
    // edge would land at 10 and the right edge at 5, so the edges have crossed and both go to one
    // point between them.
    e->SetProperty(19, 10);
    e->SetProperty(21, 10);
    e->SetProperty(14, 1);
    ZotRect r(0, 0, 15, 30);
    e->RemoveInsets(r);
    EXPECT_EQ(r.Left(), 8); // (10 + 5 + 1) / 2
    EXPECT_EQ(r.Width(), 0);
    EXPECT_EQ(r.Top(), 1);
    EXPECT_EQ(r.Bottom(), 30);

    ZotSize s(15, 0);
    e->RemoveInsets(s);
    // Plain subtraction would give 15 - 20 = -5 and 0 - 1 = -1; a size stops at 0 instead.
    EXPECT_EQ(s.Width(), 0);
    EXPECT_EQ(s.Height(), 0);
}

// An element that narrows every proposed width by one and keeps the height.
class Shrinking : public TestElement
{
protected:
    bool DoAdjustSize(ZotSize& size) override
    {
        // Each real run takes off one more, so 100 adjusted twice would end at 98. A second answer
        // of 99 therefore shows that this method was not run again.
        size.AddWidth(-1);
        return true;
    }
};

TEST(ZotUIElementSizes, AdjustCacheAnswersRepeatsAndStaysSmall)
{
    CRefCountingPtr<Shrinking> e(new Shrinking);
    ZotSize s(100, 10);
    EXPECT_TRUE(e->AdjustSize(s));
    EXPECT_EQ(s.Width(), 99);
    // The result is a key too: adjusting it again hits the cache.
    EXPECT_TRUE(e->AdjustSize(s));
    EXPECT_EQ(s.Width(), 99);
    // Sixty new widths would push an unbounded cache far past 11 entries. The size is checked
    // after every step, since a look at the end alone could miss a higher peak.
    for (int w = 200; w < 260; ++w) {
        ZotSize p(w, 10);
        e->AdjustSize(p);
        EXPECT_LE(e->AdjustCacheSize(), 11u);
    }
    // The value 2 by itself is enough to empty the adjust cache.
    e->ResetCache(2);
    EXPECT_EQ(e->AdjustCacheSize(), 0u);

    // The base leaves a size inside its limits alone and caches nothing.
    kvtest::AssertCapture asserts;
    Ptr plain(new TestElement);
    // Needed for the count of 0 below: AdjustSize files a report for an element that is not marked
    // initialized.
    plain->MarkInitialized();
    plain->SetProperty(7, 20);
    ZotSize inside(20, 10);
    EXPECT_FALSE(plain->AdjustSize(inside));
    // The preferred width (here the minimum) caps a wider proposal.
    ZotSize wide(30, 10);
    EXPECT_TRUE(plain->AdjustSize(wide));
    EXPECT_EQ(wide.Width(), 20);
    plain->ResetCache(0x102);
    EXPECT_EQ(plain->AdjustCacheSize(), 0u);
    ZotSize small(5, 10);
    // 5 lies below the minimum of 20 and is raised to it, the reverse of the cap put on 30 above.
    // Both count as a change and return true, whereas 20 itself returned false.
    EXPECT_TRUE(plain->AdjustSize(small));
    EXPECT_EQ(small.Width(), 20);
    EXPECT_EQ(asserts.Count(), 0);
    // Not initialised: reported, and the adjustment runs all the same.
    Ptr fresh(new TestElement);
    fresh->SetProperty(7, 20);
    ZotSize s2(5, 5);
    EXPECT_TRUE(fresh->AdjustSize(s2));
    EXPECT_EQ(asserts.Count(u"IsInitialized()"), 1);
}

// ---- invalidation --------------------------------------------------------------------------

struct Chain
{
    PanePtr top{new TestPane("top")}, mid{new TestPane("mid")}, low{new TestPane("low")};
    Ptr leaf{new TestElement("leaf")};
    Chain()
    {
        top->Add(mid);
        mid->Add(low);
        low->Add(leaf);
        // Linking can invalidate layouts, so this comes last and each test starts with a valid
        // chain.
        LayOut();
    }
    ~Chain()
    {
        // The members still hold all four elements while this body runs, so every link is cut
        // before an element can be destroyed.
        low->ReleaseChildren();
        mid->ReleaseChildren();
        top->ReleaseChildren();
    }
    void LayOut()
    {
        for (TestElement* e : {static_cast<TestElement*>(top), static_cast<TestElement*>(mid),
                               static_cast<TestElement*>(low), static_cast<TestElement*>(leaf)})
            e->UpdateLayout(ZotRect(0, 0, 10, 10), true);
        // Zeroed after the layouts, so a test counts only its own requests. The top is the one
        // that matters, because requests climb through the parents and end there.
        top->m_nLayoutChanged = 0;
    }
};

TEST(ZotUIElementLayout, InvalidationClimbsUntilAnAlreadyInvalidElement)
{
    Chain c;
    // The leaf passes the change to low, mid and top in turn; top has no parent to pass it to and
    // calls OnLayoutChanged once.
    c.leaf->ResetCache(1);
    EXPECT_EQ(c.top->m_nLayoutChanged, 1);
    EXPECT_FALSE(c.mid->IsLayoutDone());

    // A second change before a layout stops at the first invalid element.
    c.leaf->SetProperty(7, 5);
    c.leaf->ResetCache(1);
    EXPECT_EQ(c.top->m_nLayoutChanged, 1);

    // At the top: an already invalid element asks its host only when forced.
    c.top->ResetCache(3);
    EXPECT_EQ(c.top->m_nLayoutChanged, 1);
    c.top->ResetCache(0x200);
    EXPECT_EQ(c.top->m_nLayoutChanged, 2);
    // Forced below the top, it passes on to the parent even so.
    c.leaf->ResetCache(0x200);
    EXPECT_EQ(c.top->m_nLayoutChanged, 2); // the parent chain is already invalid
    c.LayOut();
    c.leaf->ResetCache(0x200);
    EXPECT_EQ(c.top->m_nLayoutChanged, 1);

    // 0x101 changes the element only.
    c.LayOut();
    c.leaf->ResetCache(0x101);
    EXPECT_FALSE(c.leaf->IsPositionValid());
    // The parent stays laid out although the leaf lost its position, so nothing has climbed.
    EXPECT_TRUE(c.low->IsLayoutDone());
    EXPECT_EQ(c.top->m_nLayoutChanged, 0);
}

TEST(ZotUIElementLayout, ReparentingInvalidatesBothChains)
{
    Chain c;
    PanePtr other(new TestPane("other"));
    other->UpdateLayout(ZotRect(0, 0, 5, 5), true);
    c.leaf->SetParentElement(c.low); // the same parent: nothing
    EXPECT_EQ(c.top->m_nLayoutChanged, 0);
    EXPECT_TRUE(c.leaf->IsLayoutDone());

    // Changes the parent link only: the leaf stays in the child list of low until Chain releases
    // it. The old chain and the new parent each get one request.
    c.leaf->SetParentElement(other);
    EXPECT_EQ(c.top->m_nLayoutChanged, 1);
    EXPECT_EQ(other->m_nLayoutChanged, 1);
    // The pane other is declared after c and is released first, so the leaf drops its link here.
    // Without a parent the leaf is its own top, while low still leads up to top.
    c.leaf->SetParentElement(nullptr);
    EXPECT_EQ(ZotUIGetTopParentElement(c.leaf), static_cast<IZotUIElement*>(c.leaf));
    EXPECT_EQ(ZotUIGetTopParentElement(c.low), static_cast<IZotUIElement*>(c.top));
}

TEST(ZotUIElementLayout, UpdateLayoutSkipsAnUnchangedElement)
{
    Ptr e(new TestElement);
    e->UpdateLayout(ZotRect(1, 2, 11, 12), true);
    EXPECT_TRUE(e->IsUptodate());
    EXPECT_EQ(e->GetPosition().Width(), 10);
    // The left and top edges belong to the element and the right edge does not: with x from 1 to
    // 11, a hit at 1 succeeds and one at 11 fails.
    EXPECT_EQ(e->FindElementByPoint(1, 2), static_cast<IZotUIElement*>(e));
    EXPECT_EQ(e->FindElementByPoint(11, 2), nullptr);
    e->Offset(5, 0);
    EXPECT_EQ(e->GetPosition().Left(), 6);
    e->SetVisible(false);
    // After the offset the element spans x from 6 to 16, so 7 is inside and only the hidden state
    // can explain the null.
    EXPECT_EQ(e->FindElementByPoint(7, 2), nullptr);
    EXPECT_FALSE(e->GetEffectiveVisible());
}

TEST(ZotUIElementLayout, DirectionFallsBackToTheProcessDefault)
{
    Ptr e(new TestElement);
    EXPECT_EQ(e->GetLayoutDirection(), IZotUIElement::dirNotSet);
    // This default is shared by the whole process. It has to be set back to false before the test
    // ends, or later tests would start out with right-to-left layout.
    CZotUIElementBase::SetDefaultRTLLayout(true);
    EXPECT_EQ(e->GetEffectiveLayoutDirection(), IZotUIElement::dirRTL);
    e->SetLayoutDirection(IZotUIElement::dirLTR);
    EXPECT_EQ(e->GetEffectiveLayoutDirection(), IZotUIElement::dirLTR);
    CZotUIElementBase::SetDefaultRTLLayout(false);
    EXPECT_FALSE(CZotUIElementBase::IsDefaultRTLLayout());
    e->SetLayoutDirection(IZotUIElement::dirNotSet);
    EXPECT_EQ(e->GetEffectiveLayoutDirection(), IZotUIElement::dirLTR);
}

// ---- focus ---------------------------------------------------------------------------------

struct FocusLog
{
    std::vector<std::string> events;
    void Watch(TestElement* e)
    {
        struct Sink : CZotReferenceCountingT<Sink, IZotUIEventDelegate>
        {
            // Holds plain pointers and so does not keep the element alive. The log and the element
            // must both exist whenever a focus or blur event is fired.
            Sink(FocusLog* l, TestElement* e) : log(l), element(e) {}
            bool Invoke(CZotUIEvent* ev) override
            {
                // Type 2 is logged as focus and 3 as blur; other events pass unrecorded, so the
                // expected lists hold nothing else.
                if (ev->m_nType == 2 || ev->m_nType == 3)
                    log->events.push_back((ev->m_nType == 2 ? "focus " : "blur ") + element->m_sName);
                return false;
            }
            FocusLog* log;
            TestElement* element;
        };
        e->GetAnyEventSink().AddListener(new Sink(this, e));
    }
};

TEST(ZotUIElementFocus, SubstitutesForAPaneThatCannotTakeTheFocus)
{
    struct Case
    {
        const char* name;
        bool defaultOnSecond;
        bool firstIsButton;
        bool buttonHasAlternative;
        const char* expected;
    };
    // In the third row a is the first focusable child but also a push button, so its alternative c
    // gets the focus. In the last row that alternative is null and a keeps it.
    const Case cases[] = {
        {"first focusable child", false, false, false, "a"},
        {"default focus wins", true, false, false, "b"},
        {"push button with an alternative", false, true, true, "c"},
        {"push button without one", false, true, false, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanePtr pane(new TestPane("pane"));
        Ptr a(new TestElement("a")), b(new TestElement("b")), alt(new TestElement("c"));
        pane->Add(a);
        pane->Add(b);
        for (TestElement* e : {static_cast<TestElement*>(a), static_cast<TestElement*>(b), static_cast<TestElement*>(alt)})
            e->SetProperty(ZotUIStyle_Focusable, true);
        if (c.defaultOnSecond)
            b->SetProperty(ZotUIStyle_DefaultFocus, true);
        a->m_bPushButton = c.firstIsButton;
        // alt is focusable but is not added to the pane, so it can be found only through this
        // pointer.
        if (c.buttonHasAlternative)
            a->m_pAlternative = alt;
        // The pane itself lacks the Focusable property, so the call has to find a substitute and
        // return it. The checks below make sure the focus lands there and not on the pane.
        IZotUIElement* got = pane->UpdateFocusState(false, false, false);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(static_cast<TestElement*>(got)->m_sName, c.expected);
        EXPECT_TRUE(got->IsFocused());
        EXPECT_FALSE(pane->IsFocused());
        pane->ReleaseChildren();
    }
}

TEST(ZotUIElementFocus, FocusMovesBetweenChildrenAndFiresOnlyWhenAsked)
{
    PanePtr top(new TestPane("top"));
    PanePtr pane(new TestPane("pane"));
    Ptr a(new TestElement("a")), b(new TestElement("b"));
    top->Add(pane);
    pane->Add(a);
    pane->Add(b);
    a->SetProperty(ZotUIStyle_Focusable, true);
    b->SetProperty(ZotUIStyle_Focusable, true);
    FocusLog log;
    for (TestElement* e : {static_cast<TestElement*>(top), static_cast<TestElement*>(pane),
                           static_cast<TestElement*>(a), static_cast<TestElement*>(b)})
        log.Watch(e);

    // Records the focus at each level, a in pane and pane in top, without firing events.
    // UpdateFocusState fires them when its first argument is true, as the calls below show.
    a->SetFocus();
    EXPECT_TRUE(a->IsFocused());
    EXPECT_EQ(pane->GetFocusedChild(), static_cast<IZotUIElement*>(a));
    EXPECT_EQ(top->GetFocusedChild(), static_cast<IZotUIElement*>(pane));
    ASSERT_EQ(top->m_aFocusNotices.size(), 1u);
    EXPECT_TRUE(log.events.empty());

    // Moving to b blurs a first; the panes keep the focus, so they fire nothing.
    EXPECT_EQ(b->UpdateFocusState(true, false, false), static_cast<IZotUIElement*>(b));
    EXPECT_FALSE(a->IsFocused());
    EXPECT_EQ(log.events, (std::vector<std::string>{"blur a", "focus b"}));

    // Already focused: nothing happens unless forced.
    log.events.clear();
    b->UpdateFocusState(true, false, false);
    EXPECT_TRUE(log.events.empty());

    // Resetting from the top blurs the whole chain, innermost first.
    top->ResetFocusState(true);
    EXPECT_EQ(log.events, (std::vector<std::string>{"blur b", "blur pane", "blur top"}));
    EXPECT_EQ(top->GetFocusedChild(), nullptr);
    EXPECT_FALSE(b->IsFocused());

    // A focus that enters a pane from nowhere fires focus on the way up.
    log.events.clear();
    a->UpdateFocusState(true, false, false);
    EXPECT_EQ(log.events, (std::vector<std::string>{"focus top", "focus pane", "focus a"}));

    // Not focusable, asked to go to the parent: the parent substitutes.
    Ptr c(new TestElement("c"));
    pane->Add(c);
    EXPECT_EQ(c->UpdateFocusState(false, true, false), nullptr); // neither pane is focusable
    top->ReleaseChildren();
    pane->ReleaseChildren();
}

TEST(ZotUIElementFocus, FocusabilityFollowsStateAndLayout)
{
    Ptr e(new TestElement);
    EXPECT_FALSE(e->IsFocusable());
    e->SetProperty(ZotUIStyle_Focusable, true);
    EXPECT_TRUE(e->IsFocusable()); // before its first layout
    e->UpdateLayout(ZotRect(0, 0, 0, 10), true);
    EXPECT_FALSE(e->IsFocusable()); // laid out visible, but empty
    e->UpdateLayout(ZotRect(0, 0, 10, 10), true);
    EXPECT_TRUE(e->IsFocusable());
    e->SetEnabled(false);
    EXPECT_FALSE(e->IsFocusable());
    // Enabled again first, so that being hidden is the only reason left for the next refusal.
    e->SetEnabled(true);
    e->SetVisible(false);
    EXPECT_FALSE(e->IsFocusable());
    EXPECT_EQ(e->GetNextFocusable(nullptr, false, false), nullptr);
}

// ---- container and misc --------------------------------------------------------------------

TEST(ZotUIContainer, ChildListOperations)
{
    kvtest::AssertCapture asserts;
    CZotUIContainer list;
    Ptr a(new TestElement("a")), b(new TestElement("b")), c(new TestElement("c")), d(new TestElement("d"));
    // Spells the list as one letter per child, in order. The cast holds because only TestElement
    // objects are put into this list.
    const auto names = [&list] {
        std::string s;
        for (int i = 0; i < list.GetCount(); ++i)
            s += static_cast<TestElement*>(list.GetItem(i))->m_sName;
        return s;
    };
    // Each insertion returns the index the child received: c goes in before b at 1 and moves b to
    // 2. A null reference element means the end of the list and is not reported.
    EXPECT_EQ(list.AddElement(a), 0);
    EXPECT_EQ(list.AddElement(b), 1);
    EXPECT_EQ(list.InsertBefore(c, b), 1);
    EXPECT_EQ(names(), "acb");
    EXPECT_EQ(list.InsertBefore(d, nullptr), 3);
    EXPECT_EQ(asserts.Count(), 0);
    // d has to leave the list before it is inserted again, or it would be in there twice.
    list.RemoveElement(d);
    Ptr stray(new TestElement("s"));
    EXPECT_EQ(list.InsertBefore(d, stray), 3); // not a child: reported, appended
    EXPECT_EQ(asserts.Count(u"FALSE"), 1);
    EXPECT_EQ(names(), "acbd");

    // Swaps the two positions and leaves the middle alone: a at 0 and d at 3 change places, so
    // acbd becomes dcba.
    list.ExchangeElements(a, d);
    EXPECT_EQ(names(), "dcba");
    asserts.Clear();
    // An element with itself, with null and with a non-child: each exchange is refused with one
    // report and the order stays as it was.
    list.ExchangeElements(a, a);
    list.ExchangeElements(a, nullptr);
    list.ExchangeElements(a, stray);
    EXPECT_EQ(asserts.Count(u"FALSE"), 3);
    EXPECT_EQ(names(), "dcba");

    // The second number is the index after the move. Taking d out of dcba leaves cba, and putting
    // it back at 3 gives cbad.
    list.MoveElement(0, 3);
    EXPECT_EQ(names(), "cbad");
    list.MoveElement(3, 0);
    EXPECT_EQ(names(), "dcba");
    list.MoveElement(2, 2);
    EXPECT_EQ(names(), "dcba");
    // Four children have the indices 0 to 3, so 4 is out of range and gives null.
    EXPECT_EQ(list.GetItem(4), nullptr);

    list.RemoveElement(stray); // absent: nothing
    list.RemoveElement(c);
    EXPECT_EQ(names(), "dba");
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ZotUIElementBase, TooltipsHelpAndBaseMisuse)
{
    kvtest::AssertCapture asserts;
    Ptr e(new TestElement);
    e->UpdateLayout(ZotRect(0, 0, 20, 20), true);
    CStringW text;
    IZotUIElement* shown = nullptr;
    // The point is inside, but no text has been set, so there is no tooltip. Further down the text
    // exists and x = 25 misses the width of 20.
    EXPECT_FALSE(e->GetTooltip(ZotPoint(5, 5), text, &shown));
    e->SetTooltipText(u"tip");
    EXPECT_TRUE(e->GetTooltip(ZotPoint(5, 5), text, &shown));
    EXPECT_EQ(kvtest::Printable(text), "tip");
    EXPECT_FALSE(e->GetTooltip(ZotPoint(25, 5), text, &shown));

    EXPECT_FALSE(e->GetHelpText(text));
    e->SetHelpText(CZotUIStringOrID(u"help"));
    EXPECT_TRUE(e->GetHelpText(text));
    EXPECT_EQ(kvtest::Printable(text), "help");

    // A plain element has no value. Asking for one is reported, yet the caller still gets an
    // undefined variant to work with.
    EXPECT_TRUE(e->GetValue().IsUndefined());
    EXPECT_EQ(asserts.Count(u"FALSE: Getting value from element that can not have value"), 1);
    e->SetValue(CZotUIVariant(1));
    e->UndoRedo(true, nullptr);
    EXPECT_EQ(asserts.Count(u"FALSE"), 2);

    e->SetID(12);
    e->SetCommandID(900);
    e->SetClass("Row");
    e->SetProperty(ZotUIStyle_MinWidth, 3);
    // Looks for single parts, so the rest of the dump may change without breaking the test. A
    // property appears with its name, number, type and value, and the class in square brackets.
    const std::string dump = kvtest::Printable(e->ToString());
    EXPECT_NE(dump.find("LightCyan"), std::string::npos);
    EXPECT_NE(dump.find("[Row]"), std::string::npos);
    EXPECT_NE(dump.find("MinWidth(7)=int:3"), std::string::npos);
    EXPECT_NE(dump.find(">900<"), std::string::npos);
}

TEST(ZotUIElementBase, UninitializeFiresOnceAndClearsState)
{
    Ptr e(new TestElement);
    int uninit = 0;
    struct Sink : CZotReferenceCountingT<Sink, IZotUIEventDelegate>
    {
        explicit Sink(int* n) : count(n) {}
        bool Invoke(CZotUIEvent* ev) override
        {
            *count += ev->m_nType == ZotUIEvent_Uninitialize;
            return false;
        }
        int* count;
    };
    e->GetAnyEventSink().AddListener(new Sink(&uninit));
    // An element that was not initialized has nothing to end, so no event is fired. After
    // MarkInitialized the same call fires one event and also drops the layout made by
    // UpdateLayout.
    e->Uninitialize(false);
    EXPECT_EQ(uninit, 0); // never initialised
    e->MarkInitialized();
    e->UpdateLayout(ZotRect(0, 0, 5, 5), true);
    e->Uninitialize(false);
    EXPECT_EQ(uninit, 1);
    EXPECT_FALSE(e->IsInitialized());
    EXPECT_FALSE(e->IsUptodate());
}

} // namespace
