/*
 * Maps the program's numeric resource ids to image names, desktop theme icons and interface texts,
 * and finds image files in the resources folder. An image takes two calls: MakeMacResource turns
 * the id into a bare name, and MacGetResourceImagePath turns that name into a file path. Texts go
 * from id to string-table entry name to the number g_mStringIdToIndex holds for it, so the string
 * table has to be loaded before they can be found. The image and text maps are filled on first use
 * and kept for the life of the process.
 */
#include "MacResources.h"

#include <climits>
#include <string>

#include "MacStringUtil.h"
#include "process/ProgramLayout.h"
#include "process/ProgramPath.h"
#include "zot-fileinfo.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-trace.h"

ZOT::CZotMap<unsigned, CStringW> g_mMacResourceNames;
// Records that MakeMacResource has run the loader; a direct call to LoadMacResources does not set
// it, and the next lookup then stores the same rows once more.
bool g_bMacResourcesLoaded = false;

namespace {

struct ImageRow
{
    unsigned id;
    const char16_t* name;
};

// Names carry no extension because MacGetResourceImagePath adds it. A name without a matching file
// in the resources folder still resolves in MakeMacResource and fails only at the path step.
const ImageRow kImages[] = {
    // item kinds
    {201, u"qvicon"}, {213, u"logins"}, {205, u"identities"}, {229, u"safenotes"},
    {217, u"bookmarks"}, {209, u"contacts"}, {1045, u"show_password"},
    // identity groups, normal and selected
    {986, u"group_person"}, {63001, u"group_person_on"}, {983, u"group_business"}, {63002, u"group_business_on"},
    {974, u"group_address"}, {63003, u"group_address_on"}, {989, u"group_card"}, {63004, u"group_card_on"},
    {980, u"group_bank"}, {63005, u"group_bank_on"}, {996, u"group_authentication"},
    {63006, u"group_authentication_on"}, {977, u"group_app_upload"}, {63007, u"group_app_upload_on"},
    {993, u"group_custom"}, {63008, u"group_custom_on"}, {839, u"group_passport"}, {63009, u"group_passport_on"},
    {968, u"group_car"}, {63010, u"group_car_on"},
    // commands
    {898, u"save"}, {885, u"go_login"}, {934, u"go_fill"}, {937, u"go_to"}, {894, u"mail"},
    {1263, u"sync"}, {875, u"logoff"}, {1223, u"copy"}, {1225, u"edit"}, {1211, u"delete"},
    // editor pieces
    {928, u"phoneprefix"}, {62004, u"protected"}, {62005, u"unprotected"}, {1255, u"ed-header-bg"},
    {1256, u"ed-content-separator"}, {63016, u"InfoPane_bg"}, {63017, u"InfoPane_arrow"}, {63018, u"InfoPane_add"},
    // navigator tree
    {61002, u"TreeBottomSpace"}, {61003, u"TreeBottomThumb"}, {61006, u"TreeButtonAdd"},
    {61004, u"TreeButtonRemove"}, {61005, u"TreeButtonAction"},
    // titles and others
    {63011, u"logins_title"}, {63012, u"bookmarks_title"}, {63013, u"identities_title"},
    {63014, u"contacts_title"}, {63015, u"safenotes_title"}, {62006, u"compass"},
    {63019, u"PasswordRequest"}, {63020, u"import"},
};

struct SystemImageRow
{
    unsigned id;
    const char16_t* name;
    bool templateImage;
};

// Icon names of the desktop icon theme.
const SystemImageRow kSystemImages[] = {
    {819, u"folder", false},          {855, u"folder", false},          {856, u"folder", false},
    {893, u"changes-prevent", true},  {899, u"changes-allow", true},    {62001, u"list-add", true},
    {62002, u"list-remove", true},    {62003, u"emblem-system", true},
};

// Holds entry names, not string numbers, because the number is known only once g_mStringIdToIndex
// is filled.
struct TextRow
{
    int id;
    const char16_t* entry;
};

// Interface text id -> string-table entry. 70185 and 70205 share an entry,
// as do 70160 and 70206.
const TextRow kInterfaceTexts[] = {
    {70000, u"Cmd_About_Key"},
    {70001, u"Cmd_Mac_Preferences_Dots"},
    {70002, u"Mac_Menu_App_Services"},
    {70003, u"Mac_Menu_App_HideKelvanor"},
    {70004, u"Mac_Menu_App_HideOthers"},
    {70005, u"Mac_Menu_App_ShowAll"},
    {70006, u"Mac_Menu_App_QuitKelvanor"},
    {70007, u"Mac_Menu_Edit_Delete"},
    {70008, u"Mac_Menu_Edit_SelectAll"},
    {70009, u"Mac_Menu_View_ShowToolbar"},
    {70010, u"Mac_Menu_View_CustomizeToolbar_Dots"},
    {70011, u"Mac_Menu_Window"},
    {70012, u"Mac_Menu_Window_Minimize"},
    {70013, u"Mac_Menu_Window_Zoom"},
    {70014, u"Mac_Menu_Window_BringAllToFront"},
    {70015, u"Mac_Menu_Help_KelvanorHelp"},
    {70100, u"Btn_Ok"},
    {70101, u"Btn_Cancel"},
    {70110, u"PassCards_Cmd_AddField_Tip"},
    {70111, u"PassCards_Cmd_AddField_Prompt"},
    {70112, u"PassCards_AddField_Prompt"},
    {70115, u"PassCards_Cmd_RenameField_Title"},
    {70120, u"EmailOptions_Unencrypted"},
    {70121, u"EmailOptions_EncryptPass"},
    {70122, u"EmailOptions_ConfirmPwd"},
    {70130, u"Upgrade_NewVersion_Text"},
    {70131, u"Upgrade_WaitingApps_Text"},
    {70132, u"Upgrade_RemindLater_Button"},
    {70133, u"Upgrade_Install_Button"},
    {70136, u"IS_CreateOmnia_Text"},
    {70137, u"IS_HaveOmnia_Text"},
    {70138, u"IS_Omnia_Description"},
    {70139, u"IS_Desktop_Description"},
    {70140, u"IS_Welcome_Title"},
    {70141, u"IS_SelectMode_Text"},
    {70142, u"IS_Create_Button"},
    {70143, u"IS_Sync_Button"},
    {70144, u"IS_OnlineUserId_Text"},
    {70145, u"IS_OnlinePassword_Text"},
    {70146, u"IS_DiffMasterPass_Button"},
    {70147, u"IS_MasterPass_Text"},
    {70148, u"IS_VerifyMasterPass_Text"},
    {70149, u"IS_ChooseOmniaMode"},
    {70150, u"IS_Email_Text"},
    {70151, u"IS_MakeDiffPass_Button"},
    {70152, u"IS_OmniaPass_Text"},
    {70153, u"IS_VerifyOmniaPass_Text"},
    {70154, u"IS_Back_Button"},
    {70155, u"IS_Sync_Progress_Text"},
    {70156, u"IS_Omnia_Text"},
    {70157, u"IS_Desktop_Text"},
    {70159, u"IS_CreateMasterPassword"},
    {70160, u"PassGen_Mac_Generate"},
    {70161, u"PassGen_Fill"},
    {70162, u"PassGen_Copy"},
    {70163, u"PassGen_Mac_Message"},
    {70164, u"PassGen_CopyClipboard"},
    {70165, u"PassGen_Mac_BitStrength"},
    {70166, u"PassGen_CharNumber_Text"},
    {70167, u"PassGen_Mac_LeastNumber"},
    {70168, u"PassGen_ExcludeSimilar"},
    {70169, u"PassGen_UseHexChars"},
    {70180, u"AutoSaveBar_Mac_FinalMessage"},
    {70181, u"AutoSaveBar_Mac_ShowInEditor"},
    {70182, u"AutoSaveBar_Title_SaveTo_Text"},
    {70183, u"AutoSaveBar_CreateIn_Text"},
    {70184, u"HomeFolder"},
    {70185, u"AutoSaveBar_Mac_Save"},
    {70186, u"SaveDlg_Save_Bookmark_Key"},
    {70187, u"AutoSaveBar_NeverThisSite_Text"},
    {70188, u"AutoSaveBar_SelectFolder_Text"},
    {70189, u"AutoSaveBar_Mac_Select"},
    {70190, u"AutoSaveBar_Mac_BasicAuthMessage"},
    {70191, u"AutoSaveBar_PasscardName_Text"},
    {70200, u"Cmd_Kelvanor_Flat"},
    {70201, u"Toolbar_Search_Flat"},
    {70202, u"KelvanorType_Logins"},
    {70203, u"Toolbar_Passcards_NoMatches_Text"},
    {70204, u"KelvanorType_Identities"},
    {70205, u"AutoSaveBar_Mac_Save"},
    {70206, u"PassGen_Mac_Generate"},
    {70207, u"Toolbar_Kelvanor_Editor_Flat"},
    {70208, u"Cmd_ToolBarSync"},
    {70209, u"KelvanorType_Bookmarks"},
    {70210, u"Cmd_ToolBar_StartPage"},
    {70220, u"FillDlg_FillForms_Key"},
    {70221, u"FillDlg_FillSubmit_Key"},
    {70222, u"FillDlg_Edit_Key"},
    {70223, u"Cmd_FillEmptyOnly_Key"},
    {70224, u"FillDlg_MiniDialog_Status_AutoSaveBlocked"},
    {70225, u"FillDlg_MiniDialog_Status_UnblockLink"},
    {70230, u"Options_Mac_Omnia_Title"},
    {70231, u"Options_Mac_SyncWithOmnia"},
    {70232, u"Options_Mac_OmniaAccount"},
    {70233, u"Options_Mac_OmniaPassword"},
    {70235, u"Options_Mac_DisableSync"},
    {70236, u"Cmd_Help_UpdateCheck_Key"},
    {70237, u"Options_Mac_AutoCheckUpdates"},
    {70238, u"Options_Mac_AutoUpdateInterval"},
    {70239, u"Options_Mac_AutoUpdateIntervalDays"},
    {70240, u"Options_Mac_LastCheckDate"},
    {70241, u"Options_Mac_CheckNow"},
    {70242, u"Options_Mac_BrowserSettings"},
    {70243, u"Options_Mac_BrowserOpenNewWindow"},
    {70244, u"Options_Mac_MiscSettings"},
    {70245, u"Options_Mac_AutoStart"},
    {70246, u"Options_Mac_Unlocking"},
    {70247, u"Options_Mac_DoNotAskForMP"},
    {70248, u"Options_Mac_AutoLogoff"},
    {70249, u"Options_Mac_LogoffAfter"},
    {70250, u"Options_Mac_LogoffAfterIdle"},
    {70251, u"Options_Mac_LogoffScreensaver"},
    {70252, u"Options_Mac_LogoffScreenLock"},
    {70253, u"Options_Mac_UnlockSettings"},
    {70254, u"Options_Mac_Unlock"},
    {70255, u"Options_Mac_Desktop_Title"},
    {70258, u"Options_Mac_SetupSync"},
    {70259, u"Options_Mac_Sync_CreateOmnia"},
    {70260, u"Options_Mac_General_UseKeyCombination"},
    {70261, u"Options_Mac_General_KeyCombination"},
    {70262, u"Options_StartPage_SetStartPage_Text"},
    {70263, u"Options_Mac_EmployeeSupervisorProtection"},
    {70264, u"Options_DualPassword_Text"},
    {70265, u"Options_Mac_EnableAutoSave"},
    {70266, u"Options_Mac_ComponentsUpdate"},
    {70267, u"Options_Mac_ReinstallPlugins"},
    {70290, u"Editor_Cmd_Reset_MP_ReencodeProtectedMP"},
    {70291, u"Editor_Cmd_Reset_MP_ReencodeProtectedOther"},
    {70292, u"Editor_Cmd_Reset_MP_EncodeUnprotected"},
    {70293, u"Passw_Placeholder_Text"},
    {70294, u"Passw_Repeat_Placeholder_Text"},
    {70300, u"QVOMac_StoppedByConflicts"},
    {70301, u"QVOAnalyze_Conflicts_Question"},
    {70302, u"QVOAnalyze_Conflicts_ResolveLocal"},
    {70303, u"QVOAnalyze_Conflicts_ResolveRemote"},
    {70304, u"QVOAnalyze_Conflicts_ResolveNewerFiles"},
    {70320, u"Options_Import_ImportFrom"},
    {70321, u"Import_Button"},
    {70322, u"Import_Done"},
    {70340, u"BasicAuth_Mac_AuthenticationRequired"},
    {70341, u"BasicAuth_Mac_ChromeMessage"},
    {70342, u"BasicAuth_Mac_FillUsingLogin"},
    {70343, u"BasicAuth_Mac_UserName"},
    {70344, u"BasicAuth_Mac_Password"},
    {70345, u"BasicAuth_Mac_LogIn"},
    {70346, u"BasicAuth_Mac_Cancel"},
    {70960, u"EmailOptions_Mac_Unencrypted"},
    {70961, u"EmailOptions_Mac_Password"},
    {70962, u"EmailOptions_Mac_ConfirmPassword"},
    {70963, u"EmailOptions_Mac_Send"},
};

// english is the lookup key, so trailing blanks as in "Command + " and the %@ marks count; one
// changed character makes the text pass as untranslated.
struct RecorderRow
{
    const char16_t* english;
    const char16_t* entry;
};

// The recorder control's own English texts, character for character.
const RecorderRow kRecorderTexts[] = {
    {u"Space", u"SR_Space"},
    {u"Use old shortcut", u"SR_UseOldScut"},
    {u"Type shortcut", u"SR_TypeScut"},
    {u"Click to record shortcut", u"SR_ClickToRecord"},
    {u"Pad %@", u"SR_Pad"},
    {u"The key combination %@ can't be used!", u"SR_Error_CantUsed"},
    {u"The key combination \"%@\" can't be used because %@.", u"SR_Error_CantUsed_Because"},
    {u"The key combination \"%@\" can't be used because it's already used by a system-wide keyboard shortcut. "
     u"(If you really want to use this key combination, most shortcuts can be changed in the Keyboard & Mouse "
     u"panel in System Preferences.)",
     u"SR_Error_CantUsed_SystemWide"},
    {u"The key combination \"%@\" can't be used because it's already used by the menu item \"%@\".",
     u"SR_Error_CantUsed_MenuItem"},
    {u"Command + ", u"SR_Command"},
    {u"Option + ", u"SR_Option"},
    {u"Shift + ", u"SR_Shift"},
    {u"Control + ", u"SR_Control"},
};

// The string number of a table entry; 0 (the code-page entry, never a
// text of its own) when the loaded table has no entry of that name.
int EntryNumber(const char16_t* entry)
{
    int number = 0;
    // A missing entry and a stored 0 look alike to callers, which is why they test for a number
    // above 0 and need no separate flag.
    if (!g_mStringIdToIndex.Lookup(CStringW(entry), number))
        return 0;
    return number;
}

// A static inside a function is built on first use, so the setting can be read or written even
// while other files' globals are still being constructed. The reference lets MacSetResourcesFolder
// change it in place.
CStringW& ResourcesFolderSetting()
{
    static CStringW folder;
    return folder;
}

// Derives the folder from the running program's path: the executable gives the layout prefix, and
// the prefix gives the resources folder. Empty when the program path cannot be had, which
// MacGetResourceImagePath treats as no image.
CStringW DefaultResourcesFolder()
{
    std::string exe;
    int errorNumber = 0;
    if (!platform::GetProgramPath(exe, errorNumber))
        return CStringW();
    CStringW folder =
        XwPathUtf8ToUnicode(platform::LayoutResourcesFolder(platform::LayoutPrefixOf(exe)).c_str());
    XwAddTailSlash(folder);
    return folder;
}

} // namespace

