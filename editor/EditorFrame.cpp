/*
 * Builds the editor window: its panes, images, style classes, menu commands, view flags, layout,
 * toolbar set and undo queue. The constructor does most of this in a fixed order: panes first,
 * then images and the stored navigator width, then styles, layout, commands and flags, since the
 * later steps use what the earlier ones made. The item editor panes come from a replaceable maker
 * with built-in panes behind it, so a replacement has to be installed before a window is
 * constructed. The menu set and the command bar set are separate trees that both start at pop-up
 * 101. Undo steps go through one queue, which is made on demand and rebuilt when the window's undo
 * manager takes over from the pending one. The destructor takes the parts down in an order of its
 * own, because panes call back into the editor as they leave.
 */
#include "EditorFrame.h"

#include "EditorStrings.h"
#include "MacEditorIdentityPane.h"
#include "MacUserDefaults.h"
#include "PasscardViewPaneBase.h"
#include "QVEditorIdleTimer.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvPrompts.h"
#include "ui/Application.h"
#include "ui/Toolbar.h"
#include "zot-localize.h"
#include "zot-ui-style.h"
#include "zot-ui-stylesheet.h"
#include "zot-utf.h"

namespace {

// A function-local static is constructed at the first call, so a maker can be installed even from
// another file's static initialiser. The reference lets SetDocumentPaneMaker replace the maker in
// place.
CEditor::DocumentPaneMaker& PaneMaker()
{
    static CEditor::DocumentPaneMaker maker;
    return maker;
}

// Asks the installed maker first; when it returns null for a kind, that kind falls through to the
// built-in pane, so a maker may replace just one editor. identityFlag is not passed to the maker
// and reaches the built-in identity pane alone.
std::unique_ptr<CQvDocumentViewPane> MakeDocumentPane(CEditor* editor, CEditor::EnDocumentKind kind,
                                                      bool identityFlag = false)
{
    if (PaneMaker())
        if (std::unique_ptr<CQvDocumentViewPane> pane = PaneMaker()(editor, kind))
            return pane;
    // The login and safenote editors.
    if (kind == CEditor::enDoc_Login)
        return MakeLoginEditorPane(editor);
    if (kind == CEditor::enDoc_Safenote)
        return MakeSafenoteEditorPane(editor);
    if (kind == CEditor::enDoc_Identity)
        return std::make_unique<CQvIdentityViewPane>(editor, identityFlag);
    // A kind outside the three enumerators still yields a pane object, because CreateLayout
    // dereferences the item panes without a null check.
    return std::make_unique<CQvEmptyDocumentPane>(editor);
}

// Shared by every editor window of the process, and a plain bool without locking, which relies on
// the main-thread rule of the class.
bool g_bEditorStarted = false;

// The same value also appears as the literal 0x100003 in many AddCommand calls, so changing this
// constant alone does not change those commands.
constexpr unsigned kDefaultOn = 0x100003;
// AddCommand gives this deactivation to each command it adds; a command that needs another value
// is changed after the call.
constexpr unsigned kOff = 0x200000;

} // namespace

// One object serves every caller for the life of the process. The text of a failed load is dropped
// here, so callers are not told about it.
CMacUserDefaults& QvEditorUserDefaults()
{
    static CMacUserDefaults defaults(u"com.tandrel.kelvanor");
    static bool loaded = false;
    if (!loaded) {
        // Set before Load, so the load is tried once and a failure does not repeat it at each
        // later call.
        loaded = true;
        ZotTermErr err;
        CStringW errText;
        defaults.Load(err, errText);
    }
    return defaults;
}

// ---- CQvEditorImages -----------------------------------------------------------------

CZotUIImage* CQvEditorImages::GetImage(EnImageIDs id, unsigned long index) const
{
    // An unknown id and an index past the list both give null: an id registered without an
    // alternate image has one entry, so index 1 gives null. The list keeps ownership of the image
    // returned.
    const auto it = m_Images.find(int(id));
    if (it == m_Images.end() || index >= it->second.size())
        return nullptr;
    return it->second[index].get();
}

void CQvEditorImages::AddStandardIcons(int id, int imageId, int alternateImageId)
{
    ZOTASSERT(id >= 0);
    auto& list = m_Images[id];
    // Registering an id again replaces its images. This destroys the old ones, so pointers that
    // GetImage returned for the id earlier must no longer be used.
    list.clear();
    list.push_back(std::make_unique<CZotUIImage>(unsigned(imageId)));
    if (alternateImageId >= 1)
        list.push_back(std::make_unique<CZotUIImage>(unsigned(alternateImageId)));
}

