#include "QVBasicPromptBar.h"

#include <functional>
#include <set>
#include <vector>

#include "MacResourceManager.h"
#include "QvAutoSave.h"
#include "QvUrlParts.h"
#include "SafariBasicAuth.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

constexpr const char* kOnMatchingSelected = "onMatchingSelected:";
constexpr unsigned kTextNoLogins = 640;
constexpr unsigned kTextMatchingLogins = 643;
constexpr unsigned kTextLabel = 27800;
constexpr unsigned kTextLoginsName = 27801;

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

bool IsWordBreak(char16_t c)
{
    switch (c) {
    case u' ': case u'\t': case u'\r': case u'\n': case u'"':
    case u'\u00AB': case u'\u00BB': case u'\u2039': case u'\u203A':
    case u'\u201C': case u'\u201D': case u'\u201E': case u'\u201F':
    case u'\u2018': case u'\u2019': case u'\u201A':
        return true;
    default:
        return false;
    }
}

std::vector<CStringW> Words(const CStringW& text)
{
    std::vector<CStringW> words;
    CStringW word;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (IsWordBreak(text[i])) {
            if (!word.IsEmpty())
                words.push_back(word);
            word.Empty();
        } else {
            word += text[i];
        }
    }
    if (!word.IsEmpty())
        words.push_back(word);
    return words;
}

/** A word naming a site, as the site's address. */
CStringW SiteOfWord(CStringW word)
{
    if (word.Find(u"http://") != 0 && word.Find(u"https://") != 0 && word.Find(u"ftp://") != 0)
        word = CStringW(u"http://") + word;
    word.TrimRight(u'.');
    word.TrimLeft(u'.');
    return word;
}

CStringW HostOf(const CStringW& site)
{
    CUrlParts parts(site);
    CStringW host = parts.m_sHost;
    host.MakeLower();
    return host;
}

} // namespace

bool QVBasicPromptBar::siteOfPromptText(const CStringW& text, CStringW& site)
{
    CStringW first;
    std::set<std::u16string> hosts;
    for (const CStringW& word : Words(text)) {
        if (word.Find(u"//") < 0 && word.Find(u"www.") < 0)
            continue;
        // A proxy asks for its own credentials: no site's logins belong there.
        if (word.Find(u"moz-proxy://") >= 0)
            return false;
        const CStringW candidate = SiteOfWord(word);
        if (first.IsEmpty())
            first = candidate;
        const CStringW host = HostOf(candidate);
        if (!host.IsEmpty())
            hosts.insert(std::u16string(host.GetString(), size_t(host.GetLength())));
    }
    if (first.IsEmpty() || hosts.size() > 1)
        return false;
    site = first;
    return true;
}

std::shared_ptr<QVBasicPromptBar> QVBasicPromptBar::create(Window* promptWindow, IQvScriptObject* jsObject)
{
    auto bar = std::make_shared<QVBasicPromptBar>();
    if (!bar->init(promptWindow, jsObject))
        return nullptr;
    return bar;
}

QVBasicPromptBar::~QVBasicPromptBar()
{
    if (m_qvLogins)
        m_qvLogins->SetTargetAction(nullptr, {});
    close();
}

bool QVBasicPromptBar::HasOutlet(const std::string& name) const
{
    return name == "barWindow" || name == "qvLogins";
}

void QVBasicPromptBar::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "qvLogins")
        m_qvLogins = std::dynamic_pointer_cast<PopUpButton>(object.view);
}

bool QVBasicPromptBar::init(Window* promptWindow, IQvScriptObject* jsObject)
{
    if (jsObject == nullptr)
        return false;
    m_jsObject = jsObject;
    const QvScriptValue answer = jsObject->CallWebScriptMethod(u"GetUrl", {});
    CStringW site;
    if (answer.kind != QvScriptValue::kText || !siteOfPromptText(answer.text, site))
        return false;

    ZotTermErr err;
    CStringW errText;
    if (!MacLoadLocalizedInterface(u"QVBasicPromptBar", this, m_objects, err, errText) || !m_objects.window ||
        !m_qvLogins) {
        ZotTraceW(CStringW(u"basic prompt bar: ") + errText);
        return false;
    }
    Window& bar = *m_objects.window;
    // The bar's own texts, in the user's language.
    if (auto label = m_objects.byId.find("label"); label != m_objects.byId.end())
        if (auto* field = dynamic_cast<TextField*>(label->second.get()))
            field->SetStringValue(Utf8(CLocalizedString(kTextLabel)));
    m_qvLogins->SetAccessibilityLabel(Utf8(CLocalizedString(kTextLoginsName)));
    bar.SetReleasedWhenClosed(false);
    bar.SetCanBecomeKey(true);
    m_promptWindow = promptWindow;
    m_promptWindowNumber = promptWindow != nullptr ? promptWindow->WindowNumber() : 0;
    if (promptWindow != nullptr) {
        promptWindow->AddChildWindow(&bar, WindowOrdering::Above);
        // Directly under the prompt and as wide as it.
        const Rect prompt = promptWindow->Frame();
        const double height = bar.Frame().Height();
        bar.SetFrame(Rect(prompt.origin.x, prompt.origin.y - height, prompt.Width(), height), true);
        bar.OrderWindow(WindowOrdering::Above, promptWindow);
    }
    SetHandler(kOnMatchingSelected, [this](const Args& args) {
        onMatchingSelected(Arg<Responder*>(args, 0));
        return std::intptr_t(0);
    });
    m_qvLogins->SetTargetAction(this, kOnMatchingSelected);
    m_matchingURL = site;
    listLogins();
    return true;
}

