#pragma once
// The command framework: a window or pane describes its commands once, in
// code, as an ordered list (commands, nested pop-up menus, separators,
// toolbar spaces and groups, and callback entries that add items of their
// own when a menu is built). The list carries out commands by id, answers
// tip texts, applies the commands' states when a pane becomes active or
// inactive, and builds or refreshes menus. The update-UI holds the current
// state of every command (shown, disabled, checked) that menus and the
// toolbar read; the commands' images keeps the images of commands by state.
//
// Main thread only.

#include <cstdint>
#include <type_traits>

#include "zot-list.h"
#include "zot-map.h"
#include "zot-ptr.h"
#include "zot-string.h"
#include "zot-ui-image.h"
#include "zot-ui-menu.h"

/** Command states kept by the update-UI. */
inline constexpr unsigned kZotUIStateDisabled = 0x1;
inline constexpr unsigned kZotUIStateShown = 0x2;
inline constexpr unsigned kZotUIStateChecked = 0x8;

// Bits of an entry's activation and deactivation words.
/** The command state to apply; bits other than 1, 2 and 8 pass through. */
inline constexpr unsigned kZotUIWordStateMask = 0xFFFFF;
/** The word carries a state to apply on activation. */
inline constexpr unsigned kZotUIWordOnActivate = 0x100000;
/** The word carries a state to apply on deactivation. */
inline constexpr unsigned kZotUIWordOnDeactivate = 0x200000;
/** On a pop-up's activation word: fill its menu each time it opens. */
inline constexpr unsigned kZotUIWordRebuild = 0x400000;
/** On an activation word: the command counts as shown whenever a state is
 *  applied, and stays shown on deactivation. */
inline constexpr unsigned kZotUIWordAlwaysShown = 0x800000;

/** Kinds of entries; the bits above kZotUICommandKindMask belong to the application. */
inline constexpr unsigned kZotUICommandKindCommand = 0;
inline constexpr unsigned kZotUICommandKindPopup = 1;
inline constexpr unsigned kZotUICommandKindSeparator = 2;
inline constexpr unsigned kZotUICommandKindSpace = 4;
inline constexpr unsigned kZotUICommandKindGroup = 8;
inline constexpr unsigned kZotUICommandKindFlexibleSpace = 16;
inline constexpr unsigned kZotUICommandKindMask = 0x1F;

/** Main-menu items with a tag of this or more carry a text id. */
inline constexpr int kZotUIMenuTextIdTagBase = 70000;

/**
 * A place in the walk over a pop-up's direct entries: the pop-up id in the
 * upper 32 bits and the entry's list index + 1 in the lower 32; 0 when the
 * walk has ended.
 */
using ZotUIMenuPosition = std::uint64_t;

/** The argument of the menu callbacks. */
class CZotUICommandEvent
{
public:
    enum EnMenuCallbackEvent : int
    {
        eventBeforeAddingMenuItem = 1,
        eventAfterAddingMenuItem = 2,
        eventFillMenu = 3,
        eventGetTipText = 4,
        eventGetItemText = 5,
    };

    /** The menu concerned; none for moments that have no menu. */
    CZotUIMenu m_menu;
    int m_nCommandID = 0;
    int m_nValue = 0;
    EnMenuCallbackEvent m_eEvent = eventBeforeAddingMenuItem;
    /** The text the callback fills; null for moments without one. */
    CStringW* m_pText = nullptr;
};

/** The base of the command handlers; the entry that holds one is its sole owner. */
class CZotUICommandHandlerBase
{
public:
    virtual ~CZotUICommandHandlerBase() = default;
};

using IZotUICommandHandler = IZotDelegate_Ret0T<CZotUICommandHandlerBase, void>;
using IZotUICommandRangeHandler = IZotDelegate_Ret1T<CZotUICommandHandlerBase, void, int>;
using IZotUICommandEventHandler = IZotDelegate_Ret1T<CZotUICommandHandlerBase, bool, CZotUICommandEvent&>;

