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
//   "test-fill:<tab>:<password>"       fills a generated password into the tab.
// The extension's identifier is the caller's, from the origin the browser
// passes; the web-store prefix comes from KV_TEST_WEBSTORE_PREFIX when set.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "QVChromeEmbed.h"
#include "QVMacSettings.h"
#include "QvChromeHost.h"
#include "notify/LocalNotifications.h"
#include "ui/Application.h"
#include "zot-utf.h"

namespace {

int g_rectPosts = 0;

/** The part of name after prefix, or false. */
bool After(const CStringW& name, const char16_t* prefix, CStringW& rest)
{
    const CStringW p(prefix);
    if (name.Left(p.GetLength()) != p)
        return false;
    rest = name.Mid(p.GetLength());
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
    CStringW tabAndPassword;
    if (After(name, u"test-fill:", tabAndPassword)) {
        const int colon = tabAndPassword.Find(u':');
        if (colon < 0 || embed == nullptr)
            return false;
        embed->fillPassword(tabAndPassword.Mid(colon + 1), tabAndPassword.Left(colon));
        value = u"filled";
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    CQvProxy::SetExtraPropertyProvider(&TestProperty);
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
