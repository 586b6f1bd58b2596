#include "QvChromeProxy.h"

#include "QVChromeEmbed.h"
#include "QVNotification.h"
#include "QvVersionReport.h"
#include "QVChromeToolbarPanel.h"
#include "QVHttpAuthWindowController.h"
#include "zot-json.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

using CValue = CJSONDocument::CValue;

CQvProxy::PropertyProvider& ExtraPropertyProvider()
{
    static CQvProxy::PropertyProvider provider;
    return provider;
}

void Report(const char16_t* expression)
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, expression, 0);
}

/** What a chunk message adds around its escaped piece, with room to spare. */
constexpr int kChunkOverhead = 256;

/** One parsed request: its arguments by position and its callback id. */
class CRequest
{
public:
    explicit CRequest(const CValue& root) : m_root(root), m_pArgs(root.FindValueByPath(u"args")) {}

    const CValue* Args() const { return m_pArgs; }

    template <typename T>
    bool Arg(int i, T& out) const
    {
        if (m_pArgs != nullptr && m_pArgs->IsArray()) {
            const CValue* v = i < m_pArgs->GetCount() ? m_pArgs->GetAt(i) : nullptr;
            return v != nullptr && v->GetVal(out);
        }
        CStringW path;
        path.Format(u"args[%d]", i);
        if (m_root.GetValue(path, out))
            return true;
        if (m_pArgs == nullptr)
            return false;
        CStringW key;
        key.Format(u"%d", i);
        const CJSONDocument::CObjProp* member = m_pArgs->GetProp(key);
        return member != nullptr && member->GetValue() != nullptr && member->GetValue()->GetVal(out);
    }

    /** Arguments 0 to count - 1 as strings; stops at the first one missing. */
    bool Args(CStringW* out, int count) const
    {
        for (int i = 0; i < count; ++i)
            if (!Arg(i, out[i]))
                return false;
        return true;
    }

    bool CallbackId(CStringW& id) const { return m_root.GetValue(u"callbackId", id); }

private:
    const CValue& m_root;
    const CValue* m_pArgs;
};

/** A reply: "callbackId", then "result" when the writer is given one. */
CQvChromeMessageWriter BeginReply(const CStringW& callbackId)
{
    CQvChromeMessageWriter w;
    w.Open();
    w.Key(u"callbackId");
    w.String(callbackId);
    return w;
}

bool SendReply(CQvProxy& proxy, CQvChromeMessageWriter& w)
{
    w.Close();
    return proxy.PostMessageToJS(w.Text());
}

bool ReplyTrue(CQvProxy& proxy, const CStringW& callbackId)
{
    CQvChromeMessageWriter w = BeginReply(callbackId);
    w.Key(u"result");
    w.Bool(true);
    return SendReply(proxy, w);
}

// ---- the commands ----------------------------------------------------------------

using Command = bool (*)(CQvProxy& proxy, const CRequest& request);

