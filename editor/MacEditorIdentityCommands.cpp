// The identity editor's commands in the main window: the entries it adds
// to the Edit and Action menus and the toolbar, the state of each on every
// idle update, the country list, the phone-prefix modes, turning an
// identity into a contact and back, the option commands, and the window's
// status texts while an identity is open.

#include "Encryption.h"
#include "EditorFrame.h"
#include "MacEditorIdentityPane.h"
#include "QvLock.h"
#include "QvPrompts.h"
#include "zot-localize.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "ui/Application.h"

#include <algorithm>

namespace idcommands {

// Builds the identity pane's menu and toolbar commands, keeps their states current and carries out
// those that change the open identity. The command set is built once; after that OnUpdateUI
// derives the states from one snapshot of the pane, taken by Conditions. Country and option
// commands carry a position in a list as an offset from a first id, so the code that numbers them
// and the code that decodes them must walk the same list in the same order. Changes of country or
// option mark the identity modified and reload it through the editor, after which the pane must
// check again that it is loaded before it restores the selection.
constexpr int kHintData = 4;
constexpr int kHintSelection = 0x100;

constexpr unsigned kMenuActivation = 0x100003;
constexpr unsigned kToolbarActivation = 0x100002;
constexpr unsigned kDeactivation = 0x200000;
constexpr unsigned kPopupActivation = 0x500003;

constexpr int ID_MainMenu = 101, ID_MenuEdit = 103, ID_MenuAction = 105;
constexpr int ID_MenuInstances = 108, ID_MenuIdentityType = 116, ID_MenuCountry = 117, ID_MenuPhonePrefix = 118,
              ID_MenuAdvanced = 119;
constexpr int ID_Protect = 32810, ID_Unprotect = 32811, ID_Protected = 32826, ID_DualPassword = 32829;
constexpr int ID_PhonePrefixTitle = 35531, ID_PhonePrefixNone = 36536, ID_PhonePrefixCountryCode = 36538;
constexpr int ID_InstNew = 35369, ID_InstDelete = 35370, ID_InstRename = 35371, ID_InstClear = 35376,
              ID_InstClone = 35377, ID_InstCopy = 35385, ID_InstPaste = 35386, ID_InstNewBar = 35375;
constexpr int ID_ForFormFilling = 36525, ID_Contact = 36526, ID_PersonCommand = 36535;
constexpr int ID_Overwrite = 35364;

// Bounds the country ids in three places that must agree: their registration in InitCommands, the
// menu filling and the range check in OnWorldRegionSelect.
constexpr int kCountryMenuLimit = 300;

CStringW Text(unsigned id, const char16_t* english)
{
    // The English text stands in when the string table has no entry for id.
    return CLocalizedString::IsLoadedString(id) ? CStringW(CLocalizedString(id)) : CStringW(english);
}

} // namespace idcommands

// ---- the command sets -----------------------------------------------------------------------

