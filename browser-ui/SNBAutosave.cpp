#include "SNBAutosave.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "MacSharedMemory.h"
#include "QvSharedData.h"
#include "QVExternalAppController.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QvAfx.h"
#include "QvPasscardIcon.h"
#include "QvPasscardMatch.h"
#include "PasswordRequestController.h"
#include "image/IconTheme.h"
#include "runloop/RunLoop.h"
#include "ui/Alert.h"
#include "ui/Graphics.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/Window.h"
#include "zot-fileops.h"
#include "zot-http.h"
#include "zot-localize.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

constexpr unsigned kTextSaveError = 27400;
constexpr int kIconSide = 48;

std::string SaveBarU8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CStringW LastComponent(const CStringW& path)
{
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

CStringW FolderPart(const CStringW& path)
{
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? CStringW() : path.Left(slash);
}

/** Redraws an image at side x side, each target pixel the average of the source pixels it covers. */
platform::Bitmap Redraw(const platform::Bitmap& in, int side)
{
    platform::Bitmap out;
    out.width = out.height = side;
    out.rgba.assign(std::size_t(side) * side * 4, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int x0 = x * in.width / side, x1 = std::max(x0 + 1, (x + 1) * in.width / side);
            const int y0 = y * in.height / side, y1 = std::max(y0 + 1, (y + 1) * in.height / side);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += in.rgba[(std::size_t(sy) * in.width + sx) * 4 + c];
            const unsigned n = unsigned((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 4; ++c)
                out.rgba[(std::size_t(y) * side + x) * 4 + c] = std::uint8_t(sum[c] / n);
        }
    return out;
}

void PostSettingsChange()
{
    QVMacSettings::sharedInstance().settingsChanged();
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedFileAdded);
    QVNotification::SharedInstance().NotifySyncNow(false);
}

} // namespace

// ---- the site icon -------------------------------------------------------------------------------------

