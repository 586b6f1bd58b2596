// The common item commands over a scratch data folder: the delete question
// and its failures, unique names, new folders, clones in a multi-step
// chain, protecting, running several logins and printing a list.

#include "core/QVSettingsMatch_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVCommonCommands.h"
#include "QvPreviewHtml.h"
#include "QvStringTable.h"
#include "support/ScopedEnv.h"

namespace {

using kvtest::Printable;

// The commands ask and report through m_prompts, whose answers a test queues before the call and
// whose record it reads afterwards. The helpers look at the other side of a command: which files
// and usage records are left in the scratch folder.
class QVCommonCommandsTest : public kvtest::QVSettingsMatchTest
{
protected:
    void TearDown() override
    {
        g_Settings.Logoff(1, 1);
        QVSettingsMatchTest::TearDown();
    }
    // Returns the texts of the message boxes in the order they came up and leaves password prompts
    // out. The record grows until it is cleared, so a test that counts the boxes of a later
    // command empties m_calls first.
    std::vector<CStringW> Boxes() const
    {
        std::vector<CStringW> texts;
        for (const auto& call : m_prompts.m_calls)
            if (call.kind == CQvScriptedPrompts::Call::kBox)
                texts.push_back(call.text);
        return texts;
    }
    static std::string Bytes(const CStringW& path)
    {
        std::ifstream in(Printable(path), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        // The stream is tested after reading, so a file that could not be opened gives "<missing>"
        // while an empty one gives an empty string.
        return in ? out.str() : std::string("<missing>");
    }
    static bool Exists(const CStringW& path) { return ZotDoesItemExist(path); }
    // The name is also the end of the address, so logins with different names have different
    // addresses.
    CQvObjectName WriteLogin(const CStringW& name) { return Write(name, Login(u"https://example.com/" + name)); }
    static bool HasUseRecord(const CQvObjectName& name)
    {
        CStringW err;
        // The usage information is loaded before the lookup. Only the lookup's result matters; the
        // record it fills is dropped.
        g_Settings.LoadUsageInfo(false, err);
        CZotKeyValueTreePath path;
        CQvSettingsUsageInfo::GetUsageInfoPath(path, eUsageInfoUseCounter, name);
        CQvUsageInfoRecord record;
        return g_Settings.GetUsageInfoStorage().GetRecord(path, record);
    }
};

// ---- deleting ------------------------------------------------------------------------------

TEST_F(QVCommonCommandsTest, DeleteAsksWithTheFirstTenNamesAndTheCount)
{
    // Twelve logins and one safenote make the 13 of the question, more than the ten names it
    // lists.
    ZOT::CZotArray<CQvObjectName> names;
    for (int i = 1; i <= 12; ++i) {
        CStringW name;
        name.Format(u"Site %02d", i);
        names.Add(WriteLogin(name));
    }
    // A mixed selection is named after its first item.
    WriteFile("data/Memo.qvn", "");
    names.Add(CQvObjectName(u"Memo", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF));
    Refresh();

    m_prompts.QueueBox(QV_IDCANCEL);
    EXPECT_FALSE(QvCmdDelete(names, nullptr));
    ASSERT_EQ(Boxes().size(), 1u);
    // Count and kind are followed by ten names in list order, and the dots stand for the other
    // three. The kind is that of the first item, so the safenote is counted as a Login too.
    EXPECT_EQ(Printable(Boxes()[0]), "Do you want to delete 13 Login:\nSite 01\nSite 02\nSite 03\nSite 04\nSite "
                                     "05\nSite 06\nSite 07\nSite 08\nSite 09\nSite 10...\n ?");
    for (size_t i = 0; i < names.GetCount(); ++i)
        EXPECT_TRUE(Exists(FilePath(names[i]))) << "cancelled: nothing deleted";

    // The first question is taken off the record, so the count at the end covers only the
    // confirmed run.
    m_prompts.m_calls.clear();
    m_prompts.QueueBox(QV_IDOK);
    EXPECT_TRUE(QvCmdDelete(names, nullptr));
    for (size_t i = 0; i < names.GetCount(); ++i)
        EXPECT_FALSE(Exists(FilePath(names[i])));
    // The question is the only box: a deletion that succeeds reports nothing.
    EXPECT_EQ(Boxes().size(), 1u);
    // An empty list counts as not deleted, the same result as a cancelled question.
    EXPECT_FALSE(QvCmdDelete(ZOT::CZotArray<CQvObjectName>(), nullptr));
}

TEST_F(QVCommonCommandsTest, DeleteStopsAtAFolderItCouldNotRemoveAndKeepsItsRecords)
{
    const CQvObjectName first = WriteLogin(u"First");
    // Something stands at the folder's path that is no folder to empty.
    WriteFile("data/Stuck", "not a folder");
    // The name claims a folder, but a plain file stands at that path, so listing its contents
    // fails with ENOTDIR.
    const CQvObjectName stuck(u"Stuck", QVTYPE_FOLDER, 0);
    const CQvObjectName last = WriteLogin(u"Last");
    Refresh();
    // Both items get a usage record beforehand. One must be gone at the end and the other kept,
    // which shows that records are dropped item by item, after the item itself has been deleted.
    g_Settings.UpdateObjectUsageInfo(first, true, false);
    g_Settings.UpdateObjectUsageInfo(stuck, true, false);
    ASSERT_TRUE(HasUseRecord(stuck));

    ZOT::CZotArray<CQvObjectName> names;
    names.Add(first);
    names.Add(stuck);
    names.Add(last);
    // One answer covers the whole list, as the question is asked once and not for each item.
    m_prompts.QueueBox(QV_IDOK);
    EXPECT_FALSE(QvCmdDelete(names, nullptr));
    const std::vector<CStringW> boxes = Boxes();
    // The first box is the question and the second the error. The size is asserted because
    // boxes[1] is read next.
    ASSERT_EQ(boxes.size(), 2u);
    // The number is built from ENOTDIR instead of being written out, since its value is the
    // platform's.
    EXPECT_EQ(Printable(boxes[1]), "Error deleting Folder 'Stuck':\ncannot read folder: cannot list folder " +
                                       Path("data/Stuck") + ": Not a directory (error " + std::to_string(ENOTDIR) + ")");
    EXPECT_FALSE(Exists(FilePath(first))) << "deleted before the failure";
    EXPECT_FALSE(HasUseRecord(first));
    EXPECT_TRUE(HasUseRecord(stuck)) << "what could not be deleted keeps its records";
    // The item after the failure is still there, while the one before it stays deleted: the
    // command does not undo what it has done.
    EXPECT_TRUE(Exists(FilePath(last))) << "the command stops at the failure";
    EXPECT_EQ(ReadFile("data/Stuck"), "not a folder");
}

// ---- names and folders -------------------------------------------------------------------

TEST_F(QVCommonCommandsTest, UniqueNamesHoldAcrossFolders)
{
    // The existing names are paths below the case's folder, without extension, and may lead
    // through one subfolder.
    struct Case
    {
        std::vector<const char16_t*> existing;
        const char16_t* base;
        const char16_t* suffix;
        const char16_t* expected;
    };
    // A free name is returned as it is, as the last case shows. A taken one gets the suffix and
    // the first number, 0, and goes on to 1 if that is taken too. A base that already ends in
    // suffix and number is counted on, so "Bank Copy 3" gives "Bank Copy 4" and not a second
    // suffix. "Work/Bank" takes the name "Bank" for the root folder as well.
    const Case cases[] = {
        {{u"Bank"}, u"Bank", u" Copy ", u"Bank Copy 0"},
        {{u"Bank", u"Bank Copy 0"}, u"Bank", u" Copy ", u"Bank Copy 1"},
        {{u"Bank Copy 3"}, u"Bank Copy 3", u" Copy ", u"Bank Copy 4"},
        {{u"Bank Copy Old"}, u"Bank Copy Old", u" Copy ", u"Bank Copy -1"},
        {{u"Work/Bank"}, u"Bank", u" Copy ", u"Bank Copy 0"},
        {{u"Other/Identity"}, u"Identity", u" - ", u"Identity - 0"},
        {{u"Other/Anne"}, u"Identity", u" - ", u"Identity"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.expected)));
        // Each case in a folder of its own, so that earlier cases do not count.
        const CStringW top = CStringW(u"case") + CStringW(std::to_string(round++).c_str());
        ::mkdir(Printable(ZotConcatFilePath(m_folder, top)).c_str(), 0700);
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(ZotConcatFilePath(m_folder, top), err)) << Printable(err);
        for (const char16_t* name : c.existing) {
            const CPasscard pc = Login(u"https://example.com/");
            // For "Work/Bank" the cut at the last slash gives the subfolder, which is made here.
            // For a plain name it gives the case's own folder, which exists already, and that
            // mkdir fails without harm.
            const CStringW path = ZotConcatFilePath(ZotConcatFilePath(m_folder, top), CStringW(name) + u".qvp");
            ::mkdir(Printable(path.Left(path.ReverseFind(u'/'))).c_str(), 0700);
            ASSERT_TRUE(pc.StorePasscard(path, 0, err)) << Printable(err);
        }
        QvBumpLogoffCounter();
        Refresh();
        EXPECT_EQ(MacQvMakeGloballyUniqueName(QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, c.base, c.suffix), c.expected);
    }
}