/** Calls an owner's member function without arguments. */
template <class T>
class CZotUICommandHandlerT : public CZotDelegateImpl_Ret0T<CZotUICommandHandlerBase, T, void>
{
public:
    CZotUICommandHandlerT(T* owner, void (T::*handler)()) { this->SetHandler(owner, handler); }
};

/** Calls an owner's member function with the command id. */
template <class T>
class CZotUICommandRangeHandlerT : public CZotDelegateImpl_Ret1T<CZotUICommandHandlerBase, T, void, int>
{
public:
    CZotUICommandRangeHandlerT(T* owner, void (T::*handler)(int)) { this->SetHandler(owner, handler); }
};

/** Calls an owner's member function with a menu callback. */
template <class T>
class CZotUICommandEventHandlerT
    : public CZotDelegateImpl_Ret1T<CZotUICommandHandlerBase, T, bool, CZotUICommandEvent&>
{
public:
    CZotUICommandEventHandlerT(T* owner, bool (T::*handler)(CZotUICommandEvent&))
    {
        this->SetHandler(owner, handler);
    }
};

/** The current state and image of every command. */
class CZotUpdateUI
{
public:
    /** The stored state; 0 when none. */
    unsigned UIGetState(int id) const;
    /** The image to show now; null when none. */
    CZotUIImage* UIGetImage(int id) const;

    /** Stores the state when forced or when it differs from the stored one, and marks the id pending. */
    void UISetState(int id, unsigned state, bool force = false);
    /** Adds (set) or removes the bits; stored and marked pending when forced or changed. */
    void UIModifyState(int id, unsigned bits, bool set, bool force = false);
    /** Sets or clears the shown bit by show, the disabled bit by !enable and the checked bit by check. */
    void UIShowEnableCheck(int id, bool show, bool enable, bool check, bool force = false);
    /** Marks the id in every registered pending set. */
    void SetPending(int id);

    /** Command id -> state word. */
    ZOT::CZotMap<int, unsigned> m_mapState;
    /** Command id -> the image to show now (not owned). */
    ZOT::CZotMap<int, CZotUIImage*> m_mapImage;
    /** The registered pending sets: key -> the ids marked since the holder last looked. */
    ZOT::CZotMap<int, ZOT::CZotMap<int, bool>> m_mapPending;
};

/** The images of commands by state key (0 normal, 8 checked); owns them. */
class CZotUICommandsImages
{
public:
    CZotUICommandsImages() = default;
    CZotUICommandsImages(const CZotUICommandsImages&) = delete;
    CZotUICommandsImages& operator=(const CZotUICommandsImages&) = delete;
    ~CZotUICommandsImages();

    /** Makes the image of a numeric resource id and stores it, deleting one it replaces. */
    void AddIcon(int id, unsigned resourceId, unsigned key);
    /** The image; null when none. */
    CZotUIImage* GetImage(int id, unsigned key) const;

private:
    ZOT::CZotMap<int, ZOT::CZotMap<unsigned, CZotUIImage*>> m_mapImages;
};

/** Looks up the localised title of a main-menu text id; false when there is none. */
using PFZotUIMenuTextLookup = bool (*)(unsigned id, CStringW& text);

/** The ordered list of a window's or pane's commands. */
class CZotUICommandSet
{
public:
    /** One entry of the list. Plain data: the list owns the handlers and deletes them. */
    struct CUICommand
    {
        using ZotRelocatable = std::true_type;

