// Sending items by e-mail over a scratch data folder: the sheet worked by a
// scripted user in the headless layer, the copies read back through the
// item formats, and a recording xdg-email first on PATH that receives the
// mail argument by argument.

#include "core/QVSettingsMatch_fixture.h"

#include "EditorSendMail.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "QvFileNameList.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedWindows.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Window.h"
#include "zot-fileops.h"
#include "zot-utf.h"

namespace {

using kvtest::Find;
using kvtest::FindView;

using namespace platform::ui;
using kvtest::Printable;

/** Types text into a field as the keyboard does. */
void Type(Window& w, const char* id, const std::string& text)
{
    // Typed text goes to whichever view has the focus, so the field has to take it first. A failed
    // ASSERT_TRUE leaves only this helper; the calling step goes on and its later checks run.
    ASSERT_TRUE(w.MakeFirstResponder(&Find<TextField>(w, id)));
    App().TypeText(text);
}

std::string MailU8(const CStringW& text)
{
    // The length is handed over explicitly, so a NUL inside the text would not cut the result
    // short.
    const CStringA a = QvUnicodeToUtf8(text);
    return std::string(a.GetString(), size_t(a.GetLength()));
}

CStringW MailW(const std::string& utf8)
{
    // Goes through c_str(), so unlike MailU8 the text ends at the first NUL.
    return QvUtf8ToUnicode(CStringA(utf8.c_str()));
}

std::string Dir(const std::string& path)
{
    // "/tmp/x/Bank.qvp" gives "/tmp/x". Without any slash rfind returns npos and the whole path
    // comes back.
    return path.substr(0, path.rfind('/'));
}

std::string Base(const std::string& path)
{
    // "/tmp/x/Bank.qvp" gives "Bank.qvp". Without a slash npos + 1 wraps to 0, so the whole text
    // is the name.
    return path.substr(path.rfind('/') + 1);
}

/** The per-sending folders of this process in the temporary folder. */
std::vector<std::string> OwnMailFolders()
{
    ZotTermErr err;
    CStringW temp, text;
    EXPECT_TRUE(XwGetTempFolderPath(CStringW(), temp, err, text));
    // The dash after the process number matters: without it process 12 would also count the
    // folders of process 123. The search below, rfind(prefix, 0) == 0, is a "starts with" test.
    const std::string prefix = "qvmail-" + std::to_string(getpid()) + "-";
    std::vector<std::string> found;
    // A temporary folder that cannot be opened yields an empty list, not a failure, so callers
    // then see a count of 0.
    if (DIR* dir = ::opendir(MailU8(temp).c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                found.push_back(MailU8(temp) + "/" + e->d_name);
        ::closedir(dir);
    }
    return found;
}

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as existing. Any error, not
    // just a missing file, counts as absent.
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs a whole sending without a desktop. A test queues steps in m_user, DoModalSendFiles shows
// the sheet and the steps work it, the recorder script writes its arguments to the "args" file,
// and Received() and Attached() read them back. Message boxes and password prompts end up in the
// m_prompts object of the base class, where tests count them and queue answers.
class EditorSendMailTest : public kvtest::QVSettingsMatchTest
{
protected:
    void SetUp() override
    {
        QVSettingsMatchTest::SetUp();
        Application::ResetShared();
        // The application gets the same shared object the test holds, so steps pushed into m_user
        // later in the test are the ones that get played.
        App().SetScript(m_user);
        ::mkdir(Path("bin").c_str(), 0700);
        // Only the test's folder: the machine's own xdg-email must not answer.
        m_env.Set("PATH", Path("bin").c_str());
        // The recorder script reads this variable to learn where to write, so it has to be in the
        // environment before a mail program is started.
        m_env.Set("KV_MAIL_OUT", Path("args").c_str());
        // Tests compare with this count instead of with zero, so a folder that was there before
        // the test is not taken for one it left behind.
        m_foldersBefore = OwnMailFolders().size();
    }
    void TearDown() override
    {
        // Successful sendings leave their folders in the temporary folder, outside the scratch
        // data folder, so they are removed here explicitly. The base class is taken down last, the
        // reverse of SetUp.
        QvRemoveMailFoldersOfProcess();
        g_Settings.Logoff(1, 1);
        Application::ResetShared();
        QVSettingsMatchTest::TearDown();
    }

    /** A recording xdg-email: each argument followed by a NUL; it ends with status. */
    void InstallRecorder(int status = 0, const std::string& complaint = "")
    {
        // NUL is the one byte an argument cannot contain, while the mail body does contain
        // newlines, so only NUL separates arguments reliably. The script uses shell built-ins
        // only, because PATH holds nothing but the test's folder. It records before it exits, so a
        // failing run leaves its arguments too, and ">" replaces those of the previous run. The
        // complaint stands in single quotes and must not contain one.
        WriteFile("bin/xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$KV_MAIL_OUT\"\n" +
                                       (complaint.empty() ? std::string() : "echo '" + complaint + "' >&2\n") +
                                       "exit " + std::to_string(status) + "\n");
        ::chmod(Path("bin/xdg-email").c_str(), 0700);
    }
    std::vector<std::string> Received() const
    {
        std::vector<std::string> args;
        // No file means the mail program was never started; the empty list lets tests check that
        // with Received().empty().
        if (!Exists(Path("args")))
            return args;
        const std::string bytes = ReadFile("args");
        std::size_t start = 0;
        // Each NUL closes one argument: "a\0\0b\0" gives "a", "" and "b", so empty arguments are
        // kept. Bytes after the last NUL are dropped.
        for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
            args.push_back(bytes.substr(start, nul - start));
        return args;
    }
    /** The attachments the mail program received, in order. */
    std::vector<std::string> Attached() const
    {
        std::vector<std::string> files;
        const std::vector<std::string> args = Received();
        // The bound i + 1 keeps args[i + 1] valid when "--attach" is the last argument, and keeps
        // size() - 1 from wrapping on an empty list.
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--attach")
                files.push_back(args[i + 1]);
        return files;
    }

    /** A login file protected with password (unprotected for ""). */
    CQvObjectName WriteLogin(const CStringW& name, const CStringW& password, const CStringW& secret)
    {
        CPasscard pc = Login(u"https://www.bank.example.com/");
        // The secret goes into a field of its own so that OpensWith can prove a copy was really
        // decrypted, not merely loaded.
        pc.AddField(u"pin", secret, QvFieldPassword, 0);
        if (!password.IsEmpty()) {
            pc.SetEncrypted(1);
            pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            pc.SetPassword(password);
        }
        return Write(name, pc);
    }
    CQvObjectName WriteIdentity(const CStringW& name, const CStringW& password)
    {
        // Stores the file directly under m_folder and not through g_Settings; the tests call
        // Refresh() before they send it. Unlike WriteLogin, this always sets encryption, so the
        // caller passes a real password.
        CIdentity identity;
        identity.SetCountry(u"United States");
        CStringW err;
        EXPECT_TRUE(identity.InitIdentityStruct(err)) << Printable(err);
        CIdentityField* first = nullptr;
        EXPECT_TRUE(identity.m_FieldSet.LookupStandard(u"First Name", first));
        // EXPECT_TRUE records a failed lookup but goes on, hence the test for null before the
        // field is used.
        if (first)
            first->SetFieldValue(CStringW(), u"Ann", false);
        identity.SetEncrypted(true);
        identity.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        identity.SetPassword(password);
        EXPECT_TRUE(identity.StoreIdentity(ZotConcatFilePath(m_folder, name + u".qvt"), false, err)) << Printable(err);
        return CQvObjectName(name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    }
    /** The items' file-name list, as the main window hands it over. */
    int ListOf(const std::vector<CQvObjectName>& names)
    {
        // The order of names is kept by AddTail, and the attachment order is checked against it.
        // Each sending gets a new list and number of its own; a positive number is a valid list,
        // and 0 is what a test passes for "no list".
        ZOT::CZotList<CStringW> paths;
        for (const CQvObjectName& name : names)
            paths.AddTail(FilePath(name));
        const int number = QvCreateFileNameListFile(paths);
        EXPECT_GT(number, 0);
        return number;
    }
    /** A user who types password twice (or checks "unencrypted" for none) and presses Send. */
    kvtest::StepUser::Step SendWith(const std::string& password)
    {
        // The password is captured by value because the step runs later, inside the modal sheet,
        // when the argument of SendWith is gone. The step returns no result itself and leaves
        // ending the sheet to the button it clicks.
        return [password](Window& w) -> std::optional<long> {
            if (password.empty()) {
                // A click toggles the box, so this counts on the sheet opening with it unchecked.
                Find<Button>(w, "unencrypted").PerformClick();
            } else {
                Type(w, "password", password);
                Type(w, "confirm", password);
            }
            Find<Button>(w, "send").PerformClick();
            return std::nullopt;
        };
    }

    static bool OpensWith(const std::string& path, const CStringW& password, const CStringW& pin)
    {
        CPasscard pc;
        CStringW err;
        // Loading and decrypting are checked separately: a load that reports success counts only
        // if m_bDecryptedOK is set as well. A false result can mean an unreadable file, a wrong
        // password or a different pin.
        if (!pc.Load(MailW(path), 1, 0, password, CStringW(), CStringW(), err) || !pc.m_bDecryptedOK)
            return false;
        CStringW value;
        return pc.Filling(u"pin", 0, QvFieldPassword, value) && value == pin;
    }

    kvtest::ScopedEnv m_env;
    std::shared_ptr<kvtest::StepUser> m_user = std::make_shared<kvtest::StepUser>();
    std::size_t m_foldersBefore = 0;
};

// Works the sheet directly, without a modal loop, so its controls can be examined between
// keystrokes.
TEST_F(EditorSendMailTest, SendIsEnabledByMatchingPasswordsOrByGoingUnencrypted)
{
    ZOT::CZotArray<CQvObjectName> one;
    one.Add(WriteLogin(u"Bank", u"", u"1234"));
    EditorSendMail sheet;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(sheet.loadWindow(err, errText)) << Printable(errText);
    // The list has to be set before awakeFromNib, after which the header is already worded from
    // its items.
    sheet.setObjectList(&one);
    sheet.awakeFromNib();
    Window& w = *sheet.window();
    w.MakeKeyAndOrderFront();
    EXPECT_EQ(sheet.header->StringValue(), "Send Login 'Bank'");
    EXPECT_FALSE(sheet.buttonSend->IsEnabled()) << "both fields empty";

    Type(w, "password", "pass word");
    EXPECT_FALSE(sheet.buttonSend->IsEnabled()) << "no confirmation yet";
    Type(w, "confirm", "pass wore");
    EXPECT_FALSE(sheet.buttonSend->IsEnabled()) << "the texts differ";
    // Emptied first so that the text typed next is the field's whole content and not an addition
    // to "pass wore".
    Find<TextField>(w, "confirm").SetStringValue("");
    Type(w, "confirm", "pass word");
    EXPECT_TRUE(sheet.buttonSend->IsEnabled());

    sheet.unencrypted->PerformClick();
    EXPECT_EQ(sheet.textPassword->StringValue(), "");
    EXPECT_EQ(sheet.textConfirmPassword->StringValue(), "");
    EXPECT_FALSE(sheet.textPassword->IsEnabled());
    EXPECT_FALSE(sheet.labelConfirmPassword->IsEnabled());
    EXPECT_TRUE(sheet.buttonSend->IsEnabled());
    EXPECT_EQ(Printable(sheet.getPassword()), "");

    // The second click enables the fields again, but their earlier texts were cleared and do not
    // come back, so Send is off until a password is typed twice anew.
    sheet.unencrypted->PerformClick();
    EXPECT_TRUE(sheet.textPassword->IsEnabled());
    EXPECT_EQ(w.FirstResponder(), dynamic_cast<Responder*>(sheet.textPassword.get()))
        << "the password field takes the keyboard back";
    EXPECT_FALSE(sheet.buttonSend->IsEnabled());
    // Screen readers name the password fields by their labels.
    EXPECT_EQ(sheet.textPassword->AccessibleName(), sheet.labelPassword->StringValue());
    EXPECT_EQ(sheet.textConfirmPassword->AccessibleName(), sheet.labelConfirmPassword->StringValue());

    ZOT::CZotArray<CQvObjectName> three;
    // The same item three times: the header counts list entries, not distinct items.
    for (int i = 0; i < 3; ++i)
        three.Add(one[0]);
    EditorSendMail multi;
    ASSERT_TRUE(multi.loadWindow(err, errText));
    multi.setObjectList(&three);
    multi.awakeFromNib();
    EXPECT_EQ(multi.header->StringValue(), "Send 3 Kelvanor files");
}

// The limit is checked at two levels: in the sheet, which shows a message and stays open, and in
// PrepareFilesToEmail, which is called directly further down.
TEST_F(EditorSendMailTest, APasswordLongerThanAnItemPasswordIsRefusedBeforeAnythingIsCopied)
{
    InstallRecorder();
    const CQvObjectName bank = WriteLogin(u"Bank", u"", u"1234");
    Refresh();
    // One character over the limit of 49.
    const std::string fifty(50, 'x');
    // Capturing by reference is fine here, since the step runs inside DoModalSendFiles below,
    // while fifty is still alive.
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        Type(w, "password", fifty);
        Type(w, "confirm", fifty);
        Find<Button>(w, "send").PerformClick();
        EXPECT_EQ(App().ModalWindow(), &w) << "the sheet stays for a shorter password";
        // The refused Send did not end the sheet, so the step has to cancel it for
        // DoModalSendFiles to return.
        Find<Button>(w, "cancel").PerformClick();
        return std::nullopt;
    });
    EditorSendMail::DoModalSendFiles(nullptr, ListOf({bank}));
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(Printable(m_prompts.m_calls[0].text), "Please enter no more than 49 characters");
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(OwnMailFolders().size(), m_foldersBefore);

    // Forty-nine is the longest an item takes.
    CStringW folder, errText;
    ZOT::CZotArray<CStringW> paths;
    ZOT::CZotArray<CQvObjectName> names;
    names.Add(bank);
    EXPECT_FALSE(PrepareFilesToEmail(names, MailW(fifty), folder, paths, errText));
    EXPECT_TRUE(folder.IsEmpty());
    ASSERT_TRUE(PrepareFilesToEmail(names, MailW(std::string(49, 'x')), folder, paths, errText)) << Printable(errText);
    ASSERT_EQ(paths.GetSize(), 1u);
    // Opening the copy with all 49 characters shows the password was taken whole.
    EXPECT_TRUE(OpensWith(MailU8(paths[0]), MailW(std::string(49, 'x')), u"1234"));
}

TEST_F(EditorSendMailTest, CopiesAreProtectedWithTheChosenPasswordAndSentInListOrder)
{
    InstallRecorder();
    // The session knows this password, so the protected originals can be opened for copying
    // without a queued prompt answer.
    g_pSharedData->SetMasterPassword(u"master-pw");
    const CQvObjectName bank = WriteLogin(u"Bank", u"master-pw", u"1111");
    // Shares the file name Bank.qvp with the first item once its folder is dropped. All copies go
    // into one folder, so this one becomes "Bank - Copy1.qvp" and does not overwrite the first.
    const CQvObjectName workBank = WriteLogin(u"Work/Bank", u"", u"2222");
    const CQvObjectName ann = WriteIdentity(u"Ann", u"master-pw");
    Refresh();
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        EXPECT_EQ(Find<TextField>(w, "header").StringValue(), "Send 3 Kelvanor files");
        EXPECT_EQ(w.FirstResponder(), dynamic_cast<Responder*>(&Find<TextField>(w, "password")));
        // SendWith returns a step, and the second pair of parentheses runs it at once on this
        // window. The password ends in a character outside ASCII, so the text conversions on the
        // way are tested too.
        return SendWith("chosen pw \xe2\x82\xac")(w);
    });
    EditorSendMail::DoModalSendFiles(nullptr, ListOf({bank, workBank, ann}));

    const std::vector<std::string> files = Attached();
    ASSERT_EQ(files.size(), 3u) << "both Bank items and the identity are attached";
    const std::string folder = Dir(files[0]);
    EXPECT_EQ(Base(files[0]), "Bank.qvp");
    EXPECT_EQ(Base(files[1]), "Bank - Copy1.qvp");
    EXPECT_EQ(Base(files[2]), "Ann.qvt");
    EXPECT_EQ(Dir(files[1]), folder);
    EXPECT_EQ(Base(folder).rfind("qvmail-" + std::to_string(getpid()) + "-", 0), 0u) << folder;
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits. 0700 leaves the folder to its owner alone, which matters
    // because it lies in the shared temporary folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const CStringW chosen = MailW("chosen pw \xe2\x82\xac");
    EXPECT_TRUE(OpensWith(files[0], chosen, u"1111"));
    EXPECT_FALSE(OpensWith(files[0], u"master-pw", u"1111")) << "not protected with the master password";
    EXPECT_TRUE(OpensWith(files[1], chosen, u"2222")) << "an unprotected item is protected in the mail";
    CIdentity identity;
    CStringW err;
    EXPECT_TRUE(identity.Load(MailW(files[2]), true, chosen, CStringW(), CStringW(), err) && identity.m_bDecryptedOK);
    CIdentity wrong;
    // Either outcome passes, a load that fails or one that succeeds without decrypting; only an
    // identity really opened with the master password fails the test.
    EXPECT_FALSE(wrong.Load(MailW(files[2]), true, u"master-pw", CStringW(), CStringW(), err) && wrong.m_bDecryptedOK);

    const std::vector<std::string> args = Received();
    ASSERT_GE(args.size(), 5u);
    // The size check above keeps begin() + 5 in range. The subject has the number of files in
    // brackets because there are several; a single file is named instead.
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
              (std::vector<std::string>{"--utf8", "--subject", "Kelvanor files (3) are attached", "--body",
                                        "To open the attached files, download Kelvanor from "
                                        "https://www.kelvanor.example\n\n"}));
    // The originals are untouched.
    EXPECT_TRUE(OpensWith(MailU8(FilePath(bank)), u"master-pw", u"1111"));

    // The folder stays for the mail program until the program ends.
    EXPECT_TRUE(Exists(folder));
    QvRemoveMailFoldersOfProcess();
    EXPECT_FALSE(Exists(folder));
}