// Looks up by the name string alone. On false the caller's image pointer is left as it was, so the
// return value has to be tested first.
bool CQvEditorImages::GetSiteIconImage(const CQvObjectName& name, CZotUIImage*& image) const
{
    const auto it = m_SiteIcons.find(name.m_sName);
    if (it == m_SiteIcons.end())
        return false;
    image = it->second.get();
    return true;
}

CZotUIImage* CQvEditorImages::AddItemImage(const CQvObjectName& name, CZotUIImage* image)
{
    if (!image)
        return nullptr;
    // The copy is made before the map entry is replaced, so the image passed in may be the very
    // one stored for this name. Replacing destroys the older copy, and pointers to it end there.
    auto copy = std::make_unique<CZotUIImage>(image->GetImage());
    // Taken before the move, which leaves copy empty.
    CZotUIImage* result = copy.get();
    m_SiteIcons[name.m_sName] = std::move(copy);
    return result;
}

// ---- construction --------------------------------------------------------------------

CEditor::DocumentPaneMaker CEditor::SetDocumentPaneMaker(DocumentPaneMaker maker)
{
    // Affects windows constructed afterwards; an existing editor keeps the panes it made in its
    // constructor. The returned maker lets a caller put the earlier one back.
    DocumentPaneMaker before = std::move(PaneMaker());
    PaneMaker() = std::move(maker);
    return before;
}

void CEditor::SetEditorStarted(bool started)
{
    g_bEditorStarted = started;
}

bool CEditor::IsEditorStarted()
{
    return g_bEditorStarted;
}

// The panes receive this while the editor is still being constructed. Members declared after them,
// such as m_Images and m_Flags, do not exist yet, so a pane's constructor may keep the pointer but
// must not reach those members through it.
CEditor::CEditor(bool identityFlag)
    : m_Navigator(this), m_ErrorPane(this), m_PasswordPane(this),
      m_pIdentityEditor(MakeDocumentPane(this, enDoc_Identity, identityFlag)), m_pLoginEditor(MakeDocumentPane(this, enDoc_Login)),
      m_pSafenoteEditor(MakeDocumentPane(this, enDoc_Safenote)), m_InfoPane(this)
{
    // Raw pointers to panes that the members own, in the order in which the members are declared.
    m_Panes = {&m_Navigator,          &m_ErrorPane,           &m_PasswordPane, m_pIdentityEditor.get(),
               m_pLoginEditor.get(), m_pSafenoteEditor.get(), &m_InfoPane};
    // Each row holds an id from EnImageIDs, the normal image and the selected one: the first row
    // stores 986 at index 0 and 63001 at index 1 for enImage_Person.
    static const int icons[][3] = {{14, 986, 63001}, {15, 839, 63009}, {16, 983, 63002}, {17, 974, 63003},
                                   {18, 989, 63004}, {19, 980, 63005}, {20, 996, 63006}, {21, 968, 63010},
                                   {22, 977, 63007}, {23, 993, 63008}};
    for (const auto& icon : icons)
        m_Images.AddStandardIcons(icon[0], icon[1], icon[2]);
    m_pIdleTimer = std::make_unique<QVEditorIdleTimer>(this);
    m_ToolbarDelegate.SetEditor(this);

    SetHasMinSize(true);
    SetHasMaxSize(false);
    SetInitialSizeMin(850, 500);
    SetInitialSizeMax(1024, 500);

    // A missing entry reads as 0 and fails the range test, so the width stays at its initial 200.
    // A stored 350 is taken, while 150 or 100000 is ignored. This has to come before CreateLayout,
    // which applies the width to the navigator's column.
    const int64_t stored = QvEditorUserDefaults().GetInteger(u"QVEditor_MainSplitterPos", 0);
    if (stored > 200 && stored < 100000)
        m_nNavigatorWidth = unsigned(stored);

    // The last argument is the state an image stands for: 0 is the plain one and 8 the checked one
    // that GetCommandBarImage asks for first.
    m_CommandImages.AddIcon(35349, 898, 0);
    m_CommandImages.AddIcon(36535, 928, 0);
    m_CommandImages.AddIcon(33034, 894, 0);
    m_CommandImages.AddIcon(33034, 894, 0);
    m_CommandImages.AddIcon(32826, 899, 0);
    m_CommandImages.AddIcon(32826, 893, 8);
    m_CommandImages.AddIcon(32810, 899, 0);
    m_CommandImages.AddIcon(32811, 893, 0);
    m_CommandImages.AddIcon(32802, 885, 0);
    m_CommandImages.AddIcon(32801, 934, 0);
    m_CommandImages.AddIcon(32800, 937, 0);
    m_CommandImages.AddIcon(32824, 875, 0);
    GenerateStyleSheet(StyleSheet());
    CreateLayout();

    AddMainCommands();
    RegisterFlags();
    // Logoff starts visible but disabled. The command itself was added by AddMainCommands just
    // before.
    UISetState(32824, kZotUIStateShown | kZotUIStateDisabled);
}

