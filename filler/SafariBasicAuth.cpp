// The HTTP-authentication sheet's helper over the UI layer.

#include "SafariBasicAuth.h"

#include <map>

#include "MacResources.h"
#include "PasswordRequestController.h"
#include "QVBrowserConnection.h"
#include "QVMacSettings.h"
#include "SNBAutosave.h"
#include "QVSettings.h"
#include "QvAutoSave.h"
#include "QvPasscardMatch.h"
#include "QvUrlParts.h"
#include "ui/Application.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

constexpr const char* kOnMatchingSelected = "onMatchingSelected:";
constexpr const char* kSheetDidEnd = "sheetDidEnd:returnCode:contextInfo:";
/** How much taller the sheet gets to take the added controls. */
constexpr double kSheetGrowth = 110;
constexpr unsigned kTextNoLogins = 640;
constexpr unsigned kTextMatchingLogins = 643;
constexpr unsigned kTextHint = 2546;

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CStringW Wide(const std::string& text)
{
    return QvUtf8ToUnicode(text.c_str());
}

class DefaultServices final : public ISafariBasicAuthServices
{
public:
    bool IsMasterPasswordEntered() override { return QVMacSettings::sharedInstance().isMasterPasswordEntered(); }
    bool AskItemPassword(Window* parent, const CQvObjectName& name, CStringW& typed) override
    {
        return PasswordRequestController::doModalWithParent(parent, kPasswordRequestItem, &name, typed);
    }
    void ShowAutosave(const CSavePassDlgData& data, Window& window) override
    {
        QVBrowserToolbarDirectory* directory = QVBrowserConnection::toolbarDirectory();
        SNBAutosave::showWithData(&data, directory ? directory->browserWindowForWindow(&window) : nullptr);
    }
};

DefaultServices g_defaultServices;
ISafariBasicAuthServices* g_pServices = &g_defaultServices;

/** Every helper alive, until its sheet ends. */
std::map<const SafariBasicAuth*, std::shared_ptr<SafariBasicAuth>>& Instances()
{
    static std::map<const SafariBasicAuth*, std::shared_ptr<SafariBasicAuth>> instances;
    return instances;
}

std::shared_ptr<SafariBasicAuth> Lookup(const SafariBasicAuth* helper)
{
    auto it = Instances().find(helper);
    return it != Instances().end() ? it->second : nullptr;
}

/** The product icon of the resources folder; null when it cannot be read. */
std::shared_ptr<Image> ProductIcon()
{
    CStringW path;
    if (!MacGetResourceImagePath(u"qvicon", path))
        return nullptr;
    std::string error;
    std::shared_ptr<Image> icon = Image::FromFile(Utf8(path), error);
    if (!icon)
        ZotTraceW(u"SafariBasicAuth: no icon: %s", Wide(error).GetString());
    return icon;
}

} // namespace

ISafariBasicAuthServices& QvGetBasicAuthServices()
{
    return *g_pServices;
}

ISafariBasicAuthServices* QvSetBasicAuthServices(ISafariBasicAuthServices* services)
{
    ISafariBasicAuthServices* before = g_pServices;
    g_pServices = services ? services : &g_defaultServices;
    return before;
}

bool QvBasicAuthSiteOfRequest(const CStringW& requestUrl, CStringW& site)
{
    CUrlParts parts;
    if (!parts.Parse(requestUrl) || parts.m_nSchemeFamily != kUrlFamilyWeb || parts.m_sHost.IsEmpty())
        return false;
    CStringW scheme = parts.m_sScheme;
    CStringW host = parts.m_sHost;
    scheme.MakeLower();
    host.MakeLower();
    site = scheme + u"://" + host;
    if (parts.m_nPort >= 0)
        site.AppendFormat(u":%d", parts.m_nPort);
    return true;
}

void ISafariBasicAuthServices::ShowAutosaveInBrowserWindow(const CSavePassDlgData& data, QvBrowserWindow* window)
{
    SNBAutosave::showWithData(&data, window);
}