#define KV_REQUIRE(expr)                                                                                            \
    do {                                                                                                           \
        if (!(expr)) {                                                                                             \
            Report(u"" #expr);                                                                                     \
            return false;                                                                                          \
        }                                                                                                          \
    } while (0)

bool CmdShowOptions(CQvProxy& proxy, const CRequest&)
{
    proxy.showOptions();
    return true;
}

bool CmdReadOneString(CQvProxy&, const CRequest& request)
{
    CStringW arg;
    KV_REQUIRE(request.Arg(0, arg));
    return true;
}

bool CmdSetUIItemsInfo(CQvProxy&, const CRequest& request)
{
    CStringW args[2];
    KV_REQUIRE(request.Args(args, 2));
    return true;
}

bool CmdNothing(CQvProxy&, const CRequest&)
{
    return true;
}

bool CmdInitialize(CQvProxy& proxy, const CRequest& request)
{
    proxy.Initialize(u"chrome");
    CStringW callbackId;
    KV_REQUIRE(request.CallbackId(callbackId));
    ReplyTrue(proxy, callbackId);
    return true;
}

bool CmdUninitialize(CQvProxy& proxy, const CRequest&)
{
    proxy.Uninitialize();
    return true;
}

bool CmdUpdateToolbarPosition(CQvProxy& proxy, const CRequest& request)
{
    CStringW args[2];
    KV_REQUIRE(request.Args(args, 2));
    CStringW windowId;
    request.Arg(2, windowId);
    proxy.updateToolbarPosition(args[0], args[1], windowId);
    return true;
}

/** A command whose one required argument is a string given to the operation. */
template <bool (CQvProxy::*Operation)(const CStringW&)>
bool CmdOneArgument(CQvProxy& proxy, const CRequest& request)
{
    CStringW arg;
    KV_REQUIRE(request.Arg(0, arg));
    (proxy.*Operation)(arg);
    return true;
}

bool CmdUpdateFrame(CQvProxy& proxy, const CRequest& request)
{
    CStringW args[4];
    KV_REQUIRE(request.Args(args, 2));
    request.Arg(2, args[2]);
    request.Arg(3, args[3]);
    proxy.updateFrame(args[0], args[1], args[2], args[3]);
    return true;
}

bool CmdAddFrame(CQvProxy& proxy, const CRequest& request)
{
    CStringW args[5];
    KV_REQUIRE(request.Args(args, 3));
    request.Arg(3, args[3]);
    request.Arg(4, args[4]);
    proxy.addFrame(args[0], args[1], args[2], args[3], args[4]);
    return true;
}

bool CmdRemoveFrame(CQvProxy& proxy, const CRequest& request)
{
    CStringW args[3];
    KV_REQUIRE(request.Args(args, 3));
    proxy.removeFrame(args[0], args[1], args[2]);
    return true;
}

bool CmdOnMessage(CQvProxy& proxy, const CRequest& request)
{
    CStringW args[7];
    KV_REQUIRE(request.Args(args, 2));
    for (int i = 2; i < 7; ++i)
        request.Arg(i, args[i]);
    proxy.onMessage(args[0], args[1], args + 2);
    return true;
}

template <bool& (*Flag)(CQvProxy&)>
bool CmdSetFlag(CQvProxy& proxy, const CRequest& request)
{
    bool value = false;
    KV_REQUIRE(request.Arg(0, value));
    Flag(proxy) = value;
    return true;
}

bool CmdGetProp(CQvProxy& proxy, const CRequest& request, bool allowArray)
{
    CStringW callbackId;
    KV_REQUIRE(request.CallbackId(callbackId));
    const CValue* args = request.Args();
    if (allowArray && args != nullptr && args->IsArray()) {
        const int count = args->GetCount();
        KV_REQUIRE(count > 0);
        std::vector<CStringW> names;
        for (int i = 0; i < count; ++i) {
            const CValue* v = args->GetAt(i);
            CStringW name;
            KV_REQUIRE(v != nullptr && v->GetQuotedString(name));
            names.push_back(name);
        }
        CQvChromeMessageWriter w = BeginReply(callbackId);
        w.Key(u"result");
        w.Open();
        for (const CStringW& name : names) {
            CStringW value;
            if (proxy.getProp(name, value)) {
                w.Key(name);
                w.String(value);
            }
        }
        w.Close();
        SendReply(proxy, w);
        return true;
    }
    CStringW name;
    KV_REQUIRE(args != nullptr && !args->IsArray() && args->GetVal(name));
    CQvChromeMessageWriter w = BeginReply(callbackId);
    CStringW value;
    if (proxy.getProp(name, value)) {
        w.Key(u"result");
        w.String(value);
    }
    SendReply(proxy, w);
    return true;
}

bool CmdGetPropAny(CQvProxy& proxy, const CRequest& request)
{
    return CmdGetProp(proxy, request, true);
}

bool CmdGetUIItems(CQvProxy& proxy, const CRequest& request)
{
    return CmdGetProp(proxy, request, false);
}

bool CmdEnsureUptodate(CQvProxy& proxy, const CRequest& request)
{
    CStringW callbackId;
    KV_REQUIRE(request.CallbackId(callbackId));
    uint32_t stamp = 0;
    const bool upToDate = proxy.ensureUptodate(stamp);
    CQvChromeMessageWriter w = BeginReply(callbackId);
    w.Key(u"result");
    w.Open();
    w.Key(u"timestamp");
    w.Int(int(stamp));
    w.Key(u"uptodate");
    w.Bool(upToDate);
    w.Close();
    SendReply(proxy, w);
    return true;
}

bool CmdUpdateNativeToolbar(CQvProxy& proxy, const CRequest& request)
{
    int r[4] = {};
    for (int i = 0; i < 4; ++i)
        KV_REQUIRE(request.Arg(i, r[i]));
    proxy.updateNativeToolbar(r[0], r[1], r[2], r[3]);
    return true;
}

bool CmdPing(CQvProxy& proxy, const CRequest& request)
{
    CStringW callbackId;
    KV_REQUIRE(request.CallbackId(callbackId));
    ReplyTrue(proxy, callbackId);
    return true;
}

bool CmdOnAuthRequired(CQvProxy& proxy, const CRequest& request)
{
    CStringW details;
    KV_REQUIRE(request.Arg(0, details));
    CStringW callbackId;
    KV_REQUIRE(request.CallbackId(callbackId));
    CStringW response;
    proxy.onAuthRequired(details, response);
    CQvChromeMessageWriter w = BeginReply(callbackId);
    w.Key(u"result");
    w.String(response);
    SendReply(proxy, w);
    return true;
}

#undef KV_REQUIRE

} // namespace