CEditor::~CEditor()
{
    // The timer holds a pointer to this editor, so it goes first and cannot call into a window
    // that is half taken down.
    m_pIdleTimer.reset();
    // The document is unloaded while its pane still exists. Nothing here stores changes; that
    // belongs to the closing steps before destruction.
    if (m_pDocument)
        m_pDocument->Unload();
    // The snapshots belong to the panes' documents: let them go while the panes exist.
    m_pUndoQueue.reset();
    // A pane leaving asks for the queue to drop its snapshots: it must find
    // this editor whole, not a queue member already destroyed.
    m_pDocumentPane = nullptr;
    // Reset by hand because the members declared after the panes would otherwise be destroyed
    // before them, and a leaving pane still calls ForgetUndoChangesOf, which updates command
    // states. From here on m_Panes holds pointers to destroyed panes and must not be walked.
    m_pLoginEditor.reset();
    m_pIdentityEditor.reset();
    m_pSafenoteEditor.reset();
    // GetUndoQueue makes a queue on demand, so a pane that asked for it while leaving would have
    // brought one back; this drops it.
    m_pUndoQueue.reset();
}

// The command joins the pop-up that is open at the time of the call, through m_nCurrentPopup, so
// moving a call across a begin or end moves the command to another menu. A null handler leaves the
// command without one, for callers that then attach a range handler.
void CEditor::AddCommand(int id, int textId, int tipId, unsigned activation, void (CEditor::*handler)())
{
    CUICommand& entry = UIAddCommand(id);
    entry.m_nTextID = textId;
    entry.m_nTipTextID = tipId;
    entry.m_nActivation = activation;
    entry.m_nDeactivation = kOff;
    entry.m_nParent = m_nCurrentPopup;
    if (handler)
        entry.OnCommand(this, handler);
}

