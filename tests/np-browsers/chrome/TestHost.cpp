// The native-messaging host as the tests run it: the product's host with
// three more properties, asked through "getProp" like any other:
//   "test-text:<count>:<unit in hex>"  count copies of one UTF-16 unit, so a
//                                      test can make a reply of any size;
//   "test-pid"                         the host's process id;
//   "test-registry"                    the registered tabs and frames;
//   "test-page-calls:<tab>"            sends three page calls to the tab: "TestArgs"
//                                      (a text, an empty text, a text), "TestBool"
//                                      (true) and "TestLong" (one text of 200,000
//                                      euro signs, which needs chunks);
//   "test-schedule-rect:<tab>"         asks the tab's page script for its window;
//   "test-screen-rect:<tab>"           "x,y,width,height,posts": the tab's screen
//                                      rectangle and the number of rectangle changes
//                                      posted so far;
//   "test-screen-height"               the first screen's height;
//   "test-fill:<tab>:<password>"       fills a generated password into the tab;
//   "test-fill-in-place:<tab>"         fills the current login into the page the tab
//                                      shows, as the toolbar's login menu does;
//   "test-auth-user:<what>"            what the user does in the next authentication
//                                      windows: "cancel", "close" or "login:<user>:<password>";
//   "test-auth-windows"                "<count>:<logins title>:<enabled>" of the windows
//                                      shown so far and the last one's pop-up;
//   "test-login:<name>|<address>|<user>|<password>"
//                                      stores a basic-authentication login (in a data
//                                      folder under HOME, made at the first one) and
//                                      makes it the current login;
//   "test-form-login:<name>|<address>|<user>|<password>"
//                                      the same for a login of a page's form;
//   "test-go-fill:<address>"           another program's pending request to fill and
//                                      submit the current login at the address.
//   "test-save-offers"                 "<count>:<user names>" of the save bars shown
//                                      since the last ask (user names joined by ","),
//                                      which are then closed.
//   "test-page-offer:<tab>:<user>"     the page model's offer to save a login typed
//                                      into a page of the tab, as a submitted form
//                                      makes it.
// The extension's identifier is the caller's, from the origin the browser
// passes; the web-store prefix comes from KV_TEST_WEBSTORE_PREFIX when set.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVChromeEmbed.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvBrowserWindow.h"
#include "QvChromeHost.h"
#include "SafariBasicAuth.h"
#include "SNBAutosave.h"
#include "SafariNotificationBar.h"
#include "notify/LocalNotifications.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "zot-utf.h"

namespace {

int g_rectPosts = 0;

/** The user in front of the authentication window, as the harness scripts it. */
struct AuthUser : platform::ui::ScriptedResponder
{
    std::string what = "cancel";
    int windows = 0;
    std::string loginsTitle;
    bool loginsEnabled = false;

