// Import of a tab-separated export into a real data folder: the two record
// readers against python3's csv module, the rules that turn rows into
// logins, bookmarks and safenotes, and rows from a hostile file that try to
// leave the data folder or overwrite an existing item.

#include "QvCsvImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "QVSettingsFolder_fixture.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-textstream.h"
#include "zot-utf.h"

namespace {

using CQVPasscard = CQVSettings::CQVPasscard;
namespace fs = std::filesystem;

/** The import window as the conversion sees it: a chosen file and a log of calls. */
class TestImpParams : public CImpParams
{
public:
    bool IsImportCancelled() override { return m_cancelAfterNames >= 0 && m_names >= m_cancelAfterNames; }
    void SetProgress(int op, int percent) override { m_calls.push_back("progress " + std::to_string(op) + " " + std::to_string(percent)); }
    void SetStatus(int op, bool ok) override { m_calls.push_back("status " + std::to_string(op) + (ok ? " ok" : " failed")); }
    void Finish() override { m_calls.push_back("finish"); }
    CQvObjectName GetNewObjectName(const CStringW& name, const CStringW& folder, const CStringW&, int32_t type,
                                   int32_t mode, int& conflict) override
    {
        ++m_names;
        m_conflict = conflict;
        return CQvObjectName(folder.IsEmpty() ? name : folder + u"/" + name, type, mode);
    }
    bool SelectFirefoxProfile(CStringW&) override { return false; }
    bool GetOpenFileName(const CStringW& ext, const CStringW&, uint32_t flags, const CStringW&, const CStringW&,
                         CStringW& path) override
    {
        EXPECT_EQ(ext, CStringW(u"txt"));
        EXPECT_EQ(flags, 0x801u);
        path = m_file;
        return !m_file.IsEmpty();
    }
    bool SelectFolder(CStringW&) override { return false; }
    bool AskForPassword(CStringW&) override { return false; }

    CStringW m_file;
    int m_names = 0;
    int m_cancelAfterNames = -1;
    int m_conflict = -1;
    std::vector<std::string> m_calls;
};

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

using Rows = std::vector<std::vector<std::string>>;

/** Rows as the scripts print them: cells ended by 0x1f, rows by 0x1e. */
Rows SplitRecords(const std::string& output)
{
    Rows rows;
    size_t pos = 0;
    for (size_t end; (end = output.find('\x1e', pos)) != std::string::npos; pos = end + 1) {
        std::vector<std::string> row;
        const std::string line = output.substr(pos, end - pos);
        size_t p = 0;
        for (size_t e; (e = line.find('\x1f', p)) != std::string::npos; p = e + 1)
            row.push_back(line.substr(p, e - p));
        row.push_back(line.substr(p));
        rows.push_back(row);
    }
    return rows;
}

/** Rows in the form the scripts read them: cells ended by 0x1f, rows by 0x1e. */
std::string JoinRecords(const Rows& rows)
{
    std::string input;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i)
            input += (i ? "\x1f" : "") + row[i];
        input += '\x1e';
    }
    return input;
}

/** Writes rows with python3's csv writer in the dialect and returns the bytes. */
std::string PythonCsv(const Rows& rows, const char* dialect)
{
    const std::string input = JoinRecords(rows);
    const std::string script = std::string("import csv,sys,io\n"
                                           "data=sys.stdin.buffer.read().decode('utf-8')\n"
                                           "rows=[r.split('\\x1f') for r in data.split('\\x1e')[:-1]]\n"
                                           "out=io.StringIO(newline='')\n"
                                           "csv.writer(out,dialect='") +
                               dialect + "').writerows(rows)\n"
                                         "sys.stdout.buffer.write(out.getvalue().encode('utf-8'))\n";
    std::string output;
    EXPECT_EQ(kvtest::RunPython(script, input, output), 0);
    return output;
}

class QvCsvImportTest : public kvtest::QVSettingsFolderTest
{
protected:
    Rows ReadAll(const std::string& bytes, EnCSVType kind)
    {
        WriteFile("records.txt", bytes);
        CZotInputTextFile file;
        CStringW err;
        EXPECT_TRUE(file.OpenTextFile(WPath("records.txt"),
                                      kind == eCSV1PasswordText ? ZotTextEncodings::enUtf8 : ZotTextEncodings::enAuto,
                                      err));
        Rows rows;
        ZOT::CZotArray<CStringW> cells;
        while (kind == eCSV1PasswordText ? ReadParse1PasswordLine(file, cells) : ReadParseNISLine(file, cells)) {
            std::vector<std::string> row;
            for (size_t i = 0; i < cells.GetCount(); ++i)
                row.push_back(U8(cells[i]));
            rows.push_back(row);
        }
        return rows;
    }