void QVBasicPromptBar::listLogins()
{
    m_qvLogins->RemoveAllItems();
    m_matchingPasscards = QvBasicAuthLoginsOfSite(m_matchingURL);
    m_itemPasswords.clear();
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
    m_qvLogins->SelectItemAtIndex(choice.index);
    if (choice.index < 0)
        m_qvLogins->SetStandaloneTitle(Utf8(CLocalizedString(kTextMatchingLogins)));
    onMatchingSelected(m_qvLogins.get());

    if (choice.autoSubmit) {
        // After the add-on's call has returned: accepting from inside it
        // would close the prompt under the add-on's feet.
        std::weak_ptr<QVBasicPromptBar> weak = weak_from_this();
        App().Async([weak] {
            if (std::shared_ptr<QVBasicPromptBar> bar = weak.lock())
                if (bar->m_jsObject)
                    bar->m_jsObject->CallWebScriptMethod(u"Accept", {});
        });
    }
}

bool QVBasicPromptBar::readLogin(long index, bool mayPrompt, CStringW& userId, CStringW& password)
{
    if (index < 0 || static_cast<size_t>(index) >= m_matchingPasscards.GetCount())
        return false;
    const CQvObjectName name = m_matchingPasscards[static_cast<size_t>(index)];
    std::function<bool(CStringW&)> ask;
    if (mayPrompt)
        ask = [this, &name](CStringW& typed) {
            Window* bar = barWindow();
            Window* prompt = m_promptWindow != nullptr && Application::Shared().WindowWithNumber(m_promptWindowNumber) ==
                                                              m_promptWindow
                                 ? m_promptWindow
                                 : nullptr;
            return QvGetBasicAuthServices().AskItemPassword(bar != nullptr && bar->IsVisible() ? bar : prompt, name,
                                                            typed);
        };
    // The item password typed when the login was chosen opens it again when
    // the prompt ends, so its unchanged values are known as its own.
    return QvReadBasicAuthLogin(name, m_itemPasswords[index], ask, userId, password);
}

void QVBasicPromptBar::onMatchingSelected(Responder*)
{
    if (!m_qvLogins)
        return;
    const long index = m_qvLogins->IndexOfSelectedItem();
    CStringW userId, password;
    if (index >= 0) {
        m_qvLogins->SelectItemAtIndex(-1);
        m_qvLogins->SetStandaloneTitle(std::string());
        m_qvLogins->SelectItemAtIndex(index);
        if (!readLogin(index, true, userId, password)) {
            userId.Empty();
            password.Empty();
        }
    }
    putField(u"login", userId);
    putField(u"password1", password);
    putField(u"password2", password);
}

void QVBasicPromptBar::onDialogAccept(BrowserFrameObject*, QvBrowserWindow* window)
{
    std::shared_ptr<QVBasicPromptBar> self = shared_from_this();
    CStringW userId, password;
    if (m_qvLogins && m_matchingPasscards.GetCount() > 0) {
        const long index = m_qvLogins->StandaloneTitle().empty() ? m_qvLogins->IndexOfSelectedItem() : -1;
        if (!readLogin(index, false, userId, password)) {
            userId.Empty();
            password.Empty();
        }
    }
    const CStringW typedUser = getField(u"login");
    const CStringW typedPassword = getField(u"password1");
    if (typedUser != userId || typedPassword != password) {
        CSavePassDlgData data;
        QvBasicAuthSaveData(typedUser, typedPassword, m_matchingURL, data);
        QvGetBasicAuthServices().ShowAutosaveInBrowserWindow(data, window);
    }
    close();
}

void QVBasicPromptBar::onDialogCancel(BrowserFrameObject*, QvBrowserWindow*)
{
    close();
}

void QVBasicPromptBar::close()
{
    if (!m_objects.window)
        return;
    std::unique_ptr<Window> bar = std::move(m_objects.window);
    if (Window* parent = bar->ParentWindow())
        parent->RemoveChildWindow(bar.get());
    bar->OrderOut();
}

void QVBasicPromptBar::putField(const char16_t* field, const CStringW& value)
{
    if (m_jsObject)
        m_jsObject->CallWebScriptMethod(u"PutField", {QvScriptValue::Text(field), QvScriptValue::Text(value)});
}

CStringW QVBasicPromptBar::getField(const char16_t* field)
{
    if (!m_jsObject)
        return CStringW();
    const QvScriptValue value = m_jsObject->CallWebScriptMethod(u"GetField", {QvScriptValue::Text(field)});
    // A missing answer counts as the empty text.
    return value.kind == QvScriptValue::kText ? value.text : CStringW();
}