// ---- what every basic-authentication prompt shares ----------------------------------------------

ZOT::CZotArray<CQvObjectName> QvBasicAuthLoginsOfSite(const CStringW& site)
{
    ZOT::CZotArray<CQvObjectName> names;
    CPasscardMatchList matches;
    g_Settings.GetMatchingPasscards(site, matches, true, false, g_Settings.GetOrderByUrlMatch(), false, nullptr,
                                    false);
    for (POSITION pos = matches.GetHeadPosition(); pos;) {
        const CPasscardMatch match = matches.GetNext(pos);
        CLockingPtr<CQVSettings::CQVPasscard> login("QvBasicAuthLoginsOfSite");
        CStringW errText;
        if (g_Settings.GetPasscard(login, errText, match.m_Name, true, CStringW(), true) && login->IsBasicAuth())
            names.Add(match.m_Name);
    }
    return names;
}

bool QvReadBasicAuthLogin(const CQvObjectName& name, CStringW& itemPassword,
                          const std::function<bool(CStringW& typed)>& askItemPassword, CStringW& userId,
                          CStringW& password)
{
    for (;;) {
        bool isProtected = false;
        {
            CLockingPtr<CQVSettings::CQVPasscard> login("QvReadBasicAuthLogin");
            CStringW errText;
            const bool loaded = g_Settings.GetPasscard(login, errText, name, true, itemPassword, true);
            if (loaded && login->IsOpen()) {
                login->Filling(u"User ID$", 0, QvFieldText, userId);
                login->Filling(u"Password$", 0, QvFieldPassword, password);
                return true;
            }
            isProtected = !login.IsNull() && login->m_bEncrypted;
        } // the store's lock is not held across the prompt
        if (!askItemPassword || !isProtected || !askItemPassword(itemPassword))
            return false;
    }
}

QvBasicAuthChoice QvBasicAuthCurrentChoice(const ZOT::CZotArray<CQvObjectName>& names, const CStringW& site)
{
    QvBasicAuthChoice choice;
    g_Settings.EnsureUptodate();
    const CQvObjectName current = g_Settings.GetCurrentName(QVTYPE_PASSCARD, true);
    signed char fill = 0, submit = 0, multiStep = 0;
    CStringW pendingUrl;
    g_Settings.GetGoFillGlobal(fill, submit, multiStep, pendingUrl);
    for (size_t i = 0; i < names.GetCount(); ++i)
        if (!current.m_sName.IsEmpty() && names[i] == current)
            choice.index = static_cast<long>(i);
    // Another program's fill-and-submit request sends the login by itself
    // only to the host it was made for; for any other host the fields are
    // filled and the user decides.
    if (fill && submit && choice.index >= 0) {
        const CUrlParts pending(pendingUrl);
        const CUrlParts here(site);
        choice.autoSubmit = !pending.m_sHost.IsEmpty() && pending.m_sHost.CompareNoCase(here.m_sHost) == 0;
    }
    return choice;
}

void QvBasicAuthSaveData(const CStringW& userId, const CStringW& password, const CStringW& site,
                         CSavePassDlgData& data)
{
    data.m_Passcard.SetBasicAuth(userId, password);
    data.m_Passcard.m_sMatchURL = site;
    data.m_Passcard.m_sGotoURL = site;
}

// ---- the interception ----------------------------------------------------------------------

bool SafariBasicAuth::IsAuthenticationSheetClass(const std::string& className)
{
    return className == "AuthenticationPanel" || className == "AuthenticationDialog" ||
           className == "WebAuthenticationPanel";
}

void SafariBasicAuth::installBasicAuthHandler() {}

void SafariBasicAuth::removeBasicAuthHandler() {}

