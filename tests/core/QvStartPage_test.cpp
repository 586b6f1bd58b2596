// The start page against a real data folder and a connector's tab: which
// addresses are the start page (look-alike hosts, an administrator's
// address, the program's own copy), the Init object and the page of all
// items as python3's json reads them, the pictures as pngcheck and PIL read
// them, and the page's requests: pin, unpin, reorder, reset, open in the tab
// or in another program over the bus.

#include "QvStartPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "GoFillWorld_fixture.h"
#include "MacResources.h"
#include "QVNotification.h"
#include "qv-options-common.h"
#include "zot-ui-image.h"
#include "QvStringTable.h"
#include "bus/DistributedBus.h"
#include "support/Peer.h"
#include "zot-string-num.h"
#include "zot-utf.h"

namespace {

using kvtest::RecordingLater;
namespace fs = std::filesystem;

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** python3 reads the JSON text on stdin and prints the expression over it (d). */
std::string PythonJson(const std::string& json, const std::string& expression)
{
    std::string out;
    const std::string script = "import json,sys\nd=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                               "sys.stdout.write(json.dumps(" + expression + "))\n";
    EXPECT_EQ(kvtest::RunPython(script, json, out), 0) << json;
    return out;
}

class QvStartPageTest : public kvtest::GoFillWorldTest
{
protected:
    void SetUp() override
    {
        GoFillWorldTest::SetUp();
        QvInitStringTable();
        m_resources = MacGetResourcesFolder();
        const CStringW folder = XwPathUtf8ToUnicode((kvtest::SourceDir() + "/data/resources/").c_str());
        MacSetResourcesFolder(folder);
        // What the programs' start-up does: the toolkit finds numbered images there.
        m_bundle = CZotUIResourceManager::GetResourceManager()->GetResourcesBundle();
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(folder);
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(&MakeMacResource);
    }
    void TearDown() override
    {
        SetStartPageUrl(nullptr);
        MacSetResourcesFolder(m_resources);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(m_bundle);
        GoFillWorldTest::TearDown();
    }

    /** The administrator's start page (null: the built-in one). */
    static void SetStartPageUrl(const char16_t* url)
    {
        CQvDataOptions policies;
        CQvErrorInfo error;
        if (url) {
            EXPECT_TRUE(CQvDataOptions::ParseOptionsFile(
                QvUnicodeToUtf8(CStringW(u"[CONFIG]\r\nStartPageUrl=") + url + u"\r\n"), policies, error));
        }
        g_Settings.DoUpdateOptions(CQvDataOptions(), nullptr, nullptr, nullptr, &policies);
    }

    CQvObjectName AddLogin(const CStringW& name) { return Write(name, Login(u"https://" + name + u".example/")); }
    CQvObjectName AddBookmark(const CStringW& name)
    {
        return Write(name, Bookmark(u"https://" + name + u".example/"), QV_OBJ_MODE_BOOKMARK);
    }
    static std::vector<std::string> Favorites()
    {
        std::vector<std::string> out;
        const CQvFavoritesArray favorites = g_Settings.GetStartPageFavorites();
        for (size_t i = 0; i < favorites.GetCount(); ++i)
            out.push_back(U8(favorites[i].m_sName));
        return out;
    }
    bool Action(const std::string& json)
    {
        return QvDoStartPageAction(FrameSet(), QvUtf8ToUnicode(json.c_str()));
    }
    /** The envelopes sent to "CallStartPage" since the last call. */
    std::vector<std::string> Envelopes()
    {
        std::vector<std::string> out;
        for (const auto& call : m_js->Calls())
            if (call.method == u"CallStartPage" && !call.args.empty())
                out.push_back(U8(call.args[0].text));
        m_js->ClearCalls();
        return out;
    }

