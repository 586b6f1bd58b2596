/*
 * Shows one identity in the editor as a summary, a form for a group or the custom fields, and
 * edits a working copy of it. OnLoad fills m_Identity from the settings store and Store writes it
 * back to disk. The selection is held twice: m_CurrentItem is the navigator's choice, while
 * m_enCurrentGroup and m_mSelectedIntances say what the view was built for. SelectGroupInstance
 * changes the first; Update carries it over to the second and rebuilds. m_pCurrentCtrl points into
 * the control list that DetachView clears, so pending text must go through UpdateValue before a
 * rebuild.
 */
#include "MacEditorIdentityPane.h"

#include "EditorFrame.h"
#include "QvPrompts.h"
#include "zot-localize.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "ui/Control.h"
#include "ui/Window.h"
#include "zot-utf.h"

namespace {

// The editor flag that switches typing to overwrite.
constexpr int ID_Flag_OverwriteMode = 35364;
// Update hints.
constexpr int kHintTitle = 2;
// Hints are bits tested with &, so they can be combined: 6 asks for both title and data. A hint of
// 0 means a full update, and Update ignores a hint of exactly 1.
constexpr int kHintData = 4;
constexpr int kHintRebuild = 8;
constexpr int kHintSelection = 0x100;

constexpr unsigned IDS_CannotRead = 829;
constexpr unsigned IDS_PolicyCommandDisabled = 2089;

// The name is the key by which the field set knows the group, not the text shown; GroupCaption
// makes the shown text from it.
struct CGroupEntry
{
    const char16_t* name;
    int image;
    unsigned icon;
};
// The constructor copies this table into the two maps. A group that is not listed here gets a null
// image from GroupImage and trips the assertion in OnGetChildren.
constexpr CGroupEntry kGroups[] = {
    {u"Person", CQvEditorImages::enImage_Person, 986},
    {u"Passport", CQvEditorImages::enImage_Passport, 839},
    {u"Business", CQvEditorImages::enImage_Business, 983},
    {u"Location", CQvEditorImages::enImage_Address, 974},
    {u"Credit Card", CQvEditorImages::enImage_CreditCard, 989},
    {u"Bank Account", CQvEditorImages::enImage_BankAccount, 980},
    {u"Default Password", CQvEditorImages::enImage_Authentication, 996},
    {u"Car", CQvEditorImages::enImage_Car, 968},
    {u"App Upload", CQvEditorImages::enImage_AppUpload, 977},
    {u"Custom", CQvEditorImages::enImage_Custom, 993},
};

/** The last "/" component of a path, and the one before it. */
void SplitLast(const CStringW& path, CStringW& parent, CStringW& last)
{
    // "A/Person/Home" gives last "Home" and parent "Person". A trailing slash matters: "A/Person/"
    // gives an empty last and parent "Person", which is how the unnamed default instance of a
    // group is written. Without a slash the whole path is last and parent is empty.
    const int slash = path.ReverseFind(u'/');
    last = slash < 0 ? path : path.Mid(slash + 1);
    const CStringW head = slash < 0 ? CStringW() : path.Left(slash);
    const int before = head.ReverseFind(u'/');
    parent = before < 0 ? head : head.Mid(before + 1);
}

// Being read from disk is not enough: an encrypted identity must also have been decrypted, and in
// both cases the values must have been parsed. Code that reads or changes field values relies on
// all of this.
bool IsLoadedIdentity(const CIdentity& identity)
{
    return identity.m_bLoaded && (!identity.m_bEncrypted || identity.m_bDecryptedOK) && identity.m_bValuesParsed;
}

/** The field info of a custom field that a field id names by its position or by its name. */
CStringW CustomFieldInfoName(const CIdentityFieldSet& set, const CStringW& part)
{
    // The controls' own tags give the field's position; an id may also name
    // the field, as the user sees its name.
    const auto& custom = set.m_aCustomFields;
    // Starting from false for an empty part keeps the loop below from treating an empty string as
    // a number.
    bool digits = !part.IsEmpty();
    for (int i = 0; i < part.GetLength(); ++i)
        digits = digits && part[i] >= u'0' && part[i] <= u'9';
    // A number beyond the last field is not taken as a position and falls through to the name
    // search, so a field whose name is made of digits can still be found.
    if (digits && size_t(zot_wcstoi(part.GetString(), nullptr, 10)) < custom.GetCount())
        return part;
    // Names are kept in the form of match strings (lower-case words).
    const CStringW wanted = CMatchStringData(part).GetStringRepresentation();
    // The first field with a matching name wins. If the third custom field matches, the result is
    // "2", because positions count from zero.
    for (size_t i = 0; i < custom.GetCount(); ++i)
        if (custom[i].m_Format.m_Caption.GetStringRepresentation() == wanted) {
            CStringW position;
            position.Format(u"%d", int(i));
            return position;
        }
    // Nothing matched, so the part goes back unchanged and the caller's search by field name
    // decides.
    return part;
}

} // namespace

// ---- construction ------------------------------------------------------------------------

CQvIdentityViewPane::CQvIdentityViewPane(CEditor* editor, bool flag)
    : CQvDocumentViewPane(editor), m_bConstructionFlag(flag)
{
    for (const CGroupEntry& entry : kGroups) {
        m_mGroupImages[entry.name] = entry.image;
        m_mGroupIcons[entry.name] = entry.icon;
    }
    InitCommands();
}