TEST_F(EditorSendMailTest, UnencryptedCopiesOpenWithoutAPasswordAndOneCopyNamesTheSubject)
{
    InstallRecorder();
    g_pSharedData->SetMasterPassword(u"master-pw");
    // The original is protected, so an unprotected copy shows that sending removes the protection
    // and does not just copy the file.
    const CQvObjectName bank = WriteLogin(u"Bank", u"master-pw", u"1111");
    Refresh();
    // The sheet stands on the main window when there is one.
    auto main = std::make_shared<Window>(Rect{100, 100, 600, 400}, kWindowTitled);
    main->MakeKeyAndOrderFront();
    App().SetMainWindow(main.get());
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        EXPECT_EQ(w.SheetParent(), main.get());
        EXPECT_EQ(Find<TextField>(w, "header").StringValue(), "Send Login 'Bank'");
        return SendWith("")(w);
    });
    EditorSendMail::DoModalSendFiles(nullptr, ListOf({bank}));
    EXPECT_EQ(main->AttachedSheet(), nullptr) << "the sheet has ended";

    const std::vector<std::string> files = Attached();
    ASSERT_EQ(files.size(), 1u);
    // Index 2 is the subject text, after "--utf8" and "--subject".
    EXPECT_EQ(Received()[2], "Kelvanor file 'Bank.qvp' is attached");
    CPasscard pc;
    CStringW err;
    ASSERT_TRUE(pc.Load(MailW(files[0]), 1, 0, CStringW(), CStringW(), CStringW(), err)) << Printable(err);
    EXPECT_EQ(pc.m_bEncrypted, 0);
    CStringW pin;
    EXPECT_TRUE(pc.Filling(u"pin", 0, QvFieldPassword, pin));
    EXPECT_EQ(Printable(pin), "1111");
    // The application was given a plain pointer, and main is destroyed when this body ends, before
    // TearDown runs, so the pointer is cleared first.
    App().SetMainWindow(nullptr);
}