TEST_F(QVCommonCommandsTest, NewFolderTakesTheFirstFreeNumberOwnerOnly)
{
    // The plain name and number 1 are taken, so the first free number is 2.
    for (const char* folder : {"data/New Folder", "data/New Folder (1)"})
        ASSERT_EQ(::mkdir(Path(folder).c_str(), 0700), 0);
    // With an empty mask the mode of the new folder is exactly what the function asked for. The
    // mask is put back before the first ASSERT, which could leave the test early.
    const mode_t mask = ::umask(0);
    CStringW name = u"New Folder";
    CStringW err;
    const bool made = MacQvCreateNewFolder(m_folder, name, err);
    ::umask(mask);
    ASSERT_TRUE(made) << Printable(err);
    // The name goes in as a wish and comes out as the name that was really used. For this reason
    // it is set again before each further call.
    EXPECT_EQ(name, u"New Folder (2)");
    struct stat st {};
    ASSERT_EQ(::stat(Path("data/New Folder (2)").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The wider mask also covers the set-id and sticky bits, so none of these may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    name = u"X";
    EXPECT_FALSE(MacQvCreateNewFolder(CStringW(), name, err));
    EXPECT_EQ(err, u"Base folder name is empty");
    WriteFile("data/file", "");
    name = u"sub";
    // The base is a plain file, so no folder can be made in it. The message names the full path
    // that was tried.
    EXPECT_FALSE(MacQvCreateNewFolder(WPath("data/file"), name, err));
    EXPECT_EQ(err, u"Error creating new folder: " + WPath("data/file/sub"));
}

// ---- cloning, protecting, running --------------------------------------------------------------

TEST_F(QVCommonCommandsTest, CloneOfAStepJoinsItsChainUnderAFreshId)
{
    // Writes one login of a chain. Neighbours are linked by id and not by name, and each link is
    // entered on both sides. A null neighbour marks the start or the end.
    auto step = [&](const CStringW& name, const CStringW& id, const char16_t* before, const char16_t* after) {
        CPasscard pc = Login(u"https://www.bank.co.uk/" + name);
        pc.SetPasscardID(id);
        if (before)
            pc.AddPasscardBefore(before);
        if (after)
            pc.AddPasscardAfter(after);
        return Write(name, pc);
    };
    const CQvObjectName a = step(u"Work/A", u"id-a", nullptr, u"id-b");
    step(u"Work/B", u"id-b", u"id-a", u"id-c");
    const CQvObjectName c = step(u"Work/C", u"id-c", u"id-b", nullptr);
    Refresh();

    // QvCmdClone takes the name by reference and replaces it with the clone's. The original is
    // therefore named anew for the second clone further down.
    CQvObjectName name(u"Work/B", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    ASSERT_TRUE(QvCmdClone(name, nullptr));
    EXPECT_EQ(name.m_sName, u"Work/B Copy 0");
    EXPECT_EQ(name.m_Type, QVTYPE_PASSCARD);
    Refresh();
    CStringW cloneId;
    CQvObjectNameArray before, after;
    // The parts that are not wanted are passed as null; this call reads the id and the neighbours
    // on both sides.
    ASSERT_TRUE(g_Settings.GetMultiStepLoginInfo(name, nullptr, &cloneId, &before, &after));
    EXPECT_NE(cloneId, u"id-b") << "the clone has an id of its own";
    // The clone stands where B stands, after A and before C. Two logins now share that place in
    // the chain.
    ASSERT_EQ(before.GetCount(), 1u);
    EXPECT_EQ(before[0].m_sName, a.m_sName);
    ASSERT_EQ(after.GetCount(), 1u);
    EXPECT_EQ(after[0].m_sName, c.m_sName);
    CQvObjectNameArray afterA;
    ASSERT_TRUE(g_Settings.GetMultiStepLoginInfo(a, nullptr, nullptr, nullptr, &afterA));
    // The same link seen from the other end: A lists the clone as a next step, besides B.
    EXPECT_EQ(afterA.GetCount(), 2u) << "A leads to B and to its clone";

    // A second clone is numbered on; a missing item is reported and names nothing.
    CQvObjectName again(u"Work/B", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    ASSERT_TRUE(QvCmdClone(again, nullptr));
    // The number 0 was taken by the first clone, so this one gets 1.
    EXPECT_EQ(again.m_sName, u"Work/B Copy 1");
    CQvObjectName missing(u"Work/Gone", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    m_prompts.m_calls.clear();
    EXPECT_FALSE(QvCmdClone(missing, nullptr));
    EXPECT_EQ(missing.m_sName, u"Work/Gone");
    ASSERT_EQ(Boxes().size(), 1u);
    // rfind with position 0 matches only at the start of the text, so this checks the beginning of
    // the message and leaves the reason open.
    EXPECT_EQ(Printable(Boxes()[0]).rfind("Cannot copy Passcard '", 0), 0u) << Printable(Boxes()[0]);
}

TEST_F(QVCommonCommandsTest, BlockingLoginIsNotProtected)
{
    CPasscard blocking;
    blocking.m_sMatchURL = u"https://blocked.example.com/";
    blocking.m_sGotoURL = blocking.m_sMatchURL;
    // This field is what makes the login a blocking one.
    blocking.AddField(u"-NoAutoFill-", u"1", QvFieldText, 0);
    const CQvObjectName blocked = Write(u"Blocked", blocking);
    const CQvObjectName open = WriteLogin(u"Open");
    Refresh();
    const std::string before = Bytes(FilePath(blocked));

    QvCmdSetProtectPasscard(blocked, nullptr, true, u"Alpha-pass-1");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], u"Blocking Passcards cannot be password-protected");
    // The title is read from the recorded call, which is there because the size was asserted
    // above.
    EXPECT_EQ(m_prompts.m_calls[0].box.title, u"Password-protecting Passcard");
    // The comparison is done outside the macro, so a failure does not print the contents of both
    // files.
    EXPECT_TRUE(Bytes(FilePath(blocked)) == before);

    // An ordinary login is protected with the password given, and opened again by it.
    QvCmdSetProtectPasscard(open, nullptr, true, u"Alpha-pass-1");
    Refresh();
    bool isProtected = false;
    ASSERT_TRUE(g_Settings.GetPasscardProtected(open, isProtected));
    EXPECT_TRUE(isProtected);
    CPasscard reread;
    CStringW err;
    // The file is loaded with the same password. That the login still counts as encrypted
    // afterwards shows that the protection is in the file and not only in the settings' answer.
    EXPECT_TRUE(reread.Load(FilePath(open), 1, 0, u"Alpha-pass-1", CStringW(), CStringW(), err)) << Printable(err);
    EXPECT_TRUE(reread.m_bEncrypted);
}

// The arguments of one run that the test compares later.
struct GoFillCall
{
    std::string name;
    bool fill, submit;
    int target;
    bool recordUsage;
};
// RecordGoFill is installed as a plain function pointer and cannot carry state, so its record is
// global. The test clears it before use.
std::vector<GoFillCall> g_goFills;

// Takes the place of the function that opens a login in a browser: it notes the arguments, hands
// out a fixed temporary path and starts nothing.
bool RecordGoFill(IWebBrowserApp* browser, bool fill, bool submit, int target, void*, const CQvObjectName& name,
                  const CStringW& url, bool recordUsage, CStringW& tempPath)
{
    EXPECT_EQ(browser, nullptr);
    EXPECT_TRUE(url.IsEmpty()) << "the login's own address is opened";
    g_goFills.push_back({Printable(name.m_sName), fill, submit, target, recordUsage});
    tempPath = u"/tmp/run";
    // The call is recorded first, so the size is 2 during the second run. That run, for
    // "Work/Bank", is the one reported as failed.
    return g_goFills.size() != 2; // a failed run does not stop the others
}

TEST_F(QVCommonCommandsTest, GoFillOverSeveralLoginsRunsEachInOrder)
{
    // The previous function is kept and put back right after the calls. The ASSERT comes later, so
    // it cannot leave the recording function installed.
    const QvGoFillFunction before = QvSetGoFillFunction(&RecordGoFill);
    g_goFills.clear();
    ZOT::CZotArray<CQvObjectName> names;
    for (const char16_t* n : {u"Mail", u"Work/Bank", u"Shop"})
        names.Add(CQvObjectName(n, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    std::vector<CStringW> tempPaths;
    QvDoGoFillCommand(true, nullptr, names, &tempPaths);
    // The failed second run counts here as well: its path is returned like the others.
    EXPECT_EQ(tempPaths.size(), 3u) << "every run's temporary login is handed back";
    CStringW tempPath;
    // The form for a single login takes fill and submit separately. The third flag asks for a new
    // window and arrives as target 1.
    QvDoGoFillCommand(nullptr, false, false, true, names[0], nullptr, tempPath);
    QvSetGoFillFunction(before);

    // Three runs from the list and one from the single call. The size is asserted because the
    // checks below use the indexes 0 to 3.
    ASSERT_EQ(g_goFills.size(), 4u);
    const char* expected[] = {"Mail", "Work/Bank", "Shop", "Mail"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_goFills[i].name, expected[i]);
        EXPECT_TRUE(g_goFills[i].recordUsage);
    }
    EXPECT_TRUE(g_goFills[0].fill && g_goFills[0].submit);
    EXPECT_EQ(g_goFills[0].target, 0);
    EXPECT_FALSE(g_goFills[3].fill || g_goFills[3].submit);
    EXPECT_EQ(g_goFills[3].target, 1) << "a new window";
    EXPECT_EQ(tempPath, u"/tmp/run");
}

// ---- printing ------------------------------------------------------------------------------------------

int g_pagesMade = 0;
// Replaces the page maker with one that checks what CallPrintList hands over and returns a fixed
// body. No names are passed, which stands for all logins; one column and -1 lines per page mean a
// plain list without page breaks.
int MakePage(void*, CPreviewHtmlInfo& info)
{
    ++g_pagesMade;
    EXPECT_EQ(info.m_nType, QVTYPE_PASSCARD);
    EXPECT_EQ(info.m_sTitle, u"Kelvanor Logins");
    EXPECT_EQ(info.m_Names.GetCount(), 0u);
    EXPECT_EQ(info.m_nPhonePrefixMode, 2);
    EXPECT_EQ(info.m_nColumns, 1);
    EXPECT_EQ(info.m_nLinesPerPage, -1);
    // The pointer is tested before it is read, so a null one fails the check instead of ending the
    // program.
    EXPECT_TRUE(info.m_pAskPasswords && *info.m_pAskPasswords == 1);
    *info.m_pOutput = u"<p>Bank \u00e9 secret</p>\n";
    return 0;
}
// A result other than 0 means that there is no page. CallPrintList must then write nothing and
// open nothing.
int DeclinePage(void*, CPreviewHtmlInfo&)
{
    ++g_pagesMade;
    return 1;
}

// Lets CallPrintList run for real, from the file on the desktop to the start of a browser, inside
// the scratch folder. Environment, clock and page maker are set so that the file name is known
// beforehand and a small script receives what would be opened.
class PrintListTest : public QVCommonCommandsTest
{
protected:
    void SetUp() override
    {
        QVCommonCommandsTest::SetUp();
        // The page's texts are the string table's, as in the program.
        QvInitStringTable();
        m_env = std::make_unique<kvtest::ScopedEnv>();
        // The file name contains the local time, so the zone is fixed. tzset makes the C library
        // take the new value over.
        m_env->Set("TZ", "UTC");
        ::tzset();
        m_env->Set("HOME", Path("home").c_str());
        // Without this variable the user's configuration is looked for below HOME, which is in the
        // scratch folder. A desktop folder configured on the machine cannot come into play.
        m_env->Set("XDG_CONFIG_HOME", nullptr);
        ::mkdir(Path("home").c_str(), 0700);
        ::mkdir(Path("home/Desktop").c_str(), 0700);
        // The opener falls back to BROWSER: no display and no viewer table.
        WriteFile("empty.mailcap", "");
        m_env->Set("MAILCAPS", Path("empty.mailcap").c_str());
        // The script appends the number of its arguments and then each argument on a line of its
        // own. Appending matters: a second start would add lines and not replace the first ones.
        WriteFile("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"" + Path("opened") + "\"\n");
        ASSERT_EQ(::chmod(Path("browser.sh").c_str(), 0755), 0);
        m_env->Set("BROWSER", Path("browser.sh").c_str());
        // These variables tell the opener which desktop is running. Any of them left in place
        // could send the page to a real program.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
            m_env->Set(name, nullptr);
        m_clock.m_now = 1415034309; // 2014-11-03 17:05:09 UTC
        // The previous maker is kept in m_before, and TearDown installs it again.
        m_before = QvSetPreviewHtmlMaker(&MakePage);
        g_pagesMade = 0;
    }
    void TearDown() override
    {
        QvSetPreviewHtmlMaker(m_before);
        // The old environment has to be back before tzset is called, or the C library would go on
        // using UTC.
        m_env.reset();
        ::tzset();
        QVCommonCommandsTest::TearDown();
    }
    /** What the recording browser received, once it has been started. */
    std::vector<std::string> WaitForOpened()
    {
        // The browser runs on its own, so its output may come after CallPrintList has returned.
        // The loop waits 1000 times 10 ms, about ten seconds, and then goes on, so a missing start
        // ends in a failed comparison and not in a hang.
        for (int i = 0; i < 1000 && ReadFile("opened").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(Path("opened"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    static std::string ModeByPython(const std::string& path)
    {
        // Asks a separate program for the file's mode. The path is quoted because the page's name
        // contains spaces.
        const std::string command = std::string(KV_PYTHON3) +
                                    " -c 'import os,sys; print(oct(os.stat(sys.argv[1]).st_mode & 0o7777))' '" +
                                    path + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return "<no python>";
        // The buffer starts out zeroed and one byte is held back. The result includes the line end
        // that Python prints, so callers compare with "0o600\n".
        char buffer[64] = {};
        const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
        ::pclose(pipe);
        return std::string(buffer, n);
    }

    std::unique_ptr<kvtest::ScopedEnv> m_env;
    QvPreviewHtmlMaker m_before = nullptr;
    // Relative to the scratch folder. The time 17:05:09 of the fixed clock is written with
    // hyphens.
    const std::string m_page = "home/Desktop/Kelvanor Logins 2014-11-03 17-05-09.html";
};

TEST_F(PrintListTest, PageIsWrittenOwnerOnlyOnTheDesktopAndOpened)
{
    // Cases that open nothing come first: a declined page, a planted link,
    // a write that fails.
    QvSetPreviewHtmlMaker(&DeclinePage);
    CallPrintList(nullptr, QVTYPE_PASSCARD);
    // The maker was asked once, so the missing file is due to its answer and not to an earlier
    // stop.
    EXPECT_EQ(g_pagesMade, 1);
    EXPECT_FALSE(Exists(WPath(m_page)));
    QvSetPreviewHtmlMaker(&MakePage);

    WriteFile("elsewhere", "untouched");
    // The fixed clock makes the page's path known, so a link can be put there before printing. The
    // page must not be written through it into the other file.
    ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path(m_page).c_str()), 0);
    CallPrintList(nullptr, QVTYPE_PASSCARD);
    EXPECT_EQ(ReadFile("elsewhere"), "untouched");
    struct stat st {};
    ASSERT_EQ(::lstat(Path(m_page).c_str(), &st), 0);
    // The link itself is also left as it was, neither removed nor replaced by the page.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::unlink(Path(m_page).c_str()), 0);

    {
        // Files may not grow past 100 bytes: the head does not fit.
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. While it is
        // ignored, the write fails with an error that the program can handle.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
        // without special rights.
        small.rlim_cur = 100;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        CallPrintList(nullptr, QVTYPE_PASSCARD);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(Exists(WPath(m_page))) << "a part of the page is not left behind";
    }

    CallPrintList(nullptr, QVTYPE_PASSCARD);
    const std::string page = ReadFile(m_page);
    EXPECT_EQ(page, "<html>\n<head>\n<title></title>\n<style type=\"text/css\">\n<!--\n.caption { "
                    "background-color:#EEE;font-size:x-large;}\n.subcaption {background-color:#DFF;}\n-->\n"
                    "</style>\n</head>\n<body>\n<p>Bank \xc3\xa9 secret</p>\n</body>\n</html>\n");
    EXPECT_EQ(ModeByPython(Path(m_page)), "0o600\n");
    // The first line is the argument count and the second the path. As the script appends, a start
    // during one of the earlier cases would show up here as extra lines.
    EXPECT_EQ(WaitForOpened(), (std::vector<std::string>{"1", Path(m_page)}))
        << "the opener got the page alone, and only this once";
}

TEST_F(PrintListTest, AMissingDesktopFolderIsMadeTheUsersAlone)
{
    ASSERT_EQ(::rmdir(Path("home/Desktop").c_str()), 0);
    CallPrintList(nullptr, QVTYPE_PASSCARD);
    struct stat st {};
    // lstat does not follow links, so only a real folder at this path passes the check below.
    ASSERT_EQ(::lstat(Path("home/Desktop").c_str(), &st), 0) << "no desktop folder made";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_NE(ReadFile(m_page).find("Bank"), std::string::npos) << "the page is not on the new desktop";
    EXPECT_EQ(WaitForOpened(), (std::vector<std::string>{"1", Path(m_page)}));

    // Without its parent there is no desktop to make: nothing is printed, nothing made.
    m_env->Set("HOME", Path("gone").c_str());
    CallPrintList(nullptr, QVTYPE_PASSCARD);
    EXPECT_FALSE(Exists(WPath("gone")));
}

} // namespace

namespace {

/** Runs a command and returns what it printed. */
std::string Output(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "<no pipe>";
    char buffer[4096];
    size_t n = 0;
    // fread returns 0 at the end of the output, and each piece is appended by its length, so
    // output of more than 4096 bytes is collected completely. The command's exit status is not
    // looked at.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

TEST_F(PrintListTest, RealPageReadsBackThroughHtmlParserAndXmllint)
{
    // From here on the real page maker is used. TearDown restores the one from before the test,
    // whichever is installed now.
    QvSetPreviewHtmlMaker(&QvMakePreviewHtml);
    // One value for each of the first five logins: markup, both kinds of quotes, a line break,
    // runs of spaces inside and at the end, and non-Latin text.
    const char16_t* values[] = {u"a<b>&c", u"say \"hi\" & 'bye'", u"line one\r\nline two", u"wide   gap  end  ",
                                u"\u6f22\u5b57\u304b\u306a\u30ab\u30ca"};
    const char16_t* logins[] = {u"Alpha", u"Bravo", u"Charlie", u"Delta", u"Echo"};
    for (int i = 0; i < 5; ++i) {
        CPasscard pc = Login(u"https://example.com/");
        pc.AddField(u"memo", values[i], QvFieldText, 0);
        Write(logins[i], pc);
    }
    // Two locked logins: the first prompt is cancelled (2), so the second is not asked.
    for (const char16_t* locked : {u"Foxtrot", u"Golf"}) {
        CPasscard pc = Login(u"https://example.com/");
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        pc.SetPassword(u"pw");
        Write(locked, pc);
    }
    m_prompts.QueuePassword(2, CStringW());
    Refresh();
    CallPrintList(nullptr, QVTYPE_PASSCARD);
    // One prompt for two locked logins.
    EXPECT_EQ(m_prompts.m_calls.size(), 1u);
    const std::string page = ReadFile(m_page);
    ASSERT_NE(page, "<missing>");
    const std::string head = "<html>\n<head>\n<title></title>\n<style type=\"text/css\">\n<!--\n.caption { "
                             "background-color:#EEE;font-size:x-large;}\n.subcaption {background-color:#DFF;}\n-->\n"
                             "</style>\n</head>\n<body>\n";
    const std::string tail = "</body>\n</html>\n";
    // The positions below are counted back from the end of the page. On a page that is too short
    // the subtraction would wrap around and substr would throw.
    ASSERT_GT(page.size(), head.size() + tail.size());
    EXPECT_EQ(page.substr(0, head.size()), head);
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
    EXPECT_EQ(page.substr(page.size() - tail.size() - 12, 12), "</TD></TR>\r\n") << "the body's last row ends the page";

    // Captions in order, then every value cell of the memo rows, unescaped.
    WriteFile("read.py",
              "import sys, html.parser\n"
              "class P(html.parser.HTMLParser):\n"
              "    def __init__(s):\n"
              "        super().__init__(); s.cell=None; s.caps=[]; s.vals=[]\n"
              "    def handle_starttag(s, t, a):\n"
              "        if t=='td': s.cell=(dict(a).get('class'), [])\n"
              "        elif t=='br' and s.cell: s.cell[1].append('\\n')\n"
              "    def handle_endtag(s, t):\n"
              "        if t=='td' and s.cell:\n"
              "            text=''.join(s.cell[1]).replace('\\xa0',' ')\n"
              "            if s.cell[0]=='caption': s.caps.append(text)\n"
              "            if s.cell[0]=='wordbreakfield': s.vals.append(text)\n"
              "            s.cell=None\n"
              "    def handle_data(s, d):\n"
              "        if s.cell: s.cell[1].append(d)\n"
              "p=P(); p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
              "print('|'.join(p.caps)); print('|'.join(v for i, v in enumerate(p.vals) if i % 3 == 2).replace('\\n','/'))\n");
    // The script collects the text of caption and value cells, turning non-breaking spaces into
    // plain ones and line breaks into "/". Each open login has three values, user, pass and memo,
    // so those with index 2, 5, 8 and so on are the memos. The locked logins add captions but no
    // values and do not disturb the count.
    const std::string read =
        Output(std::string(KV_PYTHON3) + " '" + Path("read.py") + "' '" + Path(m_page) + "'");
    // The values come back as they were entered, the two trailing spaces of the fourth included.
    // The break hints are tags without text, so they leave no trace.
    EXPECT_EQ(read, "Alpha|Bravo|Charlie|Delta|Echo|Foxtrot|Golf\n"
                    "a<b>&c|say \"hi\" & 'bye'|line one/line two|wide   gap  end  |"
                    "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa\xe3\x82\xab\xe3\x83\x8a\n");

    // A second parser reads the same file: five open and two locked logins make seven captions.
    // Its messages go to /dev/null, so only the count is compared.
    const std::string count = Output("xmllint --html --xpath 'count(//td[@class=\"caption\"])' '" + Path(m_page) +
                                     "' 2>/dev/null");
    EXPECT_EQ(count, "7\n");
    // Each locked login says why under its caption: the cancelled one that
    // no password was given, the one not asked that it cannot be viewed.
    const std::string why = Output("xmllint --html --xpath 'count(//td[@class=\"subcaption\"][contains(., "
                                   "\"did not enter password\")])' '" + Path(m_page) + "' 2>/dev/null");
    EXPECT_EQ(why, "1\n");
    const std::string locked = Output("xmllint --html --xpath 'count(//td[@class=\"subcaption\"][contains(., "
                                      "\"No permissions to view this Passcard\")])' '" + Path(m_page) +
                                      "' 2>/dev/null");
    EXPECT_EQ(locked, "1\n");
    const std::string breaks = Output("xmllint --html --xpath 'count(//tr[contains(@style,\"page-break-before\")])' '" +
                                      Path(m_page) + "' 2>/dev/null");
    EXPECT_EQ(breaks, "0\n") << "no breaks at -1 lines per page";
}

} // namespace