CQvIdentityViewPane::~CQvIdentityViewPane()
{
    // The controls' callbacks point at objects this pane owns, so they are cut while those objects
    // still exist.
    DetachView();
}

// ---- document ------------------------------------------------------------------------------

bool CQvIdentityViewPane::IsLoaded()
{
    return IsLoadedIdentity(m_Identity);
}

// Returns true only for an identity whose values can be shown. A false result has two forms: the
// identity could not be read, with the reason in error, or it was read but is still locked, with
// passwordNeeded set.
bool CQvIdentityViewPane::OnLoad(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool&)
{
    // The old view goes before the read, so a failed read leaves no controls on screen even though
    // m_Identity is untouched.
    DetachView();
    CLockingPtr<CQVSettings::CQVIdentity> ptr("IdEdit1");
    CStringW modelError;
    if (!g_Settings.GetIdentity(ptr, modelError, item.GetObjectName(), CStringW(), true, true, true) ||
        ptr.IsNull()) {
        const CStringW typeName = CLocalizedString(CQVSettings::GetQvTypeObjectIds(QVTYPE_IDENTITY, false));
        error = CLocalizedString(IDS_CannotRead, typeName, item.GetItemName(), modelError);
        return false;
    }
    // This comes after the successful read because it wipes the working copy, which a failed read
    // should leave alone.
    Unload();
    m_Identity = *ptr.Get();
    m_Identity.SetName(item.GetObjectName(), g_Settings.GetRootUserDataDir());
    m_Identity.UpdateAttributesFromFile();
    // The file's attributes are remembered as they are at load time; IsUptodate compares against
    // them to notice a change made outside this pane.
    m_LoadedAttrs = CQvObjectAttributes();
    m_LoadedAttrs.GetFileAttrs(m_Identity.GetFileName(true));
    if (IsLoadedIdentity(*ptr.Get()))
        return true;
    // The locked identity stays in m_Identity although the load reports false, so its name and
    // encryption state remain available to the other methods.
    passwordNeeded = true;
    // Failed tries are reported only when the file was read and decryption did not succeed. In
    // other cases the count is 0, so the message does not speak of a wrong password.
    const bool failed = ptr->m_bEncrypted && ptr->m_bLoaded && !ptr->m_bDecryptedOK;
    GetDecryptError(false, item, failed ? (m_pEditor ? m_pEditor->GetFailedPasswordTries() : 0) : 0, error);
    return false;
}

bool CQvIdentityViewPane::Store(CStringW& error)
{
    if (!IsLoaded()) {
        ZOTASSERT(!"IsLoaded()");
        return false;
    }
    // The control being edited may hold text that has not reached m_Identity yet; without this
    // step that text would be left out of the saved file.
    if (m_pCurrentCtrl)
        UpdateValue(m_pCurrentCtrl, false);
    if (!m_Identity.StoreIdentity(false, error))
        return false;
    m_Identity.StoreCurrentInstances();
    // Saving changes the file's attributes. Taking them again keeps IsUptodate from mistaking the
    // pane's own write for an outside change; after a failed save the old ones stay.
    m_LoadedAttrs.GetFileAttrs(m_Identity.GetFileName(true));
    return true;
}