    CStringW m_resources;
    CStringW m_bundle;
};

TEST_F(QvStartPageTest, RecognisesOnlyTheStartPage)
{
    const std::string copy = kvtest::SourceDir() + "/data/resources/start-page/start-page.html";
    struct Case
    {
        std::string url;
        bool isStartPage;
    };
    const Case builtIn[] = {
        {"https://www.tandrel.com/kelvanor/start/", true},
        {"HTTPS://WWW.Tandrel.com/kelvanor/start/?lang=de#top", true},
        {"https://www.tandrel.com/kelvanor/start/more", true},
        {"https://www.tandrel.com.evil.org/kelvanor/start/", false},
        {"https://www.tandrel.com@evil.org/kelvanor/start/", false},
        {"https://www.tandrel.com:8443/kelvanor/start/", false},
        {"https://www.tandrel.com/kelvanor/startle/", false},
        {"http://www.tandrel.com/kelvanor/start/", false},
        {"https://www.kelvanor.example/start-page/start-page.html", true},
        {"https://www.kelvanor.example.evil/start-page/start-page.html", false},
        {"http://www.kelvanor.example/start-page/start-page.html", false},
        {"https://www.norva.example/pvt/test/QvStartPage/qv-start-page.html", true},
        {copy, true},
        {"file://" + copy, true},
        {"FILE://" + copy + "?x=1", true},
        {"ftp://host" + copy, false},
        {"/tmp/evil/start-page/start-page.html", false},
        {"file:///tmp/evil/start-page/start-page.html", false},
        {"https://evil.example/start-page/start-page.html", false},
    };
    for (const auto& c : builtIn) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QvIsStartPage(QvUtf8ToUnicode(c.url.c_str())), c.isStartPage);
    }

    // The administrator's page: only it, the built-in ones no more.
    SetStartPageUrl(u"https://Intranet.example/start");
    const Case admin[] = {
        {"https://intranet.example/start", true},
        {"https://intranet.example/start/page", true},
        {"https://intranet.example/startx", false},
        {"https://intranet.example.evil.org/start", false},
        {"https://www.kelvanor.example/start-page/start-page.html", false},
        {copy, false},
    };
    for (const auto& c : admin) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QvIsStartPage(QvUtf8ToUnicode(c.url.c_str())), c.isStartPage);
    }
}

TEST_F(QvStartPageTest, InitObjectAndPicturesAsPeersReadThem)
{
    const CQvObjectName mail = AddLogin(u"Mail");
    AddLogin(u"Bank");
    const CQvObjectName news = AddBookmark(u"News");
    Refresh();
    ASSERT_TRUE(g_Settings.AddPasscardMostPopular(news));
    ASSERT_TRUE(g_Settings.AddPasscardMostPopular(mail));

    OpenTab(u"https://www.tandrel.com/kelvanor/start/");
    const std::vector<std::string> sent = Envelopes();
    ASSERT_EQ(sent.size(), 1u);
    // One python3 run reads the envelope and the Init object inside it,
    // writes the Init text and the first item's picture for the checks
    // below, and opens the picture with PIL.
    KV_REQUIRE_PEER(pngcheck, "pngcheck");
    KV_REQUIRE_PYTHON_MODULE(pil, "PIL");
    const std::string textPath = Path("init.json"), pngPath = Path("picture.png");
    const std::string script =
        "import base64,json,sys,io\n"
        "from PIL import Image\n"
        "e=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
        "open('" + textPath + "','wb').write(e['data'].encode('utf-8'))\n"
        "d=json.loads(e['data'])\n"
        "image=d['PopularItems'][0]['m_Image']\n"
        "png=base64.b64decode(image.split(',',1)[1],validate=True)\n"
        "open('" + pngPath + "','wb').write(png)\n"
        "im=Image.open(io.BytesIO(png));im.load()\n"
        "L=d['Localization']\n"
        "print(json.dumps([list(e.keys()),e['name'],list(d.keys()),\n"
        "  [d['qvversion'],d['MRUItems'],d['ShowBookmarksAndLoginsTogether'],d['LangCode']],\n"
        "  [[i['m_sName'],i['m_Mode'],i['m_bPinned'],list(i.keys())] for i in d['PopularItems']],\n"
        "  [len(L),L['StartPage_PopularLogins'],L['StartPage_Remove_From_Favorites_Tip'],\n"
        "   'StartPage__Start' in L,'StartPage__End' in L],\n"
        "  image.startswith('data:image/png;base64,'),list(im.size),im.mode]))\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({pil, "-c", script}, sent[0], out), 0) << sent[0];
    EXPECT_EQ(out, std::string(R"([["name", "data"], "QvStartPage_Init", )") +
                       // members in their order; no recent items at the default of 0
                       R"(["qvversion", "MRUItems", "ShowBookmarksAndLoginsTogether", "PopularItems", "LangCode", "Localization"], )"
                       R"(["2.1.1", [], true, ""], )"
                       R"([["News", 257, true, ["m_sName", "m_Mode", "m_Image", "m_bPinned"]], )"
                       R"(["Mail", 256, true, ["m_sName", "m_Mode", "m_Image", "m_bPinned"]]], )"
                       R"([20, "My Favorite Logins", "Drag the passcard here to hide it from your favorites.", false, false], )"
                       R"(true, [16, 16], "RGBA"])"
                       "\n");

    // The Init text itself: line feeds only after a comma, each line but the
    // last at least 128 characters long.
    const std::string dataText = ReadFile("init.json");
    size_t start = 0;
    int lines = 0;
    for (size_t lf; (lf = dataText.find('\n', start)) != std::string::npos; start = lf + 1, ++lines) {
        EXPECT_GE(lf - start, 128u);
        EXPECT_EQ(dataText[lf - 1], ',');
    }
    EXPECT_GT(lines, 0);
    // The picture: the generic login picture, a valid PNG.
    EXPECT_EQ(kvtest::RunPeer({pngcheck, "-q", pngPath}, "", out), 0) << out;

    // An item without a picture has no "m_Image" member at all.
    EXPECT_EQ(U8(QvStartPageItemJSON(CStartPageItem(mail, CStringW(), true))),
              R"({"m_sName":"Mail","m_Mode":256,"m_bPinned":true})");
}

