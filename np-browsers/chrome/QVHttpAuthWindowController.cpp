#include "QVHttpAuthWindowController.h"

#include <cmath>

#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "PasswordRequestController.h"
#include "QVChromeEmbed.h"
#include "QvAutoSave.h"
#include "QvChromeProxy.h"
#include "SNBAutosave.h"
#include "SafariBasicAuth.h"
#include "ui/Application.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;
using CValue = CJSONDocument::CValue;

namespace {

constexpr unsigned kTextServerRequires = 2548;
constexpr unsigned kTextNoLogins = 640;
constexpr unsigned kTextMatchingLogins = 643;
constexpr const char16_t* kInterfaceName = u"QVHttpAuthWindowController";

CStringW g_interfaceFolder;

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CStringW Wide(const std::string& text)
{
    return QvUtf8ToUnicode(text.c_str());
}

/** The member's value, or null. */
const CValue* Member(const CValue& object, const char16_t* name)
{
    const CJSONDocument::CObjProp* prop = object.GetProp(name);
    return prop != nullptr ? prop->GetValue() : nullptr;
}

/** A quoted string member; bare words and literals of the reader's dialect are not texts. */
bool TextMember(const CValue* value, CStringW& text)
{
    return value != nullptr && value->IsString() && value->IsQuoted() && value->GetString(text);
}

/** The message text with its placeholders, in order, replaced by the arguments (never read as a format). */
CStringW FillPlaceholders(const CStringW& text, std::initializer_list<CStringW> args)
{
    CStringW out;
    auto next = args.begin();
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == u'%' && i + 1 < text.GetLength() && text[i + 1] == u'@' && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

/** The request's tab id: a text, or a number turned into its decimal text. */
bool TabIdMember(const CValue* value, CStringW& tabId)
{
    long long number = 0;
    if (value != nullptr && value->IsNumber() && value->GetInt(number)) {
        tabId.Format(u"%lld", number);
        return true;
    }
    return TextMember(value, tabId);
}

CStringW CancelResponse()
{
    CQvChromeMessageWriter w;
    w.Open();
    w.Key(u"cancel");
    w.Bool(true);
    w.Close();
    return w.Text();
}

CStringW CredentialsResponse(const CStringW& user, const CStringW& password)
{
    CQvChromeMessageWriter w;
    w.Open();
    w.Key(u"authCredentials");
    w.Open();
    w.Key(u"username");
    w.String(user);
    w.Key(u"password");
    w.String(password);
    w.Close();
    w.Close();
    return w.Text();
}

} // namespace

QVHttpAuthServices& QvHttpAuthServices()
{
    static QVHttpAuthServices services;
    return services;
}

/** Hears the window's closing, which answers with the response as it stands. */
class QVHttpAuthWindowController::WindowWatcher : public WindowDelegate
{
public:
    explicit WindowWatcher(QVHttpAuthWindowController& owner) : m_owner(owner) {}
    void WindowNotification(const std::string& name, Window&) override
    {
        if (name == kWindowWillCloseNotification)
            m_owner.answered();
    }

private:
    QVHttpAuthWindowController& m_owner;
};

// ---- making the window ------------------------------------------------------------------------

void QVHttpAuthWindowController::setInterfaceFolder(const CStringW& folder)
{
    g_interfaceFolder = folder;
}

std::unique_ptr<QVHttpAuthWindowController> QVHttpAuthWindowController::controllerWithDetails(const CValue& details)
{
    if (!details.IsObject())
        return nullptr;
    CStringW realm;
    const CValue* realmValue = Member(details, u"realm");
    if (realmValue != nullptr && !TextMember(realmValue, realm))
        return nullptr;
    CStringW url;
    const CValue* urlValue = Member(details, u"url");
    if (urlValue == nullptr || !TextMember(urlValue, url))
        return nullptr;
    if (realm == u"Hola Unblocker")
        return nullptr;
    // A proxy's challenge: the logins listed here belong to the site, not to the proxy.
    if (const CValue* isProxy = Member(details, u"isProxy"); isProxy != nullptr && isProxy->IsTrue())
        return nullptr;
    auto controller = std::make_unique<QVHttpAuthWindowController>();
    TabIdMember(Member(details, u"tabId"), controller->m_tabId);
    if (!controller->loadWindow(url, realm))
        return nullptr;
    return controller;
}

QVHttpAuthWindowController::QVHttpAuthWindowController() : m_watcher(std::make_unique<WindowWatcher>(*this))
{
    SetAction("login:", [this](Responder*) { login(); });
    SetAction("cancel:", [this](Responder*) { cancel(); });
    SetAction("onMatchingSelected:", [this](Responder*) { onMatchingSelected(); });
}

QVHttpAuthWindowController::~QVHttpAuthWindowController()
{
    if (m_objects.window)
        m_objects.window->SetDelegate(nullptr);
    if (m_loginsButton)
        m_loginsButton->SetTargetAction(nullptr, {});
}

bool QVHttpAuthWindowController::HasOutlet(const std::string& name) const
{
    return name == "window" || name == "messageField" || name == "loginsButton" || name == "loginText" ||
           name == "passwordText";
}

void QVHttpAuthWindowController::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "messageField")
        m_messageField = std::dynamic_pointer_cast<TextField>(object.view);
    else if (name == "loginsButton")
        m_loginsButton = std::dynamic_pointer_cast<PopUpButton>(object.view);
    else if (name == "loginText")
        m_loginText = std::dynamic_pointer_cast<TextField>(object.view);
    else if (name == "passwordText")
        m_passwordText = std::dynamic_pointer_cast<SecureTextField>(object.view);
}