void SafariBasicAuth::QVbeginSheet(Window& sheet, Window& docWindow, const CStringW& requestUrl,
                                   Responder* modalDelegate, const Selector& didEnd, void* contextInfo)
{
    SafariBasicAuth* helper = nullptr;
    if (IsAuthenticationSheetClass(sheet.ClassName()))
        helper = createWithSheet(sheet, docWindow, requestUrl, modalDelegate, didEnd);
    if (helper)
        App().BeginSheet(sheet, docWindow, helper, kSheetDidEnd, contextInfo);
    else
        App().BeginSheet(sheet, docWindow, modalDelegate, didEnd, contextInfo);
}

void SafariBasicAuth::QVbeginSheet(Window& sheet, Window& docWindow, const CStringW& requestUrl,
                                   std::function<void(long)> completionHandler)
{
    if (!IsAuthenticationSheetClass(sheet.ClassName())) {
        App().BeginSheet(sheet, docWindow, std::move(completionHandler));
        return;
    }
    std::weak_ptr<SafariBasicAuth> helper;
    if (SafariBasicAuth* made = createWithSheet(sheet, docWindow, requestUrl))
        helper = Lookup(made);
    Window* wnd = &sheet;
    App().BeginSheet(sheet, docWindow, [completionHandler = std::move(completionHandler), helper, wnd](long code) {
        if (completionHandler)
            completionHandler(code);
        // Held here: the end handling unregisters the helper.
        if (std::shared_ptr<SafariBasicAuth> h = helper.lock())
            h->sheetDidEnd(wnd, code, nullptr);
    });
}

// ---- making a helper -------------------------------------------------------------------------

SafariBasicAuth* SafariBasicAuth::createWithSheet(Window& sheet, Window& docWindow, const CStringW& requestUrl)
{
    CStringW site;
    if (!QvBasicAuthSiteOfRequest(requestUrl, site))
        return nullptr;
    // Registered first, so that work it queues while it is being made finds it.
    std::shared_ptr<SafariBasicAuth> helper(new SafariBasicAuth());
    SafariBasicAuth* p = helper.get();
    Instances()[p] = std::move(helper);
    if (!p->initWithSheet(sheet, docWindow, site)) {
        Instances().erase(p);
        return nullptr;
    }
    return p;
}

SafariBasicAuth* SafariBasicAuth::createWithSheet(Window& sheet, Window& docWindow, const CStringW& requestUrl,
                                                  Responder* modalDelegate, const Selector& didEnd)
{
    SafariBasicAuth* helper = createWithSheet(sheet, docWindow, requestUrl);
    if (helper)
        helper->setDelegate(modalDelegate, didEnd);
    return helper;
}

SafariBasicAuth* SafariBasicAuth::createWithSheet(Window& sheet, const CStringW& requestUrl,
                                                  std::function<void(long)> completionHandler)
{
    Window* parent = sheet.SheetParent() ? sheet.SheetParent() : sheet.ParentWindow();
    if (!parent)
        return nullptr;
    SafariBasicAuth* helper = createWithSheet(sheet, *parent, requestUrl);
    if (helper)
        helper->m_completionHandler = std::move(completionHandler);
    return helper;
}

std::size_t SafariBasicAuth::liveInstances()
{
    return Instances().size();
}

SafariBasicAuth::~SafariBasicAuth()
{
    // The sheet may outlive its helper: its pop-up must not send to it any more.
    if (m_qvLogins)
        m_qvLogins->SetTargetAction(nullptr, {});
}

void SafariBasicAuth::setDelegate(Responder* modalDelegate, const Selector& didEnd)
{
    m_target = modalDelegate;
    m_action = didEnd;
}

bool SafariBasicAuth::RespondsTo(const Selector& sel) const
{
    return sel == kOnMatchingSelected || sel == kSheetDidEnd || Responder::RespondsTo(sel);
}

std::intptr_t SafariBasicAuth::Perform(const Selector& sel, const Args& args)
{
    // Members, not registered handlers: the end handling destroys the helper,
    // which must not happen inside a handler that the helper owns.
    if (sel == kOnMatchingSelected) {
        onMatchingSelected(Arg<Responder*>(args, 0));
        return 0;
    }
    if (sel == kSheetDidEnd) {
        sheetDidEnd(Arg<Window*>(args, 0), Arg<long>(args, 1), Arg<void*>(args, 2));
        return 0;
    }
    return Responder::Perform(sel, args);
}