void CQvIdentityViewPane::InitCommands()
{
    using namespace idcommands;
    // Set before the first entry, because the entry helper below copies m_nDefaultDeactivation
    // into each command.
    m_nDefaultActivation = kMenuActivation;
    m_nDefaultDeactivation = kDeactivation;
    using Handler = void (CQvIdentityViewPane::*)();
    using EditorHandler = void (CEditor::*)();
    auto entry = [this](int id, int text, int tip, unsigned activation) -> CUICommand& {
        CUICommand& command = UIAddCommand(id);
        command.m_nTextID = text;
        command.m_nTipTextID = tip;
        command.m_nActivation = activation;
        command.m_nDeactivation = m_nDefaultDeactivation;
        // The parent is whichever pop-up is open at the time of the call, so the order of the
        // Begin, add and End calls below is what shapes the menu tree.
        command.m_nParent = m_nCurrentPopup;
        return command;
    };
    // Returns the command so that a caller can attach more to it, as the paste entry does with its
    // event callback.
    auto add = [&](int id, int text, int tip, Handler handler, unsigned activation = kMenuActivation) {
        CUICommand& command = entry(id, text, tip, activation);
        if (handler)
            command.OnCommand(this, handler);
        return &command;
    };
    auto addEditor = [&](int id, int text, int tip, EditorHandler handler) {
        CUICommand& command = entry(id, text, tip, kMenuActivation);
        // Without an editor the entry is still added, but it has no handler.
        if (m_pEditor)
            command.OnCommand(m_pEditor, handler);
    };
    auto addPhonePrefix = [&](int id, int text, int tip, unsigned activation) {
        // One handler serves the whole range and tells the modes apart by the id it receives; see
        // OnPhonePrefixMode.
        entry(id, text, tip, activation).OnCommandRange(this, &CQvIdentityViewPane::OnPhonePrefixMode);
    };
    // Called for both the Edit and the Action menu. The countries themselves are added by the
    // callback when the menu is filled, because they depend on the editor's list and on the open
    // identity.
    auto countryMenu = [&] {
        UIBeginPopupMenu(ID_MenuCountry, 959, kPopupActivation, kDeactivation);
        UIAddCallback(this, &CQvIdentityViewPane::AddCountryMenuItemsCB);
        UIEndPopupMenu();
    };

    // Stays open until the last UIEndPopupMenu of this block; the Edit and Action menus and the
    // two entries after them are its children. Each Begin needs its End, or the entries that
    // follow land in the wrong menu.
    UIBeginPopupMenu(ID_MainMenu, -1, 0, 0);
    UIBeginPopupMenu(ID_MenuEdit, -1, 0, 0);
    add(57643, 108, 109, &CQvIdentityViewPane::OnUndoCmd);
    add(57644, 110, 111, &CQvIdentityViewPane::OnRedoCmd);
    UIAddSeparator();
    addEditor(ID_Protected, 310, 311, &CEditor::OnToggleProtected);
    UIBeginPopupMenu(ID_MenuIdentityType, 913, kPopupActivation, kDeactivation);
    add(ID_ForFormFilling, 938, 939, &CQvIdentityViewPane::OnForFormFilling);
    add(ID_Contact, 911, 912, &CQvIdentityViewPane::OnContact);
    UIEndPopupMenu();
    countryMenu();
    UIBeginPopupMenu(ID_MenuPhonePrefix, 942, kPopupActivation, kDeactivation);
    addPhonePrefix(ID_PhonePrefixTitle, 945, -1, 0x100001);
    addPhonePrefix(ID_PhonePrefixNone, 947, 949, 0x100002);
    addPhonePrefix(ID_PhonePrefixNone + 1, 950, 952, 0x100002);
    addPhonePrefix(ID_PhonePrefixCountryCode, 953, 955, 0x100002);
    UIEndPopupMenu();
    UIBeginPopupMenu(ID_MenuAdvanced, 910, kPopupActivation, kDeactivation);
    UIAddCallback(this, &CQvIdentityViewPane::AddAdditionalTabsMenuItemsCB);
    UIEndPopupMenu();
    addEditor(ID_DualPassword, 319, 320, &CEditor::OnToggleDualPassword);
    UIAddSeparator();
    UIBeginPopupMenu(ID_MenuInstances, 905, kPopupActivation, kDeactivation);
    add(ID_InstNew, 28, 931, &CQvIdentityViewPane::OnInstNew);
    add(ID_InstClone, 919, 920, &CQvIdentityViewPane::OnInstClone);
    add(ID_InstDelete, 928, 929, &CQvIdentityViewPane::OnInstDeleteCurrent);
    add(ID_InstRename, 934, 935, &CQvIdentityViewPane::OnInstRename);
    add(ID_InstClear, 916, 917, &CQvIdentityViewPane::OnInstClear);
    UIAddSeparator();
    add(ID_InstCopy, 922, 923, &CQvIdentityViewPane::OnInstCopy);
    add(ID_InstPaste, 925, 926, &CQvIdentityViewPane::OnInstPaste, 0x100001)
        ->OnEvent(this, &CQvIdentityViewPane::UdateInstancePasteCommandStateCB);
    UIEndPopupMenu();
    UIAddSeparator();
    UIEndPopupMenu();
    UIBeginPopupMenu(ID_MenuAction, -1, 0, 0);
    countryMenu();
    UIAddSeparator();
    UIEndPopupMenu();
    // Runs the same handler as ID_InstNew under an id of its own, so OnUpdateUI can show or hide
    // it apart from the menu entry.
    CUICommand& bar = entry(ID_InstNewBar, -1, -1, 0x100001);
    bar.m_nDeactivation = 0x100001;
    bar.OnCommand(this, &CQvIdentityViewPane::OnInstNew);
    entry(ID_PersonCommand, -1, -1, 0x100001).m_nDeactivation = 0x100001;
    UIEndPopupMenu();

    // These ids are registered outside any pop-up and without texts, so that the commands have
    // handlers; AddCountryMenuItems supplies the localised names when it appends the items.
    for (int id = ID_WORLDREGIONS_SELECT_FIRST; id < ID_WORLDREGIONS_SELECT_FIRST + kCountryMenuLimit; ++id)
        entry(id, -1, -1, 0).OnCommandRange(this, &CQvIdentityViewPane::OnWorldRegionSelect);
    for (int id = ID_OPTION_SELECT_FIRST; id <= ID_OPTION_SELECT_LAST; ++id)
        entry(id, -1, -1, 0).OnCommandRange(this, &CQvIdentityViewPane::OnOptionSelect);
    entry(1553, -1, -1, 0).OnCommand(this, &CQvIdentityViewPane::OnGroupTipCheck);

}