// Begin and end calls must balance, since each command takes its parent from the pop-up open at
// that moment. UIGetCommandByID is dereferenced unchecked, so each such line has to follow the
// AddCommand of the same id.
void CEditor::AddMainCommands()
{
    m_nDefaultActivation = kDefaultOn;
    m_nDefaultDeactivation = kOff;
    // Read once, while the window is being built: a later change of the setting does not reach
    // commands already added. The print pop-up and its three lists share the value, so they change
    // together.
    const unsigned printing = g_Settings.GetNoPrintingDataFiles() ? 0x100001 : 0x100002;
    // Either condition, sync switched off or user data missing, selects 0x500001 for pop-up 120
    // below.
    const unsigned sync = (g_Settings.GetDisableSync() || QvGetUserDataMissing()) ? 0x500001 : 0x500002;

    UIBeginPopupMenu(101, -1, kDefaultOn, kOff);
    {
        UIBeginPopupMenu(199, IDS_Cmd_Kelvanor_Flat, 0x500002, kOff);
        AddCommand(35362, IDS_Cmd_StartPage_Key, -1, kDefaultOn, &CEditor::OnShowStartPage);
        AddCommand(60006, IDS_Editor_Cmd_Reset_MasterPassword, -1, kDefaultOn, &CEditor::OnResetMasterPassword);
        // Logoff has an entry and a key beside its toolbar button, so the keyboard reaches it.
        AddCommand(32824, IDS_Cmd_Logoff_Flat, IDS_Cmd_Logoff_Tip, 0x100003, &CEditor::OnLogoff);
        UIGetCommandByID(32824)->m_cKey = 'l';
        AddCommand(60007, IDS_Cmd_Help_UpdateCheck_Key, -1, kDefaultOn, &CEditor::OnCheckUpdate);
        AddCommand(60008, IDS_Cmd_Mac_Feedback, -1, kDefaultOn, &CEditor::OnFeedback);
        AddCommand(60009, IDS_Cmd_Mac_Wipeout, -1, kDefaultOn, &CEditor::OnWipeout);
        AddCommand(60010, IDS_Cmd_Mac_ReinstallPlugins, -1, kDefaultOn, &CEditor::OnReinstallPlugins);
        UIEndPopupMenu();

        UIBeginPopupMenu(102, IDS_Menu_File, 0x500002, kOff);
        {
            UIBeginPopupMenu(109, IDS_Cmd_New_Key, 0x500002, kOff);
            AddCommand(35368, IDS_Cmd_NewFolder_Key, IDS_Cmd_NewFolder_Tip, 0x100003, &CEditor::OnNewFolder);
            AddCommand(32815, IDS_Identities_Cmd_New_Title, IDS_Identities_Cmd_New_Tip, 0x100003,
                       &CEditor::OnNewIdentity);
            AddCommand(33038, IDS_Identities_Cmd_New_Contact_Title, IDS_Contacts_Cmd_New_Tip, 0x100003,
                       &CEditor::OnNewContact);
            AddCommand(32791, IDS_SafeNotes_Cmd_New_Title, IDS_SafeNotes_Cmd_New_Tip, 0x100003,
                       &CEditor::OnNewSafenote);
            AddCommand(32787, IDS_PassCards_Cmd_New_Key, IDS_Cmd_SaveForms_Tip, 0x100003, &CEditor::OnNewPasscard);
            // The desktop's usual key for a new document; nothing else of the window takes it.
            UIGetCommandByID(32787)->m_cKey = 'n';
            UIEndPopupMenu();
        }
        UIAddSeparator();
        AddCommand(35349, IDS_Cmd_ApplyChanges_Key, IDS_Cmd_ApplyChanges_Tip, 0x100001, &CEditor::OnSave);
        UIGetCommandByID(35349)->m_cKey = 's';
        UIAddSeparator();
        AddCommand(36508, IDS_Cmd_CopyCurrent_Key, IDS_Cmd_CopyCurrent_Tip, 0x100001, &CEditor::OnCopyHome);
        AddCommand(36515, IDS_Cmd_JumpHome_Key, IDS_Cmd_JumpHome_Tip, 0x100001, &CEditor::OnJumpHome);
        AddCommand(33025, IDS_Cmd_Rename_Key, IDS_Cmd_Rename_Tip2, 0x100001, &CEditor::OnRename);
        AddCommand(33026, IDS_Cmd_Clone_Key, IDS_Cmd_Clone_Tip, 0x100001, &CEditor::OnClone);
        AddCommand(33027, IDS_Cmd_Delete_Key, IDS_Cmd_Delete_Tip, 0x100001, &CEditor::OnDelete);
        UIAddSeparator();
        AddCommand(386, IDS_StartMenu_Search_Key, IDS_Cmd_RunSearch_Tip, 0x100002, &CEditor::OnSearchFiles);
        UIAddSeparator();
        {
            UIBeginPopupMenu(110, IDS_Cmd_PrintList_Key, printing, kOff);
            // The caption id is looked up by item type instead of being an IDS constant, so it
            // follows the type names held by CQVSettings.
            AddCommand(33029, int(CQVSettings::GetQvTypeObjectIds(QVTYPE_PASSCARD, true)), -1, printing,
                       &CEditor::OnPrintListPC);
            AddCommand(33030, int(CQVSettings::GetQvTypeObjectIds(QVTYPE_IDENTITY, true)), -1, printing,
                       &CEditor::OnPrintListID);
            AddCommand(33033, int(CQVSettings::GetQvTypeObjectIds(QVTYPE_SAFENOTE, true)), -1, printing,
                       &CEditor::OnPrintListSN);
            UIEndPopupMenu();
        }
        UIAddSeparator();
        UIBeginPopupMenu(113, IDS_Cmd_Users_Key, 0x500002, kOff);
        // This pop-up has no fixed commands; its entries are left to the callback.
        UIAddCallback(this, &CEditor::AddProfilesMenuItemsCB);
        UIEndPopupMenu();
        UIAddSeparator();
        AddCommand(36534, IDS_Cmd_DropChanges_Key, -1, kDefaultOn, &CEditor::OnDropChanges);
        AddCommand(35374, IDS_Cmd_SaveAndClose_Key, IDS_Cmd_SaveAndClose_Tip, 0x100002, &CEditor::OnSaveClose);
        UIEndPopupMenu();

        UIBeginPopupMenu(103, IDS_Editor_Menu_Edit, 0x500002, kOff);
        // The same callback is registered in the Edit, View and Action pop-ups (103, 104 and 105),
        // so a change to it affects all three.
        UIAddCallback(this, &CEditor::AddDocViewSpecificItemsCB);
        UIAddSeparator();
        AddCommand(32812, IDS_Cmd_Protect_All, IDS_Cmd_Protect_All_Tip, 0x100001, &CEditor::OnProtectAll);
        AddCommand(32813, IDS_Cmd_Unprotect_All, IDS_Cmd_Unprotect_All_Tip, 0x100001, &CEditor::OnUnprotectAll);
        UIAddSeparator();
        AddCommand(35350, IDS_Cmd_Cut_Key, -1, 0x100003, &CEditor::OnCut);
        AddCommand(35351, IDS_Cmd_Copy_Key, -1, 0x100003, &CEditor::OnCopy);
        AddCommand(35352, IDS_Cmd_Paste_Key, -1, 0x100003, &CEditor::OnPaste);
        UIAddCallback(this, &CEditor::UpdateClipboardCommandsCB);
        UIAddSeparator();
        UIEndPopupMenu();

        UIBeginPopupMenu(104, IDS_Editor_Menu_View, 0x500002, kOff);
        UIAddCallback(this, &CEditor::AddDocViewSpecificItemsCB);
        UIAddSeparator();
        AddCommand(61007, IDS_Mac_Menu_View_ShowToolbar, IDS_Mac_Menu_View_ShowToolbar, 0x100001,
                   &CEditor::OnToggleToolbar);
        UIEndPopupMenu();

        UIBeginPopupMenu(105, IDS_Cmd_Action_Key, 0x500002, kOff);
        UIAddCallback(this, &CEditor::AddDocViewSpecificItemsCB);
        UIAddSeparator();
        AddCommand(33034, IDS_Cmd_Email_Key, IDS_Cmd_Email_Tip, kDefaultOn, &CEditor::OnEmail);
        UIGetCommandByID(33034)->m_cKey = 'e';
        UIEndPopupMenu();

        UIBeginPopupMenu(107, IDS_Cmd_Help_Key, 0x500002, kOff);
        UIAddCallback(this, &CEditor::AddHelpMenuItemsCB);
        UIEndPopupMenu();
    }
    UIEndPopupMenu();

    // From here on the commands lie outside pop-up 101 and appear in none of its menus. For this
    // pair the caption names the present state and the handler leads to the other: 32810,
    // captioned unprotected, runs OnProtect, and 32811 runs OnUnprotect.
    AddCommand(32810, IDS_Cmd_UnProtected_Flat, -1, 0x100001, &CEditor::OnProtect);
    AddCommand(32811, IDS_Cmd_Protected_Flat, -1, 0x100001, &CEditor::OnUnprotect);
    AddCommand(36510, -1, -1, 0x100002, nullptr);
    // OnToggleViewFlag takes the command id, which AddCommand's handlers cannot receive, so it is
    // attached separately. The id is also the key of the flag in m_Flags, and the two have to stay
    // equal.
    UIGetCommandByID(36510)->OnCommandRange(this, &CEditor::OnToggleViewFlag);
    AddCommand(35364, -1, -1, 0, nullptr);
    // Replaces the kOff that AddCommand has just set, so it must come after that call.
    UIGetCommandByID(35364)->m_nDeactivation = 0;
    UIGetCommandByID(35364)->OnCommandRange(this, &CEditor::OnToggleViewFlag);
    // A second id for the new-folder handler that 35368 runs from the File menu.
    AddCommand(36543, -1, -1, 0, &CEditor::OnNewFolder);
    UIGetCommandByID(36543)->m_nDeactivation = 0;
    AddCommand(36521, -1, -1, 0x100002, &CEditor::OnOpenNewWindow);
    UIBeginPopupMenu(120, -1, sync, kOff);
    UIEndPopupMenu();
}

