#include "zot-ui-events.h"

#include <functional>

#include <gtest/gtest.h>

#include "ZtablesTest.h"

namespace {

using kvtest::TestElement;
using kvtest::TestPane;
using Ptr = CRefCountingPtr<TestElement>;
using PanePtr = CRefCountingPtr<TestPane>;

// Listeners over a function; each counts its calls.
struct Simple : CZotReferenceCountingT<Simple, IZotUISimpleEventDelegate>
{
    explicit Simple(std::function<bool()> f) : fn(std::move(f)) {}
    bool Invoke() override
    {
        ++calls;
        return fn();
    }
    std::function<bool()> fn;
    int calls = 0;
};

struct OnEvent : CZotReferenceCountingT<OnEvent, IZotUIEventDelegate>
{
    explicit OnEvent(std::function<bool(CZotUIEvent*)> f) : fn(std::move(f)) {}
    bool Invoke(CZotUIEvent* e) override
    {
        ++calls;
        return fn(e);
    }
    std::function<bool(CZotUIEvent*)> fn;
    int calls = 0;
};

struct OnUndo : CZotReferenceCountingT<OnUndo, IZotUIUndoRedoDelegate>
{
    OnUndo(std::string* l, const char* n) : log(l), name(n) {}
    bool Invoke(bool undo) override
    {
        *log += std::string(name) + (undo ? "-undo " : "-redo ");
        return false;
    }
    std::string* log;
    const char* name;
};

TEST(ZotUIEvents, SinksByTypeAndHowTheyStop)
{
    Ptr e(new TestElement);
    CRefCountingPtr<Simple> c1(new Simple([] { return true; })), c2(new Simple([] { return false; }));
    e->AddSimpleEventListener(ZotUIEvent_Click, c1);
    e->AddSimpleEventListener(ZotUIEvent_Click, c2);
    CRefCountingPtr<OnEvent> any(new OnEvent([](CZotUIEvent*) { return false; }));
    e->GetAnyEventSink().AddListener(any);

    // Click listeners are all called; a handled event skips the any-event sink.
    EXPECT_TRUE(e->FireSimpleEvent(ZotUIEvent_Click, true));
    EXPECT_EQ(c1->calls, 1);
    EXPECT_EQ(c2->calls, 1);
    EXPECT_EQ(any->calls, 0);

    // The command sink stops at the first listener that handles it.
    CRefCountingPtr<OnEvent> k1(new OnEvent([](CZotUIEvent*) { return true; }));
    CRefCountingPtr<OnEvent> k2(new OnEvent([](CZotUIEvent*) { return true; }));
    e->AddEventListener(ZotUIEvent_Command, k1);
    e->AddEventListener(ZotUIEvent_Command, k2);
    EXPECT_TRUE(e->FireSimpleEvent(ZotUIEvent_Command, false));
    EXPECT_EQ(k1->calls, 1);
    EXPECT_EQ(k2->calls, 0);

    // Types without a sink reach only the any-event sink.
    for (int type : {0, 9, 11, 16, 99}) {
        SCOPED_TRACE(type);
        const int before = any->calls;
        EXPECT_FALSE(e->FireSimpleEvent(type, false));
        EXPECT_EQ(any->calls, before + 1);
    }

    kvtest::AssertCapture asserts;
    e->AddEventListener(ZotUIEvent_Click, new OnEvent([](CZotUIEvent*) { return true; }));
    e->AddSimpleEventListener(ZotUIEvent_Mouse, new Simple([] { return true; }));
    EXPECT_EQ(asserts.Count(u"pSink!=NULL"), 2);
    e->DetachAllEventListeners(12);
    EXPECT_EQ(asserts.Count(u"FALSE"), 1);

    e->DetachAllEventListeners(ZotUIEvent_Click);
    EXPECT_FALSE(e->FireSimpleEvent(ZotUIEvent_Click, false));
    EXPECT_EQ(c1->calls, 1);
    e->DetachAllCallbacks();
    EXPECT_FALSE(e->FireSimpleEvent(ZotUIEvent_Command, false));
    EXPECT_EQ(k1->calls, 1);
}

TEST(ZotUIEvents, UnhandledEventsBubbleExceptMouseEvents)
{
    PanePtr outer(new TestPane("outer")), inner(new TestPane("inner"));
    Ptr field(new TestElement("field"));
    outer->Add(inner);
    inner->Add(field);
    std::vector<std::string> seen;
    for (TestElement* el : {static_cast<TestElement*>(outer), static_cast<TestElement*>(inner)}) {
        el->AddSimpleEventListener(ZotUIEvent_Change, new Simple([&seen, el] {
                                       seen.push_back(el->m_sName);
                                       return false;
                                   }));
        el->AddEventListener(ZotUIEvent_Mouse, new OnEvent([&seen, el](CZotUIEvent*) {
                                 seen.push_back("mouse " + el->m_sName);
                                 return false;
                             }));
    }

    CZotUIEvent change(ZotUIEvent_Change, true);
    EXPECT_FALSE(field->FireEvent(&change));
    EXPECT_TRUE(change.m_bBubbled);
    EXPECT_EQ(seen, (std::vector<std::string>{"inner", "outer"}));

    // Not bubbling: stays with the element.
    seen.clear();
    CZotUIEvent quiet(ZotUIEvent_Change, false);
    EXPECT_FALSE(field->FireEvent(&quiet));
    EXPECT_FALSE(quiet.m_bBubbled);
    EXPECT_TRUE(seen.empty());

    // A mouse event is never passed on; one with the bubble flag is reported.
    kvtest::AssertCapture asserts;
    CZotUIEvent press(ZotUIEvent_Mouse, false, 4, 3, true);
    EXPECT_FALSE(field->FireEvent(&press));
    EXPECT_EQ(asserts.Count(), 0);
    CZotUIEvent wrong(ZotUIEvent_Mouse, true, 4, 1, true);
    EXPECT_FALSE(field->FireEvent(&wrong));
    EXPECT_EQ(asserts.Count(u"!pEvent->m_bBubble"), 1);
    EXPECT_FALSE(wrong.m_bBubbled);
    EXPECT_TRUE(seen.empty());

    // Type 0 with bubbling reaches only the any-event sinks up the chain.
    int anyCalls = 0;
    for (TestElement* el : {static_cast<TestElement*>(field), static_cast<TestElement*>(inner),
                            static_cast<TestElement*>(outer)})
        el->GetAnyEventSink().AddListener(new OnEvent([&anyCalls](CZotUIEvent*) {
            ++anyCalls;
            return false;
        }));
    EXPECT_FALSE(field->FireSimpleEvent(0, true));
    EXPECT_EQ(anyCalls, 3);
    EXPECT_TRUE(seen.empty());

    inner->ReleaseChildren();
    outer->ReleaseChildren();
}

TEST(ZotUIEvents, UndoBinderPutsItsListenerFirst)
{
    Ptr e(new TestElement);
    std::string log;
    e->GetUndoRedoSink().AddListenerAtHead(new OnUndo(&log, "first"));
    e->GetUndoRedoSink().AddListenerAtHead(new OnUndo(&log, "second"));
    e->FireSimpleEvent(ZotUIEvent_Undone, false);
    e->FireSimpleEvent(ZotUIEvent_Redone, false);
    EXPECT_EQ(log, "second-undo first-undo second-redo first-redo ");
}

// A listener that changes the sink it is called from: every listener present
// when the dispatch starts runs exactly once, and listeners added meanwhile
// wait for the next event.
TEST(ZotUIEvents, DispatchSurvivesListenersThatChangeTheSink)
{
    Ptr e(new TestElement);
    CRefCountingPtr<Simple> late(new Simple([] { return false; }));
    int adds = 0;
    CRefCountingPtr<Simple> adder(new Simple([&] {
        // Enough listeners to make the sink's storage move.
        for (int i = 0; i < 64; ++i, ++adds)
            e->AddSimpleEventListener(ZotUIEvent_Click, late);
        return false;
    }));
    CRefCountingPtr<Simple> after(new Simple([] { return false; }));
    e->AddSimpleEventListener(ZotUIEvent_Click, adder);
    e->AddSimpleEventListener(ZotUIEvent_Click, after);
    e->FireSimpleEvent(ZotUIEvent_Click, false);
    EXPECT_EQ(adder->calls, 1);
    EXPECT_EQ(after->calls, 1);
    EXPECT_EQ(late->calls, 0);
    e->DetachAllCallbacks();

    // Removing everything, the caller included, during the call.
    int destroyedBeforeReturn = 0;
    struct Tracked : CZotReferenceCountingT<Tracked, IZotUISimpleEventDelegate>
    {
        Tracked(std::function<void()> f, int* d) : fn(std::move(f)), destroyed(d) {}
        ~Tracked() override { ++*destroyed; }
        bool Invoke() override
        {
            fn();
            ++calls;
            return false;
        }
        std::function<void()> fn;
        int* destroyed;
        int calls = 0;
    };
    Tracked* first = new Tracked([&] { e->DetachAllCallbacks(); }, &destroyedBeforeReturn);
    Tracked* second = new Tracked([] {}, &destroyedBeforeReturn);
    e->AddSimpleEventListener(ZotUIEvent_Click, first);
    e->AddSimpleEventListener(ZotUIEvent_Click, second);
    e->FireSimpleEvent(ZotUIEvent_Click, false);
    // Both ran although the first emptied the sink; both are gone once the
    // dispatch let them go.
    EXPECT_EQ(destroyedBeforeReturn, 2);

    // A listener that drops the element's last outside reference.
    TestElement* raw = new TestElement;
    Ptr holder(raw);
    bool ranAfter = false;
    raw->AddSimpleEventListener(ZotUIEvent_Click, new Simple([&] {
                                    holder.Release();
                                    return false;
                                }));
    raw->AddSimpleEventListener(ZotUIEvent_Click, new Simple([&] {
                                    ranAfter = true;
                                    return true;
                                }));
    EXPECT_TRUE(raw->FireSimpleEvent(ZotUIEvent_Click, false));
    EXPECT_TRUE(ranAfter);
    EXPECT_TRUE(!holder);
}

TEST(ZotUIEvents, TooltipListenersComeBeforeTheStoredText)
{
    struct Tip : CZotReferenceCountingT<Tip, IZotUITooltipDelegate>
    {
        bool Invoke(CStringW& text) override
        {
            text = u"from listener";
            return true;
        }
    };
    Ptr e(new TestElement);
    e->UpdateLayout(ZotRect(0, 0, 10, 10), true);
    e->SetTooltipText(u"stored");
    e->GetTooltipSink().AddListener(new Tip);
    CStringW text;
    IZotUIElement* shown = nullptr;
    EXPECT_TRUE(e->GetTooltip(ZotPoint(1, 1), text, &shown));
    EXPECT_EQ(kvtest::Printable(text), "from listener");
}

} // namespace