TEST_F(QvStartPageTest, PinnedItemsPassTheLimitsAndCount)
{
    ASSERT_TRUE(g_Settings.SetAndSaveShowBookmarksAndLoginsTogether(false));
    std::vector<CQvObjectName> logins;
    for (int i = 0; i < 14; ++i)
        logins.push_back(AddLogin(u"L" + QvIntToString(i)));
    const CQvObjectName bookmark = AddBookmark(u"B");
    Refresh();
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(g_Settings.AddPasscardMostPopular(logins[i]));
    // Two more logins and a bookmark are used, not pinned.
    g_Settings.UpdateObjectUsageInfo(logins[12], true, false);
    g_Settings.UpdateObjectUsageInfo(logins[13], true, false);
    g_Settings.UpdateObjectUsageInfo(bookmark, true, false);

    CStartPageItemList popular, recent;
    QvGetMruAndPopularListsForStartPage(popular, recent);
    int pinned = 0, others = 0, bookmarks = 0;
    for (POSITION pos = popular.GetHeadPosition(); pos;) {
        const CStartPageItem& item = popular.GetNext(pos);
        if (item.m_Name.m_Mode == QV_OBJ_MODE_BOOKMARK)
            ++bookmarks;
        else
            ++(item.m_bPinned ? pinned : others);
    }
    EXPECT_EQ(pinned, 12); // beyond the limit of 10
    EXPECT_EQ(others, 0);  // and they used it up
    EXPECT_EQ(bookmarks, 1);
    EXPECT_TRUE(recent.IsEmpty());
}