// Each entry gives the name, storage kind, default and policy lock, in the field order of
// CEditorFlag; a new field placed between them would shift these values.
void CEditor::RegisterFlags()
{
    m_Flags[36510] = {"ShowFilter", 0, true, false};
    m_Flags[35364] = {"OverwriteStatus", 0, false, false};
    // Under policy value 1 the flag is locked, so storage is not read for it and the setting
    // passed as its default is the value in force. Otherwise the flag is of kind 2, not stored,
    // and its default is to show stars.
    if (g_Settings.GetPolicyShowPasswordsAsStarsInEditor() == EnKelvanorPolicy(1))
        m_Flags[35358] = {"ViewStars", 0, g_Settings.GetShowPasswordsAsStarsInEditor(), true};
    else
        m_Flags[35358] = {"ViewStars", 2, true, false};
    m_Flags[35082] = {"EditValues", 2, false, false};
    m_Flags[36578] = {"ShowDetails", 2, false, false};
    m_Flags[36617] = {"WordWrap", 0, true, false};
}

// Class names are plain strings that must match those given to SetClass, such as "Frame" and
// "PaneSplitter" in CreateLayout; the compiler does not notice a misspelt one.
void CEditor::GenerateStyleSheet(CZotUIStyleSheet* sheet)
{
    if (!sheet)
        return;
    const CStringW variable(u"__zotui_font_variable-width__");
    // The colours are written 0xAARRGGBB; the style holds them red first.
    constexpr auto argb = [](unsigned value) { return ZotUIColorFromArgb(value); };
    sheet->Class("Frame").Class("DocumentHeader").Prop(ZotUIStyle_FontName, variable).Prop(ZotUIStyle_FontSize, -14);
    sheet->Class("Frame").Prop(ZotUIStyle_ForegroundSysColor, 8).Prop(ZotUIStyle_BackgroundSysColor, 5);
    // A gradient between two opaque colours: 0xFF887562 has alpha FF, red 88, green 75 and blue
    // 62, and the end colour 0xFF574A3E is darker.
    sheet->Class("PasswordPane")
        .Prop(ZotUIStyle_BackgroundGradient_Start, argb(0xFF887562u))
        .Prop(ZotUIStyle_BackgroundGradient_End, argb(0xFF574A3Eu))
        .Prop(ZotUIStyle_BackgroundGradient_Vertical, true)
        .Prop(ZotUIStyle_FontSize, 12);
    sheet->Class("ErrorPane").Prop(ZotUIStyle_BackgroundColor, argb(0xFFFCFCFCu));
    sheet->Class("TreeAndList").Prop(ZotUIStyle_FontSize, -13);
    sheet->Class("PaneSplitter").Prop(ZotUIStyle_BackgroundColor, argb(0xFF736A62u));
    sheet->Class("LinkElement")
        .Prop(ZotUIStyle_ForegroundColor, argb(0xFFCC6600u))
        .SingleLine()
        .NoWordWrap()
        .Prop(ZotUIStyle_FontStyle, 4);
    sheet->Class("NavigatorSelectorItem").Prop(ZotUIStyle_FontSize, -14);
    sheet->Class("NavigatorSelectorSubItem").Prop(ZotUIStyle_FontSize, -12);
    sheet->Class("NavigatorSelectorMainCommand").Prop(ZotUIStyle_FontSize, -14);
    sheet->Class("NavigatorSelectorCommand").Prop(ZotUIStyle_FontSize, -12);
    sheet->Class("SummaryListTitle").Prop(ZotUIStyle_FontSize, 14).FontWeightBold();
    sheet->Class("SummaryListFieldCaption").Prop(ZotUIStyle_FontSize, 12).Prop(ZotUIStyle_FontWeight, 9);
    sheet->Class("SummaryListFieldValue").Prop(ZotUIStyle_FontSize, 14);
    sheet->Class("DocumentBase").Prop(ZotUIStyle_FontSize, 12);
    sheet->Class("DocumentHeaderTitleName")
        .Prop(ZotUIStyle_ForegroundColor, argb(0xFFFFFFFFu))
        .Prop(ZotUIStyle_FontSize, 18)
        .Prop(ZotUIStyle_FontWeight, 9);
    sheet->Class("DocumentCaption").Prop(ZotUIStyle_FontSize, 14).Prop(ZotUIStyle_FontWeight, 9);
    sheet->Class("DocumentFieldCaption")
        .Prop(ZotUIStyle_ForegroundColor, argb(0xFFFFFFFFu))
        .Prop(ZotUIStyle_FontSize, 12)
        .Prop(ZotUIStyle_FontWeight, 9);
    sheet->Class("DocumentFieldInfoCaption").Prop(ZotUIStyle_FontSize, 12);
    sheet->Class("DocumentFieldSubcaption").Prop(ZotUIStyle_FontSize, 10);
    sheet->Class("DocumentFixedField").Prop(ZotUIStyle_FontName, CStringW(u"__zotui_font_fixed-width__"));
    sheet->Class("DocumentHeader")
        .Prop(ZotUIStyle_BackgroundImageId, 1255)
        .Prop(ZotUIStyle_BackgroundRepeat, false)
        .Prop(ZotUIStyle_ForegroundColor, argb(0xFF333333u));
    sheet->Class("DocumentContent")
        .Prop(ZotUIStyle_BackgroundColor, argb(0xFFFCFCFCu))
        .Prop(ZotUIStyle_ForegroundColor, argb(0xFF503319u));
    sheet->Class("DocumentFieldCaption")
        .Class("IdentityGroupInstance")
        .Prop(ZotUIStyle_ForegroundColor, argb(0xFF666666u));
    sheet->Class("DocumentField").Prop(ZotUIStyle_FontSize, 12).Prop(ZotUIStyle_ForegroundColor, argb(0xFF333333u));
    sheet->Class("DocumentFieldEditable")
        .Prop(ZotUIStyle_BackgroundColor, argb(0xFFFFFFFFu))
        .Prop(ZotUIStyle_FontSize, 12)
        .Border();
    sheet->Class("PasswordTitle").Prop(ZotUIStyle_ForegroundColor, argb(0xFF993300u)).FontSizeLargest();
    sheet->Class("PasswordFingerprint")
        .Prop(ZotUIStyle_ForegroundColor, argb(0xFF916C46u))
        .Multiline()
        .WordWrap();
}