TEST_F(EditorSendMailTest, PasswordPromptsAnswersDecideWhatIsSent)
{
    // No password in the session: each protected item asks for its own.
    const CQvObjectName a = WriteLogin(u"A", u"pw-a", u"1");
    const CQvObjectName b = WriteLogin(u"B", u"pw-b", u"2");
    const CQvObjectName c = WriteLogin(u"C", u"", u"3");
    Refresh();
    ZOT::CZotArray<CQvObjectName> names;
    names.Add(a);
    names.Add(b);
    names.Add(c);

    // One row for each way of refusing a prompt: the answer queued, whether preparation succeeds,
    // the file names left and the number of prompts shown.
    struct Case
    {
        const char* name;
        int answer;
        bool prepared;
        std::vector<std::string> sent;
        std::size_t prompts;
    };
    // With answer 2, A asks and is left out, B is left out without asking, and C needs no
    // password, so C.qvp is sent after one prompt.
    const Case cases[] = {
        // Cancelling one prompt (2) leaves that item out and asks no more.
        {"cancel one", 2, true, {"C.qvp"}, 1},
        // Answer 3 cancels the whole preparation: nothing is left behind.
        {"cancel all", 3, false, {}, 1},
    };
    // Within the loop c is the case and hides the login C declared above; names still holds that
    // login.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.m_calls.clear();
        // Only one answer is queued, matching the single prompt each case expects.
        m_prompts.QueuePassword(c.answer, CStringW());
        CStringW folder, errText;
        ZOT::CZotArray<CStringW> paths;
        EXPECT_EQ(PrepareFilesToEmail(names, u"new-pw", folder, paths, errText), c.prepared);
        std::vector<std::string> sent;
        for (size_t i = 0; i < paths.GetSize(); ++i)
            sent.push_back(Base(MailU8(paths[i])));
        EXPECT_EQ(sent, c.sent);
        if (c.prepared) {
            std::size_t files = 0;
            if (DIR* dir = ::opendir(MailU8(folder).c_str())) {
                // Names starting with a dot are skipped, which leaves out "." and ".."; the
                // comparison adds 0 or 1 for each entry.
                while (const dirent* e = ::readdir(dir))
                    files += e->d_name[0] != '.';
                ::closedir(dir);
            }
            EXPECT_EQ(files, 1u) << "no copy is left of the items not prepared";
            // Removed here, not in TearDown, because the folder count is compared with the
            // starting one at the end of each round.
            QvRemoveMailFolder(folder);
        } else {
            EXPECT_TRUE(folder.IsEmpty());
        }
        EXPECT_EQ(m_prompts.m_calls.size(), c.prompts);
        EXPECT_EQ(OwnMailFolders().size(), m_foldersBefore);
    }

    // With the item's password given, the copy goes protected with the new one.
    m_prompts.QueuePassword(0, u"pw-a");
    // Answers are used in list order, pw-a for A and then pw-b for B. C is unprotected and takes
    // none.
    m_prompts.QueuePassword(0, u"pw-b");
    CStringW folder, errText;
    ZOT::CZotArray<CStringW> paths;
    ASSERT_TRUE(PrepareFilesToEmail(names, u"new-pw", folder, paths, errText));
    ASSERT_EQ(paths.GetSize(), 3u);
    EXPECT_TRUE(OpensWith(MailU8(paths[0]), u"new-pw", u"1"));
    EXPECT_TRUE(OpensWith(MailU8(paths[1]), u"new-pw", u"2"));
}

