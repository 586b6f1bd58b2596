#include "QvFirefoxPlugin.h"

#include <dlfcn.h>

#include <optional>

#include "BrowserController.h"
#include "QVChildController.h"
#include "QVFirefoxEmbed.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVWebScriptObject.h"
#include "QvComInterfaces.h"
#include "SafariNotificationBar.h"
#include "zot-json.h"
#include "zot-map.h"

namespace {

enum EnFunctionIDs : int
{
    fnHi = 0,
    fnInitialize,
    fnUninitialize,
    fnSetShowToolbar,
    fnAddBrowser,
    fnRemoveBrowser,
    fnUpdateBrowserPosition,
    fnAddFrame,
    fnRemoveFrame,
    fnUpdateFrame,
    fnSetCurrentBrowser,
    fnGetToolbarItemsCount,
    fnGetToolbarItem,
    fnEnsureUptodate,
    fnOnUIEvent,
    fnOnMessage,
    fnOnPromptOpened,
    fnGetProp,
    fnShowOptions,
    fnIsTraceOn,
    fnIsDebug,
    fnTrace,
    fnFree,
};

/** How a function's record count is checked. */
enum EnCount : int
{
    kExactly,     // the count given
    kAtLeast,     // the count given or more
    kAny,         // any count: the function reads no argument
    kUnsupported, // not supported: reported, and counts as succeeded
};

struct FunctionEntry
{
    const char16_t* name;
    EnFunctionIDs id;
    EnCount check;
    int count;
    bool needsResult;
    const char16_t* report; // the report of a mismatch
};

constexpr FunctionEntry kFunctions[] = {
    {u"Hi", fnHi, kAtLeast, 2, false, u"nArgs>=2"},
    {u"Initialize", fnInitialize, kExactly, 2, false, u"nArgs==2"},
    {u"Uninitialize", fnUninitialize, kExactly, 1, false, u"nArgs==1"},
    {u"SetShowToolbar", fnSetShowToolbar, kUnsupported, 0, false, nullptr},
    {u"AddBrowser", fnAddBrowser, kExactly, 3, false, u"nArgs==3"},
    {u"RemoveBrowser", fnRemoveBrowser, kExactly, 2, false, u"nArgs==2"},
    {u"UpdateBrowserPosition", fnUpdateBrowserPosition, kExactly, 5, false, u"nArgs==5"},
    {u"AddFrame", fnAddFrame, kExactly, 7, false, u"nArgs==7"},
    {u"RemoveFrame", fnRemoveFrame, kExactly, 4, false, u"nArgs==4"},
    {u"UpdateFrame", fnUpdateFrame, kExactly, 5, false, u"nArgs==5"},
    {u"SetCurrentBrowser", fnSetCurrentBrowser, kUnsupported, 0, false, nullptr},
    {u"GetToolbarItemsCount", fnGetToolbarItemsCount, kUnsupported, 0, false, nullptr},
    {u"GetToolbarItem", fnGetToolbarItem, kUnsupported, 0, false, nullptr},
    {u"EnsureUptodate", fnEnsureUptodate, kUnsupported, 0, false, nullptr},
    {u"OnUIEvent", fnOnUIEvent, kUnsupported, 0, false, nullptr},
    {u"OnMessage", fnOnMessage, kExactly, 6, false, u"nArgs==6"},
    {u"OnPromptOpened", fnOnPromptOpened, kExactly, 3, false, u"nArgs==3"},
    {u"GetProp", fnGetProp, kExactly, 3, true, u"nArgs==3 && pResult"},
    {u"ShowOptions", fnShowOptions, kUnsupported, 0, false, nullptr},
    {u"IsTraceOn", fnIsTraceOn, kExactly, 1, false, u"nArgs==1"},
    {u"IsDebug", fnIsDebug, kExactly, 1, false, u"nArgs==1"},
    {u"Trace", fnTrace, kExactly, 2, false, u"nArgs==2"},
    {u"free", fnFree, kAny, 0, false, nullptr},
};

/** The function table by name, filled on the first named call. */
ZOT::CZotMap<CStringW, int>& FunctionTable()
{
    static auto* table = new ZOT::CZotMap<CStringW, int>;
    if (table->IsEmpty())
        for (int i = 0; i < int(std::size(kFunctions)); ++i)
            table->SetAt(kFunctions[i].name, i);
    return *table;
}

bool CountFits(const FunctionEntry& f, int count, const CJSVariant* result)
{
    switch (f.check) {
    case kExactly:
        return count == f.count && (!f.needsResult || result != nullptr);
    case kAtLeast:
        return count >= f.count;
    case kAny:
    case kUnsupported:
        return true;
    }
    return false;
}

CRefCountingPtr<QVWebScriptObject> ScriptObject(const CJSVariant& record)
{
    return CRefCountingPtr<QVWebScriptObject>(new QVWebScriptObject(record.GetCallback()));
}

/**
 * The two string members "browser_id" and "window_id" of an "AddBrowser"
 * text; false when the text does not parse or either is missing or no string.
 */
bool ParseBrowserReport(const CStringW& json, CStringW& browserId, CStringW& windowId)
{
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParse(json, root, err, errText) || !root || !root->IsObject())
        return false;
    auto member = [&](const char16_t* name, CStringW& text) {
        const CJSONDocument::CObjProp* prop = root->GetProp(name);
        const CJSONDocument::CValue* value = prop != nullptr ? prop->GetValue() : nullptr;
        return value != nullptr && value->IsString() && value->IsQuoted() && value->GetQuotedString(text);
    };
    return member(u"browser_id", browserId) && member(u"window_id", windowId);
}