void CQvIdentityViewPane::Unload()
{
    DetachView();
    if (m_pCurrentCtrl)
        UpdateValue(m_pCurrentCtrl, false);
    // With no current group UpdateView refuses to build, and the next SetCurrentGroupInstance
    // reports a change whatever it is given.
    m_enCurrentGroup = enCG_None;
    m_sCurrentStandardGroup.Empty();
    m_mSelectedIntances.clear();
    m_pCurrentCtrl = nullptr;
    // An empty current item makes the next Update fall back to the document item, so a newly
    // loaded identity does not open at a group of the previous one.
    m_CurrentItem = CQvEditorItem();
    CQvDocumentViewPane::Unload();
    m_Identity.ClearID(1);
    m_Identity.m_IdentityName = CQvObjectName(CStringW(), QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    m_Identity.m_sDataDir.Empty();
    m_LoadedAttrs = CQvObjectAttributes();
}

// The slot is both input and output: data already in it is destroyed and replaced by a new
// snapshot of the working copy, which the caller then holds.
bool CQvIdentityViewPane::GetData(CQvDocumentData** data)
{
    if (!data)
        return false;
    if (*data)
        (*data)->Destroy();
    *data = new CQvIdentityDocData(CStringW(), m_Identity);
    return true;
}

// Puts a snapshot back in three steps: replace the values, select the group its field id names,
// then rebuild and restore the focus. Null or data of another kind is refused before anything
// changes.
bool CQvIdentityViewPane::SetData(CQvDocumentData* data)
{
    auto* snapshot = dynamic_cast<CQvIdentityDocData*>(data);
    if (!snapshot)
        return false;
    // The cast limits the assignment to the CIdentity part; members that the derived type adds
    // keep their present values.
    static_cast<CIdentity&>(m_Identity) = snapshot->m_Identity;
    // The control on show holds text of the state being left: never write it back.
    m_pCurrentCtrl = nullptr;
    CStringW group, instance, field;
    bool hasInstance = false, hasField = false, hasSection = false;
    int section = -1;
    CStringW focusField;
    if (!ParseFieldId(snapshot->m_sFieldId, group, hasInstance, instance, hasField, field, hasSection, section))
        group.Empty();
    // Ids of custom fields are one part shorter than the others, so the parsed parts shift:
    // "Custom/3/1" arrives as instance "3" and field "1", meaning field 3 and section 1.
    if (group == u"Custom") {
        SelectGroupInstance(false, group, false, CStringW());
        ZOTASSERT(hasInstance && hasField);
        focusField = instance;
        section = hasField ? zot_wcstoi(field.GetString(), nullptr, 10) : -1;
        hasField = hasInstance && hasField;
    } else if (group.IsEmpty()) {
        SelectGroupInstance(true, CStringW(), false, CStringW());
        section = -1;
    } else {
        SelectGroupInstance(false, group, hasInstance, instance);
        focusField = field;
        if (!hasSection)
            section = -1;
    }
    // The full rebuild has to come before the focus calls, because they search the controls it
    // creates. Hint 0 rebuilds even when the selection is the same as before.
    Update(nullptr, 0, nullptr);
    // The custom field is looked up in the restored field set, so a name in the id turns into the
    // position the field has there.
    if (hasField && group == u"Custom")
        focusField = CustomFieldInfoName(m_Identity.m_FieldSet, focusField);
    if (hasField)
        SetFocusToField(focusField, section, false);
    else
        SetFocusToFirstEditableField();
    // The restored identity may have other instances or protection: its row follows.
    if (m_pEditor)
        m_pEditor->OnItemChange(m_DocumentItem);
    return true;
}

// An unnamed identity, or a file whose attributes cannot be read, counts as out of date.
bool CQvIdentityViewPane::IsUptodate()
{
    const CStringW path = m_Identity.GetFileName(true);
    if (m_Identity.m_IdentityName.m_sName.IsEmpty() || path.IsEmpty())
        return false;
    CQvObjectAttributes now;
    return now.GetFileAttrs(path) && now == m_LoadedAttrs;
}

// Returns false when the state was left alone because the identity is not loaded, policy forbids
// the change or no password was given. Asking for the state it already has succeeds without
// marking the document modified.
bool CQvIdentityViewPane::SetProtectionChecked(bool on)
{
    if (!IsLoaded())
        return false;
    if (on && !m_Identity.m_bEncrypted) {
        if (g_Settings.GetDisableProtectCommand()) {
            QvErrorBox(4, GetEditorHWND(), CLocalizedString(IDS_PolicyCommandDisabled));
            return false;
        }
        // The password is obtained before anything is changed, so cancelling the prompt leaves the
        // identity unencrypted.
        CStringW password;
        if (!g_Settings.AskPasswordToEncrypt(GetEditorHWND(), password))
            return false;
        m_Identity.SetEncrypted(true);
        m_Identity.SetPassword(password);
        SetModified(true);
    } else if (!on && m_Identity.m_bEncrypted) {
        if (g_Settings.GetDisableUnprotectCommand()) {
            QvErrorBox(4, GetEditorHWND(), CLocalizedString(IDS_PolicyCommandDisabled));
            return false;
        }
        // The qualified name calls CIdentity's own SetEncrypted even if the derived type has one
        // too; switching protection on uses the unqualified call.
        m_Identity.CIdentity::SetEncrypted(false);
        SetModified(true);
    }
    if (m_pProtectionButton)
        m_pProtectionButton->SetCheck(on);
    return true;
}

void CQvIdentityViewPane::SetDualPasswordMode(bool on)
{
    if (!IsLoaded())
        return;
    // Key scheme 1 is the dual password mode. The comparison avoids marking the document modified
    // when the mode is already right, and the cipher type is passed through unchanged.
    if ((m_Identity.m_nKeyScheme == 1) != on) {
        m_Identity.SetCipherType(m_Identity.m_nCipherType, on ? 1 : 0);
        SetModified(true);
    }
}

// Scheme 1 on an unencrypted identity reads as false, since no password is in use there.
bool CQvIdentityViewPane::GetDualPasswordMode()
{
    return m_Identity.m_bEncrypted && m_Identity.m_nKeyScheme == 1;
}

bool CQvIdentityViewPane::CanCopyHome()
{
    return !m_Identity.m_bEncrypted || IsLoaded();
}

// Saves the identity under the target's name. Pending text is taken over first so that the copy
// contains what the user sees.
bool CQvIdentityViewPane::CopyHome(const CQvEditorItem& target, CStringW& error)
{
    if (m_pCurrentCtrl)
        UpdateValue(m_pCurrentCtrl, false);
    // The new name and password are set on this copy, so the open document keeps its own.
    CQVSettings::CQVIdentity copy(m_Identity);
    bool stored = false;
    if (m_Identity.m_bEncrypted && !IsLoaded()) {
        // The values of a locked identity are not available here, so it is cloned by name instead
        // of being stored from the working copy.
        stored = g_Settings.CloneIdentity(m_Identity.GetName(), target.GetObjectName(), false, error);
    } else {
        if (m_Identity.m_bEncrypted) {
            CStringW password;
            if (!g_Settings.AskPasswordToEncrypt(GetEditorHWND(), password)) {
                // False with an empty error tells a cancelled prompt apart from a failure that has
                // a message.
                error.Empty();
                return false;
            }
            copy.SetPassword(password);
        }
        copy.SetName(target.GetObjectName(), g_Settings.GetRootUserDataDir());
        stored = copy.StoreIdentity(false, error);
    }
    if (!stored)
        return false;
    g_Settings.UpdateObjectUsageInfo(target.GetObjectName(), true, true);
    return true;
}

// Only an unmodified identity has its instance choices stored here; with unsaved edits this step
// is left out.
void CQvIdentityViewPane::OnBeforeFillForms()
{
    if (!IsModified() && IsLoaded())
        m_Identity.StoreCurrentInstances();
}

// ---- view ----------------------------------------------------------------------------------

void CQvIdentityViewPane::Update(CQvView*, int hint, void*)
{
    // This tests for the exact value, not a bit: a hint of 3 still goes on and refreshes the
    // title.
    if (hint == 1)
        return;
    bool changed = false;
    if (hint == 0 || (hint & kHintSelection)) {
        CStringW group, instance;
        bool summary = false, instanceShown = false;
        if (!GetCurrentGroupInstance(group, instance, summary, instanceShown)) {
            if (!IsLoaded())
                return;
            // Nothing chosen inside the identity yet: the document item itself.
            m_CurrentItem = m_DocumentItem;
            GetCurrentGroupInstance(group, instance, summary, instanceShown);
        }
        // From here on pointers carry the choice. A null group means the summary of the identity,
        // a null instance means the summary of the group, and a pointer to an empty string means
        // the unnamed default instance.
        const CStringW* groupArg = summary ? nullptr : &group;
        if (instanceShown) {
            changed = SetCurrentGroupInstance(groupArg, &instance);
        } else {
            const CStringW empty;
            // A group node shows a summary when the group has several instances. With one or none
            // it goes straight to the form of the default instance.
            const bool groupSummary = !summary && DoesShowGroupSummaryByDefault(group);
            changed = SetCurrentGroupInstance(groupArg, groupSummary ? nullptr : &empty);
        }
    }
    if (m_pEditor)
        m_bOverwriteMode = m_pEditor->GetFlag(ID_Flag_OverwriteMode);
    // A title hint alone does not rebuild the view. With hint 6 the view is rebuilt first and the
    // title is then refreshed on the new controls.
    if (hint == 0 || (hint & (kHintSelection | kHintRebuild | kHintData)) || changed)
        UpdateView();
    if ((hint == 0 || (hint & kHintTitle)) && m_pContent) {
        // The item's name or the language changed: the title is made again from them.
        if (m_pTitleLabel)
            m_pTitleLabel->SetText(TitleText());
        m_pContent->UpdateTextId();
    }
}

// Takes the view apart in a fixed order: callbacks, then active editing, then the table, then the
// lists and pointers to its parts. It can be called with no view present.
void CQvIdentityViewPane::DetachView()
{
    // The controls' handlers point at the field controls about to go: cut
    // them first, so that no late event reaches freed memory.
    for (auto& info : m_lsFieldInfo)
        for (auto& control : info->m_lsCtrl)
            if (IZotUIElement* element = control->GetControl())
                element->DetachAllCallbacks();
    // This walks m_lsFieldInfo to find the field being edited, so it has to run before that list
    // is cleared.
    EndEditingOfControls();
    if (m_pContent) {
        m_pContent->SetVisible(false);
        if (m_pContentTable)
            m_pContentTable->RemoveElement(m_pContent);
        m_pContent = nullptr;
    }
    // The raw pointers in this map and in m_pCurrentCtrl refer to controls held by m_lsFieldInfo,
    // so they are dropped before that list is.
    m_mFieldCtrls.clear();
    m_pCurrentCtrl = nullptr;
    m_lsFieldInfo.clear();
    m_lsDNDHandlers.clear();
    m_aAccessibleNames.clear();
    m_pContentHandler = nullptr;
    m_pProtectionButton = nullptr;
    m_pTitleLabel = nullptr;
    m_pCountrySelect = nullptr;
    m_pPhonePrefixButton = nullptr;
    // The phone prefixes are taken from the identity again, so a rebuilt view starts from its
    // values and not from what was chosen in the old controls.
    m_sPhonePrefixCurrent = m_Identity.GetPhonePrefixCurrent();
    m_sPhonePrefixNational = m_Identity.GetPhonePrefixSpecified(1);
    m_sPhonePrefixCountryCode = m_Identity.GetPhonePrefixSpecified(2);
}

void CQvIdentityViewPane::EndEditingOfControls()
{
    // The window's field editor keeps pointing at the field it edits; a
    // field that goes with the table must be let go first, or the next
    // focus change reaches a destroyed field.
    platform::ui::Window* window = GetEditorHWND();
    platform::ui::FieldEditor* editor = window ? window->GetFieldEditor(false) : nullptr;
    if (!editor || !editor->Client())
        return;
    for (auto& info : m_lsFieldInfo)
        for (auto& control : info->m_lsCtrl) {
            if (!control->m_pEdit)
                continue;
            const std::shared_ptr<ZotTextField>& field = control->m_pEdit->TextFieldView();
            if (!field || editor->Client() != field.get())
                continue;
            // Giving up the first responder can already end the editing, which is why the client
            // is checked again before EndEditing is called.
            if (window->FirstResponder() == editor)
                window->MakeFirstResponder(nullptr);
            if (editor->Client() == field.get())
                field->EndEditing(platform::ui::TextMovement::Other);
            // The editor has one client at a time, so there is no need to look further once its
            // field is found.
            return;
        }
}

// Builds the view for m_enCurrentGroup from nothing; the caller must have set the current group
// first.
void CQvIdentityViewPane::UpdateView()
{
    DetachView();
    if (m_enCurrentGroup == enCG_None) {
        ZOTASSERT(!"m_enCurrentGroup != enCG_None");
        return;
    }
    if (!m_pContentTable)
        return;
    // The counter marks changes made by the pane itself while controls are filled. Each exit below
    // has to lower it again, or the pane would stay in that state.
    ++m_nSelfChange;
    CDNDHandler* content = CreateDNDHandler();
    content->m_nKind = 1;
    m_pContentHandler = content;
    IZotUIElement* table = nullptr;
    switch (m_enCurrentGroup) {
    case enCG_Summary:
        table = CreateSummaryTable(content);
        break;
    case enCG_Standard:
        // An entry in m_mSelectedIntances, even an empty string, means one instance is shown as a
        // form. No entry means the summary of the group.
        table = m_mSelectedIntances.count(m_sCurrentStandardGroup) ? CreateGroupInstanceTable(content)
                                                                    : CreateSummaryTable(content);
        break;
    case enCG_Custom:
        NormalizeCustomValues();
        table = CreateCustomTable(content);
        break;
    default:
        break;
    }
    if (!table) {
        ZOTASSERT(!"table != NULL");
        --m_nSelfChange;
        return;
    }
    auto* shown = new CZotUITablePane();
    shown->Builder().Add(CreateTitlePane(content)).FlexyWidth().EndRow();
    shown->Builder().Add(table).Flexy().EndRow();
    shown->Builder().EndLayout();
    m_pContentTable->Builder().Add(shown).Flexy().EndRow();
    m_pContentTable->Builder().EndLayout();
    m_pContent = shown;
    if (m_pEditor)
        content->SetWindow(m_pEditor->GetWindow());
    // The window is passed on after the table is in place, so handlers created while it was being
    // built are reached too.
    for (auto& handler : m_lsDNDHandlers)
        handler->SetWindow(GetEditorHWND());
    UpdateEditorClient();
    NameControls();
    --m_nSelfChange;
}

// ---- current group and instance --------------------------------------------------------------

bool CQvIdentityViewPane::GetCurrentGroupInstance(CStringW& group, CStringW& instance, bool& summary,
                                                  bool& instanceShown)
{
    // On this exit the output arguments keep their old values, so a caller must not use them after
    // false.
    if (!IsLoaded() || m_CurrentItem.IsEmpty())
        return false;
    group.Empty();
    instance.Empty();
    summary = instanceShown = false;
    CStringW parent, last;
    switch (m_CurrentItem.GetType()) {
    case CQvEditorItem::enType_File:
        summary = true;
        return true;
    case CQvEditorItem::enType_IdentityGroup:
        SplitLast(m_CurrentItem.GetName(), parent, last);
        group = last;
        return true;
    // Here instanceShown stays false: the node names a group and leaves the choice between form
    // and summary to Update.
    case CQvEditorItem::enType_GroupInstance:
        SplitLast(m_CurrentItem.GetName(), parent, last);
        group = parent;
        instance = last;
        // For an item ending in "Person/" the instance is empty but still shown, so this flag and
        // not the string tells whether one was chosen.
        instanceShown = true;
        return true;
    default:
        ZOTASSERT(!"a selected node of an unknown kind");
        return false;
    }
}

// Changes the navigator's item without rebuilding the view; callers follow with Update when the
// view must change. Returns whether the item differs from the one before.
bool CQvIdentityViewPane::SelectGroupInstance(bool summary, const CStringW& group, bool withInstance,
                                              const CStringW& instance)
{
    const CQvEditorItem before = m_CurrentItem;
    const CStringW name = m_DocumentItem.GetName();
    const int32_t mode = m_DocumentItem.IsEmpty() ? QV_OBJ_MODE_DEF : m_DocumentItem.GetObjectMode();
    // The unnamed instance gets a node of its own only in a group with several instances. With one
    // instance of "Person" the group node is used, and with two the item is "Person/".
    if (summary)
        m_CurrentItem = m_DocumentItem;
    else if (withInstance && (!instance.IsEmpty() || DoesShowGroupSummaryByDefault(group)))
        m_CurrentItem = CQvEditorItem(CQvEditorItem::enType_GroupInstance, mode, name, group + u"/" + instance);
    else
        m_CurrentItem = CQvEditorItem(CQvEditorItem::enType_IdentityGroup, mode, name, group);
    // A pane that is not the current one still records its item but leaves the navigator and the
    // toolbar state alone.
    if (m_pEditor && m_pEditor->GetCurrentDocumentPane() == this) {
        // The navigator follows quietly: refreshing the identity's subtree
        // there would select its node again and have the window load the
        // document from the data model over the working copy.
        m_pEditor->OnSelectionChange(this);
        ActivateUI(true);
    }
    return !(before == m_CurrentItem);
}

// Records what the view should show and returns whether that differs from what it shows now; the
// caller does the rebuild.
bool CQvIdentityViewPane::SetCurrentGroupInstance(const CStringW* group, const CStringW* instance)
{
    EnCurrentGroup kind = enCG_Summary;
    if (group)
        kind = *group == u"Custom" ? enCG_Custom : enCG_Standard;
    bool change = kind != m_enCurrentGroup;
    // The kind alone settles the summary and the custom fields. A standard group also needs the
    // same name, the same choice of form or summary, and the same instance.
    if (!change && kind == enCG_Standard) {
        const auto it = m_mSelectedIntances.find(*group);
        if (*group != m_sCurrentStandardGroup)
            change = true;
        else if ((instance != nullptr) != (it != m_mSelectedIntances.end()))
            change = true;
        else if (instance && *instance != it->second)
            change = true;
    }
    if (!change)
        return false;
    // Text is written back while the old group and instance are still current, so it belongs to
    // the fields it was typed into.
    if (m_pCurrentCtrl)
        UpdateValue(m_pCurrentCtrl, true);
    m_pCurrentCtrl = nullptr;
    m_enCurrentGroup = kind;
    // Just the entry of this group is set or erased; the entries of other groups stay in the map.
    if (kind == enCG_Standard) {
        m_sCurrentStandardGroup = *group;
        if (instance)
            m_mSelectedIntances[*group] = *instance;
        else
            m_mSelectedIntances.erase(*group);
    }
    return true;
}

// A group without an instance list counts as 0, which puts it with the single-instance groups that
// open as a form.
int CQvIdentityViewPane::InstanceCount(const CIdentityFieldSet::CGroupInstances* instances)
{
    if (!instances)
        return 0;
    ZOT::CZotArray<CStringW> names;
    instances->GetInstancesList(names);
    return int(names.GetCount());
}

bool CQvIdentityViewPane::DoesShowGroupSummaryByDefault(const CStringW& group)
{
    return InstanceCount(m_Identity.m_FieldSet.GetGroupInstances(group)) > 1;
}

// Works in the opposite direction to Update: the navigator's item is made again from the group and
// instance the view holds, for instance after an instance was renamed or removed.
void CQvIdentityViewPane::NotifyCurrentInstanceChanged()
{
    switch (m_enCurrentGroup) {
    case enCG_Standard: {
        const auto it = m_mSelectedIntances.find(m_sCurrentStandardGroup);
        const bool with = it != m_mSelectedIntances.end();
        SelectGroupInstance(false, m_sCurrentStandardGroup, with, with ? it->second : CStringW());
        break;
    }
    case enCG_Custom:
        SelectGroupInstance(false, u"Custom", false, CStringW());
        break;
    case enCG_Summary:
        SelectGroupInstance(true, CStringW(), false, CStringW());
        break;
    default:
        ZOTASSERT(!"no current group");
        break;
    }
}

CStringW CQvIdentityViewPane::CurrentInstance()
{
    const auto it = m_mSelectedIntances.find(m_sCurrentStandardGroup);
    // A missing entry means a summary is on show and no single instance is current. The empty
    // string returned here is also the name of the default instance, so callers should be on a
    // form when they ask.
    if (it == m_mSelectedIntances.end()) {
        ZOTASSERT(!"a current instance entry");
        return CStringW();
    }
    return it->second;
}

// ---- navigator ------------------------------------------------------------------------------

CStringW CQvIdentityViewPane::GroupCaption(const CStringW& group)
{
    return QvStringIdToLocalized(group, u"Group", group);
}

CZotUIImage* CQvIdentityViewPane::GroupImage(const CStringW& group, unsigned long variant)
{
    const auto it = m_mGroupImages.find(group);
    if (it == m_mGroupImages.end() || !m_pEditor)
        return nullptr;
    return m_pEditor->Images().GetImage(CQvEditorImages::EnImageIDs(it->second), variant);
}

// Lists the groups below an identity or the instances below a group. A parent of another kind
// succeeds with no children, while an identity that is unreadable or locked gives false.
bool CQvIdentityViewPane::OnGetChildren(const CQvEditorItem& parent, std::vector<CQvEditorItemData>& children)
{
    CQvEditorItem base;
    if (!QvGetDocumentBaseItem(parent, base))
        return false;
    // The lock is declared at function level because identity may point into the object it holds
    // until the list is complete.
    CLockingPtr<CQVSettings::CQVIdentity> ptr("GetChildren");
    const CIdentity* identity = nullptr;
    // The open document is listed from the working copy, so instances that are not saved yet
    // appear in the navigator.
    if (base == m_DocumentItem && IsLoaded()) {
        identity = &m_Identity;
    } else {
        CStringW error;
        if (!g_Settings.GetIdentity(ptr, error, base.GetObjectName(), CStringW(), true, true, true) ||
            ptr.IsNull() || !IsLoadedIdentity(*ptr.Get()))
            return false;
        identity = ptr.Get();
    }
    const CIdentityFieldSet& set = identity->m_FieldSet;
    auto add = [&](int category, const CStringW& name, const CStringW& text, const CStringW& imageGroup,
                   bool editable, bool hasChildren) {
        CQvEditorItemData data;
        data.m_nCategory = category;
        data.m_sName = name;
        data.m_DisplayInfo.m_sDisplayName = text;
        if (!m_mGroupImages.count(imageGroup))
            ZOTASSERT(!"a group with an image");
        data.m_DisplayInfo.m_pImage = GroupImage(imageGroup, 0);
        data.m_DisplayInfo.m_pAltImage = GroupImage(imageGroup, 1);
        data.m_DisplayInfo.m_bEditable = editable;
        data.m_DisplayInfo.m_bHasChildren = hasChildren;
        // The index is the size before the push, so children are numbered from 0 in the order they
        // are added.
        data.m_DisplayInfo.m_nIndex = int32_t(children.size());
        children.push_back(data);
    };
    if (parent.GetType() == CQvEditorItem::enType_File && parent.GetObjectType() == QVTYPE_IDENTITY) {
        for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;) {
            const CIdentityFieldSet::CStandardGroup& group = set.m_lsStandardGroups.GetNext(pos);
            const CIdentityFieldSet::CGroupInstances* instances = set.GetGroupInstances(group.m_sName);
            // This is the same limit as in DoesShowGroupSummaryByDefault, so a group that opens as
            // a form has no nodes below it.
            add(9, group.m_sName, GroupCaption(group.m_sName), group.m_sName, false,
                InstanceCount(instances) > 1);
        }
        // Contacts get no node for custom fields, and neither does an identity whose custom group
        // has no name.
        if (base.GetObjectMode() != QV_OBJ_MODE_CONTACT && !set.m_CustomGroup.m_sName.IsEmpty())
            add(9, set.m_CustomGroup.m_sName, GroupCaption(set.m_CustomGroup.m_sName), u"Custom", false, false);
    } else if (parent.GetType() == CQvEditorItem::enType_IdentityGroup) {
        CStringW ignored, group;
        SplitLast(parent.GetName(), ignored, group);
        for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;) {
            const CIdentityFieldSet::CStandardGroup& standard = set.m_lsStandardGroups.GetNext(pos);
            if (standard.m_sName != group)
                continue;
            const CIdentityFieldSet::CGroupInstances* instances = set.GetGroupInstances(group);
            if (!instances)
                break;
            ZOT::CZotArray<CStringW> names;
            instances->GetInstancesList(names);
            for (size_t i = 0; i < names.GetCount(); ++i) {
                // An unnamed instance is shown under a name made from the group's default name,
                // but its item keeps the empty name that ids and lookups use.
                const CStringW& name = names[i];
                add(10, name, name.IsEmpty() ? QvFormatDefaultInstanceName(instances->m_sDefaultName) : name, group,
                    true, false);
            }
            break;
        }
    }
    return true;
}

