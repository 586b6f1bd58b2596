// File-name list files: read back by python3 as UTF-16-LE, round trips of
// paths outside the basic plane, deletion by the reader, and names that
// someone else holds in the temporary folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QvFileNameList.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-fileops.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

std::string U8(const CStringW& text)
{
    const CStringA a = QvUnicodeToUtf8(text);
    return std::string(a.GetString(), size_t(a.GetLength()));
}
CStringW W(const std::string& utf8)
{
    return QvUtf8ToUnicode(CStringA(utf8.c_str()));
}

std::vector<std::string> Strings(const ZOT::CZotList<CStringW>& list)
{
    std::vector<std::string> out;
    for (auto pos = list.GetHeadPosition(); pos;)
        out.push_back(U8(list.GetNext(pos)));
    return out;
}

/** The user's temporary folder, kept free of list files around each case. */
class FileNameList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZotTermErr err;
        CStringW text, folder;
        ASSERT_TRUE(XwGetTempFolderPath(CStringW(), folder, err, text)) << U8(text);
        m_folder = U8(folder);
        Clean();
    }
    void TearDown() override { Clean(); }
    void Clean() const
    {
        for (int n = 0; n <= 5; ++n)
            unlink(File(n).c_str());
    }
    std::string File(int n) const { return m_folder + "/qvfnl" + std::to_string(n) + ".tmp"; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_folder;
};

TEST_F(FileNameList, Python3ReadsTheLinesAsUtf16LeAndTheReaderDeletesTheFile)
{
    KV_REQUIRE_PEER(python, "python3");
    const std::vector<std::string> paths = {"/home/u/data/Bank.qvn", "/home/u/data/Caf\xc3\xa9 \xe2\x82\xac.qvi",
                                            "/home/u/\xf0\x9f\x98\x80 smile/\xf0\x9d\x84\x9e.qvn", "mailto:a@b.example",
                                            ""};
    ZOT::CZotList<CStringW> list;
    for (const auto& p : paths)
        list.AddTail(W(p));
    const uint16_t number = QvCreateFileNameListFile(list);
    ASSERT_EQ(number, 1);
    struct stat st;
    ASSERT_EQ(lstat(File(1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));

    // Python decodes the bytes on its own: no byte-order mark, LE units,
    // every line ended by a line feed; its UTF-8 comes back one path a line.
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({python, "-c",
                               "import sys\n"
                               "data = open(sys.argv[1], 'rb').read()\n"
                               "assert not data.startswith(b'\\xff\\xfe') and not data.startswith(b'\\xfe\\xff')\n"
                               "text = data.decode('utf-16-le')\n"
                               "assert text.endswith('\\n')\n"
                               "for line in text[:-1].split('\\n'):\n"
                               "    sys.stdout.buffer.write(line.encode('utf-8') + b'|')\n",
                               File(1)},
                              "", out),
              0);
    std::string expected;
    for (const auto& p : paths)
        expected += p + "|";
    EXPECT_EQ(out, expected);

    ZOT::CZotList<CStringW> back;
    ASSERT_TRUE(QvGetFileNameListFromFile(number, back, true));
    EXPECT_EQ(Strings(back), paths);
    EXPECT_NE(access(File(1).c_str(), F_OK), 0) << "the reader deletes the file";
    ZOT::CZotList<CStringW> again;
    EXPECT_FALSE(QvGetFileNameListFromFile(number, again, true));
    EXPECT_TRUE(again.IsEmpty());

    // Without the delete flag the file stays; the reader appends.
    ASSERT_EQ(QvCreateFileNameListFile(list), 1);
    ZOT::CZotList<CStringW> kept;
    kept.AddTail(u"before");
    ASSERT_TRUE(QvGetFileNameListFromFile(1, kept, false));
    EXPECT_EQ(kept.GetCount(), int(paths.size()) + 1);
    EXPECT_EQ(access(File(1).c_str(), F_OK), 0);
}