bool Handshake(int count, CJSVariant* arguments)
{
    if (count < 3)
        return false;
    if (arguments[2].GetCString() != kQvFirefoxHandshakeVersion)
        return false;
    if (!QVMacSettings::checkRunningInstalledVersion())
        return false;
    // Only a callback record holds a function to call.
    JSCallbackFunc addon = arguments[1].GetCallback();
    if (addon == nullptr)
        return false;
    CJSVariant hi;
    hi.SetStrCopy(u"hi");
    CJSVariant answer;
    const bool test = addon(1, &hi, &answer);
    if (!test)
        QV_ASSERT_REPORT(u"bTest");
    else if (answer.GetType() != CJSVariant::enSTR || answer.GetCString() != u"hi")
        QV_ASSERT_REPORT(u"pResult->GetCString()==L\"hi\"");
    hi.Free();
    return true;
}

bool Initialize()
{
    retainLibrary();
    if (initQvFirefoxEmbed())
        QVNotification::SharedInstance().UnlockPostScheduled(kQVLockUntilWindowCreated);
    return true;
}

bool UpdateBrowserPosition(const CStringW& browserId, bool active)
{
    QVFirefoxEmbed* embed = getQvFirefoxEmbed();
    if (!active || embed == nullptr)
        return true;
    CRefCountingPtr<BrowserFrameObject> browser(embed->browserWithId(browserId));
    const CStringW windowName = browser ? browser->windowName() : CStringW();
    // A tab change may come with another window in front (a tab torn off,
    // a window raised): the toolbars follow the windows that show their contents.
    QVChildController::reattachForActiveWindow(windowName);
    embed->setActiveBrowserId(browserId);
    embed->setActiveBrowserId(browserId, windowName);
    embed->updateToolbar(browser ? browser->window() : nullptr);
    return true;
}