    /** Runs the whole conversion on rows written by python3 in the tab dialect. */
    int Import(const Rows& rows, TestImpParams& params, const CStringW& subfolder = u"Imported")
    {
        WriteFile("export.txt", PythonCsv(rows, "excel-tab"));
        params.m_file = WPath("export.txt");
        params.m_sDestFolder = m_folder;
        params.m_mapSubfolders[eImport1PasswordText] = subfolder;
        const int result = DoImportConversion(&params);
        Refresh();
        return result;
    }

    bool Exists(const std::string& relative) const { return fs::exists(Path("data/" + relative)); }

    /** Every file below the scratch folder but the data folder's new items, with its bytes. */
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_root))
            // The item data cache is the settings object's own bookkeeping.
            if (entry.is_regular_file() && entry.path().filename() != "export.txt" &&
                entry.path().filename() != "cache.qvo")
                files[entry.path().string()] = ReadFile(entry.path().string().substr(m_root.size() + 1));
        return files;
    }

    static CQvObjectName Login(const CStringW& name) { return CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF); }
};

const std::vector<std::string> kHeader = {"Title", "URL", "Username", "Password", "Notes", "Group Tree", "Grouping"};

TEST_F(QvCsvImportTest, ReadersGiveTheCellsPythonWrites)
{
    KV_REQUIRE_PYTHON_MODULE(python, "csv");
    // Quoted tabs, line feeds and doubled quotes; empty cells; non-ASCII.
    const Rows tabRows = {{"Title", "Notes"},
                          {"a\tb", "line 1\nline 2"},
                          {"say \"hi\"", ""},
                          {"", "x"},
                          {"\"lead", "trail\""},
                          {"Zürich ✓", "plain"}};
    // The comma reader works line by line: cells with line feeds are not
    // part of the comparison. Known difference: a row whose only cell holds
    // doubled quotes reads as the whole-line form (quotes stay doubled).
    const Rows commaRows = {{"name", "url", "notes"},
                            {"a,b", "https://x.example/?q=1,2", "said \"no\""},
                            {"plain", "", "last"},
                            {"\"q\"", "x", "y"}};
    // One python run writes both files and reads the tab file back; 0x1d
    // separates the three answers.
    const std::string script = "import csv,sys,io\n"
                               "tab_in,comma_in=sys.stdin.buffer.read().decode('utf-8').split('\\x1d')\n"
                               "def write(data,dialect):\n"
                               "  rows=[r.split('\\x1f') for r in data.split('\\x1e')[:-1]]\n"
                               "  out=io.StringIO(newline='')\n"
                               "  csv.writer(out,dialect=dialect).writerows(rows)\n"
                               "  return out.getvalue()\n"
                               "tab=write(tab_in,'excel-tab')\n"
                               "back=''.join('\\x1f'.join(r)+'\\x1e' for r in "
                               "csv.reader(io.StringIO(tab,newline=''),dialect='excel-tab'))\n"
                               "sys.stdout.buffer.write('\\x1d'.join([tab,back,write(comma_in,'excel')]).encode('utf-8'))\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPeer({python, "-c", script}, JoinRecords(tabRows) + '\x1d' + JoinRecords(commaRows), output),
              0);
    const size_t first = output.find('\x1d');
    const size_t second = output.find('\x1d', first + 1);
    ASSERT_NE(second, std::string::npos) << output;
    const std::string tab = output.substr(0, first);
    EXPECT_EQ(SplitRecords(output.substr(first + 1, second - first - 1)), tabRows);
    EXPECT_EQ(ReadAll(tab, eCSV1PasswordText), tabRows);

    const std::string comma = output.substr(second + 1);
    EXPECT_EQ(ReadAll(comma, eCSVComma), commaRows);
}

TEST_F(QvCsvImportTest, CommaReaderForms)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> cells;
    };
    const Case cases[] = {
        // whole-line form: outer quotes, inner quotes doubled
        {"\"\"\"a\"\",\"\"b,c\"\",d\"", {"a", "b,c", "d"}},
        {"\"\"\"open", {"\"open"}}, // not a whole line: the plain form
        {"\"\"\"a\"\",\"\"b\"", {"a"}}, // a cell whose closing quotes are missing ends the line
        {"a,,b,", {"a", "", "b"}},     // plain form: the last empty cell is dropped
        {"\"x\"\"y\",z", {"x\"y", "z"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Rows rows = ReadAll(std::string(c.line) + "\n", eCSVComma);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], c.cells);
    }
}