bool QVHttpAuthWindowController::loadWindow(const CStringW& url, const CStringW& realm)
{
    const CStringW folder = g_interfaceFolder.IsEmpty() ? MacInterfaceFolder() : g_interfaceFolder;
    ZotTermErr err;
    CStringW errText;
    if (!MacLoadLocalizedInterface(folder, kInterfaceName, this, m_objects, err, errText)) {
        ZotTraceW(u"authentication window: %s", errText.GetString());
        return false;
    }
    if (!m_objects.window || !m_messageField || !m_loginsButton || !m_loginText || !m_passwordText) {
        ZotTraceW(u"authentication window: the window or one of its controls is missing");
        return false;
    }
    m_objects.window->SetDelegate(m_watcher.get());
    m_objects.window->SetReleasedWhenClosed(false);
    windowDidLoad(url, realm);
    return true;
}

void QVHttpAuthWindowController::windowDidLoad(const CStringW& url, const CStringW& realm)
{
    m_messageField->SetStringValue(Utf8(FillPlaceholders(CLocalizedString(kTextServerRequires), {url, realm})));
    // The names a screen reader gives the controls that show no caption of their own.
    m_loginsButton->SetAccessibilityLabel(Utf8(CLocalizedString(kTextMatchingLogins)));
    if (m_loginText->AccessibilityLabel().empty())
        m_loginText->SetAccessibilityLabel("User name");
    if (m_passwordText->AccessibilityLabel().empty())
        m_passwordText->SetAccessibilityLabel("Password");

    // Logins are matched on the request's own site; a request the site
    // cannot be read from lists none.
    CStringW site;
    m_matchingURL = QvBasicAuthSiteOfRequest(url, site) ? site : url;
    m_loginsButton->RemoveAllItems();
    if (!site.IsEmpty()) {
        m_matchingPasscards = QvBasicAuthLoginsOfSite(m_matchingURL);
        // Added to the menu itself: two logins of one name in different
        // folders both stay, so indices keep matching the list.
        for (size_t i = 0; i < m_matchingPasscards.GetCount(); ++i)
            m_loginsButton->GetMenu().AddItem(std::make_shared<MenuItem>(Utf8(m_matchingPasscards[i].GetItemName())));
    }

    if (m_matchingPasscards.GetCount() > 0) {
        const QvBasicAuthChoice choice = QvBasicAuthCurrentChoice(m_matchingPasscards, m_matchingURL);
        m_loginsButton->SelectItemAtIndex(choice.index);
        if (choice.index < 0)
            m_loginsButton->SetStandaloneTitle(Utf8(CLocalizedString(kTextMatchingLogins)));
        onMatchingSelected();
        if (choice.autoSubmit) {
            std::weak_ptr<int> alive = m_alive;
            App().Async([this, alive] {
                if (!alive.expired())
                    login();
            });
        }
    } else {
        m_loginsButton->AddItemWithTitle(Utf8(CLocalizedString(kTextNoLogins)));
        m_loginsButton->SelectItemAtIndex(0);
    }
    m_loginsButton->SetEnabled(m_matchingPasscards.GetCount() > 0);
    m_response = kQvAuthResponseNone;

    // The user name takes the keyboard when it is still to be typed, else the password.
    Window& window = *m_objects.window;
    View* first = m_loginText->StringValue().empty() ? static_cast<View*>(m_loginText.get()) : m_passwordText.get();
    window.SetInitialFirstResponder(first);
    window.MakeFirstResponder(first);
}

// ---- choosing a login ---------------------------------------------------------------------------

