#include "qv-options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/ScratchDir.h"
#include "support/ZotPrint.h"

namespace {

class QvOptionsFile : public kvtest::ScratchDirTest
{
};

TEST_F(QvOptionsFile, StoresAndLoadsBack)
{
    CQvDataOptions options;
    options.SetValue("OPTIONS", "StartPageUrl", "https://example.org/?a=b");
    options.SetValue("SEARCH ENGINES", "Web", "1");
    CStringW error;
    ASSERT_TRUE(QvStoreOptionsToFile(WPath("options.qvo"), options, error)) << kvtest::Printable(error);

    struct stat st;
    ASSERT_EQ(::stat(Path("options.qvo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFile("options.qvo").find("[OPTIONS]\r\nStartPageUrl=https://example.org/?a=b\r\n"),
              std::string::npos);

    CQvDataOptions back;
    ASSERT_TRUE(QvLoadOptionFromFile(WPath("options.qvo"), back, error)) << kvtest::Printable(error);
    CStringA value;
    EXPECT_TRUE(back.GetValue("options", "startpageurl", value));
    EXPECT_EQ(value, CStringA("https://example.org/?a=b"));
    EXPECT_FALSE(back.IsIncomplete());
}

TEST_F(QvOptionsFile, MissingFileFailsButMayBeCreated)
{
    CQvDataOptions options;
    CStringW error;
    EXPECT_FALSE(QvLoadOptionFromFile(WPath("options.qvo"), options, error));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_FALSE(options.IsIncomplete());
    options.SetValue("OPTIONS", "a", "1");
    EXPECT_TRUE(QvStoreOptionsToFile(WPath("options.qvo"), options, error)) << kvtest::Printable(error);
    EXPECT_EQ(ReadFile("options.qvo"), "[OPTIONS]\r\na=1\r\n");
}

// A bad line in the middle must not let a later save drop every option after it.
TEST_F(QvOptionsFile, SaveAfterPartialLoadWritesNothing)
{
    const std::string original = "[OPTIONS]\r\na=1\r\nbroken line\r\nb=2\r\nc=3\r\n";
    WriteFile("options.qvo", original);
    CQvDataOptions options;
    CStringW error;
    EXPECT_FALSE(QvLoadOptionFromFile(WPath("options.qvo"), options, error));
    EXPECT_EQ(error, CStringW(u"Wrong format (line 3): there is no '=' symbol"));
    CStringA value;
    EXPECT_TRUE(options.GetValue("OPTIONS", "a", value));

    options.SetValue("OPTIONS", "d", "4");
    EXPECT_FALSE(QvStoreOptionsToFile(WPath("options.qvo"), options, error));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(ReadFile("options.qvo"), original);
}

TEST_F(QvOptionsFile, UnreadableFileIsNotOverwritten)
{
    ASSERT_EQ(::mkdir(Path("options.qvo").c_str(), 0700), 0); // a folder cannot be read as a file
    CQvDataOptions options;
    CStringW error;
    EXPECT_FALSE(QvLoadOptionFromFile(WPath("options.qvo"), options, error));
    EXPECT_TRUE(options.IsIncomplete());
    EXPECT_FALSE(QvStoreOptionsToFile(WPath("options.qvo"), options, error));
}

TEST_F(QvOptionsFile, WriteFailureIsReported)
{
    CQvDataOptions options;
    options.SetValue("OPTIONS", "a", "1");
    CStringW error;
    EXPECT_FALSE(QvStoreOptionsToFile(WPath("no-such-folder/options.qvo"), options, error));
    EXPECT_FALSE(error.IsEmpty());
    error.Empty();
    EXPECT_FALSE(QvStoreOptionsToFile(u"/dev/full", options, error));
    EXPECT_FALSE(error.IsEmpty());
}

} // namespace