void CQvIdentityViewPane::OnUpdateItemDispInfo(const CQvEditorItem& item, CQvItemDisplayInfo& info)
{
    if (item.GetType() != CQvEditorItem::enType_File || item.GetObjectType() != QVTYPE_IDENTITY)
        return;
    bool isProtected = false;
    // If the query fails, the protection flag already in info is kept.
    if (g_Settings.GetIdentityProtected(item.GetObjectName(), isProtected))
        info.m_bProtected = isProtected;
    // An identity is given children without being opened here; OnGetChildren finds out later
    // whether there are any.
    info.m_bHasChildren = true;
}

// ---- field ids and captions ------------------------------------------------------------------

CStringW CQvIdentityViewPane::GetFieldId(const CStringW& group, const CStringW& instance)
{
    return group + u"/" + instance;
}

CStringW CQvIdentityViewPane::GetFieldId(const CStringW& group, const CStringW& instance, const CStringW& field)
{
    return group + u"/" + instance + u"/" + field;
}

CStringW CQvIdentityViewPane::GetFieldId(const CStringW& group, const CStringW& instance, const CStringW& field,
                                         int section)
{
    CStringW id;
    id.Format(u"%s/%s/%s/%d", group.GetString(), instance.GetString(), field.GetString(), section);
    return id;
}