bool QVHttpAuthWindowController::readLogin(long index, bool mayPrompt, CStringW& userId, CStringW& password)
{
    if (index < 0 || static_cast<size_t>(index) >= m_matchingPasscards.GetCount())
        return false;
    const CQvObjectName name = m_matchingPasscards[static_cast<size_t>(index)];
    std::function<bool(CStringW&)> ask;
    if (mayPrompt)
        ask = [&name](CStringW& typed) {
            const auto& askItemPassword = QvHttpAuthServices().askItemPassword;
            return askItemPassword ? askItemPassword(name, typed)
                                   : PasswordRequestController::doModalWithParent(nullptr, kPasswordRequestItem, &name,
                                                                                  typed);
        };
    // The item password typed for this login when it was chosen opens it
    // again when the user logs in, so its unchanged values are known as its own.
    return QvReadBasicAuthLogin(name, m_itemPasswords[index], ask, userId, password);
}

void QVHttpAuthWindowController::onMatchingSelected()
{
    const long index = m_loginsButton->StandaloneTitle().empty() ? m_loginsButton->IndexOfSelectedItem() : -1;
    if (index < 0)
        return;
    m_loginsButton->SelectItemAtIndex(index);
    CStringW userId, password;
    if (!readLogin(index, true, userId, password)) {
        userId.Empty();
        password.Empty();
    }
    m_loginText->SetStringValue(Utf8(userId));
    m_passwordText->SetStringValue(Utf8(password));
}

// ---- the answers --------------------------------------------------------------------------------

void QVHttpAuthWindowController::login()
{
    const long index = m_loginsButton->StandaloneTitle().empty() ? m_loginsButton->IndexOfSelectedItem() : -1;
    CStringW userId, password;
    if (!readLogin(index, false, userId, password)) {
        userId.Empty();
        password.Empty();
    }
    const CStringW typedUser = Wide(m_loginText->StringValue());
    const CStringW typedPassword = Wide(m_passwordText->StringValue());
    if (typedUser != userId || typedPassword != password) {
        CSavePassDlgData data;
        QvBasicAuthSaveData(typedUser, typedPassword, m_matchingURL, data);
        if (const auto& show = QvHttpAuthServices().showAutosave) {
            show(data);
        } else {
            // Over the Chrome window of the tab that asked: a bar given no
            // window finds no tab to stand over and is never shown.
            QVChromeEmbed* embed = getQvChromeEmbed();
            SNBAutosave::showWithData(&data, embed ? embed->windowForActiveBrowserId(m_tabId) : nullptr);
        }
    }
    m_response = CredentialsResponse(typedUser, typedPassword);
    answered();
}

void QVHttpAuthWindowController::cancel()
{
    m_response = CancelResponse();
    answered();
}

void QVHttpAuthWindowController::answered()
{
    // Remembered, so an answer that comes before the modal run (the
    // automatic login run from a loop nested before it, say) is not lost
    // and the window does not wait for one that will not come.
    m_answered = true;
    if (App().ModalWindow() == m_objects.window.get())
        App().StopModal();
}

void QVHttpAuthWindowController::runModal()
{
    if (m_answered)
        return;
    Application& app = App();
    Window& window = *m_objects.window;
    const Rect visible = app.ScreenForRect(Rect()).visibleFrame;
    const Rect frame = window.Frame();
    window.SetFrameOrigin({std::floor(visible.MidX() - frame.Width() * 0.5),
                           std::floor(visible.MidY() - frame.Height() * 0.5)});
    // Over the browser window, which belongs to another program.
    window.SetLevel(kFloatingWindowLevel);
    window.MakeKeyAndOrderFront();
    app.Activate(true);
    if (!m_answered)
        app.RunModalForWindow(window);
    window.OrderOut();
}

// ---- the request --------------------------------------------------------------------------------

bool QvChromeOnAuthRequired(const CStringW& details, CStringW& response)
{
    response.Empty();
    ZOT::CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParse(details, root, err, errText) || !root || !root->IsObject())
        return false;
    CStringW tabId;
    if (!TabIdMember(Member(*root, u"tabId"), tabId))
        return false;

    QVChromeEmbed* embed = getQvChromeEmbed();
    CStringW type;
    if (embed == nullptr || embed->chromeBrowserWithId(tabId) == nullptr || embed->activeBrowserId() != tabId ||
        !TextMember(Member(*root, u"type"), type) || type == u"other") {
        response = kQvAuthResponseNone;
        return true;
    }

    response = kQvAuthResponseNone;
    std::unique_ptr<QVHttpAuthWindowController> controller = QVHttpAuthWindowController::controllerWithDetails(*root);
    if (!controller)
        return true;
    controller->runModal();
    response = controller->response();
    return true;
}