void CQvIdentityViewPane::InitCommandBar()
{
    using namespace idcommands;
    using EditorHandler = void (CEditor::*)();
    // The toolbar has a command set of its own, separate from the menus. m_pEditor is used here
    // without a test, so it must be set; Show, which calls this, checks it first.
    CQvLocalizedUICommandSet& set = m_CommandBar;
    set.m_nDefaultActivation = kToolbarActivation;
    set.m_nDefaultDeactivation = kDeactivation;
    auto tool = [&](int id, int text, int tip, EditorHandler handler) {
        CUICommand& command = set.UIAddCommand(id);
        command.m_nTextID = text;
        command.m_nTipTextID = tip;
        command.m_nActivation = kToolbarActivation;
        command.m_nDeactivation = kDeactivation;
        command.m_nParent = set.m_nCurrentPopup;
        // An entry without a handler, such as 61000, gets no images and no action here.
        if (handler) {
            command.m_pImage = m_pEditor->GetCommandBarImage(id, false);
            command.m_pCheckedImage = m_pEditor->GetCommandBarImage(id, true);
            command.OnCommand(m_pEditor, handler);
        }
    };
    set.UIBeginPopupMenu(ID_MainMenu, -1, kToolbarActivation, kDeactivation);
    m_pEditor->AddCommonCommands(set);
    tool(33034, 64, -1, &CEditor::OnEmail);
    tool(35349, 302, 303, &CEditor::OnSave);
    set.UIAddFlexibleSpace();
    tool(61000, -1, -1, nullptr);
    set.UIAddSeparator();
    set.UIEndPopupMenu();
}

void CQvIdentityViewPane::Show()
{
    CQvDocumentViewPane::Show();
    // A pane that is shown while another one is the editor's current document pane leaves the
    // toolbar alone.
    if (!m_pEditor || m_pEditor->GetCurrentDocumentPane() != this)
        return;
    // Built on first use: the panes are made before the window's command images.
    if (m_CommandBar.m_arrCommands.GetCount() == 0)
        InitCommandBar();
    FillUpCommandBar();
}

