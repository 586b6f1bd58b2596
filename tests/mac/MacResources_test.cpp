/*
 * Checks how numeric ids turn into picture names, picture files and interface texts, and how
 * recorder texts are found by their English wording. A picture goes from id to name with
 * MakeMacResource and from name to file with MacGetResourceImagePath, which looks in the folder
 * given to MacSetResourcesFolder. Texts come from the string maps that InitLocalization fills and
 * a language file can override. These maps, the picture table and the folder are shared by the
 * whole process, so cases put back what they change. AssertCapture tells reported failures from
 * silent ones.
 */
#include "MacResources.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "MacStringUtil.h"
#include "process/ProgramPath.h"
#include "support/AssertCapture.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-localize.h"
#include "zot-path.h"

namespace {

using kvtest::AssertCapture;

// Holds the German language file as well as sample pictures, so the text cases and the image file
// cases share it.
const char* const kResources = KV_TEST_DATA_DIR "/services/Resources";

// A program's table holding the entries the interface-text and recorder
// tables name that these tests use, with their English texts.
const ZotStringTableText kTable[] = {
    ZOT_STRING_TABLE_CODEPAGE_PAIR,
    u"", u"100",
    u"Cmd_About_Key", u"&About...",
    u"Btn_Ok", u"&OK",
    u"Btn_Cancel", u"&Cancel",
    u"FillDlg_FillSubmit_Key", u"Fill && &Submit",
    u"AutoSaveBar_Mac_Save", u"Save",
    u"PassGen_Mac_Generate", u"Generate",
    u"BasicAuth_Mac_ChromeMessage", u"The server %@ requires a username and password. The server says: %@",
    u"Upgrade_NewVersion_Text", u"Do you want to install new version of Kelvanor?\n\nTo proceed with the "
                                u"installation, this update will need to close Kelvanor, Safari, Firefox and Chrome.",
    u"", u"500",
    u"SR_Space", u"Space",
    u"SR_UseOldScut", u"Use old shortcut",
    u"SR_TypeScut", u"Type shortcut",
    u"SR_ClickToRecord", u"Click to record shortcut",
    u"SR_Pad", u"Pad %@",
    u"SR_Error_CantUsed", u"The key combination %@ can't be used!",
    u"SR_Error_CantUsed_Because", u"The key combination \"%@\" can't be used because %@.",
    u"SR_Error_CantUsed_SystemWide",
    u"The key combination \"%@\" can't be used because it's already used by a system-wide keyboard shortcut. "
    u"(If you really want to use this key combination, most shortcuts can be changed in the Keyboard & Mouse "
    u"panel in System Preferences.)",
    u"SR_Error_CantUsed_MenuItem",
    u"The key combination \"%@\" can't be used because it's already used by the menu item \"%@\".",
    u"SR_Command", u"Command + ",
    u"SR_Option", u"Option + ",
    u"SR_Shift", u"Shift + ",
    u"SR_Control", u"Control + ",
};

// Every case runs with the same English table, as a program does after its
// start; the numbers the text map caches therefore stay valid.
class MacResourcesText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from empty maps, so that no German text from an earlier case shows through the
        // English table.
        ClearTable();
        CLocalizedString::InitLocalization(kTable);
    }
    void TearDown() override { ClearTable(); }

    // Empties the texts, the map from string id and the language name together, so that none of
    // them describes a table the others no longer hold.
    static void ClearTable()
    {
        g_mStrings.RemoveAll();
        g_mStringIdToIndex.RemoveAll();
        g_sLanguage.Empty();
    }
    // Needs the English table in place first, because entries the German file does not translate
    // keep their English text. An error text counts as a failure even when the load returns true.
    static bool LoadGerman()
    {
        CStringW errText;
        const bool ok = CLocalizedString::LoadLocalizedStrings(u"de-German.qvi", XwPathUtf8ToUnicode(kResources),
                                                               false, u"", false, errText);
        EXPECT_TRUE(errText.IsEmpty()) << kvtest::Printable(errText);
        return ok;
    }
    // The recorder routine on a wide text; "(nil)" for a null answer.
    static CStringW Recorder(const char16_t* text)
    {
        const auto answer = QVShortcutRecorderLocalizeString(toNSString(CStringW(text)));
        // The marker keeps a null answer apart from an empty text in the comparisons.
        return answer ? toCString(answer) : CStringW(u"(nil)");
    }
};

