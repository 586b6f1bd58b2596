#pragma once
// The navigator's texts in the string table.

enum : unsigned
{
    IDS_Editor_Navigator_Mac_Copy_Suffix = 859,
    IDS_Editor_Cmd_Selector_Logins_Flat = 27180,
    IDS_Editor_Cmd_Selector_Bookmarks_Flat = 27181,
    IDS_Editor_Cmd_Selector_Identities_Flat = 27182,
    IDS_Editor_Cmd_Selector_Contacts_Flat = 27183,
    IDS_Editor_Cmd_Selector_Safenotes_Flat = 27184,
    IDS_FolderTree_NewItem = 27185,
    IDS_CreatingPerson_Error = 27186,
    IDS_Navigator_Tree_Name = 27187,
    IDS_Navigator_Add_Name = 27188,
    IDS_Navigator_Remove_Name = 27189,
    IDS_Navigator_Action_Name = 27190,
    IDS_Editor_Rename_BadItemName = 27191,
    IDS_Editor_Rename_BadFolderName = 27192,
    IDS_Editor_Rename_FolderError = 27193,
    IDS_Editor_Rename_BadInstanceName = 27194,
};