bool QvDownloadSiteIcon(const CStringW& url, std::chrono::milliseconds timeout, int64_t maxBytes,
                        platform::Bitmap& image, CStringW& why)
{
    // The address comes from the page: only the web's own schemes are
    // fetched, never a local file or an inline body.
    CStringW lower = url;
    lower.MakeLower();
    if (lower.Left(7) != u"http://" && lower.Left(8) != u"https://") {
        why = u"not an http or https address";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int32_t seconds = int32_t(std::max<int64_t>(1, (timeout.count() + 999) / 1000));
    ZotHttpConnectoid record;
    record.m_sUrl = url;
    record.m_bNoCertCheck = false;
    record.m_nConnectTimeout = record.m_nSendTimeout = record.m_nRecvTimeout = record.m_nRecvTimeoutAfterData = seconds;
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    txn.m_bFollow = true;
    txn.m_nRecvMode = 1;
    ZotTermErr err;
    if (!ZotHttpOpenConn(record, conn, txn, nullptr, err, why) || !txn.SendReceiveTxn(conn, err, why))
        return false;
    if (txn.m_nStatus != 200 || txn.m_nRecvLen > maxBytes) {
        why = u"no icon in the answer";
        return false;
    }
    std::vector<std::uint8_t> body;
    ZotHttpRequest req;
    std::uint8_t buffer[16384];
    while (!txn.m_bBodyDone) {
        if (std::chrono::steady_clock::now() > deadline) {
            why = u"timed out";
            return false;
        }
        uint32_t got = 0;
        if (!ZotHttpRecvBodyBuf(conn, req, txn, buffer, sizeof buffer, got, err, why))
            return false;
        if (int64_t(body.size()) + got > maxBytes) {
            why = u"icon larger than allowed";
            return false;
        }
        body.insert(body.end(), buffer, buffer + got);
        if (got == 0 && !txn.m_bBodyDone) {
            why = u"ended early";
            return false;
        }
    }
    platform::Bitmap decoded;
    std::string error;
    if (!platform::DecodeImage(body.data(), body.size(), decoded, error) || !decoded.IsValid()) {
        why = QvUtf8ToUnicode(error.c_str());
        return false;
    }
    image = decoded.width > kIconSide || decoded.height > kIconSide ? Redraw(decoded, kIconSide) : decoded;
    return true;
}

// ---- the delegate ------------------------------------------------------------------------------------------

std::chrono::milliseconds& SNBAutosave::siteIconTimeout()
{
    static std::chrono::milliseconds timeout{60000};
    return timeout;
}

bool SNBAutosave::showWithData(const CSavePassDlgData* data, QvBrowserWindow* window)
{
    std::shared_ptr<SNBAutosave> delegate = initWithDlgData(data);
    if (delegate) {
        delegate->setHWnd(window);
        SafariNotificationBar::createWithType(data->m_nKind == 0 ? kBarSaveOffered : kBarSaveAsked, window, delegate);
    }
    return true;
}

std::shared_ptr<SNBAutosave> SNBAutosave::initWithDlgData(const CSavePassDlgData* data)
{
    if (data == nullptr || data->m_Passcard.m_sGotoURL.IsEmpty()) {
        QV_ASSERT_REPORT(u"FALSE");
        return nullptr;
    }
    auto delegate = std::make_shared<SNBAutosave>();
    delegate->m_dlgData = *data;
    if (!data->m_sPageIconUrl.IsEmpty())
        delegate->downloadSiteIcon(data->m_sPageIconUrl);
    return delegate;
}

void SNBAutosave::downloadSiteIcon(const CStringW& url)
{
    // The image reaches the delegate on the thread of the bars, and only
    // while the delegate (a bar's window holds it) still lives. That is the
    // program's main loop where one is set; a connector loaded into the
    // browser sets none, and its bars run on the loop of the thread that
    // made them.
    std::weak_ptr<SNBAutosave> weak = weak_from_this();
    const std::chrono::milliseconds timeout = siteIconTimeout();
    platform::RunLoop* loop = platform::RunLoop::Main() ? platform::RunLoop::Main() : &platform::RunLoop::Current();
    std::thread([weak, url, timeout, loop] {
        platform::Bitmap image;
        CStringW why;
        if (!QvDownloadSiteIcon(url, timeout, kSiteIconMaxBytes, image, why)) {
            ZotTraceW(CStringW(u"site icon ") + url + u": " + why);
            return;
        }
        auto shared = std::make_shared<platform::Bitmap>(std::move(image));
        loop->Post(
            [weak, shared] {
                if (auto delegate = weak.lock())
                    delegate->setFavIconImage(shared);
            },
            {platform::kAnyMode});
    }).detach();
}

bool SNBAutosave::savePasscard(const CStringW& name, const std::shared_ptr<MQVObject>& folder, bool asBookmark,
                               Window* window)
{
    if (name.IsEmpty())
        return false;
    const CStringW folderPath = folder ? folder->name() : CStringW();
    const CStringW path = folderPath.IsEmpty() ? name : folderPath + u"/" + name;
    m_objectName = CQvObjectName(path, QVTYPE_PASSCARD, asBookmark ? QV_OBJ_MODE_BOOKMARK : QV_OBJ_MODE_DEF);
    if (m_dlgData.m_bNewAccount) {
        m_dlgData.m_bPasswordUpdated = 0;
        if (QvUpdateLoginPassword(m_objectName, m_dlgData.m_NewAccountPasscard, m_dlgData.m_UpdatedPasscard))
            m_dlgData.m_bPasswordUpdated = 1;
    }
    const CPasscard& source = m_dlgData.m_bPasswordUpdated ? m_dlgData.m_UpdatedPasscard
                              : m_dlgData.m_bNewAccount    ? m_dlgData.m_NewAccountPasscard
                                                           : m_dlgData.m_Passcard;
    m_newPasscard = std::make_unique<CQVSettings::CQVPasscard>(source);
    m_newPasscard->SetName(m_objectName, g_Settings.GetWritableRootUserDataDir());
    if (asBookmark)
        m_newPasscard->SetBookmark(CStringW());
    CStringW password;
    if (!asBookmark) {
        if (QVMacSettings::sharedInstance().isMasterPasswordEntered())
            password = g_pSharedData->GetMasterPassword();
        else if (QVGetPasswordModal(m_objectName, password, window, true) != 0)
            return false;
    }
    m_newPasscard->SetEncrypted(!password.IsEmpty());
    if (!password.IsEmpty())
        m_newPasscard->m_sPassword = password;
    if (m_favIcon) {
        ZOT::CZotArray<unsigned char> icon;
        if (QvConvertHICONToPasscardIcon(*m_favIcon, icon))
            m_newPasscard->SetIcon(icon);
    }
    // Every folder on the way to the file; one that cannot be made shows as the store's failure.
    const CStringW file = m_newPasscard->GetFileName();
    ZotTermErr err;
    CStringW errText;
    XwCreateFolderPath(FolderPart(file), 0, err, errText);
    CStringW storeError;
    if (m_newPasscard->StorePasscard(m_dlgData.m_bStoreOption != 0, storeError)) {
        g_Settings.UpdateObjectUsageInfo(m_objectName, true, false);
        PostSettingsChange();
        return true;
    }
    auto alert = std::make_shared<Alert>();
    alert->SetMessageText(SaveBarU8(CStringW(CLocalizedString(kTextSaveError))));
    alert->SetInformativeText(SaveBarU8(storeError));
    alert->AddButton("OK");
    if (window != nullptr)
        alert->BeginSheetModalForWindow(*window, [alert](long) {});
    else
        alert->RunModal();
    return false;
}

bool SNBAutosave::saveBlockingPasscard()
{
    CStringW address = m_dlgData.m_Passcard.m_sGotoURL;
    if (address.IsEmpty())
        address = m_dlgData.m_Passcard.m_sMatchURL;
    if (address.IsEmpty())
        return false;
    if (!QvCreateBlockingPasscard(address, false, true, nullptr))
        return false;
    PostSettingsChange();
    return true;
}

// ---- the save bar's window ----------------------------------------------------------------------------------

SafariPasscardSaveWindow::SafariPasscardSaveWindow()
{
    SetAction("closeWindow:", [this](Responder* sender) { closeWindow(sender); });
    SetAction("chooserClose:", [this](Responder* sender) { chooseFolderView.closeWindow(sender); });
    SetAction("addFolder:", [this](Responder*) { chooseFolderView.addFolder(); });
    SetAction("removeFolder:", [this](Responder*) { chooseFolderView.removeFolder(); });
}

bool SafariPasscardSaveWindow::HasOutlet(const std::string& name) const
{
    static const char* const names[] = {"messageText", "nameCombo", "storageLabel", "storagePopup", "saveButton",
                                        "saveAsBookmark", "neverSaveForSiteButton", "closeButton", "chooseFolderView",
                                        "outlineView", "selectButton", "cancelButton", "addFolderButton",
                                        "removeFolderButton"};
    return std::find_if(std::begin(names), std::end(names), [&](const char* n) { return name == n; }) !=
           std::end(names);
}

void SafariPasscardSaveWindow::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    auto as = [&](auto& field) { field = std::dynamic_pointer_cast<typename std::decay_t<decltype(field)>::element_type>(object.view); };
    if (name == "messageText") as(messageText);
    else if (name == "nameCombo") as(nameCombo);
    else if (name == "storageLabel") as(storageLabel);
    else if (name == "storagePopup") as(storagePopup);
    else if (name == "saveButton") as(saveButton);
    else if (name == "saveAsBookmark") as(saveAsBookmark);
    else if (name == "neverSaveForSiteButton") as(neverSaveForSiteButton);
    else if (name == "closeButton") as(closeButton);
    else if (name == "chooseFolderView") chooseFolderView.view = object.view;
    else if (name == "outlineView") as(chooseFolderView.outlineView);
    else if (name == "selectButton") as(chooseFolderView.selectButton);
    else if (name == "cancelButton") as(chooseFolderView.cancelButton);
    else if (name == "addFolderButton") as(chooseFolderView.addFolderButton);
    else if (name == "removeFolderButton") as(chooseFolderView.removeFolderButton);
}