void CQvIdentityViewPane::OnUndoCmd()
{
    if (!m_pEditor)
        return;
    // The queue is the editor's. The undo and redo commands are refreshed afterwards because each
    // step changes what can be undone or redone next.
    m_pEditor->GetUndoQueue().Undo();
    m_pEditor->UpdateUndoCommands();
}

void CQvIdentityViewPane::OnRedoCmd()
{
    if (!m_pEditor)
        return;
    m_pEditor->GetUndoQueue().Redo();
    m_pEditor->UpdateUndoCommands();
}

void CQvIdentityViewPane::GetInstanceManagementMenu(CZotUIMenu& menu)
{
    if (!m_pEditor || !UIFillUpMenu(menu, idcommands::ID_MenuInstances, m_pEditor, m_pEditor))
        ZOTASSERT(!"the instance menu is built");
}

bool CQvIdentityViewPane::UdateInstancePasteCommandStateCB(CZotUICommandEvent& event)
{
    // Runs once the item is in the menu and lifts the disabled state that OnUpdateUI gives it when
    // IsPasteInstance agrees. An event without a command id is taken to mean the paste command.
    if (event.m_eEvent == CZotUICommandEvent::eventAfterAddingMenuItem && m_pEditor)
        m_pEditor->UIModifyState(event.m_nCommandID ? event.m_nCommandID : idcommands::ID_InstPaste,
                                 kZotUIStateDisabled, !IsPasteInstance());
    return false;
}

bool CQvIdentityViewPane::AddAdditionalTabsMenuItemsCB(CZotUICommandEvent&)
{
    return false;
}

// ---- command states -------------------------------------------------------------------------

CQvIdentityViewPane::CommandConditions CQvIdentityViewPane::Conditions()
{
    // A snapshot, so that all states of one update rest on the same facts. The group name, the
    // instance count and the instance flag are filled in just for an instance group; otherwise
    // they keep their defaults and must be read together with group.
    CommandConditions c;
    c.loaded = IsLoaded();
    c.encrypted = m_Identity.m_bEncrypted != 0;
    CStringW group, instance;
    bool summary = false, instanceShown = false;
    const bool known = GetCurrentGroupInstance(group, instance, summary, instanceShown);
    // The summary page never counts as a group, even when a group name came back with it.
    c.group = known && !summary && QVIsInstanceGroup(group);
    if (c.group) {
        c.groupName = group;
        c.instances = InstanceCount(m_Identity.m_FieldSet.GetGroupInstances(group));
        c.instance = instanceShown;
    }
    c.contact = m_DocumentItem.GetObjectMode() == QV_OBJ_MODE_CONTACT;
    // Phone prefixes can be chosen on the summary page and in the Person group.
    c.phonePrefix = c.loaded && known && (summary || group == u"Person");
    return c;
}

