#include "SNBPasscardTip.h"

#include "MacSharedMemory.h"
#include "QvSharedData.h"
#include "QVSettings.h"
#include "QvAutoSave.h"
#include "SNBAutosave.h"
#include "zot-localize.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

constexpr unsigned kTextLoginTip = 1080;
constexpr unsigned kTextNote = 1071;

std::string TipU8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** The page model's bars: the save bar, the tip and the active-tab check. */
class NotificationBars final : public IQvNotificationBars
{
public:
    void ShowSaveBar(QvBrowserWindow* window, const CSavePassDlgData& data) override
    {
        SNBAutosave::showWithData(&data, window);
    }
    bool ShowPasscardTip(QvBrowserWindow* window, const CQvObjectName& login, CStringW& barId) override
    {
        std::shared_ptr<SNBPasscardTip> tip = SNBPasscardTip::showWithObject(&login, window);
        if (!tip)
            return false;
        barId = tip->webFrameKey();
        return true;
    }
    void CancelPasscardTip(const CStringW& barId) override
    {
        if (std::shared_ptr<SafariNotificationBar> bar = SafariNotificationBar::barForBrowserId(barId))
            bar->removeFromWindow();
    }
    void OnSetActiveBrowserKey(const CStringW&) override { SafariNotificationBar::onSetActiveBrowserKey(); }

    IQvNotificationBars* before = nullptr;
};

NotificationBars g_bars;

} // namespace

void QVInstallNotificationBars()
{
    g_bars.before = QvSetNotificationBars(&g_bars);
}

void QVUninstallNotificationBars()
{
    QvSetNotificationBars(g_bars.before);
    g_bars.before = nullptr;
}

std::shared_ptr<SNBPasscardTip> SNBPasscardTip::showWithObject(const CQvObjectName* name, QvBrowserWindow* window)
{
    std::shared_ptr<SNBPasscardTip> tip = initWithObject(name);
    if (!tip)
        return nullptr;
    tip->m_hWnd = window;
    std::shared_ptr<SafariNotificationBar> bar = SafariNotificationBar::createWithType(kBarLoginTip, window, tip);
    if (!bar)
        return nullptr;
    tip->m_webFrameKey = bar->webFrameRepresentation().key();
    return tip;
}

std::shared_ptr<SNBPasscardTip> SNBPasscardTip::initWithObject(const CQvObjectName* name)
{
    if (name == nullptr)
        return nullptr;
    CLockingPtr<CQVSettings::CQVPasscard> login("SNBPasscardTip");
    CStringW errText;
    const CStringW password = g_pSharedData ? g_pSharedData->GetMasterPassword() : CStringW();
    if (!g_Settings.GetPasscard(login, errText, *name, false, password, true) || login.IsNull())
        return nullptr;
    if (!login->m_bLoaded || !login->m_bValuesLoaded || login->m_bExecuteOnly ||
        (login->m_bEncrypted && !login->m_bDecryptedOK))
        return nullptr;
    CStringW title = name->m_sName;
    if (const int slash = title.ReverseFind(u'/'); slash >= 0)
        title = title.Mid(slash + 1);
    CStringW tipText, note;
    static const char16_t* const skipped[] = {u"-NoAutoFill-", u"-NoAutoFillFromIdentity-", u"-NoAutoFillFromPasscard-",
                                              u"-NoAutoSave-", u"Submit$", u"Basic Auth$"};
    for (POSITION pos = login->m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = login->m_lFields.GetNext(pos);
        if (field.m_sValue.IsEmpty() || field.m_sValue == u"$DefaultValue$" || field.m_sValue == u"$AnyValueHere$")
            continue;
        bool skip = false;
        for (const char16_t* s : skipped)
            skip = skip || field.m_sName == s;
        if (skip)
            continue;
        if (field.m_sName == u"Note$" || field.m_sName == u"$Note$")
            note = field.m_sValue;
        else if (field.m_sName == u"LoginTip$")
            tipText = field.m_sValue;
        else if (field.m_sName == u"Source Object Name$")
            title = field.m_sValue;
    }
    if (tipText.IsEmpty())
        return nullptr;
    auto tip = std::make_shared<SNBPasscardTip>();
    tip->m_title = title;
    tip->m_tip = CStringW(CLocalizedString(kTextLoginTip)) + u": " + tipText;
    if (!note.IsEmpty())
        tip->m_tip += CStringW(u"\n") + CStringW(CLocalizedString(kTextNote)) + u": " + note;
    return tip;
}

SafariPasscardTipWindow::SafariPasscardTipWindow()
{
    SetAction("closeWindow:", [this](Responder* sender) { closeWindow(sender); });
}

bool SafariPasscardTipWindow::HasOutlet(const std::string& name) const
{
    return name == "messageTitle" || name == "messageTip" || name == "closeButton";
}

void SafariPasscardTipWindow::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "messageTitle")
        messageTitle = std::dynamic_pointer_cast<TextField>(object.view);
    else if (name == "messageTip")
        messageTip = std::dynamic_pointer_cast<TextField>(object.view);
    else if (name == "closeButton")
        closeButton = std::dynamic_pointer_cast<Button>(object.view);
}

bool SafariPasscardTipWindow::initView()
{
    auto* tip = dynamic_cast<SNBPasscardTip*>(viewDelegate().get());
    if (tip == nullptr || !messageTitle || !messageTip)
        return false;
    messageTitle->SetStringValue(TipU8(tip->title()));
    messageTip->SetStringValue(TipU8(tip->tip()));
    return true;
}

void SafariPasscardTipWindow::closeWindow(Responder*)
{
    close();
}