bool SafariPasscardSaveWindow::initView()
{
    if (!nameCombo || !storagePopup || !saveButton || !saveAsBookmark || !neverSaveForSiteButton)
        return false;
    // The pop-up's one item carries the folder chooser and shows the chosen
    // folder. The chooser lives in that menu only: left in the bar it would
    // cover the bar's controls and take part in its Tab order.
    if (chooseFolderView.view && chooseFolderView.view->Superview() != nullptr)
        chooseFolderView.view->RemoveFromSuperview();
    auto menu = std::make_shared<Menu>();
    auto item = std::make_shared<MenuItem>();
    item->SetView(chooseFolderView.view);
    std::string iconPath, iconError;
    if (platform::FindThemeIcon("folder", false, 16, iconPath))
        item->SetImage(Image::FromFile(iconPath, iconError));
    menu->AddItem(item);
    // The chooser hears of each opening: it expands the folders and
    // remembers the folder that Cancel restores.
    menu->SetDelegate(&chooseFolderView);
    storagePopup->SetMenu(menu);
    storagePopup->SelectItemAtIndex(0);
    chooseFolderView.initContentsSetButton(storagePopup);
    chooseFolderView.outlineViewSelectionDidChange();
    nameCombo->SetFormatter(m_formatter);
    nameCombo->SetDataSource(this);
    auto& center = platform::NotificationCenter::Default();
    m_observers.push_back(center.AddObserver(kComboBoxWillPopUpNotification, nameCombo.get(),
                                             [this](const platform::Notification&) { comboBoxWillPopUp(); }));
    m_observers.push_back(center.AddObserver(kComboBoxWillDismissNotification, nameCombo.get(),
                                             [this](const platform::Notification&) { comboBoxWillDismiss(); }));
    m_observers.push_back(center.AddObserver(kComboBoxSelectionDidChangeNotification, nameCombo.get(),
                                             [this](const platform::Notification&) { comboBoxSelectionDidChange(); }));
    populateMatchingNames();
    // The box starts off. Its title keeps the bar's own text colour and font,
    // as the bar's other labels do: this bar is drawn on the desktop's light
    // window ground, where a white title could not be read.
    saveAsBookmark->SetState(0);
    fitButtonsToTitles();
    return true;
}