void CEditor::CreateLayout()
{
    // When the root element is not a table pane, nothing is built and m_pMainTable and m_pSplitter
    // stay null, which is what their getters then return.
    auto* root = dynamic_cast<CZotUITablePane*>(element());
    if (!root)
        return;
    root->SetClass("Frame");
    root->SetProperty(ZotUIStyle_FontName, CStringW(u"__zotui_font_variable-width__"));
    root->OnKeyboardEventHandler(new CZot1ArgEventHandlerT<CEditor, CZotUIEvent*>(this, &CEditor::OnKeyboardEvent));

    auto* documentArea = new CZotUITablePane();
    auto& area = documentArea->Builder();
    // The six right-hand panes share one row and all start hidden, so whichever is shown takes the
    // space. The casts give the list one element type, which the loop needs because the panes are
    // of different classes.
    for (CQvViewPane* pane : {static_cast<CQvViewPane*>(&m_ErrorPane), static_cast<CQvViewPane*>(&m_PasswordPane),
                              static_cast<CQvViewPane*>(m_pIdentityEditor.get()),
                              static_cast<CQvViewPane*>(m_pLoginEditor.get()),
                              static_cast<CQvViewPane*>(m_pSafenoteEditor.get()),
                              static_cast<CQvViewPane*>(&m_InfoPane)})
        area.Add(pane->CreateLayout()).Flexy().ElementVisible(false);
    area.EndRow().EndLayout();

    m_pMainTable = new CZotUITablePane();
    m_pSplitter = new CZotUISplitter(true);
    m_pSplitter->SetClass("PaneSplitter");
    m_pSplitter->SplitterNotify(
        new CZot3ArgsEventHandlerT<CEditor, IZotUIElement*, CZotUITableLayout::EnSplitterNotifyCode, int*>(
            this, &CEditor::OnSplitterNotify));
    // The order fixes the column numbers: 0 the navigator, 1 the splitter, 2 the document area.
    // The splitter is 2 wide and starts hidden.
    m_pMainTable->Builder()
        .Add(m_Navigator.CreateLayout())
        .FlexyHeight()
        .AddVertSplitter(m_pSplitter)
        .Width(2)
        .ElementVisible(false)
        .Add(documentArea)
        .Flexy()
        .EndRow()
        .EndLayout();
    root->Builder().Add(m_pMainTable).Flexy().EndRow().EndLayout();
    // Column 0 is the navigator's, so this depends on the order of the Add calls above and comes
    // after the table has been built. With a stored width of 350 the column gets 350, without one
    // 200.
    m_pMainTable->TableLayout().SetColumnWidth(0, int(m_nNavigatorWidth), false, 0);
}