// ---- images ---------------------------------------------------------------------

TEST(MacResources, ImageIdsGiveTheirResourceNames)
{
    struct Case { unsigned id; const char16_t* name; };
    const Case cases[] = {
        {201, u"qvicon"},           {63020, u"import"},          {1045, u"show_password"},
        {986, u"group_person"},     {63001, u"group_person_on"}, {968, u"group_car"},
        {63010, u"group_car_on"},   {1211, u"delete"},           {1256, u"ed-content-separator"},
        {61006, u"TreeButtonAdd"},  {61004, u"TreeButtonRemove"}, {63019, u"PasswordRequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Starts with a text no row expects, so a call that returns true without writing the name
        // is noticed.
        CStringW name(u"before");
        EXPECT_TRUE(MakeMacResource(c.id, name));
        EXPECT_EQ(name, c.name);
    }
    EXPECT_TRUE(g_bMacResourcesLoaded);
    // The first lookup fills the whole table, not just the id asked for. This number has to follow
    // when rows are added or removed.
    EXPECT_EQ(g_mMacResourceNames.GetCount(), 58u);
}

TEST(MacResources, ImageTableIsFilledOnce)
{
    CStringW name;
    // Makes sure the table is filled before it is altered, also when this case runs alone.
    ASSERT_TRUE(MakeMacResource(201, name));
    // A later call must not refill the table over what it holds.
    g_mMacResourceNames[201] = u"changed";
    EXPECT_TRUE(MakeMacResource(201, name));
    EXPECT_EQ(name, u"changed");
    // The table lives as long as the process, and other cases expect "qvicon" for 201.
    g_mMacResourceNames[201] = u"qvicon";
}

TEST(MacResources, UnknownImageIdIsReportedAndLeavesName)
{
    // 62001 is a system-image id, not a resource of the bundle.
    const unsigned ids[] = {202, 0, 62001, 63021, UINT_MAX};
    for (unsigned id : ids) {
        SCOPED_TRACE(id);
        // A new capture for each id, so the count of one belongs to this call alone and an earlier
        // report cannot hide a missing one.
        AssertCapture capture;
        CStringW name(u"kept");
        EXPECT_FALSE(MakeMacResource(id, name));
        EXPECT_EQ(name, u"kept");
        EXPECT_EQ(capture.Count(), 1);
        EXPECT_TRUE(capture.Mentions(u"FALSE"));
    }
}

// These ids are a set of their own beside the bundle's: 62001 is answered here, while
// MakeMacResource reports it as unknown. Several ids may share a picture, as 819, 855 and 856 do,
// and in these rows the folder is the one picture that is not a template image.
TEST(MacResources, SystemImagesByToolkitId)
{
    struct Case { unsigned id; const char16_t* name; bool templateImage; };
    const Case cases[] = {
        {819, u"folder", false},         {855, u"folder", false},       {856, u"folder", false},
        {893, u"changes-prevent", true}, {899, u"changes-allow", true}, {62001, u"list-add", true},
        {62002, u"list-remove", true},   {62003, u"emblem-system", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        MacSystemImage image;
        ASSERT_TRUE(GetSystemImageName(c.id, image));
        EXPECT_EQ(image.m_sName, c.name);
        EXPECT_EQ(image.m_bTemplate, c.templateImage);
    }

    // Any other id gives no image, and no report either.
    AssertCapture capture;
    // 857, 62000 and 62004 lie just outside the ids above, and 201 is known to MakeMacResource but
    // not here.
    for (unsigned id : {857u, 62000u, 62004u, 201u, 0u}) {
        SCOPED_TRACE(id);
        MacSystemImage image{u"kept", true};
        EXPECT_FALSE(GetSystemImageName(id, image));
        EXPECT_EQ(image.m_sName, u"kept");
    }
    EXPECT_EQ(capture.Count(), 0);
}

TEST(MacResources, ResourcesFolderDefaultsToTheProgramsLayout)
{
    std::string exe;
    int errorNumber = 0;
    ASSERT_TRUE(platform::GetProgramPath(exe, errorNumber));
    // A test program, <build>/tests/mac_tests, lies one folder below the
    // build folder's prefix: -> <build>/share/kelvanor/
    const CStringW exePath = XwPathUtf8ToUnicode(exe.c_str());
    // Taking the folder twice drops the program's name and then its folder: /b/tests/mac_tests
    // gives /b/tests and then /b, so the expected folder is /b/share/kelvanor/.
    const CStringW expected =
        XwGetFolderPathOfIntFilePath(XwGetFolderPathOfIntFilePath(exePath)) + u"/share/kelvanor/";
    EXPECT_EQ(MacGetResourcesFolder(), expected);

    // A folder given without a closing slash gets one, in line with the default, which ends in a
    // slash too.
    MacSetResourcesFolder(u"/opt/kelvanor/Resources");
    EXPECT_EQ(MacGetResourcesFolder(), u"/opt/kelvanor/Resources/");
    // An empty folder brings the default back; the other cases rely on this to clean up after
    // themselves.
    MacSetResourcesFolder(u"");
    EXPECT_EQ(MacGetResourcesFolder(), expected);
}

TEST(MacResources, ImageFilesResolveInTheResourcesFolder)
{
    const CStringW folder = XwPathUtf8ToUnicode(kResources);
    MacSetResourcesFolder(folder);
    struct Case { const char16_t* name; const char16_t* file; };
    // A null file stands for a lookup that returns false and leaves the path alone.
    // "../Resources/qvicon" would lead back to a picture that exists, so its refusal shows that a
    // name with a folder part is rejected as such. "de-German" exists here as a .qvi file and
    // still gives no image.
    const Case cases[] = {
        {u"qvicon", u"qvicon.png"},
        {u"logins", u"logins.tiff"},
        {u"safenotes", u"safenotes.png"}, // both exist: the PNG is taken
        {u"import", nullptr},            // no file
        {u"de-German", nullptr},         // only the exact extensions count
        {u"", nullptr},
        {u".", nullptr},
        {u"..", nullptr},
        {u"../Resources/qvicon", nullptr},
        {u"sub/qvicon", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.name)));
        CStringW path(u"kept");
        EXPECT_EQ(MacGetResourceImagePath(c.name, path), c.file != nullptr);
        // The path is built from the folder without a closing slash, so the lookup has to join
        // folder and file with exactly one.
        EXPECT_EQ(path, c.file ? ZotConcatFilePath(folder, c.file) : CStringW(u"kept"));
    }

    // From an image id to its file.
    CStringW name, path;
    ASSERT_TRUE(MakeMacResource(201, name));
    EXPECT_TRUE(MacGetResourceImagePath(name, path));
    EXPECT_EQ(XwGetFileNameOfIntFilePath(path), u"qvicon.png");
    MacSetResourcesFolder(u"");
}