// ---- images -------------------------------------------------------------------

void LoadMacResources()
{
    for (const auto& row : kImages)
        g_mMacResourceNames.SetAt(row.id, CStringW(row.name));
}

// Gives 201 the name "qvicon"; an id that is not in the map raises the assertion report and leaves
// name unchanged.
bool MakeMacResource(unsigned id, CStringW& name)
{
    if (!g_bMacResourcesLoaded) {
        LoadMacResources();
        g_bMacResourcesLoaded = true;
    }
    const auto* pair = g_mMacResourceNames.Lookup(id);
    if (!pair) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return false;
    }
    name = pair->m_value;
    return true;
}

// A folder set by MacSetResourcesFolder wins and is looked at on each call, so it takes effect
// even after the default has been used. The default is worked out at the first call that finds no
// setting, and that result, empty or not, stays until the process ends.
CStringW MacGetResourcesFolder()
{
    const CStringW& folder = ResourcesFolderSetting();
    if (!folder.IsEmpty())
        return folder;
    // The executable does not move while the program runs.
    static const CStringW fallback = DefaultResourcesFolder();
    return fallback;
}

// Passing an empty folder returns to the default.
void MacSetResourcesFolder(const CStringW& folder)
{
    CStringW& setting = ResourcesFolderSetting();
    setting = folder;
    // An empty setting must stay empty: a lone slash would count as a folder and hide the default.
    if (!setting.IsEmpty())
        XwAddTailSlash(setting);
}