bool SafariBasicAuth::initWithSheet(Window& sheet, Window& docWindow, const CStringW& site)
{
    m_wnd = &sheet;
    m_docWnd = &docWindow;
    View* content = sheet.ContentView();
    if (!content)
        return false;
    std::shared_ptr<ImageView> image;
    std::shared_ptr<Button> defaultButton;
    for (const std::shared_ptr<View>& view : content->Subviews()) {
        if (auto i = std::dynamic_pointer_cast<ImageView>(view)) {
            image = i;
        } else if (auto secure = std::dynamic_pointer_cast<SecureTextField>(view)) {
            m_passField = secure;
        } else if (auto field = std::dynamic_pointer_cast<TextField>(view)) {
            // Texts that cannot be edited are the sheet's message; the site never comes from them.
            if (field->IsEnabled() && field->IsEditable())
                m_nameField = field;
        } else if (auto button = std::dynamic_pointer_cast<Button>(view)) {
            if (button->KeyEquivalent() == "\r")
                defaultButton = button;
        }
    }
    if (!image || !m_nameField || !m_passField || !defaultButton)
        return false;
    m_matchingURL = site;

    // Room for the added controls: the layer has no layout constraints, so
    // the sheet grows downwards and its views follow their resizing masks.
    const Rect frame = sheet.Frame();
    sheet.SetFrame(Rect(frame.origin.x, frame.origin.y - kSheetGrowth, frame.Width(), frame.Height() + kSheetGrowth),
                   true);
    addControls(image->Frame(), content->Bounds().Width());
    listLogins();
    return true;
}

void SafariBasicAuth::addControls(const Rect& referenceImage, double sheetWidth)
{
    View& content = *m_wnd->ContentView();
    // The frames are reckoned with y growing upwards and turned over for a flipped content view.
    const double height = content.Bounds().Height();
    auto place = [&](const Rect& r) {
        return content.IsFlipped() ? Rect(r.origin.x, height - r.MaxY(), r.Width(), r.Height()) : r;
    };
    const Rect reference = place(referenceImage);

    const Rect icon = reference.Offset(0, -(reference.Height() + 16));
    m_qvIcon = std::make_shared<ImageView>(place(icon));
    m_qvIcon->SetImage(ProductIcon());
    m_qvIcon->SetHidden(false);
    content.AddSubview(m_qvIcon);

    const double left = icon.MaxX() + 16;
    const Rect hint(left, icon.MaxY() - 20, sheetWidth - left - 20, 20);
    m_qvLabel = TextField::Label(Utf8(CLocalizedString(kTextHint)), place(hint));
    m_qvLabel->SetBezeled(false);
    m_qvLabel->SetEditable(false);
    m_qvLabel->SetSelectable(false);
    m_qvLabel->SetBordered(false);
    m_qvLabel->SetDrawsBackground(false);
    content.AddSubview(m_qvLabel);

    const Rect popup(hint.MaxX() - 230, hint.origin.y - 32, 230, 22);
    m_qvLogins = std::make_shared<PopUpButton>(place(popup), false);
    m_qvLogins->SetTargetAction(this, kOnMatchingSelected);
    content.AddSubview(m_qvLogins);
}