// ---- the command bar -----------------------------------------------------------------

void CEditor::FillUpCommandBarCommands()
{
    // Fills a set of its own, so pop-up 101 here is not the main menu's 101. The set is a member
    // because FillUpCommandBar is given its address.
    CQvLocalizedUICommandSet& set = m_CommandBarSet;
    set.m_nDefaultActivation = 0x100002;
    set.m_nDefaultDeactivation = kOff;
    set.UIBeginPopupMenu(101, -1, 0x100002, kOff);
    AddCommonCommands(set);
    // Stands between the common commands and the search entry, so that the free room of the bar
    // falls there.
    set.UIAddFlexibleSpace();
    // The fields are set by hand because AddCommand adds to the window's own set, not to this one.
    CUICommand& search = set.UIAddCommand(61000);
    search.m_nTextID = -1;
    search.m_nTipTextID = -1;
    search.m_nActivation = 0x100002;
    search.m_nDeactivation = kOff;
    search.m_nParent = set.m_nCurrentPopup;
    set.UIEndPopupMenu();

    FillUpCommandBar(&set, 101);
}

platform::ui::Toolbar* CEditor::GetToolbar()
{
    // Stays 2 when the current pane is null or none of the item editors. A login pane gives the
    // identifier "QVEditor toolbar8", so changing a value of EnDocumentKind changes the identifier
    // of its toolbar as well.
    int kind = 2;
    if (m_pDocumentPane == m_pLoginEditor.get())
        kind = enDoc_Login;
    else if (m_pDocumentPane == m_pIdentityEditor.get())
        kind = enDoc_Identity;
    else if (m_pDocumentPane == m_pSafenoteEditor.get())
        kind = enDoc_Safenote;
    const std::string identifier = "QVEditor toolbar" + std::to_string(kind);
    // A first request creates an empty entry, and the reference lets the code below fill it in
    // place. The map owns the toolbar; the caller gets a plain pointer.
    auto& toolbar = m_Toolbars[identifier];
    if (!toolbar) {
        toolbar = std::make_shared<QVEditorToolbar>(identifier);
        toolbar->SetAutosavesConfiguration(true);
        // Each button follows its command's state after every event, as a desktop's toolbar does.
        toolbar->SetValidatesAfterEvents(true);
        toolbar->SetDelegate(&m_ToolbarDelegate);
    }
    return toolbar.get();
}