    std::optional<long> ModalWindow(platform::ui::Window& w) override
    {
        using namespace platform::ui;
        ++windows;
        PopUpButton* logins = nullptr;
        TextField* user = nullptr;
        SecureTextField* password = nullptr;
        Button *cancel = nullptr, *login = nullptr;
        for (const auto& v : w.ContentView()->Subviews()) {
            if (auto* p = dynamic_cast<PopUpButton*>(v.get()))
                logins = p;
            else if (auto* s = dynamic_cast<SecureTextField*>(v.get()))
                password = s;
            else if (auto* f = dynamic_cast<TextField*>(v.get()); f && f->IsEditable())
                user = f;
            else if (auto* b = dynamic_cast<Button*>(v.get()))
                (b->KeyEquivalent() == "\r" ? login : cancel) = b;
        }
        if (!logins || !user || !password || !cancel || !login)
            return kModalResponseCancel;
        loginsTitle = logins->DisplayedTitle();
        loginsEnabled = logins->IsEnabled();
        if (what == "close") {
            w.PerformClose();
        } else if (what.rfind("login:", 0) == 0) {
            const std::string rest = what.substr(6);
            const size_t colon = rest.find(':');
            user->SetStringValue(rest.substr(0, colon));
            password->SetStringValue(colon == std::string::npos ? std::string() : rest.substr(colon + 1));
            login->PerformClick();
        } else {
            cancel->PerformClick();
        }
        return std::nullopt;
    }
};

std::shared_ptr<AuthUser> g_authUser = std::make_shared<AuthUser>();

/** The part of name after prefix, or false. */
bool After(const CStringW& name, const char16_t* prefix, CStringW& rest)
{
    const CStringW p(prefix);
    if (name.Left(p.GetLength()) != p)
        return false;
    rest = name.Mid(p.GetLength());
    return true;
}

/** "name|address|user|password": stores the login and makes it current; value is "stored" or the error. */
bool AddLogin(const CStringW& fields, CStringW& value, bool basicAuth = true)
{
    std::vector<CStringW> parts;
    for (int start = 0;;) {
        const int bar = fields.Find(u'|', start);
        parts.push_back(bar < 0 ? fields.Mid(start) : fields.Mid(start, bar - start));
        if (bar < 0)
            break;
        start = bar + 1;
    }
    if (parts.size() != 4)
        return false;
    CStringW err;
    if (g_Settings.GetRootUserDataDir().IsEmpty()) {
        const char* home = std::getenv("HOME");
        const std::string folder = std::string(home ? home : "/tmp") + "/kv-data";
        ::mkdir(folder.c_str(), 0700);
        if (!g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(folder.c_str()), err)) {
            value = err;
            return true;
        }
    }
    const CQvObjectName item(parts[0], QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    if (!g_Settings.CreateNewPasscard(item, g_Settings.GetRootUserDataDir(), parts[1], parts[2], parts[3], CStringW(),
                                      false, basicAuth, CStringW(), err)) {
        value = err;
        return true;
    }
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
    g_Settings.SetCurrentName(item);
    value = u"stored";
    return true;
}

bool TestProperty(const CStringW& name, CStringW& value)
{
    if (name.Left(10) == u"test-text:") {
        const CStringA sizeAndUnit = QvUnicodeToUtf8(name.Mid(10));
        char* end = nullptr;
        const long count = std::strtol(sizeAndUnit.GetString(), &end, 10);
        const long unit = *end == ':' ? std::strtol(end + 1, nullptr, 16) : 0x41;
        if (count < 0 || count > 64 * 1024 * 1024 || unit <= 0 || unit > 0xFFFF)
            return false;
        char16_t* p = value.GetBuffer(int(count));
        for (long i = 0; i < count; ++i)
            p[i] = char16_t(unit);
        value.ReleaseBufferSetLength(int(count));
        return true;
    }
    if (name == u"test-pid") {
        value.Format(u"%d", int(::getpid()));
        return true;
    }
    if (name == u"test-registry") {
        // "tab:frame:top:url:status" per frame, ";" after each, tabs in id order.
        value.Empty();
        if (QVChromeEmbed* embed = getQvChromeEmbed())
            for (const auto& [tab, browser] : embed->browsers())
                for (const auto& [frame, object] : browser->frames())
                    value += tab + u":" + frame + u":" + (object->isTop() ? u"top" : u"sub") + u":" +
                             object->url().value_or(CStringW(u"-")) + u":" +
                             object->status().value_or(CStringW(u"-")) + u";";
        return true;
    }
    CStringW tab;
    QVChromeEmbed* embed = getQvChromeEmbed();
    if (After(name, u"test-page-calls:", tab)) {
        CRefCountingPtr<ChromeWebScriptObject> js(new ChromeWebScriptObject(tab, CStringW()));
        js->CallWebScriptMethod(u"TestArgs", {QvScriptValue::Text(u"first"), QvScriptValue::Text(CStringW()),
                                              QvScriptValue::Text(u"third")});
        js->CallWebScriptMethod(u"TestBool", {QvScriptValue::Boolean(true)});
        CStringW longText;
        char16_t* p = longText.GetBuffer(200000);
        for (int i = 0; i < 200000; ++i)
            p[i] = u'\u20ac';
        longText.ReleaseBufferSetLength(200000);
        js->CallWebScriptMethod(u"TestLong", {QvScriptValue::Text(longText)});
        value = u"sent";
        return true;
    }
    if (After(name, u"test-schedule-rect:", tab)) {
        ChromeBrowserFrameObject* browser = embed ? embed->chromeBrowserWithId(tab) : nullptr;
        if (browser)
            browser->scheduleGetScreenRect();
        value = browser ? u"asked" : u"no tab";
        return true;
    }
    if (After(name, u"test-screen-rect:", tab)) {
        ChromeBrowserFrameObject* browser = embed ? embed->chromeBrowserWithId(tab) : nullptr;
        const QvChromeScreenRect r = browser ? browser->screenRect() : QvChromeScreenRect();
        value.Format(u"%g,%g,%g,%g,%d", r.x, r.y, r.width, r.height, g_rectPosts);
        return true;
    }
    if (name == u"test-screen-height") {
        const auto& screens = platform::ui::Application::Shared().Screens();
        value.Format(u"%g", screens.empty() ? 0.0 : screens.front().frame.size.height);
        return true;
    }
    CStringW what;
    if (After(name, u"test-auth-user:", what)) {
        g_authUser->what = QvUnicodeToUtf8(what).GetString();
        value = u"set";
        return true;
    }
    if (name == u"test-auth-windows") {
        value.Format(u"%d:", g_authUser->windows);
        value += QvUtf8ToUnicode(g_authUser->loginsTitle.c_str());
        value += g_authUser->loginsEnabled ? u":enabled" : u":disabled";
        return true;
    }
    CStringW login;
    if (After(name, u"test-login:", login))
        return AddLogin(login, value);
    if (After(name, u"test-form-login:", login))
        return AddLogin(login, value, false);
    CStringW pending;
    if (After(name, u"test-go-fill:", pending)) {
        g_Settings.SetGoFillGlobal(1, 1, 0, pending);
        value = u"pending";
        return true;
    }
    if (name == u"test-save-offers") {
        CStringW users;
        int count = 0;
        // Closing a bar takes it out of the registry, hence the copy.
        for (auto& [key, bar] : SafariNotificationBar::Registry(SafariNotificationBar::viewsWithNotifications())) {
            auto* offer = dynamic_cast<SNBAutosave*>(bar->getWindow()->viewDelegate().get());
            if (offer == nullptr)
                continue;
            CStringW user;
            offer->dlgData()->m_Passcard.Filling(u"User ID$", 0, QvFieldText, user);
            users += (count++ > 0 ? u"," : u"") + user;
            bar->getWindow()->close();
        }
        value.Format(u"%d:", count);
        value += users;
        return true;
    }
    CStringW tabAndUser;
    if (After(name, u"test-page-offer:", tabAndUser)) {
        const int colon = tabAndUser.Find(u':');
        if (colon < 0 || embed == nullptr)
            return false;
        CSavePassDlgData data;
        QvBasicAuthSaveData(tabAndUser.Mid(colon + 1), u"page-pass", u"https://page.example/", data);
        QVDoModalSavePassDlg(data, embed->windowForActiveBrowserId(tabAndUser.Left(colon)));
        value = u"offered";
        return true;
    }
    CStringW tabAndPassword;
    if (After(name, u"test-fill:", tabAndPassword)) {
        const int colon = tabAndPassword.Find(u':');
        if (colon < 0 || embed == nullptr)
            return false;
        embed->fillPassword(tabAndPassword.Mid(colon + 1), tabAndPassword.Left(colon));
        value = u"filled";
        return true;
    }
    if (After(name, u"test-fill-in-place:", tab)) {
        if (embed == nullptr)
            return false;
        const CQvObjectName login = g_Settings.GetCurrentName(QVTYPE_PASSCARD, false);
        embed->runForm({{kQvEmbedObjectType, int64_t(login.m_Type)},
                        {kQvEmbedObjectFullName, login.m_sName},
                        {kQvEmbedObjectMode, int64_t(login.m_Mode)},
                        {kQvEmbedGoFill, false},
                        {kQvEmbedSubmit, false},
                        {kQvEmbedBrowserId, tab}});
        value = u"asked";
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    CQvProxy::SetExtraPropertyProvider(&TestProperty);
    platform::ui::Application::Shared().SetScript(g_authUser);
    // The browser passes the caller's origin, "chrome-extension://<id>/".
    const char* kOrigin = "chrome-extension://";
    if (argc > 1 && std::strncmp(argv[1], kOrigin, std::strlen(kOrigin)) == 0) {
        std::string id = argv[1] + std::strlen(kOrigin);
        if (!id.empty() && id.back() == '/')
            id.pop_back();
        QVMacSettings::setChromeMacExtensionId(id);
    }
    if (const char* prefix = std::getenv("KV_TEST_WEBSTORE_PREFIX"))
        QvSetChromeWebStorePrefix(QvUtf8ToUnicode(prefix));
    platform::NotificationCenter::Default().AddObserver(kQVChromeWindowRectChanged, platform::kAnyObject,
                                                        [](const platform::Notification&) { ++g_rectPosts; });
    return QvChromeHostMain(argc, argv);
}