// The flags are reached through these so the command table can name them.
struct CQvProxyFlags
{
    static bool& ToolbarForPopupVisible(CQvProxy& p) { return p.m_bToolbarForPopupVisible; }
    static bool& ToolbarVisible(CQvProxy& p) { return p.m_bToolbarVisible; }
    static bool& PopupToolbar(CQvProxy& p) { return p.m_bPopupToolbar; }
};

namespace {

struct CommandEntry
{
    const char16_t* name;
    Command run;
};

const CommandEntry kCommands[] = {
    {u"showOptions", CmdShowOptions},
    {u"setCurrentBrowser", CmdReadOneString},
    {u"setUIItemsInfo", CmdSetUIItemsInfo},
    {u"initUI", CmdNothing},
    {u"Initialize", CmdInitialize},
    {u"Uninitialize", CmdUninitialize},
    {u"updateToolbarPosition", CmdUpdateToolbarPosition},
    {u"onWindowRemoved", CmdOneArgument<&CQvProxy::onWindowRemoved>},
    {u"addBrowser", CmdOneArgument<&CQvProxy::addBrowser>},
    {u"removeBrowser", CmdOneArgument<&CQvProxy::removeBrowser>},
    {u"updateFrame", CmdUpdateFrame},
    {u"addFrame", CmdAddFrame},
    {u"removeFrame", CmdRemoveFrame},
    {u"onMessage", CmdOnMessage},
    {u"setToolbarForPopupVisible", CmdSetFlag<&CQvProxyFlags::ToolbarForPopupVisible>},
    {u"setToolbarVisible", CmdSetFlag<&CQvProxyFlags::ToolbarVisible>},
    {u"setPopupToolbar", CmdSetFlag<&CQvProxyFlags::PopupToolbar>},
    {u"onUIEvent", CmdReadOneString},
    {u"getProp", CmdGetPropAny},
    {u"getUIItems", CmdGetUIItems},
    {u"ensureUptodate", CmdEnsureUptodate},
    {u"onFocusChanged", CmdNothing},
    {u"updateNativeToolbar", CmdUpdateNativeToolbar},
    {u"ping", CmdPing},
    {u"onAuthRequired", CmdOnAuthRequired},
};

} // namespace

// ---- the text rule -------------------------------------------------------------------

void CQvChromeMessageWriter::Open()
{
    m_s += u'{';
    m_first.push_back(true);
}

void CQvChromeMessageWriter::Close()
{
    m_s += u'}';
    if (!m_first.empty())
        m_first.pop_back();
}

void CQvChromeMessageWriter::Separate()
{
    if (!m_first.empty() && !m_first.back()) {
        m_s += u',';
        if (m_s.GetLength() - m_nLineStart >= 128) {
            m_s += u'\n';
            m_nLineStart = m_s.GetLength();
        }
    }
    if (!m_first.empty())
        m_first.back() = false;
}

void CQvChromeMessageWriter::Key(const CStringW& name)
{
    Separate();
    m_s += u'"';
    m_s += JSONEscapeStr(name);
    m_s += u"\":";
}

void CQvChromeMessageWriter::OpenArray()
{
    m_s += u'[';
    m_first.push_back(true);
}