TEST_F(EditorSendMailTest, ItemsOpenedWithTheEmployeePasswordOnlyStayOutOfTheMail)
{
    // Dual-password items under employee\boss, the session knowing the
    // employee part only: the login opens to be run, the identity to be
    // read, and neither may leave in a mail, protected or not.
    InstallRecorder();
    g_pSharedData->SetMasterPassword(u"employee");
    CPasscard dual = Login(u"https://www.bank.example.com/");
    dual.AddField(u"pin", u"9999", QvFieldPassword, 0);
    dual.SetEncrypted(1);
    dual.SetCipherType(enCipherType_AES, enCipherKeyScheme_Dual);
    // The source writes two backslashes for one: the password is employee\boss, and the session
    // above knows only the part before the backslash.
    dual.SetPassword(u"employee\\boss");
    const CQvObjectName runOnly = Write(u"Run only", dual);
    CIdentity identity;
    identity.SetCountry(u"United States");
    CStringW err;
    ASSERT_TRUE(identity.InitIdentityStruct(err)) << Printable(err);
    identity.SetEncrypted(true);
    identity.SetCipherType(enCipherType_AES, enCipherKeyScheme_Dual);
    identity.SetPassword(u"employee\\boss");
    ASSERT_TRUE(identity.StoreIdentity(ZotConcatFilePath(m_folder, CStringW(u"Read only.qvt")), false, err))
        << Printable(err);
    const CQvObjectName readOnly(u"Read only", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    const CQvObjectName plain = WriteLogin(u"Plain", u"", u"1234");
    Refresh();
    {
        // The premise: the session's password opens both for their restricted use.
        CQVSettings::CQVPasscard login;
        CStringW text;
        ASSERT_EQ(g_Settings.UpdateQVObject(login, text, nullptr, false, CStringW(), runOnly), S_OK) << Printable(text);
        ASSERT_TRUE(login.m_bExecuteOnly);
        CQVSettings::CQVIdentity person;
        ASSERT_EQ(g_Settings.UpdateQVObject(person, text, nullptr, false, CStringW(), readOnly), S_OK)
            << Printable(text);
        ASSERT_TRUE(person.m_bReadOnly);
    }

    // The empty text makes SendWith check the unencrypted box, so both ways of sending are tried
    // on the same three items.
    for (const char* password : {"", "chosen"}) {
        SCOPED_TRACE(password);
        m_user->steps.push_back(SendWith(password));
        EditorSendMail::DoModalSendFiles(nullptr, ListOf({runOnly, readOnly, plain}));
        // The recorder overwrites its file at each run, so the second round reads its own
        // arguments and not those of the first.
        const std::vector<std::string> files = Attached();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(Base(files[0]), "Plain.qvp");
        EXPECT_EQ(Received()[2], "Kelvanor file 'Plain.qvp' is attached");
        std::size_t left = 0;
        if (DIR* dir = ::opendir(Dir(files[0]).c_str())) {
            while (const dirent* e = ::readdir(dir))
                left += e->d_name[0] != '.';
            ::closedir(dir);
        }
        EXPECT_EQ(left, 1u) << "no copy of a restricted item stays behind";
        // The calls are not cleared between rounds, so this covers all the sendings so far.
        EXPECT_EQ(m_prompts.m_calls.size(), 0u) << "nothing asks for the rest of the password";
    }
}

TEST_F(EditorSendMailTest, AFailingMailProgramIsShownAndItsFolderGoesAtOnce)
{
    // Both the status 3 and the line written to standard error are expected again in the message
    // shown to the user.
    InstallRecorder(3, "xdg-email: no method available for opening mailto:");
    const CQvObjectName bank = WriteLogin(u"Bank", u"", u"1234");
    Refresh();
    m_user->steps.push_back(SendWith("pw"));
    EditorSendMail::DoModalSendFiles(nullptr, ListOf({bank}));
    // The arguments were recorded before the script failed, so the path is still known although
    // the file is gone by now.
    ASSERT_EQ(Attached().size(), 1u);
    EXPECT_FALSE(Exists(Attached()[0]));
    EXPECT_FALSE(Exists(Dir(Attached()[0])));
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(Printable(m_prompts.m_calls[0].text),
              "The mail program failed (exit status 3): xdg-email: no method available for opening mailto:");

    // Cancel sends nothing and makes nothing; number 0 does not even ask.
    ::unlink(Path("args").c_str());
    // The old arguments file was deleted just before, so the Received() check below cannot see the
    // failed sending.
    m_user->steps.push_back([](Window& w) -> std::optional<long> {
        Find<Button>(w, "cancel").PerformClick();
        return std::nullopt;
    });
    EditorSendMail::DoModalSendFiles(nullptr, ListOf({bank}));
    EditorSendMail::DoModalSendFiles(nullptr, 0);
    // The one queued step was used up by the cancelled sheet; the call with number 0 had no step
    // left to work a sheet with.
    EXPECT_TRUE(m_user->steps.empty());
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(OwnMailFolders().size(), m_foldersBefore);
}

TEST_F(EditorSendMailTest, FoldersGoWithTheirProgramOrAtTheNextStartAfterItDied)
{
    // A program that ends normally takes its folder with it.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CStringW folder, errText;
        // An empty name reports failure: nothing is written, and the parent's read returns 0.
        const std::string made = QvCreateMailFolder(folder, errText) ? MailU8(folder) : std::string();
        (void)!::write(pipeFds[1], made.data(), made.size());
        ::close(pipeFds[1]);
        // std::exit runs the exit handlers and static destructors, which _exit would skip, so this
        // counts as a normal end of the program.
        std::exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    // Waits for the child's text. The parent closed its own write end before this, otherwise a
    // child that wrote nothing would leave the read waiting forever.
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    int status = 0;
    // Only after the child has ended is it certain that its clean-up has run; checking the folder
    // earlier would be a race.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_GT(n, 0);
    const std::string ended(buffer, size_t(n));
    EXPECT_FALSE(Exists(ended)) << ended;

    // A killed one leaves it; the next start removes it, and only it.
    ASSERT_EQ(::pipe(pipeFds), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CStringW folder, errText;
        // A directory is then made inside the folder, so removing it later has to work through its
        // contents; a plain rmdir fails on a folder that is not empty. The name is written last,
        // so the parent's read returns once both exist.
        const std::string made = QvCreateMailFolder(folder, errText) ? MailU8(folder) : std::string();
        ::mkdir((made + "/inner").c_str(), 0700);
        (void)!::write(pipeFds[1], made.data(), made.size());
        ::close(pipeFds[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    const ssize_t m = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    ASSERT_GT(m, 0);
    const std::string killed(buffer, size_t(m));
    CStringW mine, errText;
    // A folder of this process, still running, which has to outlast both clean-ups below.
    ASSERT_TRUE(QvCreateMailFolder(mine, errText));
    QvRemoveDeadMailFolders();
    EXPECT_TRUE(Exists(killed)) << "its program still runs";
    ::kill(child, SIGKILL);
    // The child has to be reaped before the second clean-up: until then a killed process still
    // holds its process number and would look alive to a check by number.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(Exists(killed));
    QvRemoveDeadMailFolders();
    EXPECT_FALSE(Exists(killed));
    EXPECT_TRUE(Exists(MailU8(mine))) << "a folder of a live program stays";
    QvRemoveMailFolder(mine);
    EXPECT_FALSE(Exists(MailU8(mine)));
}

} // namespace
