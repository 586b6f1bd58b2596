#pragma once
// The save-login bar and the after-save bar: the delegate that holds one
// captured login and saves it (SNBAutosave), the save bar's window with the
// name box and the folder chooser, the after-save bar's window, and the
// download of the site's icon.
//
// Main thread only, but for the icon download, which runs on a thread of
// its own and hands its image to the main run loop while the delegate lives.

#include <chrono>
#include <memory>
#include <vector>

#include "QVChooseFolderView.h"
#include "QVSettings.h"
#include "QvAutoSave.h"
#include "SafariNotificationBar.h"
#include "image/Image.h"
#include "ui/Button.h"
#include "ui/Control.h"

namespace platform::ui {
class Window;
}

/** What the save bar asks of its delegate. */
class SNBPasscardSaveDelegate
{
public:
    virtual ~SNBPasscardSaveDelegate() = default;
    virtual CSavePassDlgData* dlgData() = 0;
    /** Saves under folder/name as a login or a bookmark; error alerts go on window. */
    virtual bool savePasscard(const CStringW& name, const std::shared_ptr<MQVObject>& folder, bool asBookmark,
                              platform::ui::Window* window) = 0;
    /** Never offer saving on this site again. */
    virtual bool saveBlockingPasscard() = 0;
};

/** What the after-save bar asks of its delegate. */
class SNBPasscardAfterSaveDelegate
{
public:
    virtual ~SNBPasscardAfterSaveDelegate() = default;
    /** The item just saved. */
    virtual CQvObjectName* getObjectName() = 0;
};

/** The largest site icon read, in bytes; a longer body is dropped. */
inline constexpr int64_t kSiteIconMaxBytes = 1 << 20;

/**
 * Fetches a site icon: only http and https addresses, the body streamed and
 * dropped past maxBytes, the whole exchange bounded by timeout. The image is
 * decoded and, when wider or taller than 48, redrawn at 48 x 48.
 * @return false when nothing usable arrived (then image is unchanged)
 */
bool QvDownloadSiteIcon(const CStringW& url, std::chrono::milliseconds timeout, int64_t maxBytes,
                        platform::Bitmap& image, CStringW& why);

class SNBAutosave final : public SNBDelegate,
                          public SNBPasscardSaveDelegate,
                          public SNBPasscardAfterSaveDelegate,
                          public std::enable_shared_from_this<SNBAutosave>
{
public:
    /** The time the icon download is given. */
    static std::chrono::milliseconds& siteIconTimeout();

    /** Offers the capture in a bar over the window (type 1 for an automatic offer, else 0). */
    static bool showWithData(const CSavePassDlgData* data, QvBrowserWindow* window);
    /** A delegate for the capture, or null (reported) when it has no go-to address; starts the icon download. */
    static std::shared_ptr<SNBAutosave> initWithDlgData(const CSavePassDlgData* data);

    CSavePassDlgData* dlgData() override { return &m_dlgData; }
    CQvObjectName* getObjectName() override { return &m_objectName; }
    bool savePasscard(const CStringW& name, const std::shared_ptr<MQVObject>& folder, bool asBookmark,
                      platform::ui::Window* window) override;
    bool saveBlockingPasscard() override;

    QvBrowserWindow* hWnd() const { return m_hWnd; }
    void setHWnd(QvBrowserWindow* window) { m_hWnd = window; }
    const std::shared_ptr<platform::Bitmap>& favIconImage() const { return m_favIcon; }
    void setFavIconImage(std::shared_ptr<platform::Bitmap> image) { m_favIcon = std::move(image); }
    const CQVSettings::CQVPasscard* newPasscard() const { return m_newPasscard.get(); }

private:
    void downloadSiteIcon(const CStringW& url);

    std::unique_ptr<CQVSettings::CQVPasscard> m_newPasscard;
    CSavePassDlgData m_dlgData;
    QvBrowserWindow* m_hWnd = nullptr;
    CQvObjectName m_objectName{CStringW(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF};
    std::shared_ptr<platform::Bitmap> m_favIcon;
};

/** The window of the save bars (types 0 and 1). */
class SafariPasscardSaveWindow final : public SafariNotificationWindowBase, public platform::ui::ComboBoxDataSource
{
public:
    SafariPasscardSaveWindow();
    bool initView() override;
    void populateMatchingNames();
    void setIsAutoSave(bool autoSave);
    /** Save and never-for-this-site act; any other sender only closes. */
    void closeWindow(platform::ui::Responder* sender);

    long NumberOfItems(platform::ui::ComboBox&) override { return long(m_matchingNames.size()); }
    std::string ObjectValueAt(platform::ui::ComboBox&, long index) override;
    void comboBoxWillPopUp();
    void comboBoxWillDismiss();
    void comboBoxSelectionDidChange();

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    const std::vector<CStringW>& matchingNames() const { return m_matchingNames; }
    QVPasscardNameFormatter& formatter() const { return *m_formatter; }
    std::shared_ptr<platform::ui::TextField> messageText;
    std::shared_ptr<platform::ui::ComboBox> nameCombo;
    std::shared_ptr<platform::ui::TextField> storageLabel;
    std::shared_ptr<platform::ui::PopUpButton> storagePopup;
    std::shared_ptr<platform::ui::Button> saveButton;
    std::shared_ptr<platform::ui::Button> saveAsBookmark;
    std::shared_ptr<platform::ui::Button> neverSaveForSiteButton;
    std::shared_ptr<platform::ui::Button> closeButton;
    QVChooseFolderView chooseFolderView;

private:
    /** Widens the buttons beside the name box to their titles in the shown font, and the bar with them. */
    void fitButtonsToTitles();

    std::vector<CStringW> m_matchingNames;
    std::shared_ptr<QVPasscardNameFormatter> m_formatter = std::make_shared<QVPasscardNameFormatter>();
    std::vector<platform::ObserverToken> m_observers;
};

/** The window of the after-save bar (type 2); it closes itself after 10 s. */
class SafariPasscardAfterSaveWindow final : public SafariNotificationWindowBase
{
public:
    static constexpr std::chrono::seconds kCloseAfter{10};
    SafariPasscardAfterSaveWindow();
    ~SafariPasscardAfterSaveWindow() override;
    bool initView() override;
    /** With a sender the scheduled close is cancelled; the open button has the main application select the item. */
    void closeWindow(platform::ui::Responder* sender);

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    std::shared_ptr<platform::ui::Button> openEditorButton;
    std::shared_ptr<platform::ui::TextField> messageText;
    std::shared_ptr<platform::ui::Button> closeButton;

private:
    platform::TimerId m_closeTimer = 0;
};