// Writes path only when a file is found; a refused name, an unknown folder or no matching file
// gives false and leaves it alone. For "sync" it tries sync.png and then sync.tiff in the
// resources folder, so the .png wins when both are there.
bool MacGetResourceImagePath(const CStringW& name, CStringW& path)
{
    if (!ZotIsSafePathName(name))
        return false;
    const CStringW folder = MacGetResourcesFolder();
    if (folder.IsEmpty())
        return false;
    for (const char16_t* ext : {u".png", u".tiff"}) {
        const CStringW candidate = ZotConcatFilePath(folder, name + ext);
        if (ZotIsFile(candidate)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

// Scans the few constant rows, so nothing has to be loaded first: 893 gives "changes-prevent" with
// the template flag set. An id without a theme icon is a plain false with no assertion, unlike in
// MakeMacResource, and image is then unchanged.
bool GetSystemImageName(unsigned id, MacSystemImage& image)
{
    for (const auto& row : kSystemImages) {
        if (row.id == id) {
            image.m_sName = row.name;
            image.m_bTemplate = row.templateImage;
            return true;
        }
    }
    return false;
}

// ---- texts --------------------------------------------------------------------

void LoadMacStrings(ZOT::CZotMap<int, int>& map)
{
    // 70100 leads to "Btn_Ok", and the number of that entry is stored under 70100. An entry the
    // string table lacks is left out, so asking for its id fails later instead of giving the text
    // of number 0.
    for (const auto& row : kInterfaceTexts) {
        const int number = EntryNumber(row.entry);
        if (number > 0)
            map.SetAt(row.id, number);
    }
}

// Succeeds only for ids in kInterfaceTexts whose entry the string table had when the map was
// filled; otherwise it reports an assertion and leaves text unchanged. The map keeps numbers, not
// texts, so the text itself is fetched on each call.
bool MacGetLocalizedString(unsigned id, CStringW& text)
{
    // Once a single row is in, the map is not filled again, so the whole string table has to be in
    // place before the first successful call.
    static ZOT::CZotMap<int, int> macStringsMap;
    // Filled again while empty, so that a call made before the program
    // handed in its string table does not leave the map empty for good.
    if (macStringsMap.IsEmpty())
        LoadMacStrings(macStringsMap);
    int number = 0;
    // The range test comes first because the map is keyed by int: 2147483648 would not fit and
    // could turn into a negative key.
    if (id > unsigned(INT_MAX) || !macStringsMap.Lookup(int(id), number)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return false;
    }
    text = CLocalizedString(unsigned(number));
    return true;
}

// Translates a text of the shortcut recorder, matching the whole string. Null means no
// translation: for a null text, a text not in kRecorderTexts or an entry the string table lacks.
// The lookup must come before the placeholders are filled in, as "Pad %@" is found but "Pad 5" is
// not.
platform::PlatformStringRef QVShortcutRecorderLocalizeString(const platform::PlatformStringRef& text)
{
    // English text -> entry name. The entry's number is looked up on every
    // call, so the map does not depend on when the string table was loaded.
    static const ZOT::CZotMap<CStringW, const char16_t*> qvscMap = [] {
        // Built by the first call and constant from then on; the language makes other callers wait
        // until that is done. The values point at string literals, which live as long as the
        // program, so nothing has to be copied or freed.
        ZOT::CZotMap<CStringW, const char16_t*> map;
        for (const auto& row : kRecorderTexts)
            map.SetAt(CStringW(row.english), row.entry);
        return map;
    }();
    if (!text)
        return nullptr;
    const char16_t* entry = nullptr;
    if (!qvscMap.Lookup(toCString(text), entry))
        return nullptr;
    const int number = EntryNumber(entry);
    if (number < 1)
        return nullptr;
    // Taken as stored: these are messages, not labels with accelerator
    // marks, and one of them holds a real "&" ("Keyboard & Mouse").
    return toNSString(CLocalizedString::LookupString(number));
}