// The reverse of the GetFieldId functions: "Person/Home/City/0" fills all four outputs. Strings
// and section are written only when their part is present, so the flags must be checked before
// use.
bool CQvIdentityViewPane::ParseFieldId(const CStringW& id, CStringW& group, bool& hasInstance, CStringW& instance,
                                       bool& hasField, CStringW& field, bool& hasSection, int& section)
{
    hasInstance = hasField = hasSection = false;
    ZOT::CZotArray<CStringW> parts;
    QvSplitString(id, 0, parts, u'/', false);
    const size_t count = parts.GetCount();
    if (count < 1 || count > 4) {
        ZOTASSERT(!"a field id of one to four parts");
        return false;
    }
    group = parts[0];
    if (count >= 2) {
        instance = parts[1];
        hasInstance = true;
    }
    if (count >= 3) {
        field = parts[2];
        hasField = true;
    }
    if (count == 4) {
        section = zot_wcstoi(parts[3].GetString(), nullptr, 10);
        hasSection = true;
    }
    return true;
}

// The type mark may stand before or after the underscore's place: ";Name" gives 1 with rest
// "Name", and "_:Name" gives 2 with rest "_Name". Text without a mark gives 0 and is returned
// whole.
int CQvIdentityViewPane::GetConstFieldType(const CStringW& text, CStringW& rest)
{
    rest = text;
    if (text.GetLength() >= 1 && (text[0] == u';' || text[0] == u':')) {
        rest = text.Mid(1);
        return text[0] == u';' ? 1 : 2;
    }
    if (text.GetLength() >= 2 && text[0] == u'_' && (text[1] == u';' || text[1] == u':')) {
        rest = u"_" + text.Mid(2);
        return text[1] == u';' ? 1 : 2;
    }
    return 0;
}