void SafariPasscardSaveWindow::fitButtonsToTitles()
{
    // The interface file's widths hold for its own font; the desktop's may be
    // wider, and a title cut short hides what the button does. The buttons
    // only grow, the column keeps its place beside the name box and the bar
    // widens as far as the column needs.
    Window* panel = window();
    if (panel == nullptr || panel->ContentView() == nullptr)
        return;
    auto fitWidth = [](Button& b) {
        const double fitting = b.CellSize().width;
        if (fitting > b.Frame().Width())
            b.SetFrameSize({fitting, b.Frame().Height()});
    };
    for (Button* b : {saveAsBookmark.get(), saveButton.get(), neverSaveForSiteButton.get()})
        fitWidth(*b);
    const double gap = neverSaveForSiteButton->Frame().MinX() - saveButton->Frame().MaxX();
    neverSaveForSiteButton->SetFrameOrigin({saveButton->Frame().MaxX() + std::max(0.0, gap),
                                            neverSaveForSiteButton->Frame().MinY()});
    const Size content = panel->ContentView()->Frame().size;
    const double margin = closeButton ? content.width - closeButton->Frame().MaxX() : 8;
    const double needed = std::max(saveAsBookmark->Frame().MaxX(), neverSaveForSiteButton->Frame().MaxX()) + margin;
    if (needed <= content.width)
        return;
    panel->SetContentSize({std::ceil(needed), content.height});
    if (closeButton)
        closeButton->SetFrameOrigin({std::ceil(needed) - margin - closeButton->Frame().Width(),
                                     closeButton->Frame().MinY()});
}