        /** > 0 a command or pop-up; 0 separators, spaces and group boundaries; -1 callbacks and new entries. */
        int m_nID = -1;
        /** Another command id, -1 for none; read by the application's toolbar. */
        int m_nAltID = -1;
        /**
         * The command whose selection this entry shows, -1 for none; a
         * toolbar segment is selected while it names another command.
         */
        int m_nSelID = -1;
        /** Below 1: the text comes from the entry's callback. */
        int m_nTextID = 0;
        /** Below 1: the tip comes from the entry's callback. */
        int m_nTipTextID = 0;
        unsigned m_nActivation = 0;
        unsigned m_nDeactivation = 0;
        unsigned m_nKind = kZotUICommandKindCommand;
        /** The id of the pop-up that was open when the entry was added; -1 outside every pop-up. */
        int m_nParent = 0;
        /**
         * The key that chooses the command's menu item with the command key
         * (Ctrl here), 0 for none; an upper-case letter also takes Shift.
         */
        char m_cKey = 0;
        CZotUIImage* m_pImage = nullptr;
        CZotUIImage* m_pCheckedImage = nullptr;
        IZotUICommandHandler* m_pCommandHandler = nullptr;
        IZotUICommandRangeHandler* m_pRangeHandler = nullptr;
        IZotUICommandEventHandler* m_pEventHandler = nullptr;

        unsigned Kind() const { return m_nKind & kZotUICommandKindMask; }

        /** Each replaces (and deletes) the handler of its kind and returns the entry. */
        template <class T>
        CUICommand& OnCommand(T* owner, void (T::*handler)())
        {
            delete m_pCommandHandler;
            m_pCommandHandler = new CZotUICommandHandlerT<T>(owner, handler);
            return *this;
        }
        template <class T>
        CUICommand& OnCommandRange(T* owner, void (T::*handler)(int))
        {
            delete m_pRangeHandler;
            m_pRangeHandler = new CZotUICommandRangeHandlerT<T>(owner, handler);
            return *this;
        }
        template <class T>
        CUICommand& OnEvent(T* owner, bool (T::*handler)(CZotUICommandEvent&))
        {
            delete m_pEventHandler;
            m_pEventHandler = new CZotUICommandEventHandlerT<T>(owner, handler);
            return *this;
        }

        // Menu callbacks: without an event handler each does nothing and returns false.
        /** @return the handler's answer: true leaves the entry out */
        bool FireOnBeforeAddingMenuItem(int position);
        bool FireOnAfterAddingMenuItem(int position);
        /** @return true once the handler was called */
        bool FireOnFillMenu(int popupId, int count, const CZotUIMenu& menu);
        bool FireOnGetTipText(int askedId, CStringW& text);
        bool FireOnGetItemText(int position, const CZotUIMenu& menu, CStringW& text);

    private:
        bool Fire(CZotUICommandEvent::EnMenuCallbackEvent moment, int value, const CZotUIMenu& menu,
                  CStringW* text);
    };

    CZotUICommandSet() = default;
    CZotUICommandSet(const CZotUICommandSet&) = delete;
    CZotUICommandSet& operator=(const CZotUICommandSet&) = delete;
    /** Deletes every entry's handlers. */
    virtual ~CZotUICommandSet();

    /** The text of a string id. */
    virtual CStringW UILocalizeString(int id) = 0;

    // ---- building the list ----
    /**
     * Appends a new entry with the id (registered when above 0; a later
     * entry with the same id replaces the earlier one in the map). The
     * reference stays valid until the next entry is added.
     */
    CUICommand& UIAddCommand(int id);
    void UIAddSeparator() { AddMarker(kZotUICommandKindSeparator, 0); }
    void UIAddSpace() { AddMarker(kZotUICommandKindSpace, 0); }
    void UIAddFlexibleSpace() { AddMarker(kZotUICommandKindFlexibleSpace, 0); }
    /** A group boundary carrying the group's label as its text id. */
    void UIBeginCommandGroup(int labelTextId) { AddMarker(kZotUICommandKindGroup, labelTextId); }
    void UIEndCommandGroup() { AddMarker(kZotUICommandKindGroup, 0); }
    /** Appends a pop-up entry under the current pop-up and makes it the current one. */
    void UIBeginPopupMenu(int id, int textId, unsigned activation, unsigned deactivation);
    /** Makes the enclosing pop-up current again; reported ("FALSE") when none is open. */
    void UIEndPopupMenu();
    /** Appends a callback entry (id -1) under the current pop-up. */
    template <class T>
    void UIAddCallback(T* owner, bool (T::*handler)(CZotUICommandEvent&))
    {
        CUICommand& entry = UIAddCommand(-1);
        entry.m_nParent = m_nCurrentPopup;
        entry.OnEvent(owner, handler);
    }