TEST_F(QvStartPageTest, RequestsPinReorderResetAndList)
{
    KV_REQUIRE_PYTHON_MODULE(python, "json");
    const CQvObjectName l1 = AddLogin(u"L1"), b1 = AddBookmark(u"B1"), l2 = AddLogin(u"L2"), b2 = AddBookmark(u"B2");
    Refresh();
    OpenTab(u"https://a.example/");
    Envelopes();

    // Bad requests and requests naming no item do nothing.
    EXPECT_FALSE(Action("not json"));
    EXPECT_FALSE(Action(R"({"action":"dance"})"));
    EXPECT_FALSE(Action(R"({"action":"goto","m_sName":"L1"})")); // mode 0x8000 alone
    EXPECT_FALSE(Action(R"({"action":"pinpopular","m_Mode":256})"));
    EXPECT_TRUE(Action(R"({"action":"ContextMenu","m_sName":"L1","m_Mode":"256"})"));

    // Pins in order, through the page; a second pin unpins.
    for (const char* name : {"L1", "B1", "L2", "B2"}) {
        const int mode = name[0] == 'B' ? 257 : 256;
        EXPECT_TRUE(Action(std::string(R"({"action":"pinpopular","m_sName":")") + name + R"(","m_Mode":)" +
                           std::to_string(mode) + "}"));
    }
    EXPECT_EQ(Favorites(), (std::vector<std::string>{"L1", "B1", "L2", "B2"}));
    EXPECT_TRUE(Action(R"({"action":"pinpopular","m_sName":"L2","m_Mode":256})"));
    EXPECT_EQ(Favorites(), (std::vector<std::string>{"L1", "B1", "B2"}));
    EXPECT_TRUE(Action(R"({"action":"unpinpopular","m_sName":"L2","m_Mode":256})"));
    EXPECT_EQ(Favorites(), (std::vector<std::string>{"L1", "B1", "B2", "L2"}));

    // Bookmarks shown apart are reordered; the logins keep their places.
    ASSERT_TRUE(Action(R"({"action":"unpinpopular","m_sName":"L2","m_Mode":256})"));
    ASSERT_TRUE(Action(R"({"action":"unpinpopular","m_sName":"B2","m_Mode":257})"));
    for (const char* json : {R"({"action":"pinpopular","m_sName":"L2","m_Mode":256})",
                             R"({"action":"pinpopular","m_sName":"B2","m_Mode":257})"})
        ASSERT_TRUE(Action(json));
    ASSERT_EQ(Favorites(), (std::vector<std::string>{"L1", "B1", "L2", "B2"}));
    EXPECT_TRUE(Action(R"({"action":"reorderpopular","m_Mode":257,"name_list":[)"
                       R"({"m_sName":"B2","m_Mode":257},{"m_sName":"B1","m_Mode":257}]})"));
    EXPECT_EQ(Favorites(), (std::vector<std::string>{"L1", "B2", "B1", "L2"}));

    // One page of all items, and then all of them.
    EXPECT_TRUE(Action(R"({"action":"getallpasscards","index_from":1,"index_to":3})"));
    std::vector<std::string> sent = Envelopes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(PythonJson(sent[0], "(lambda a: [d['name'],a['total_numbers'],a['index_from'],a['index_to'],"
                                   "[i['m_sName'] for i in a['AllPasscards']]])(json.loads(d['data']))"),
              R"(["QvStartPage_FillUpAllPasscards", 4, 1, 3, ["B2", "L1"]])");
    ASSERT_TRUE(g_Settings.SetAndSaveShowBookmarksAndLoginsTogether(false));
    EXPECT_TRUE(Action(R"({"action":"getallpasscards","index_from":0,"index_to":0})"));
    sent = Envelopes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(PythonJson(sent[0], "(lambda d: [list(d.keys()),[i['m_sName'] for i in d['AllLogins']],"
                                  "[i['m_sName'] for i in d['AllBookmarks']],d['index_to']])(json.loads(d['data']))"),
              R"([["total_numbers", "index_from", "index_to", "AllLogins", "AllBookmarks"], ["L1", "L2"], ["B1", "B2"], 4])");

    // Reset: no favourites, and the other programs are told to reload.
    const uint32_t stamp = g_Settings.GetLastDataTimeStamp();
    EXPECT_TRUE(Action(R"({"action":"resetmostpopular"})"));
    EXPECT_TRUE(Favorites().empty());
    g_Settings.EnsureUptodate();
    EXPECT_NE(g_Settings.GetLastDataTimeStamp(), stamp);

    // A change by another program makes the page reload.
    EXPECT_TRUE(Action(R"({"action":"ensureuptodate"})"));
    EXPECT_TRUE(Envelopes().empty());
    Refresh();
    g_Settings.SetKelvanorTimeStamp();
    EXPECT_TRUE(Action(R"({"action":"ensureuptodate"})"));
    EXPECT_EQ(Envelopes(), std::vector<std::string>{R"({"name":"QvStartPage_Reload"})"});
    (void)l1, (void)b1, (void)l2, (void)b2;
}

TEST_F(QvStartPageTest, OpeningInTheTabOrInAnotherProgram)
{
    const CQvObjectName mail = AddLogin(u"Work/Mail");
    Refresh();
    OpenTab(u"https://a.example/");

    // In the tab: the go-fill request for the login's site.
    EXPECT_TRUE(Action(R"({"action":"fillsubmit","m_sName":"Work\\Mail","m_Mode":256})"));
    const Request request = GoFillRequest();
    EXPECT_TRUE(request.fill);
    EXPECT_TRUE(request.submit);
    EXPECT_EQ(U8(request.url), "https://Work/Mail.example/");

    // In a new window: the other programs are asked over the bus.
    auto hub = platform::InProcessBus::NewHub();
    QVNotification mine(std::make_shared<platform::InProcessBus>(hub), m_loop);
    QVNotification::SetSharedInstanceForTest(&mine);
    QvSetBundleIdentifier("org.mozilla.Firefox");
    platform::InProcessBus other(hub);
    std::vector<QVDistributedNotification> received;
    other.AddObserver(kQVSelectObject, [&](const platform::BusNotification& message) {
        QVDistributedNotification n;
        ASSERT_TRUE(QvDecodeNotification(message, n));
        received.push_back(n);
    });
    g_Settings.ClearGoFillGlobal();
    EXPECT_TRUE(Action(R"({"action":"fillforms","m_sName":"Work/Mail","m_Mode":256,"newwindow":true})"));
    other.Receive(std::chrono::milliseconds(0));
    QVNotification::SetSharedInstanceForTest(nullptr);
    ASSERT_EQ(received.size(), 1u);
    const QVDistributedNotification& n = received[0];
    EXPECT_EQ(n.object, kQVObjectName);
    EXPECT_EQ(QvInfoString(n.userInfo, kQVObjectFullNameKey), "Work/Mail");
    EXPECT_EQ(QvInfoUnsigned(n.userInfo, kQVObjectTypeKey), 2u);
    EXPECT_EQ(QvInfoUnsigned(n.userInfo, kQVObjectModeKey), 256u);
    EXPECT_TRUE(QvInfoBool(n.userInfo, kQVObjectGoFillKey));
    EXPECT_FALSE(QvInfoBool(n.userInfo, kQVObjectSubmitKey));
    EXPECT_TRUE(QvInfoBool(n.userInfo, kQVOpenNewWindowKey));
    EXPECT_EQ(QvInfoString(n.userInfo, kQVBrowserPluginKey), "org.mozilla.Firefox");
    EXPECT_FALSE(GoFillRequest().fill); // nothing was run here
    (void)mail;
}

} // namespace