void SafariBasicAuth::listLogins()
{
    m_matchingPasscards = QvBasicAuthLoginsOfSite(m_matchingURL);
    // Added to the menu directly: two logins of one name in different
    // folders both stay, so item indices keep matching the list.
    for (size_t i = 0; i < m_matchingPasscards.GetCount(); ++i)
        m_qvLogins->GetMenu().AddItem(std::make_shared<MenuItem>(Utf8(m_matchingPasscards[i].GetItemName())));

    if (m_matchingPasscards.GetCount() == 0) {
        m_qvLogins->GetMenu().AddItem(std::make_shared<MenuItem>(Utf8(CLocalizedString(kTextNoLogins))));
        m_qvLogins->SelectItemAtIndex(0);
        m_qvLogins->SetEnabled(false);
        return;
    }
    m_qvLogins->SetEnabled(true);

    const QvBasicAuthChoice choice = QvBasicAuthCurrentChoice(m_matchingPasscards, m_matchingURL);
    const long chosen = choice.index;
    m_qvLogins->SelectItemAtIndex(chosen);
    const std::string matchingTitle = Utf8(CLocalizedString(kTextMatchingLogins));
    if (chosen < 0)
        m_qvLogins->SetStandaloneTitle(matchingTitle);
    if (QvGetBasicAuthServices().IsMasterPasswordEntered())
        onMatchingSelected(m_qvLogins.get());
    else
        m_qvLogins->SetStandaloneTitle(matchingTitle);

    if (choice.autoSubmit) {
        std::weak_ptr<SafariBasicAuth> weak = Lookup(this);
        App().Async([weak] {
            std::shared_ptr<SafariBasicAuth> helper = weak.lock();
            if (!helper || !helper->m_wnd)
                return;
            Window* sheet = helper->m_wnd;
            App().EndSheet(*sheet, 0);
            sheet->OrderOut();
        });
    }
}

// ---- choosing a login -------------------------------------------------------------------------

bool SafariBasicAuth::readLogin(long index, bool mayPrompt, CStringW& userId, CStringW& password)
{
    if (index < 0 || static_cast<size_t>(index) >= m_matchingPasscards.GetCount())
        return false;
    const CQvObjectName name = m_matchingPasscards[static_cast<size_t>(index)];
    std::function<bool(CStringW&)> ask;
    if (mayPrompt)
        ask = [this, &name](CStringW& typed) {
            Window* parent = m_wnd->IsVisible() ? m_wnd : m_docWnd;
            return QvGetBasicAuthServices().AskItemPassword(parent, name, typed);
        };
    // The item password typed when the login was chosen opens it again when
    // the sheet ends, so its unchanged values are known as its own.
    return QvReadBasicAuthLogin(name, m_itemPasswords[index], ask, userId, password);
}

void SafariBasicAuth::onMatchingSelected(Responder*)
{
    const long index = m_qvLogins->IndexOfSelectedItem();
    CStringW userId, password;
    if (index >= 0) {
        m_qvLogins->SelectItemAtIndex(index);
        if (!readLogin(index, true, userId, password)) {
            userId.Empty();
            password.Empty();
        }
    }
    m_nameField->SetStringValue(Utf8(userId));
    m_passField->SetStringValue(Utf8(password));
}

// ---- the end of the sheet -----------------------------------------------------------------------

void SafariBasicAuth::sheetDidEnd(Window* sheet, long returnCode, void* contextInfo)
{
    // Kept alive to the end of this call, whoever called it.
    std::shared_ptr<SafariBasicAuth> self = Lookup(this);
    if (m_target)
        Send(m_target, m_action, {sheet, returnCode, contextInfo});
    if (m_completionHandler)
        m_completionHandler(returnCode);

    if (returnCode == 0) {
        CStringW userId, password;
        const long index = m_qvLogins->StandaloneTitle().empty() ? m_qvLogins->IndexOfSelectedItem() : -1;
        if (!readLogin(index, false, userId, password)) {
            userId.Empty();
            password.Empty();
        }
        const CStringW typedUser = Wide(m_nameField->StringValue());
        const CStringW typedPassword = Wide(m_passField->StringValue());
        if (typedUser != userId || typedPassword != password) {
            CSavePassDlgData data;
            QvBasicAuthSaveData(typedUser, typedPassword, m_matchingURL, data);
            QvGetBasicAuthServices().ShowAutosave(data, *m_docWnd);
        }
    }
    Instances().erase(this);
}