TEST_F(FileNameList, APlantedFileOrLinkAtTheFirstNameStaysAndTheNextNumberComes)
{
    ZOT::CZotList<CStringW> list;
    list.AddTail(u"/data/a.qvn");

    // A file someone else put there.
    {
        std::ofstream planted(File(1), std::ios::binary);
        planted << "planted";
    }
    EXPECT_EQ(QvCreateFileNameListFile(list), 2);
    EXPECT_EQ(Read(File(1)), "planted");
    Clean();

    // A link there, to a file outside and to nowhere: neither is written through.
    const std::string target = m_folder + "/qvfnl-target-" + std::to_string(getpid());
    {
        std::ofstream t(target, std::ios::binary);
        t << "target";
    }
    ASSERT_EQ(symlink(target.c_str(), File(1).c_str()), 0);
    const std::string nowhere = m_folder + "/qvfnl-nowhere-" + std::to_string(getpid());
    ASSERT_EQ(symlink(nowhere.c_str(), File(2).c_str()), 0);
    EXPECT_EQ(QvCreateFileNameListFile(list), 3);
    EXPECT_EQ(Read(target), "target");
    EXPECT_NE(access(nowhere.c_str(), F_OK), 0);
    struct stat st;
    ASSERT_EQ(lstat(File(1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // The reader does not follow a link at the name either.
    ZOT::CZotList<CStringW> back;
    EXPECT_FALSE(QvGetFileNameListFromFile(1, back, true));
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_EQ(lstat(File(1).c_str(), &st), 0);
    unlink(target.c_str());
}

TEST_F(FileNameList, EdgeCases)
{
    // A path holding a line feed could not be read back as one path.
    ZOT::CZotList<CStringW> bad;
    bad.AddTail(u"/data/a.qvn");
    bad.AddTail(u"/data/two\nlines.qvn");
    EXPECT_EQ(QvCreateFileNameListFile(bad), 0);
    EXPECT_NE(access(File(1).c_str(), F_OK), 0);

    // An empty list is an empty file.
    const ZOT::CZotList<CStringW> none;
    ASSERT_EQ(QvCreateFileNameListFile(none), 1);
    EXPECT_EQ(Read(File(1)), "");
    ZOT::CZotList<CStringW> back;
    EXPECT_TRUE(QvGetFileNameListFromFile(1, back, true));
    EXPECT_TRUE(back.IsEmpty());

    // A last line without its line feed counts; an odd last byte does not.
    {
        std::ofstream f(File(2), std::ios::binary);
        f.write("a\0\n\0b\0c", 7);
    }
    ASSERT_TRUE(QvGetFileNameListFromFile(2, back, true));
    EXPECT_EQ(Strings(back), (std::vector<std::string>{"a", "b"}));

    // Item names: number 0 fails at once, a missing file fails, a mailto
    // line becomes a name of type 0 with the line as its path.
    ZOT::CZotList<CQvObjectName> names;
    EXPECT_FALSE(QvGetObjectListFromFile(0, names));
    EXPECT_FALSE(QvGetObjectListFromFile(4, names));
    ZOT::CZotList<CStringW> list;
    list.AddTail(u"mailto:someone@example.org");
    list.AddTail(u"");
    list.AddTail(u"/not/an/item/file.txt");
    ASSERT_EQ(QvCreateFileNameListFile(list), 1);
    ASSERT_TRUE(QvGetObjectListFromFile(1, names));
    ASSERT_EQ(names.GetCount(), 1);
    EXPECT_EQ(U8(names.GetHead().m_sName), "mailto:someone@example.org");
    EXPECT_EQ(names.GetHead().m_Type, 0);
    EXPECT_EQ(names.GetHead().m_Mode, 0x100);
    EXPECT_NE(access(File(1).c_str(), F_OK), 0);
}

} // namespace