void CQvIdentityViewPane::OnUpdateUI(bool active)
{
    using namespace idcommands;
    if (!m_pEditor)
        return;
    CEditor& e = *m_pEditor;
    // Runs before the test of active, so a pane that is not active leaves these commands hidden,
    // disabled and unchecked. The active branch below sets the states again, except for
    // ID_PhonePrefixTitle, which stays off.
    for (int id : {ID_Protect, ID_Unprotect, ID_Protected, ID_DualPassword, ID_PhonePrefixTitle})
        e.UIShowEnableCheck(id, false, false, false);
    if (!active)
        return;
    const CommandConditions c = Conditions();
    const bool L = c.loaded, E = c.encrypted, G = c.group, I = c.instance;
    const int N = c.instances;
    e.UIShowEnableCheck(ID_Protected, true, L, E);
    // Visible when the identity can take a dual password, usable once it is loaded and encrypted,
    // and ticked for key scheme 1.
    e.UIShowEnableCheck(ID_DualPassword, m_Identity.CanMakeDualPasswordProtected(), E && L,
                        m_Identity.m_nKeyScheme == 1);
    // Protect and Unprotect are a pair: exactly one of them is shown, depending on whether the
    // identity is encrypted.
    e.UIShowEnableCheck(ID_Protect, !E, L, false);
    e.UIShowEnableCheck(ID_Unprotect, E, L, false);
    e.UIShowEnableCheck(ID_MenuCountry, true, L, false);
    e.UIShowEnableCheck(ID_MenuAdvanced, true, L && !c.contact, false);
    e.UIShowEnableCheck(ID_MenuIdentityType, true, L, false);
    const int32_t mode = m_DocumentItem.GetObjectMode();
    e.UIShowEnableCheck(ID_ForFormFilling, true, true, mode == QV_OBJ_MODE_DEF);
    e.UIShowEnableCheck(ID_Contact, true, true, mode == QV_OBJ_MODE_CONTACT);
    e.UIShowEnableCheck(ID_InstNewBar, G, G, false, true);
    e.UIShowEnableCheck(ID_MenuInstances, G, G, false);
    e.UIModifyState(ID_InstNew, kZotUIStateDisabled, !G);
    // Deleting and renaming need at least two instances and one of them on show. With a single
    // instance, N = 1, both stay disabled.
    for (int id : {ID_InstDelete, ID_InstRename})
        e.UIModifyState(id, kZotUIStateDisabled, !G || N < 2 || !I);
    // With one instance there is no doubt which one is meant, so none has to be on show. With N =
    // 3 and no instance on show these three are disabled.
    for (int id : {ID_InstClear, ID_InstClone, ID_InstCopy})
        e.UIModifyState(id, kZotUIStateDisabled, !G || (N > 1 && !I));
    // Enabled by the paste callback when the pasteboard holds an instance of the group.
    e.UIShowEnableCheck(ID_InstPaste, G && (N < 2 || I), false, false);
    e.UIShowEnableCheck(ID_PersonCommand, c.phonePrefix, true, false);
    e.UIShowEnableCheck(ID_MenuPhonePrefix, true, c.phonePrefix, false);
    // -1 matches none of the modes, so no entry is ticked while nothing is loaded. Mode 1 ticks
    // ID_PhonePrefixNone + 1, the second entry.
    const int prefixMode = L ? int(m_Identity.GetPhonePrefixMode()) : -1;
    for (int id = ID_PhonePrefixNone; id <= ID_PhonePrefixCountryCode; ++id)
        e.UIModifyState(id, kZotUIStateChecked, c.phonePrefix && prefixMode == id - ID_PhonePrefixNone);
    if (G) {
        const auto icon = m_mGroupIcons.find(c.groupName);
        if (icon != m_mGroupIcons.end()) {
            CZotUIImage* image = m_GroupIconImages.GetImage(int(icon->second), 0);
            // The icon is loaded on first use and found in the image list from then on.
            if (!image) {
                m_GroupIconImages.AddIcon(int(icon->second), icon->second, 0);
                image = m_GroupIconImages.GetImage(int(icon->second), 0);
            }
            // This runs on every idle update, so the command is marked pending just when its image
            // really changes, as on moving to another group.
            if (e.UIGetImage(ID_MenuInstances) != image) {
                e.m_mapImage[ID_MenuInstances] = image;
                e.SetPending(ID_MenuInstances);
            }
        }
    }
    for (int id : {36389, 32837, 36523, 36524, ID_Overwrite})
        e.SetStatusText(id, StatusText(id));
}