TEST_F(QvCsvImportTest, TabReaderEndsInsideARecord)
{
    // The last cell is added only when it has content.
    EXPECT_EQ(ReadAll("a\tb", eCSV1PasswordText), (Rows{{"a", "b"}}));
    EXPECT_EQ(ReadAll("a\t", eCSV1PasswordText), (Rows{{"a"}}));
    EXPECT_EQ(ReadAll("\"a\tb", eCSV1PasswordText), (Rows{{"a\tb"}}));
    EXPECT_EQ(ReadAll("", eCSV1PasswordText), Rows{});
}

TEST_F(QvCsvImportTest, RowsBecomeLoginsBookmarksAndSafenotes)
{
    KV_REQUIRE_PYTHON_MODULE(python, "csv");
    const std::string longTitle(1200, 'L');
    TestImpParams params;
    const Rows rows = {
        kHeader,
        {"", "https://www.example.com/login", "", "", "", "", ""},      // bookmark named after the site
        {"", "", "bob", "", "", "", ""},                                // login "passcard", address http://
        {"", "", "", "", "First line\nsecond line", "", ""},             // safenote named by the first line
        {"Mail", "https://mail.example/", "alice", "pw\t1", "n", "Work", "Mail"}, // Work/Mail
        {"Bank", "https://bank.example/", "u1", "", "", "", ""},
        {"BANK", "https://bank.example/", "u2", "", "", "", ""},
        {"Bank", "https://bank.example/", "u3", "", "", "", ""},
        {longTitle, "https://long.example/", "u", "", "", "Deep/Er", "Deeper"},
        {"", "", "", "", "", "", ""},                                   // nothing: skipped
    };
    ASSERT_EQ(Import(rows, params), 1);
    EXPECT_EQ(params.m_calls, (std::vector<std::string>{"progress 0 0", "progress 0 30", "progress 0 50",
                                                         "progress 0 100", "status 0 ok", "finish"}));
    EXPECT_EQ(params.m_conflict, 6);
    EXPECT_EQ(params.m_aResult[0], CImpParams::eImportSuccess);
    EXPECT_EQ(params.m_aItemCount[0], 8) << U8(params.m_aLog[0]);

    EXPECT_TRUE(Exists("Imported/Example.qvb"));
    EXPECT_TRUE(Exists("Imported/passcard.qvp"));
    EXPECT_TRUE(Exists("Imported/First line.qvn"));
    EXPECT_TRUE(fs::is_directory(Path("data/Imported/Work/Mail")));
    EXPECT_TRUE(Exists("Imported/Work/Mail/Mail.qvp"));
    EXPECT_TRUE(Exists("Imported/Bank.qvp"));
    EXPECT_TRUE(Exists("Imported/BANK (1).qvp"));
    EXPECT_TRUE(Exists("Imported/Bank (2).qvp"));

    CStringW err;
    {
        CLockingPtr<CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Imported/passcard"), true, CStringW(), true));
        EXPECT_EQ(ptr->m_sGotoURL, CStringW(u"http://"));
    }
    {
        CLockingPtr<CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Imported/Work/Mail/Mail"), true, CStringW(), true));
        CStringW user, password;
        EXPECT_TRUE(ptr->Filling(u"User ID$", 0, QvFieldText, user));
        EXPECT_TRUE(ptr->Filling(u"Password$", 0, QvFieldPassword, password));
        EXPECT_EQ(user, CStringW(u"alice"));
        EXPECT_EQ(password, CStringW(u"pw\t1"));
    }
    // The long title was cut so that name, folder and destination stay
    // below 1014 characters, and then to what one file name may hold.
    bool foundLong = false;
    for (const auto& entry : fs::directory_iterator(Path("data/Imported/Deep/Er/Deeper"))) {
        const std::string name = entry.path().filename().string();
        foundLong = name.rfind("LLLL", 0) == 0;
        EXPECT_LE(name.size(), 255u);
    }
    EXPECT_TRUE(foundLong);
}

TEST_F(QvCsvImportTest, UnknownHeaderIsIncompatible)
{
    KV_REQUIRE_PYTHON_MODULE(python, "csv");
    TestImpParams params;
    ASSERT_EQ(Import({{"Colour", "Size"}, {"red", "L"}}, params), 1);
    EXPECT_EQ(params.m_aResult[0], CImpParams::eImportFailed);
    EXPECT_EQ(params.m_aItemCount[0], 0);
    EXPECT_EQ(U8(params.m_aLog[0]), "Incompatible file format\r\n");
    EXPECT_EQ(params.m_calls.back(), "finish");
    EXPECT_EQ(g_Settings.GetCount(QVTYPE_PASSCARD), 0u);
}