void SafariPasscardSaveWindow::populateMatchingNames()
{
    auto* delegate = dynamic_cast<SNBPasscardSaveDelegate*>(viewDelegate().get());
    CSavePassDlgData* data = delegate ? delegate->dlgData() : nullptr;
    if (data == nullptr)
        return;
    m_matchingNames.clear();
    const CStringW& go = data->m_Passcard.m_sGotoURL;
    const CStringW& match = data->m_Passcard.m_sMatchURL;
    const bool byUrl = g_Settings.GetOrderByUrlMatch() != 0;
    CPasscardMatchList list;
    list.SetOrderByUrlMatch(byUrl);
    if (!go.IsEmpty())
        g_Settings.GetMatchingPasscards(go, list, true, false, byUrl, false, nullptr, false);
    if (!match.IsEmpty())
        g_Settings.GetMatchingPasscards(match, list, false, false, byUrl, false, nullptr, false);
    if (!go.IsEmpty())
        g_Settings.GetMatchingBookmarks(go, list, byUrl);
    if (!match.IsEmpty())
        g_Settings.GetMatchingBookmarks(match, list, byUrl);

    CStringW fromUrl = QvMakePasscardNameFromUrl(go);
    if (fromUrl == u"(unparseable)")
        fromUrl.Empty();
    const CStringW separator = u" - ";
    if (!fromUrl.IsEmpty())
        fromUrl = QvMakeGloballyUniquePasscardName(fromUrl, nullptr, nullptr, &separator, 1, nullptr, 1);
    CStringW fromTitle = QvMakePasscardNameFromTitle(data->m_sTitle);
    if (!fromTitle.IsEmpty())
        fromTitle = QvMakeGloballyUniquePasscardName(fromTitle, nullptr, nullptr, &separator, 1, nullptr, 1);
    if (!fromUrl.IsEmpty())
        m_matchingNames.push_back(fromUrl);
    if (!fromTitle.IsEmpty())
        m_matchingNames.push_back(fromTitle);
    const CQvObjectName proposed(data->m_sChangedPasscardName, data->m_nChangedPasscardType,
                                 data->m_nChangedPasscardMode);
    CStringW proposedPath;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CPasscardMatch entry = list.GetNext(pos);
        m_matchingNames.push_back(entry.m_Name.m_sName);
        if (!proposed.m_sName.IsEmpty() && entry.m_Name.m_Type == proposed.m_Type &&
            entry.m_Name.m_Mode == proposed.m_Mode && entry.m_Name.m_sName.CompareNoCase(proposed.m_sName) == 0)
            proposedPath = entry.m_Name.m_sName;
    }
    long index = 0;
    if (!proposedPath.IsEmpty())
        for (std::size_t i = 0; i < m_matchingNames.size(); ++i)
            if (m_matchingNames[i] == proposedPath) {
                index = long(i);
                break;
            }
    nameCombo->RemoveAllItems();
    if (!m_matchingNames.empty())
        nameCombo->SetStringValue(m_formatter->StringForObjectValue(SaveBarU8(m_matchingNames[size_t(index)])));
}

std::string SafariPasscardSaveWindow::ObjectValueAt(ComboBox&, long index)
{
    if (index < 0 || size_t(index) >= m_matchingNames.size())
        return std::string();
    return m_formatter->StringForObjectValue(SaveBarU8(m_matchingNames[size_t(index)]));
}

void SafariPasscardSaveWindow::comboBoxWillPopUp()
{
    m_formatter->setShowsPath(true);
}

void SafariPasscardSaveWindow::comboBoxWillDismiss()
{
    m_formatter->setShowsPath(false);
}

void SafariPasscardSaveWindow::comboBoxSelectionDidChange()
{
    const long index = nameCombo->IndexOfSelectedItem();
    if (index < 0 || size_t(index) >= m_matchingNames.size())
        return;
    chooseFolderView.selectItemWithPath(FolderPart(m_matchingNames[size_t(index)]));
    nameCombo->SetStringValue(SaveBarU8(LastComponent(m_matchingNames[size_t(index)])));
}

void SafariPasscardSaveWindow::setIsAutoSave(bool autoSave)
{
    if (saveAsBookmark)
        saveAsBookmark->SetHidden(autoSave);
}

