#pragma once
// The texts of the main window's item, run, print, mail and toolbar
// commands in the string table.

enum : unsigned
{
    IDS_ObjType_Files = 14,
    IDS_Policy_CommandDisabled_Message = 2089,
    IDS_Tray_Sync = 372,
    IDS_Tray_Sync_Tip = 378,
    IDS_Tray_Logoff = 146,
    IDS_Tray_Logoff_Tip = 148,
    IDS_Editor_Toolbar_Logins = 790,
    IDS_Editor_Toolbar_Identities = 795,
    IDS_Editor_Toolbar_Safenotes = 797,
    IDS_Editor_Toolbar_QuickAccess = 809,
    IDS_Editor_Toolbar_Filter = 857,
    IDS_Editor_Toolbar_Filter_Tip = 858,
    IDS_Editor_Rename_BadTypedName = 28000,
    IDS_Editor_CopyHome_Overwrite = 28001,
    IDS_Editor_NewLogin_Info = 28002,
    IDS_Editor_NewLogin_Caption = 28003,
    IDS_Editor_Delete_MultistepQuestion = 28004,
    IDS_Editor_GoFill_ManyQuestion = 28005,
    IDS_Editor_GoFill_Login = 28006,
    IDS_Editor_GoFill_GoFill = 28007,
    IDS_Editor_GoFill_GoTo = 28008,
    IDS_Editor_NoItemsInSelection = 28009,
    IDS_Editor_Rename_FileError = 28010,
    IDS_Cmd_Protected_Key = 28011,
    IDS_Editor_Toolbar_Name = 28012,
    IDS_Editor_Toolbar_Sync_Progress = 28013,
};