void CQvChromeMessageWriter::Element(const CStringW& value)
{
    Separate();
    String(value);
}

void CQvChromeMessageWriter::CloseArray()
{
    m_s += u']';
    if (!m_first.empty())
        m_first.pop_back();
}

void CQvChromeMessageWriter::String(const CStringW& value)
{
    m_s += u'"';
    m_s += JSONEscapeStr(value);
    m_s += u'"';
}

void CQvChromeMessageWriter::Int(int value)
{
    CStringW text;
    text.Format(u"%d", value);
    m_s += text;
}

void CQvChromeMessageWriter::Bool(bool value)
{
    m_s += value ? u"true" : u"false";
}

// ---- the dispatcher ------------------------------------------------------------------

bool CQvProxy::CNativeMessagingHandler::OnMessage(const CStringA& message)
{
    ZOT::CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParseUtf8(message, root, err, errText) || !root)
        return false;
    CStringW name;
    if (!root->GetStr(u"name", name)) {
        Report(u"GetStr(\"name\")");
        return false;
    }
    const CRequest request(*root);
    for (const CommandEntry& command : kCommands)
        if (name == command.name)
            return command.run(*m_pProxy, request);
    Report(u"unknown command");
    return false;
}

// ---- the proxy -----------------------------------------------------------------------

CQvProxy::CQvProxy(CQvChromeNativeMessagingPort* port) : m_handler(this), m_pPort(port)
{
    if (port != nullptr)
        port->SetCallback(&m_handler);
}

void CQvProxy::SetExtraPropertyProvider(PropertyProvider provider)
{
    ExtraPropertyProvider() = std::move(provider);
}

bool CQvProxy::LoadQV()
{
    if (!initQvChromeEmbed() || getQvChromeEmbed() == nullptr)
        Report(u"getQvChromeEmbed()");
    return true;
}

bool CQvProxy::Initialize(const CStringW& browserName)
{
    m_sBrowserName = browserName;
    LoadQV();
    QVNotification::SharedInstance().UnlockPostScheduled(kQVLockUntilKelvanorInited);
    return true;
}

bool CQvProxy::Uninitialize()
{
    return true;
}

bool CQvProxy::addBrowser(const CStringW& tab)
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    if (embed == nullptr)
        return false;
    CRefCountingPtr<ChromeWebScriptObject> js(new ChromeWebScriptObject(tab, CStringW()));
    return embed->addBrowser(tab, embed->chromeActiveWindowId(), js) != nullptr;
}

bool CQvProxy::removeBrowser(const CStringW& tab)
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    return embed != nullptr && embed->removeBrowser(tab);
}

bool CQvProxy::updateToolbarPosition(const CStringW& tab, const CStringW& active, const CStringW& windowId)
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    if (embed == nullptr)
        return false;
    embed->toolbarForWindowId(windowId);
    embed->setActiveBrowserId(tab);
    embed->setActiveBrowserId(tab, windowId);
    if (BrowserFrameObject* browser = embed->browserWithId(tab))
        browser->setWindowName(windowId);
    if (!active.IsEmpty()) {
        if (active == u"true") {
            embed->setActiveBrowserId(tab);
            embed->setActiveBrowserId(tab, windowId);
        } else {
            embed->setActiveBrowserId(CStringW());
            embed->setActiveBrowserId(CStringW(), windowId);
        }
    }
    embed->updateToolbar(windowId);
    return true;
}

bool CQvProxy::addFrame(const CStringW& tab, const CStringW& frame, const CStringW& top, const CStringW& url,
                        const CStringW& status)
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    if (embed == nullptr)
        return false;
    CRefCountingPtr<ChromeWebScriptObject> js(new ChromeWebScriptObject(tab, frame));
    return embed->addFrame(tab, frame, top == u"true", url, status, js) != nullptr;
}

bool CQvProxy::removeFrame(const CStringW& tab, const CStringW& frame, const CStringW& deleteObject)
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    return embed != nullptr && embed->removeFrame(tab, frame, deleteObject == u"true");
}

bool CQvProxy::updateFrame(const CStringW& tab, const CStringW& frame, const CStringW& url, const CStringW& status)
{
    if (status == u"complete")
        QVNotification::SharedInstance().UnlockPostScheduled(kQVLockUntilWindowCreated);
    QVChromeEmbed* embed = getQvChromeEmbed();
    return embed != nullptr && embed->updateFrame(tab, frame, url, status);
}