CStringW CQvIdentityViewPane::StatusText(int id)
{
    using namespace idcommands;
    switch (id) {
    case 36389: {
        CQvObjectAttributes attrs;
        // An identity without a file name, or whose file attributes cannot be read, shows no time.
        if (m_Identity.GetFileName(true).IsEmpty() || !attrs.GetFileAttrs(m_Identity.GetFileName(true)))
            return CStringW();
        return GetModifyTimeString(CTime(attrs.m_nLastWriteTime));
    }
    case 32837:
        return GetProtectedStatusText(m_Identity.m_bEncrypted != 0, EnCipherType(m_Identity.m_nCipherType),
                                      EnCipherKeyScheme(m_Identity.m_nKeyScheme));
    case 36523:
        return m_DocumentItem.GetObjectMode() == QV_OBJ_MODE_CONTACT ? Text(24, u"Contact") : Text(23, u"My Identity");
    case 36524: {
        if (!IsLoaded())
            return CStringW();
        const CStringW country = m_Identity.GetCountry();
        // An identity without a country counts as United States. AddCountryMenuItems and
        // OnChangeCountry use the same default, so the status text, the ticked menu item and the
        // pop-up agree.
        return country.IsEmpty() ? CStringW(u"United States") : country;
    }
    case ID_Overwrite:
        return m_pEditor && m_pEditor->GetFlag(ID_Overwrite) ? Text(817, u" OVR") : Text(816, u" INS");
    default:
        return CStringW();
    }
}

// ---- identity type --------------------------------------------------------------------------

void CQvIdentityViewPane::OnForFormFilling()
{
    // Choosing the type the identity already has does nothing; otherwise it would start a store
    // and a sync for no change. OnContact mirrors this.
    if (!m_Identity.GetForFormFilling())
        SetForFormFilling(true);
}

void CQvIdentityViewPane::OnContact()
{
    if (m_Identity.GetForFormFilling())
        SetForFormFilling(false);
}

void CQvIdentityViewPane::SetForFormFilling(bool on)
{
    if (!IsLoaded())
        return;
    // Lives until the function returns, so the change of type, the time stamp and the refresh of
    // the window all fall within it.
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    CStringW error;
    // On failure the error is shown and the function ends before the document item, the time stamp
    // or the navigator is touched.
    if (!m_Identity.SetForFormFilling(on, error)) {
        QvErrorBox(4, GetEditorHWND(), error);
        return;
    }
    g_Settings.SetKelvanorTimeStampAndSync();
    // The object mode is part of the item's name object, so a new item is made under the same name
    // with the new mode. OnUpdateUI and StatusText read the mode from m_DocumentItem and would
    // otherwise still show the old type.
    const CQvObjectName renamed(m_DocumentItem.GetName(), QVTYPE_IDENTITY, on ? QV_OBJ_MODE_DEF : QV_OBJ_MODE_CONTACT);
    m_DocumentItem = CQvEditorItem(renamed);
    m_CurrentItem = m_DocumentItem;
    if (!m_pEditor)
        return;
    // Held over both steps, so the frame is updated after the navigator and the shown item match
    // again. The unlock must be reached on every path added between them.
    m_pEditor->LockUpdateEditorFrame();
    m_pEditor->UpdateNavigator();
    m_pEditor->ShowItem(m_DocumentItem);
    m_pEditor->UnlockUpdateEditorFrame();
}

// ---- countries ------------------------------------------------------------------------------

bool CQvIdentityViewPane::AddCountryMenuItemsCB(CZotUICommandEvent& event)
{
    // The callback gets other events too; items are added for the fill event alone, or they would
    // appear more than once.
    if (event.m_eEvent != CZotUICommandEvent::eventFillMenu || !IsLoaded() || !m_pEditor)
        return false;
    AddCountryMenuItems(event.m_menu, m_pEditor->GetCountries());
    return false;
}

void CQvIdentityViewPane::AddCountryMenuItems(CZotUIMenu& menu, const ZOT::CZotArray<CLocalizedCountryInfo>& countries)
{
    using namespace idcommands;
    if (countries.IsEmpty()) {
        ZOTASSERT(!"a list of countries");
        return;
    }
    CStringW country = m_Identity.GetCountry();
    if (country.IsEmpty())
        country = u"United States";
    // Stays -1 when the identity's country is not in the list, and then no item is ticked.
    int position = -1;
    for (size_t i = 0; i < countries.GetCount() && position < 0; ++i)
        if (countries[i].m_sName == country)
            position = int(i);
    const int count = std::min(int(countries.GetCount()), kCountryMenuLimit);
    for (int i = 0; i < count; ++i) {
        const bool checked = i == position;
        // The id is the position in the list: the sixth country gets ID_WORLDREGIONS_SELECT_FIRST
        // + 5, and OnWorldRegionSelect turns that back into 5. The list passed in must therefore
        // be the editor's own, because ChangeCountry looks the position up there.
        menu.AppendMenu(checked ? kZotUIMenuChecked : 0, ID_WORLDREGIONS_SELECT_FIRST + i, countries[size_t(i)].m_sLocalizedName);
        if (m_pEditor)
            m_pEditor->UIShowEnableCheck(ID_WORLDREGIONS_SELECT_FIRST + i, true, true, checked);
    }
}