TEST(MacResources, MainWindowPicturesShipInTheResourcesFolder)
{
    // The toolbar's command pictures and the document header's band: a
    // missing file leaves a button with its label only, or the header
    // without the dark band its white title is drawn for.
    MacSetResourcesFolder(XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources"));
    // Looked up in the source tree's own data folder and not among the test samples, so a picture
    // removed or renamed there fails here. The expected names include the extension, which means
    // that replacing a PNG by a TIFF fails as well.
    struct Case { unsigned id; const char16_t* file; };
    const Case cases[] = {
        {898, u"save.png"},    {894, u"mail.png"},   {885, u"go_login.png"}, {934, u"go_fill.png"},
        {937, u"go_to.png"},   {875, u"logoff.png"}, {1263, u"sync.png"},    {1255, u"ed-header-bg.png"},
        {1256, u"ed-content-separator.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CStringW name, path;
        ASSERT_TRUE(MakeMacResource(c.id, name));
        EXPECT_TRUE(MacGetResourceImagePath(name, path));
        EXPECT_EQ(XwGetFileNameOfIntFilePath(path), c.file);
    }
    MacSetResourcesFolder(u"");
}

// Gives its case a scratch folder, since the layout it needs, a folder with a picture's name, is
// not among the samples.
class MacResourcesFiles : public kvtest::ScratchDirTest
{
};

TEST_F(MacResourcesFiles, AFolderNamedLikeAnImageIsNoImage)
{
    // PNG goes before TIFF, as "safenotes" shows, so a lookup that only asked whether the name
    // exists would answer compass.png.
    ASSERT_EQ(::mkdir(Path("compass.png").c_str(), 0700), 0);
    // Three bytes are no complete picture, so the lookup settles on the file without decoding it.
    WriteFile("compass.tiff", "II*");
    MacSetResourcesFolder(XwPathUtf8ToUnicode(m_root.c_str()));
    CStringW path;
    EXPECT_TRUE(MacGetResourceImagePath(u"compass", path));
    EXPECT_EQ(XwGetFileNameOfIntFilePath(path), u"compass.tiff");
    MacSetResourcesFolder(u"");
}

// ---- interface texts ------------------------------------------------------------

TEST_F(MacResourcesText, InterfaceIdsGiveTheCurrentText)
{
    // An id leads to an entry of the string table, and accelerator marks are taken out of its
    // text: "Fill && &Submit" first keeps one "&" of the pair and then loses the mark before the
    // S, which gives "Fill & Submit". Placeholders such as %@ and line breaks pass through
    // unchanged.
    struct Case { unsigned id; const char16_t* text; };
    const Case cases[] = {
        {70000, u"About..."},
        {70100, u"OK"},             // the accelerator mark removed
        {70101, u"Cancel"},
        {70221, u"Fill & Submit"},  // "&&" becomes "&"
        {70185, u"Save"},           // 70185 and 70205 share an entry
        {70205, u"Save"},
        {70160, u"Generate"},       // so do 70160 and 70206
        {70206, u"Generate"},
        {70341, u"The server %@ requires a username and password. The server says: %@"},
        {70130, u"Do you want to install new version of Kelvanor?\n\nTo proceed with the installation, this "
                u"update will need to close Kelvanor, Safari, Firefox and Chrome."},
    };
    AssertCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CStringW text(u"title");
        EXPECT_TRUE(MacGetLocalizedString(c.id, text));
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(capture.Count(), 0);
}

TEST_F(MacResourcesText, UnknownInterfaceIdIsReportedAndLeavesText)
{
    // 70158 and 70268 lie between rows; 70346 is a row whose entry this
    // program's table lacks.
    const unsigned ids[] = {70158, 70268, 69999, 71000, 0, 70346, UINT_MAX};
    for (unsigned id : ids) {
        SCOPED_TRACE(id);
        AssertCapture capture;
        CStringW text(u"title");
        // An id without a row and a row without an entry look the same to the caller: false, one
        // report, and the text it passed in is kept.
        EXPECT_FALSE(MacGetLocalizedString(id, text));
        EXPECT_EQ(text, u"title");
        EXPECT_EQ(capture.Count(), 1);
        EXPECT_TRUE(capture.Mentions(u"FALSE"));
    }
}

TEST_F(MacResourcesText, ALanguageLoadedLaterIsShownAtOnce)
{
    CStringW text;
    // Lets the map cache its numbers while the texts are still English. The German answers below
    // then show that no text was cached with them.
    ASSERT_TRUE(MacGetLocalizedString(70221, text));
    EXPECT_EQ(text, u"Fill & Submit");

    ASSERT_TRUE(LoadGerman());
    struct Case { unsigned id; const char16_t* text; };
    const Case cases[] = {
        {70221, u"Ausf\u00fcllen & Senden"},
        {70185, u"Speichern"},
        {70205, u"Speichern"},
        {70206, u"Erzeugen"},
        {70101, u"Cancel"}, // not translated: English stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(MacGetLocalizedString(c.id, text));
        EXPECT_EQ(text, c.text);
    }

    // Goes back to English without handing the table in again, so loading a language must not
    // destroy the English texts.
    CLocalizedString::SetDefaultLanguage();
    EXPECT_TRUE(MacGetLocalizedString(70185, text));
    EXPECT_EQ(text, u"Save");
}

// The map of interface texts is filled on the first call that finds it
// empty, so a call made before the program handed in its table must not
// leave it empty for good. The map lives for the whole process: the case
// runs in a fresh process of its own.
TEST(MacResourcesTextDeathTest, TextsFollowATableHandedInLater)
{
    // The threadsafe style starts the test program anew for the child. A plain fork would inherit
    // a map that earlier cases have already filled, and the first call on an empty one could not
    // be observed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the first lookup fails, the second succeeds and the text is
    // "OK" without its mark. It clears its own copy of the maps, so the parent's stay as they are.
    EXPECT_EXIT(
        {
            g_mStrings.RemoveAll();
            g_mStringIdToIndex.RemoveAll();
            CStringW text(u"title");
            const bool before = MacGetLocalizedString(70100, text);
            CLocalizedString::InitLocalization(kTable);
            const bool after = MacGetLocalizedString(70100, text);
            std::exit(!before && after && text == u"OK" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- shortcut recorder ----------------------------------------------------------

TEST_F(MacResourcesText, RecorderTextsMatchWhole)
{
    // The recorder passes the English text itself as the key, and it must match to the last blank.
    // Unlike interface texts, the answer keeps each "&", because these messages have no
    // accelerators. "Save" has an entry in kTable and still gives nothing, as it is no recorder
    // text.
    struct Case { const char16_t* english; const char16_t* answer; };
    const Case cases[] = {
        {u"Command + ", u"Command + "}, // the trailing blank is kept
        {u"Control + ", u"Control + "},
        {u"Space", u"Space"},
        {u"Pad %@", u"Pad %@"},
        {u"The key combination \"%@\" can't be used because it's already used by the menu item \"%@\".",
         u"The key combination \"%@\" can't be used because it's already used by the menu item \"%@\"."},
        // a real "&" in a message stays
        {u"The key combination \"%@\" can't be used because it's already used by a system-wide keyboard "
         u"shortcut. (If you really want to use this key combination, most shortcuts can be changed in the "
         u"Keyboard & Mouse panel in System Preferences.)",
         u"The key combination \"%@\" can't be used because it's already used by a system-wide keyboard "
         u"shortcut. (If you really want to use this key combination, most shortcuts can be changed in the "
         u"Keyboard & Mouse panel in System Preferences.)"},
        {u"Command +", u"(nil)"},  // no blank
        {u"command + ", u"(nil)"}, // case counts
        {u" Space", u"(nil)"},
        {u"", u"(nil)"},
        {u"Save", u"(nil)"},
    };
    AssertCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.english)));
        EXPECT_EQ(Recorder(c.english), c.answer);
    }
    // Null in gives null out. None of these misses is reported, in contrast to an unknown
    // interface id.
    EXPECT_EQ(QVShortcutRecorderLocalizeString(nullptr), nullptr);
    EXPECT_EQ(capture.Count(), 0);
}

TEST_F(MacResourcesText, RecorderTextsFollowTheLanguage)
{
    ASSERT_TRUE(LoadGerman());
    // The key stays English while German is loaded; only the answer changes.
    EXPECT_EQ(Recorder(u"Command + "), u"Befehl + ");
    EXPECT_EQ(Recorder(u"Shift + "), u"Shift + ");
    // The German message has a real "&" as well, which must survive as it does in English.
    EXPECT_EQ(Recorder(u"The key combination \"%@\" can't be used because it's already used by a system-wide "
                       u"keyboard shortcut. (If you really want to use this key combination, most shortcuts can "
                       u"be changed in the Keyboard & Mouse panel in System Preferences.)"),
              u"Die Tastenkombination \"%@\" ist systemweit belegt (Tastatur & Maus).");
}

TEST(MacResourcesRecorder, EntryMissingFromTheTableGivesNil)
{
    // There is no fixture here to clear the maps, so the case does it itself. "Space" is a known
    // recorder text, but without a table it has no entry to answer with.
    g_mStrings.RemoveAll();
    g_mStringIdToIndex.RemoveAll();
    AssertCapture capture;
    EXPECT_EQ(QVShortcutRecorderLocalizeString(toNSString(u"Space")), nullptr);
    EXPECT_EQ(capture.Count(), 0);
}

} // namespace