CZotUIImage* CEditor::GetCommandBarImage(int id, bool checked)
{
    // Most icons were registered for state 0 only: 32826 when checked gives image 893, while 32810
    // has no state-8 image and falls back to 899.
    if (checked)
        if (CZotUIImage* image = m_CommandImages.GetImage(id, 8))
            return image;
    return m_CommandImages.GetImage(id, 0);
}

void CEditor::OnShowStartPage()
{
    CStringW error;
    // A box appears when opening fails with a text; a failure without one stays silent.
    if (!QVMacSettings::openStartPage(error) && !error.IsEmpty())
        QvErrorBox(QVB_ERROR, GetWindow(), error);
}

// ---- undo and the panes' command bars ------------------------------------------------

IZotUIUndoQueue& CEditor::GetUndoQueue()
{
    // Works on m_PendingUndo until the platform window exists, then on the window's manager. The
    // queue is replaced when its manager is no longer the one in use, so callers should ask for it
    // each time and not keep the reference.
    platform::ui::UndoManager& manager = GetWindow() ? GetWindow()->GetUndoManager() : m_PendingUndo;
    if (!m_pUndoQueue || &m_pUndoQueue->Manager() != &manager)
        m_pUndoQueue = std::make_unique<CZotUIUndoQueue>(manager);
    return *m_pUndoQueue;
}

void CEditor::ForgetUndoChangesOf(IZotUIUndoSource* source)
{
    // Uses the member and not GetUndoQueue, which would create a queue merely to remove nothing
    // from it. A pane destroyed after the queue was reset therefore finds null here and leaves it
    // so.
    if (m_pUndoQueue)
        m_pUndoQueue->RemoveChangesOf(source);
    UpdateUndoCommands();
}

void CEditor::UpdateUndoCommands()
{
    // Both commands stay visible and only their enabled state changes; without a queue both are
    // disabled.
    ShowEnable(57643, true, m_pUndoQueue && m_pUndoQueue->CanUndo());
    ShowEnable(57644, true, m_pUndoQueue && m_pUndoQueue->CanRedo());
}
