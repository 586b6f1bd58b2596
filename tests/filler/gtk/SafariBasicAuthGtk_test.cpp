// The enlarged HTTP-authentication sheet as a real window under Xvfb: the
// browser-like sheet begun on a document window, the helper's icon, hint and
// pop-up in it, a screenshot saved and read back.

#include "SafariBasicAuth.h"

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "MacResources.h"
#include "QvAutoSave.h"
#include "QvStringTable.h"
#include "core/QVSettingsFolder_fixture.h"
#include "filler/BasicAuthSheet.h"

namespace {

using namespace platform::ui;

/** The data folder of the settings object, made and removed around one test. */
struct DataFolder : kvtest::QVSettingsFolderTest
{
    void TestBody() override {}
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    const CStringW& Folder() const { return m_folder; }
};

struct EnteredServices : ISafariBasicAuthServices
{
    bool IsMasterPasswordEntered() override { return true; }
    bool AskItemPassword(Window*, const CQvObjectName&, CStringW&) override { return false; }
    void ShowAutosave(const CSavePassDlgData&, Window&) override {}
};

class SafariBasicAuthGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        m_data.Start();
        QvInitStringTable();
        MacSetResourcesFolder(XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources"));
        m_before = QvSetBasicAuthServices(&m_services);
    }
    void TearDown() override
    {
        QvSetBasicAuthServices(m_before);
        MacSetResourcesFolder(CStringW());
        m_data.Stop();
        GtkTest::TearDown();
    }

    DataFolder m_data;
    EnteredServices m_services;
    ISafariBasicAuthServices* m_before = nullptr;
};

TEST_F(SafariBasicAuthGtkTest, TheEnlargedSheetShowsTheIconHintAndLogins)
{
    CStringW err;
    for (const char16_t* name : {u"Reports", u"Admin"})
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                                 m_data.Folder(), u"https://intranet.example:8443/", u"carol",
                                                 u"c-pass", CStringW(), false, true, CStringW(), err));
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
    g_Settings.SetCurrentName(CQvObjectName(u"Reports", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));

    Window doc(Rect(100, 100, 700, 520), kWindowTitled);
    doc.SetTitle("Intranet");
    ShowAndWait(doc);
    kvtest::BasicAuthSheet sheet("Log in to intranet.example",
                                 "Your password will be sent unencrypted. The server says: Reports");
    std::vector<long> codes;
    SafariBasicAuth::QVbeginSheet(*sheet.window, doc, u"https://intranet.example:8443/q1",
                                  [&](long code) { codes.push_back(code); });
    ASSERT_EQ(SafariBasicAuth::liveInstances(), 1u);
    RunUntil([&] { return realiser().PaintCount(*sheet.window) > 0; });
    realiser().Sync();
    RunFor(std::chrono::milliseconds(300));

    const kvtest::Screenshot shot = TakeScreenshot(*sheet.window, "enlarged");
    EXPECT_EQ(shot.width, int(kvtest::BasicAuthSheet::kWidth));
    EXPECT_EQ(shot.height, int(kvtest::BasicAuthSheet::kHeight + 110));
    EXPECT_GT(shot.Colours(), 8u) << "the sheet is blank";
    // The product icon's blue ground at its top-left inside (content (20, 186, 64, 64), y upwards).
    const int iconTop = int(kvtest::BasicAuthSheet::kHeight + 110) - (186 + 64);
    EXPECT_EQ(shot.At(20 + 8, iconTop + 8), 0x265CAAu);
    // The login chosen in another program filled the fields.
    EXPECT_EQ(sheet.nameField->StringValue(), "carol");

    sheet.cancel->PerformClick();
    EXPECT_EQ(codes, std::vector<long>{1});
    EXPECT_EQ(SafariBasicAuth::liveInstances(), 0u);
}

} // namespace