TEST_F(QvCsvImportTest, MissingFileAndCancellation)
{
    TestImpParams none;
    none.m_sDestFolder = m_folder;
    none.m_mapSubfolders[eImport1PasswordText] = u"";
    EXPECT_EQ(DoImportConversion(&none), 1);
    EXPECT_EQ(U8(none.m_aLog[0]), "Cannot open file\r\n");
    EXPECT_EQ(none.m_aResult[0], CImpParams::eImportFailed);

    KV_REQUIRE_PYTHON_MODULE(python, "csv");
    TestImpParams params;
    params.m_cancelAfterNames = 2; // cancelled while the second row is created
    ASSERT_EQ(Import({kHeader, {"a", "https://a.example/", "u"}, {"b", "https://b.example/", "u"},
                      {"c", "https://c.example/", "u"}},
                     params),
              1);
    EXPECT_EQ(params.m_aResult[0], CImpParams::eImportCancelled);
    EXPECT_EQ(params.m_aItemCount[0], 2); // the rows already created stay
    EXPECT_EQ(std::find(params.m_calls.begin(), params.m_calls.end(), "finish"), params.m_calls.end());
    EXPECT_EQ(DoImportConversion(&params), -1);
}

TEST_F(QvCsvImportTest, HostileRowsStayInsideAndOverwriteNothing)
{
    KV_REQUIRE_PYTHON_MODULE(python, "csv");
    // An item already in the data folder, and a file beside the data folder.
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(Login(u"Mail"), m_folder, u"https://mail.example/", u"owner", u"keep",
                                             CStringW(), false, false, CStringW(), err));
    WriteFile("outside.txt", "precious");
    Refresh();
    const auto before = Snapshot();

    TestImpParams params;
    const Rows rows = {
        kHeader,
        {"Mail", "https://evil.example/", "attacker", "x", "", "", ""},   // same name as the existing item
        {"esc", "https://e.example/", "u", "", "", "../..", "x"},          // climbs out of the data folder
        {"abs", "https://e.example/", "u", "", "", "", "/tmp/kv-abs"},    // an absolute folder
        {"../../outside", "https://e.example/", "u", "", "", "", ""},     // a name with separators
        {".hidden", "https://e.example/", "u", "", "", "", "."},
    };
    ASSERT_EQ(Import(rows, params, u""), 1);
    EXPECT_EQ(params.m_aItemCount[0], 5) << U8(params.m_aLog[0]);

    // Every file that was there before is byte-identical.
    const auto after = Snapshot();
    for (const auto& [path, bytes] : before) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(after.count(path));
        EXPECT_EQ(after.at(path), bytes);
    }
    // Everything new is inside the data folder.
    for (const auto& [path, bytes] : after) {
        if (!before.count(path)) {
            EXPECT_EQ(path.rfind(Path("data/"), 0), 0u) << path;
        }
    }
    EXPECT_FALSE(fs::exists("/tmp/kv-abs"));
    EXPECT_TRUE(Exists("Mail (1).qvp"));
    EXPECT_TRUE(Exists("x/esc.qvp"));
    EXPECT_TRUE(Exists("tmp/kv-abs/abs.qvp"));
    EXPECT_TRUE(Exists("_.hidden.qvp"));
    {
        CLockingPtr<CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), true));
        CStringW user;
        EXPECT_TRUE(ptr->Filling(u"User ID$", 0, QvFieldText, user));
        EXPECT_EQ(user, CStringW(u"owner"));
    }
}

TEST(QvCsvImport, SafeFolderDropsEveryEscape)
{
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {{u"Work/Mail", u"Work/Mail"}, {u"..\\..\\x", u"x"}, {u"/etc//passwd/", u"etc/passwd"},
                          {u"./a/../b", u"a/b"},       {u"..", u""},      {u".ssh", u"_.ssh"},
                          {u"a:b", u"a_b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.in));
        EXPECT_EQ(QvImportSafeFolder(c.in), CStringW(c.out));
    }
}

TEST(QvCsvImport, DoImportAnswersFalseUntilTheWindowIsInstalled)
{
    EXPECT_FALSE(DoImport(nullptr));
    int marker = 0;
    void* seen = nullptr;
    QvSetImportHook([&](void* window) {
        seen = window;
        return true;
    });
    EXPECT_TRUE(DoImport(&marker));
    EXPECT_EQ(seen, &marker);
    QvSetImportHook(nullptr);
    EXPECT_FALSE(DoImport(nullptr));
}

} // namespace