void CQvIdentityViewPane::OnWorldRegionSelect(int id)
{
    using namespace idcommands;
    const int position = id - ID_WORLDREGIONS_SELECT_FIRST;
    if (position < 0 || position >= idcommands::kCountryMenuLimit) {
        ZOTASSERT(!"a country command");
        return;
    }
    ChangeCountry(position);
}

void CQvIdentityViewPane::ChangeCountry(int position)
{
    if (!m_pEditor || !IsLoaded())
        return;
    const auto& countries = m_pEditor->GetCountries();
    // The id range allows positions up to 299 whatever the length of the list, so the position is
    // checked again against the real count.
    if (position < 0 || size_t(position) >= countries.GetCount()) {
        ZOTASSERT(!"a country of the list");
        return;
    }
    // Noted before the reload so that the same page can be selected again afterwards. A failure
    // here is asserted but does not stop the change of country.
    CStringW group, instance;
    bool summary = false, instanceShown = false;
    if (!GetCurrentGroupInstance(group, instance, summary, instanceShown))
        ZOTASSERT(!"the group and instance on show");
    // Has to come before the reload, which may replace the control that is being edited.
    if (m_pCurrentCtrl)
        UpdateValue(m_pCurrentCtrl, false);
    m_Identity.SetCountry(countries[size_t(position)].m_sName);
    SetModified(true);
    // Stored and read again, the identity gets the fields of its new country;
    // a store that fails leaves it loaded with its edits.
    m_pEditor->Reload();
    // The reload can end with nothing loaded, and then there is no page to select.
    if (!IsLoaded())
        return;
    SelectGroupInstance(summary, group, instanceShown, instance);
    Update(nullptr, idcommands::kHintSelection, nullptr);
}

bool CQvIdentityViewPane::ChangeCountryTo(const CStringW& country)
{
    if (!m_pEditor)
        return false;
    const auto& countries = m_pEditor->GetCountries();
    // Compares the list's own names, not the localised ones. True means that the country was
    // found, not that the change went through.
    for (size_t i = 0; i < countries.GetCount(); ++i)
        if (countries[i].m_sName == country) {
            ChangeCountry(int(i));
            return true;
        }
    return false;
}

bool CQvIdentityViewPane::OnChangeCountry()
{
    // m_nSelfChange is tested first, so a selection the pane makes itself is not taken for the
    // user's choice.
    if (m_nSelfChange || !m_pCountrySelect || !m_pEditor || !IsLoaded())
        return true;
    const int position = m_pCountrySelect->GetSelectedItem();
    if (position < 0 || size_t(position) >= m_pEditor->GetCountries().GetCount())
        return true;
    const CStringW country = m_pEditor->GetCountries()[size_t(position)].m_sName;
    // Both sides use the default country, so picking United States for an identity that names no
    // country changes nothing and causes no reload.
    if (country == (m_Identity.GetCountry().IsEmpty() ? CStringW(u"United States") : m_Identity.GetCountry()))
        return true;
    // The reload rebuilds the title pane and this pop-up with it: it waits
    // until the pop-up's event is over, and for a pane that still exists.
    std::weak_ptr<bool> alive = m_pAlive;
    // The name is captured and not the position, so it is looked up afresh in whatever list the
    // editor has by then. The weak pointer must be tested before this is used, since the pane may
    // be gone when the call runs.
    platform::ui::App().Async([this, alive, country] {
        if (alive.lock())
            ChangeCountryTo(country);
    });
    return true;
}