bool CQvProxy::onWindowRemoved(const CStringW& windowId)
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    if (embed == nullptr)
        return false;
    embed->deleteToolbarForWindowId(windowId);
    return true;
}

bool CQvProxy::onMessage(const CStringW& tab, const CStringW& frame, const CStringW* args5)
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    return embed != nullptr && embed->onMessage(tab, frame, &args5[0], &args5[1], &args5[2], &args5[3], &args5[4]);
}

bool CQvProxy::ensureUptodate(uint32_t& stamp)
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    return embed != nullptr && embed->ensureUptodateGetTimeStamp(&stamp);
}

bool CQvProxy::showOptions()
{
    QVNotification::SharedInstance().NotifyShowPreferences(0);
    return true;
}

bool CQvProxy::getProp(const CStringW& name, CStringW& value)
{
    if (name == u"version" || name == u"product-version") {
        value = GetQvOnString();
        value.Replace(u'.', u'-');
        return true;
    }
    if (name == u"toolbar") {
        Report(u"getProp(\"toolbar\")");
        return false;
    }
    if (name == u"toolbar-image")
        return true; // no native toolbar is shown yet: the value stays as it is
    if (name.Left(4) == u"IDS_") {
        const CStringW id = name.Mid(4);
        if (!CLocalizedString::StringIdToLocalized(id, value)) {
            Report(CStringW(u"CLocalizedString::LookupString: no string with id=" + id).GetString());
            value.Empty();
        }
        return true;
    }
    if (ExtraPropertyProvider() && ExtraPropertyProvider()(name, value))
        return true;
    if (QVChromeEmbed* embed = getQvChromeEmbed()) {
        CStringW text;
        if (embed->getProp(name, text))
            value = text;
    }
    return true;
}

bool CQvProxy::onAuthRequired(const CStringW& details, CStringW& response)
{
    return QvChromeOnAuthRequired(details, response);
}

bool CQvProxy::updateNativeToolbar(int x, int y, int width, int height)
{
    QvChromeUpdateNativeToolbar(x, y, width, height);
    return true;
}

std::vector<int> CQvProxy::ChunkPieces(const CStringW& message)
{
    constexpr int kBudget = CQvChromeNativeMessagingPort::kMaxOutgoingLength - kChunkOverhead;
    std::vector<int> pieces;
    const int n = message.GetLength();
    for (int start = 0; start < n;) {
        int units = n - start < kChunkUnits ? n - start : kChunkUnits;
        // Most texts are escaped ASCII already and fit at once; a piece
        // with many six-character escapes is cut shorter until it fits.
        if (JSONEscapeStr(message.Mid(start, units)).GetLength() > kBudget) {
            int low = 1, high = units; // low fits (an escape is at most 6), high does not
            while (high - low > 1) {
                const int mid = low + (high - low) / 2;
                if (JSONEscapeStr(message.Mid(start, mid)).GetLength() > kBudget)
                    high = mid;
                else
                    low = mid;
            }
            units = low;
        }
        pieces.push_back(units);
        start += units;
    }
    return pieces;
}

bool CQvProxy::PostMessageToJS(const CStringW& message)
{
    if (m_pPort == nullptr)
        return false;
    const CStringA utf8 = QvUnicodeToUtf8(message);
    if (utf8.GetLength() < CQvChromeNativeMessagingPort::kMaxOutgoingLength)
        return m_pPort->PostMessageToJS(utf8);
    const std::vector<int> pieces = ChunkPieces(message);
    const int count = int(pieces.size());
    bool ok = true;
    int start = 0;
    for (int i = 0; i < count; ++i) {
        CQvChromeMessageWriter w;
        w.Open();
        w.Key(u"chunk");
        w.Open();
        w.Key(u"index");
        w.Int(i);
        w.Key(u"count");
        w.Int(count);
        w.Key(u"data");
        w.String(message.Mid(start, pieces[size_t(i)]));
        w.Key(u"last");
        w.Bool(i == count - 1);
        w.Close();
        w.Close();
        ok = m_pPort->PostMessageToJS(QvUnicodeToUtf8(w.Text())) && ok;
        start += pieces[size_t(i)];
    }
    return ok;
}
