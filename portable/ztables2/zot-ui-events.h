#pragma once
// Events an element fires to its listeners, and the sinks that hold them.
// A listener returns true when it handled the event.

#include <vector>

#include "zot-ptr.h"
#include "zot-string.h"

class IZotUIElement;

/** Event types. */
enum EnZotUIEventType
{
    ZotUIEvent_Click = 1,
    ZotUIEvent_Focus = 2,
    ZotUIEvent_Blur = 3,
    ZotUIEvent_Mouse = 4,
    ZotUIEvent_Keyboard = 5,
    ZotUIEvent_ContextMenu = 6,
    ZotUIEvent_Change = 7,
    ZotUIEvent_Command = 8,
    ZotUIEvent_Uninitialize = 11,
    ZotUIEvent_Undone = 14,
    ZotUIEvent_Redone = 15,
    ZotUIEvent_DropDownOpened = 16,
    ZotUIEvent_DropDownClosed = 17,
};

/** One event, passed by pointer to listeners and, when it bubbles, to the parents. */
class CZotUIEvent
{
public:
    CZotUIEvent() = default;
    CZotUIEvent(int type, bool bubble, int kind = 0, int button = 0, bool pressed = false)
        : m_nType(type), m_nKind(kind), m_bPressed(pressed), m_nButton(button), m_bBubble(bubble)
    {
    }

    int m_nType = 0;
    /** Mouse: 1 entered, 2 moved during a splitter drag, 3 exited, 4 button, 5 dragged. */
    int m_nKind = 0;
    bool m_bPressed = false;
    bool m_bSpare = false;
    /** 1 left, 2 middle, 3 right; 0 none. */
    int m_nButton = 0;
    int m_nPayload0 = 0;
    /** Keyboard: the key; arrows are 37 left, 38 up, 39 right, 40 down. */
    int m_nKeyCode = 0;
    int m_nX = 0;
    int m_nY = 0;
    int m_nPayload4 = 0;
    int m_nPayload5 = 0;
    bool m_bBubble = false;
    /** Set when the event was passed to a parent. */
    bool m_bBubbled = false;
    /** An answer a listener may give back to the producer. */
    bool m_bReply = false;
    void* m_pSpare = nullptr;
};

using IZotUISimpleEventDelegate = IZotDelegate_Ret0T<IZotReference, bool>;
using IZotUIEventDelegate = IZotDelegate_Ret1T<IZotReference, bool, CZotUIEvent*>;
using IZotUIUndoRedoDelegate = IZotDelegate_Ret1T<IZotReference, bool, bool>;
using IZotUITooltipDelegate = IZotDelegate_Ret1T<IZotReference, bool, CStringW&>;
using IZotUICustomTooltipDelegate = IZotDelegate_Ret1T<IZotReference, bool, IZotUIElement**>;

/** A list of counted listeners, called in the order of binding. */
template <class TPtr>
class CZotEventSinkBaseT
{
public:
    void AddListener(const TPtr& listener) { m_aListeners.push_back(listener); }
    /** Puts the listener before every other one. */
    void AddListenerAtHead(const TPtr& listener) { m_aListeners.insert(m_aListeners.begin(), listener); }
    void RemoveAll()
    {
        // Emptied before the references drop: a listener's destructor may
        // reach this sink again.
        std::vector<TPtr> old;
        old.swap(m_aListeners);
    }
    int GetCount() const { return int(m_aListeners.size()); }

protected:
    std::vector<TPtr> m_aListeners;
};

/**
 * Listeners of one delegate type. Invoke calls the listeners present when it
 * starts, each exactly once and each kept alive for its call, whatever a
 * listener adds to or removes from the sink meanwhile; listeners added during
 * the call wait for the next one.
 */
template <class D>
class CZotEventSinkT : public CZotEventSinkBaseT<CRefCountingPtr<D>>
{
public:
    /** Calls every listener; true when any of them returned true. */
    template <class... A>
    bool Invoke(A&&... args)
    {
        return Dispatch(false, args...);
    }
    /** Calls listeners until one returns true; true when one did. */
    template <class... A>
    bool InvokeUntilHandled(A&&... args)
    {
        return Dispatch(true, args...);
    }

private:
    template <class... A>
    bool Dispatch(bool stop, A&... args)
    {
        if (this->m_aListeners.empty())
            return false;
        const std::vector<CRefCountingPtr<D>> snapshot(this->m_aListeners);
        bool handled = false;
        for (const CRefCountingPtr<D>& listener : snapshot) {
            if (static_cast<D*>(listener)->Invoke(args...)) {
                handled = true;
                if (stop)
                    break;
            }
        }
        return handled;
    }
};

using CZotUISimpleEventSink = CZotEventSinkT<IZotUISimpleEventDelegate>;
using CZotUIEventSink = CZotEventSinkT<IZotUIEventDelegate>;
using CZotUIUndoRedoSink = CZotEventSinkT<IZotUIUndoRedoDelegate>;
using CZotUITooltipSink = CZotEventSinkT<IZotUITooltipDelegate>;
using CZotUICustomTooltipSink = CZotEventSinkT<IZotUICustomTooltipDelegate>;