// ---- phone prefix and options ---------------------------------------------------------------

void CQvIdentityViewPane::OnPhonePrefixMode(int id)
{
    using namespace idcommands;
    if (!IsLoaded() || id < ID_PhonePrefixNone || id > ID_PhonePrefixCountryCode)
        return;
    // The three ids from 36536 to 36538 become the modes 0 to 2, the reverse of the tick test in
    // OnUpdateUI.
    m_Identity.SetPhonePrefixMode(CIdentity::COptionPhonePrefixMode(id - ID_PhonePrefixNone));
    if (m_pCurrentCtrl)
        UpdateValue(m_pCurrentCtrl, false);
    SetModified(true);
    // Unlike a new country or option, a new prefix mode needs no reload: the pane refreshes its
    // data in place and stays active.
    Update(nullptr, kHintData, nullptr);
    ActivateUI(true);
}

void CQvIdentityViewPane::OnOptionSelect(int id)
{
    using namespace idcommands;
    if (!IsLoaded() || !m_pEditor)
        return;
    if (id < ID_OPTION_SELECT_FIRST || id > ID_OPTION_SELECT_LAST) {
        ZOTASSERT(!"an option command");
        return;
    }
    const auto& options = CIdentity::m_lStaticOptions;
    if (options.IsEmpty()) {
        ZOTASSERT(!"the static options");
        return;
    }
    // Option commands are numbered by walking the static options: a yes/no option takes one id, a
    // select option one for each variant. For a yes/no option, a select with three variants and
    // another yes/no option, the offsets are 0, then 1 to 3, then 4; offset 2 is the second
    // variant. Whatever hands out these ids must count in the same way.
    int next = ID_OPTION_SELECT_FIRST;
    bool found = false;
    CStringW upload;
    for (POSITION pos = options.GetHeadPosition(); pos && !found;) {
        const CIdentity::COption& option = options.GetNext(pos);
        if (option.m_Type == CIdentity::optionYesNo) {
            // The counter must advance on a mismatch as well, or the ids after it would be read as
            // the wrong option.
            if (next++ != id)
                continue;
            found = true;
            CStringW value;
            // A missing value and an empty one both mean off. The command toggles: off becomes
            // "+", and anything else becomes empty.
            const bool off = !m_Identity.GetOption().Lookup(option.m_sName, value) || value.IsEmpty();
            m_Identity.SetOptionValue(option.m_sName, off ? CStringW(u"+") : CStringW());
            // Remembered just when the option is switched on, because its name is then used as the
            // group to open after the reload.
            if (off && option.m_sName.CompareNoCase(u"App Upload") == 0)
                upload = option.m_sName;
        } else if (option.m_Type == CIdentity::optionSelect) {
            for (POSITION v = option.m_lsVariants.GetHeadPosition(); v;) {
                const CIdentity::COptionVariant& variant = option.m_lsVariants.GetNext(v);
                if (next++ != id)
                    continue;
                found = true;
                m_Identity.SetOptionValue(option.m_sName, variant.m_sName);
                // Leaves the loop over the variants; the outer loop then ends because found is
                // set.
                break;
            }
        } else {
            ZOTASSERT(!"an option of a known kind");
            return;
        }
    }
    // Reached when the id lies in the option range but beyond the last option that exists; nothing
    // has been changed by then.
    if (!found) {
        ZOTASSERT(!"the option of the command");
        return;
    }
    SetModified(true);
    m_pEditor->Reload();
    // Opens the group named after the option that was just switched on. This must wait for the
    // reload, and it is skipped when the reload left nothing loaded.
    if (!upload.IsEmpty() && IsLoaded()) {
        SelectGroupInstance(false, upload, false, CStringW());
        Update(nullptr, kHintSelection, nullptr);
    }
}

void CQvIdentityViewPane::OnGroupTipCheck() {}