void SafariPasscardSaveWindow::closeWindow(Responder* sender)
{
    std::shared_ptr<SNBDelegate> keepDelegate = viewDelegate();
    SafariNotificationBar* bar = notificationBar();
    std::shared_ptr<SafariNotificationBar> keepBar = bar ? bar->shared_from_this() : nullptr;
    QvBrowserWindow* tabWindow = bar ? bar->webFrameRepresentation().window() : nullptr;
    if (bar) {
        bar->unsubscribeNotifications();
        bar->hideWindow();
    }
    if (auto* delegate = dynamic_cast<SNBPasscardSaveDelegate*>(keepDelegate.get())) {
        if (sender != nullptr && sender == saveButton.get()) {
            const CStringW name = LastComponent(QvUtf8ToUnicode(nameCombo->StringValue().c_str()));
            const bool asBookmark = !saveAsBookmark->IsHidden() && saveAsBookmark->State() != 0;
            if (delegate->savePasscard(name, chooseFolderView.chosenFolder(), asBookmark, App().MainWindow())) {
                if (SafariNotificationBar::createWithType(kBarSaved, tabWindow, keepDelegate))
                    if (window() && !window()->IsClosed() && SafariNotificationBar::barForBrowserId(
                                                                  keepBar ? keepBar->webFrameRepresentation().key()
                                                                          : CStringW()) != keepBar)
                        return close();
            }
        } else if (sender != nullptr && sender == neverSaveForSiteButton.get()) {
            delegate->saveBlockingPasscard();
        }
    }
    close();
}

// ---- the after-save bar's window -------------------------------------------------------------------------------

SafariPasscardAfterSaveWindow::SafariPasscardAfterSaveWindow()
{
    SetAction("closeWindow:", [this](Responder* sender) { closeWindow(sender); });
}

SafariPasscardAfterSaveWindow::~SafariPasscardAfterSaveWindow()
{
    if (m_closeTimer != 0)
        platform::RunLoop::Current().CancelTimer(m_closeTimer);
}

bool SafariPasscardAfterSaveWindow::HasOutlet(const std::string& name) const
{
    return name == "openEditorButton" || name == "messageText" || name == "closeButton";
}

void SafariPasscardAfterSaveWindow::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "openEditorButton")
        openEditorButton = std::dynamic_pointer_cast<Button>(object.view);
    else if (name == "messageText")
        messageText = std::dynamic_pointer_cast<TextField>(object.view);
    else if (name == "closeButton")
        closeButton = std::dynamic_pointer_cast<Button>(object.view);
}

bool SafariPasscardAfterSaveWindow::initView()
{
    if (openEditorButton && dynamic_cast<SNBPasscardAfterSaveDelegate*>(viewDelegate().get()) == nullptr)
        openEditorButton->SetHidden(true);
    m_closeTimer = platform::RunLoop::Current().PostDelayed(
        [this] {
            m_closeTimer = 0;
            closeWindow(nullptr);
        },
        kCloseAfter);
    return true;
}

void SafariPasscardAfterSaveWindow::closeWindow(Responder* sender)
{
    if (sender != nullptr && m_closeTimer != 0) {
        platform::RunLoop::Current().CancelTimer(m_closeTimer);
        m_closeTimer = 0;
    }
    if (sender != nullptr && sender == openEditorButton.get()) {
        if (auto* delegate = dynamic_cast<SNBPasscardAfterSaveDelegate*>(viewDelegate().get())) {
            const CQvObjectName* name = delegate->getObjectName();
            auto controller = QVExternalAppController::Create();
            controller->SetAppName(kQVEditor);
            controller->SetAppPath(QVMacSettings::editorPath());
            controller->SetNotificationName(kQVSelectObject);
            controller->SetNotificationType(kQVObjectName);
            // The type and mode travel as numbers: the main application reads them as such.
            controller->SetNotificationParams({{kQVObjectFullNameKey, SaveBarU8(name->m_sName)},
                                               {kQVObjectTypeKey, std::uint64_t(unsigned(name->m_Type))},
                                               {kQVObjectModeKey, std::uint64_t(unsigned(name->m_Mode))}});
            controller->SendNotification();
        }
    }
    close();
}