    // ---- using the list ----
    /** The entry registered for the id; null when none. */
    CUICommand* UIGetCommandByID(int id);
    /** Calls the entry's range handler with the id, then its command handler; false when neither exists. */
    bool UIDoCommand(int id);
    /** The localised tip, or the get-tip-text callback's; false without an entry (or a callback). */
    bool UIGetTipString(int id, CStringW& text);
    /** Applies the activation words of the direct entries of the pop-up (negative: of all entries). */
    void UIActivateCommands(CZotUpdateUI& updateUI, int popupId);
    /** Applies the deactivation words of the direct entries of the pop-up (negative: of all entries). */
    void UIDeactivateCommands(CZotUpdateUI& updateUI, int popupId);
    /** The start of the walk over the pop-up's direct entries; 0 for an unknown id. */
    ZotUIMenuPosition UIGetMenuStartPosition(int popupId) const;
    /**
     * The entry at the position (the first call gives the pop-up's own
     * entry); the position moves to the next direct entry, or to 0. From an
     * ended position: reported ("pos!=NULL") and null.
     */
    CUICommand* UIGetNextMenuItem(ZotUIMenuPosition& position);
    /**
     * Builds an empty menu (not the main menu) from the pop-up's entries,
     * or refreshes the items of the main menu or of a menu that has items.
     * Then, with a pop-up map, marks the pop-up built when that succeeded and
     * its rebuild bit is clear, and takes the mark away otherwise. Without an
     * update-UI every state counts as 0; without a map no records are kept.
     * @return false for an unknown pop-up id when building
     */
    bool UIFillUpMenu(const CZotUIMenu& menu, int popupId, CZotUIPopupMenuMap* popupMap, CZotUpdateUI* updateUI);

    /** Where main-menu items with a tag of 70000 or more get their titles; null leaves them. */
    static void UISetMenuTextLookup(PFZotUIMenuTextLookup lookup) { s_pfMenuTextLookup = lookup; }

    /** The entries in the order of adding. */
    ZOT::CZotArray<CUICommand> m_arrCommands;
    /** Id (above 0) -> index into the list. */
    ZOT::CZotMap<int, size_t> m_mapIndex;
    /** The open pop-up's id; -1 when none is open. */
    int m_nCurrentPopup = -1;
    /** The enclosing pop-ups' ids. */
    ZOT::CZotArray<int> m_arrPopupStack;
    /** The words that separators, spaces and group boundaries take; the application copies them into its commands. */
    unsigned m_nDefaultActivation = 0;
    unsigned m_nDefaultDeactivation = 0;

private:
    void AddMarker(unsigned kind, int textId);
    unsigned StateOf(const CUICommand& entry, const CZotUpdateUI* updateUI) const;
    /** The entry's text: localised, or from its get-item-text callback. */
    CStringW ItemText(CUICommand& entry, int position, const CZotUIMenu& menu);
    bool BuildMenu(const CZotUIMenu& menu, int popupId, CZotUIPopupMenuMap* popupMap, CZotUpdateUI* updateUI);
    void AddMenuEntry(const CZotUIMenu& menu, int popupId, size_t index, int& lastSeparator,
                      CZotUIPopupMenuMap* popupMap, CZotUpdateUI* updateUI);
    void RefreshMenu(const CZotUIMenu& menu, CZotUIPopupMenuMap* popupMap, CZotUpdateUI* updateUI);

    static PFZotUIMenuTextLookup s_pfMenuTextLookup;
};