/** Runs one function whose record count was checked; the answer of the call. */
bool Run(EnFunctionIDs id, int count, CJSVariant* args, CJSVariant* result)
{
    QVFirefoxEmbed* embed = getQvFirefoxEmbed();
    switch (id) {
    case fnHi:
        return Handshake(count, args);
    case fnInitialize:
        return Initialize();
    case fnUninitialize:
        QVChildController::deinitControllers();
        releaseQvFirefoxEmbed();
        return true;
    case fnAddBrowser: {
        CStringW browserId, windowId;
        if (!ParseBrowserReport(args[1].GetCString(), browserId, windowId) || embed == nullptr)
            return false;
        embed->addBrowser(browserId, windowId, ScriptObject(args[2]));
        return true;
    }
    case fnRemoveBrowser: {
        const CStringW browserId = args[1].GetCString();
        const bool removed = embed != nullptr && embed->removeBrowser(browserId);
        // A tab that goes takes its bar along, registered or not.
        if (std::shared_ptr<SafariNotificationBar> bar = SafariNotificationBar::barForBrowserId(browserId))
            if (SafariNotificationWindowBase* window = bar->getWindow())
                window->close();
        return removed;
    }
    case fnUpdateBrowserPosition:
        return UpdateBrowserPosition(args[1].GetCString(), args[2].GetBool());
    case fnAddFrame:
        return embed != nullptr && embed->addFrame(args[1].GetCString(), args[2].GetCString(), args[3].GetBool(),
                                                   args[4].GetNSString(), args[5].GetNSString(),
                                                   ScriptObject(args[6])) != nullptr;
    case fnRemoveFrame:
        return embed != nullptr && embed->removeFrame(args[1].GetCString(), args[2].GetCString(), args[3].GetBool());
    case fnUpdateFrame: {
        const std::optional<CStringW> status = args[4].GetNSString();
        // Work held back until a window exists may go once a page has loaded,
        // before the page model hears of the page.
        if (status && *status == u"complete")
            QVNotification::SharedInstance().UnlockPostScheduled(kQVLockUntilWindowCreated);
        return embed != nullptr &&
               embed->updateFrame(args[1].GetCString(), args[2].GetCString(), args[3].GetNSString(), status);
    }
    case fnOnMessage: {
        if (embed == nullptr)
            return false;
        const std::optional<CStringW> message = args[3].GetNSString(), data = args[4].GetNSString(),
                                      third = args[5].GetNSString();
        return embed->onMessage(args[1].GetCString(), args[2].GetCString(), message ? &*message : nullptr,
                                data ? &*data : nullptr, third ? &*third : nullptr);
    }
    case fnOnPromptOpened:
        if (embed != nullptr)
            embed->OnPromptOpened(args[1].GetCString(), ScriptObject(args[2]));
        return true;
    case fnGetProp: {
        CStringW value;
        // Without a result record the value has nowhere to go.
        if (embed == nullptr || result == nullptr || !embed->getProp(args[2].GetCString(), value))
            return false;
        result->SetStrCopy(value);
        return true;
    }
    case fnIsTraceOn:
        return embed != nullptr && embed->isTraceOn();
    case fnIsDebug:
        return true;
    case fnTrace:
    case fnFree:
        if (result == nullptr)
            QV_ASSERT_REPORT(u"pResult");
        return true;
    case fnSetShowToolbar:
    case fnSetCurrentBrowser:
    case fnGetToolbarItemsCount:
    case fnGetToolbarItem:
    case fnEnsureUptodate:
    case fnOnUIEvent:
    case fnShowOptions:
        QV_ASSERT_REPORT(u"FALSE");
        return true;
    }
    return false;
}

} // namespace

void retainLibrary()
{
    // Windows and timers of the connector point into the library: it stays
    // loaded whatever the add-on closes later.
    QVChildController::retainLibrary();
}

extern "C" bool qv(int argumentCount, CJSVariant* arguments, CJSVariant* result)
{
    if (argumentCount == 0) {
        if (result == nullptr) {
            QV_ASSERT_REPORT(u"FALSE");
            return false;
        }
        result->Free();
        return true;
    }
    if (arguments == nullptr || argumentCount < 1) {
        QV_ASSERT_REPORT(u"paArgs && nArgs>=1");
        return false;
    }
    if (arguments[0].GetType() != CJSVariant::enSTR)
        QV_ASSERT_REPORT(u"paArgs[0].GetType()==CJSVariant::enSTR");
    const CStringW name = arguments[0].GetCString();
    if (result != nullptr)
        result->Free();

    int index = -1;
    if (!FunctionTable().Lookup(name, index)) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    const FunctionEntry& function = kFunctions[index];
    // A count that does not fit is reported and the function still runs.
    // Records the add-on did not pass read as undefined, so nothing is read
    // outside its array.
    if (!CountFits(function, argumentCount, result))
        QV_ASSERT_REPORT(function.report);
    std::vector<CJSVariant> padded;
    if (argumentCount < function.count) {
        padded.assign(arguments, arguments + argumentCount);
        padded.resize(std::size_t(function.count));
        arguments = padded.data();
    }
    const bool answer = Run(function.id, argumentCount, arguments, result);
    if (result != nullptr && result->IsUndefined())
        result->SetBool(answer);
    return answer;
}