// Prefixes are taken off in a fixed order: underscore, question mark, type mark, hash. For
// "_;#Phone@2^Tip" the type is 1, underscore and hash are set, the number is 2, the tip is "Tip"
// and "Phone" is left to be localized. Output pointers may be null.
int CQvIdentityViewPane::ParseFieldCaption(const CStringW& caption, CStringW* localized, int* number,
                                           bool* underscore, bool* underscoreWithTip, bool* hash, bool* reserved,
                                           CStringW* tipId, CStringW* tipText)
{
    CStringW text = caption;
    bool under = false;
    if (text.GetLength() && text[0] == u'_') {
        under = true;
        text = text.Mid(1);
    }
    if (text.GetLength() && text[0] == u'?')
        text = text.Mid(1);
    CStringW rest;
    const int type = GetConstFieldType(text, rest);
    text = rest;
    bool hashed = false;
    if (text.GetLength() && text[0] == u'#') {
        hashed = true;
        text = text.Mid(1);
    }
    int num = 0;
    const int at = text.Find(u'@');
    // The number is cut out of the middle and text after the digits is kept. An "@" without digits
    // is removed as well and leaves the number at 0.
    if (at >= 0) {
        int end = at + 1;
        while (end < text.GetLength() && text[end] >= u'0' && text[end] <= u'9') {
            num = num * 10 + (text[end] - u'0');
            ++end;
        }
        text = text.Left(at) + text.Mid(end);
    }
    CStringW tip, tipShown;
    bool withTip = false;
    const int caret = text.Find(u'^');
    if (caret >= 0) {
        tip = text.Mid(caret + 1);
        tipShown = QvStringIdToLocalized(tip, CStringW(), tip);
        text = text.Left(caret);
        // A tip is returned in any case, but this flag also requires the leading underscore.
        withTip = under;
    }
    if (localized)
        *localized = QvStringIdToLocalized(text, CStringW(), text);
    if (number)
        *number = num;
    if (underscore)
        *underscore = under;
    if (underscoreWithTip)
        *underscoreWithTip = withTip;
    if (hash)
        *hash = hashed;
    if (reserved)
        *reserved = false;
    if (tipId)
        *tipId = tip;
    if (tipText)
        *tipText = tipShown;
    return type;
}

// An empty name matches any field and a negative section any control, so an empty name with -1
// finds the first control that is visible and enabled.
bool CQvIdentityViewPane::SetFocusToField(const CStringW& fieldName, int section, bool selectAll)
{
    for (auto& info : m_lsFieldInfo) {
        if (!fieldName.IsEmpty() && info->m_sFieldName != fieldName)
            continue;
        for (size_t position = 0; position < info->m_lsCtrl.size(); ++position) {
            CFieldCtrl* control = info->m_lsCtrl[position].get();
            IZotUIElement* element = control->GetControl();
            if (!element || !element->IsVisible() || !element->IsEnabled())
                continue;
            // The section is the control's position within its field, and hidden or disabled
            // controls still count towards it.
            if (section >= 0 && int(position) != section)
                continue;
            element->SetFocus();
            if (selectAll && control->m_pEdit)
                control->m_pEdit->SetSelection(0, -1, false);
            // The control is recorded here directly, so the next write-back refers to it without
            // depending on a focus event.
            m_pCurrentCtrl = control;
            return true;
        }
    }
    return false;
}

IZotUIElement* CQvIdentityViewPane::FieldControl(const CStringW& fieldId) const
{
    const auto it = m_mFieldCtrls.find(fieldId);
    return it == m_mFieldCtrls.end() ? nullptr : static_cast<IZotUIElement*>(it->second);
}

// ---- group-instance buttons -----------------------------------------------------------------

void CQvIdentityViewPane::OnButtonEdit(const CStringW& group, const CStringW& instance)
{
    // The text is saved while its control still exists. Clearing the pointer afterwards keeps
    // SetCurrentGroupInstance from writing it a second time.
    if (m_pCurrentCtrl)
        UpdateValue(m_pCurrentCtrl, true);
    m_pCurrentCtrl = nullptr;
    SelectGroupInstance(false, group, true, instance);
    // SelectGroupInstance changed just the item; this hint makes the view follow. The form also
    // opens for the sole unnamed instance, where the item is the group node, because Update then
    // picks the default instance.
    Update(nullptr, kHintSelection, nullptr);
}
