#pragma once
// The HTTP-authentication sheet's helper: when a browser shows its sheet
// asking for a user name and password, the helper adds the product icon, a
// hint and a pop-up of the site's basic-authentication logins, fills the
// sheet's fields from the login the user picks, submits the sheet by itself
// when another program asked to fill and submit that login on that host, and
// when the user logs in with values no listed login holds, offers to save
// them through the auto-save bar.
//
// The browser's own sheet methods cannot be intercepted here, so the helper
// works on a sheet handed to it: QVbeginSheet begins a sheet as the browser
// would, with the helper in between when the sheet is an authentication
// sheet. The site is the request's own scheme, host and port, given with the
// sheet; the sheet's message text, which can hold any text the server chose
// (its realm), is never read for it.
//
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "QvObjectName.h"
#include "QvPageSeams.h"
#include "zot-list.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Window.h"
#include "zot-string.h"

class CSavePassDlgData;

/** What the sheet needs of the programs around it; stand-ins replace it in tests. */
class ISafariBasicAuthServices
{
public:
    virtual ~ISafariBasicAuthServices() = default;
    /** Whether the master password is entered now. */
    virtual bool IsMasterPasswordEntered() = 0;
    /**
     * Asks for an item's password modally over parent.
     * @return true with the typed password; false when the prompt was cancelled
     */
    virtual bool AskItemPassword(platform::ui::Window* parent, const CQvObjectName& name, CStringW& typed) = 0;
    /** Shows the auto-save bar offering data's login over the browser window. */
    virtual void ShowAutosave(const CSavePassDlgData& data, platform::ui::Window& window) = 0;
    /** The same over a browser window the page model knows (null: the active one); the save bar by default. */
    virtual void ShowAutosaveInBrowserWindow(const CSavePassDlgData& data, QvBrowserWindow* window);
};

/** The installed services; by default the settings object, the password prompt and no save bar. */
ISafariBasicAuthServices& QvGetBasicAuthServices();
/** Installs services (null restores the default); returns the ones before. */
ISafariBasicAuthServices* QvSetBasicAuthServices(ISafariBasicAuthServices* services);

/**
 * The site of an authentication request: "scheme://host" with ":port" when the
 * request names one, scheme and host in lower case.
 * @return false for a request that is not http or https or has no host
 */
bool QvBasicAuthSiteOfRequest(const CStringW& requestUrl, CStringW& site);

// ---- what every basic-authentication prompt shares ----------------------------------------------

/** The site's basic-authentication logins, in the order of the site's matching logins. */
ZOT::CZotArray<CQvObjectName> QvBasicAuthLoginsOfSite(const CStringW& site);

/**
 * Reads a basic-authentication login's user name and password. A protected
 * login is opened with itemPassword; while it does not open and
 * askItemPassword is given, that is asked for the item's password (false:
 * cancelled). itemPassword is left holding the last password tried, so the
 * one that opened the login opens it again without asking.
 * @return false when the login could not be read
 */
bool QvReadBasicAuthLogin(const CQvObjectName& name, CStringW& itemPassword,
                          const std::function<bool(CStringW& typed)>& askItemPassword, CStringW& userId,
                          CStringW& password);

/** Which listed login a prompt starts with, and whether it may send it by itself. */
struct QvBasicAuthChoice
{
    long index = -1;         // the current login's position in the list; -1 for none
    bool autoSubmit = false; // fill and submit were asked for that login on the site's host
};

/**
 * Takes (and clears) the login current in all programs and reads the pending
 * go-fill request: a fill-and-submit request sends the chosen login by
 * itself only when its address's host is the site's host.
 */
QvBasicAuthChoice QvBasicAuthCurrentChoice(const ZOT::CZotArray<CQvObjectName>& names, const CStringW& site);

/** The save offer of a basic-authentication login typed for the site. */
void QvBasicAuthSaveData(const CStringW& userId, const CStringW& password, const CStringW& site,
                         CSavePassDlgData& data);

class SafariBasicAuth : public platform::ui::Responder
{
public:
    /** The sheet classes taken for the browser's authentication sheet. */
    static bool IsAuthenticationSheetClass(const std::string& className);

    /** Would exchange the browser's sheet methods; no such methods exist here, so nothing changes. */
    static void installBasicAuthHandler();
    static void removeBasicAuthHandler();

    /**
     * Begins sheet on docWindow as the browser's sheet method does. An
     * authentication sheet with the controls the helper needs gets a helper,
     * which ends the sheet's delegate's didEnd (sheet, code, context) itself;
     * any other sheet is begun with the caller's arguments unchanged.
     */
    static void QVbeginSheet(platform::ui::Window& sheet, platform::ui::Window& docWindow, const CStringW& requestUrl,
                             platform::ui::Responder* modalDelegate, const platform::ui::Selector& didEnd,
                             void* contextInfo);
    /** The same for a sheet begun with a completion handler (which may be empty). */
    static void QVbeginSheet(platform::ui::Window& sheet, platform::ui::Window& docWindow, const CStringW& requestUrl,
                             std::function<void(long)> completionHandler);

    /**
     * Makes and registers a helper for the sheet: controls found, sheet
     * enlarged, logins listed.
     * @return null, the sheet untouched, when it lacks the image, a name
     *         field, a password field or a default button, or the request has no site
     */
    static SafariBasicAuth* createWithSheet(platform::ui::Window& sheet, platform::ui::Window& docWindow,
                                            const CStringW& requestUrl);
    /** The same, recording the sheet's modal delegate and its end selector. */
    static SafariBasicAuth* createWithSheet(platform::ui::Window& sheet, platform::ui::Window& docWindow,
                                            const CStringW& requestUrl, platform::ui::Responder* modalDelegate,
                                            const platform::ui::Selector& didEnd);
    /** The same with the sheet's parent window as document window, recording the handler. */
    static SafariBasicAuth* createWithSheet(platform::ui::Window& sheet, const CStringW& requestUrl,
                                            std::function<void(long)> completionHandler);

    /** The number of helpers alive (registered, their sheets not ended). */
    static std::size_t liveInstances();

    ~SafariBasicAuth() override;
    bool RespondsTo(const platform::ui::Selector& sel) const override;
    std::intptr_t Perform(const platform::ui::Selector& sel, const platform::ui::Args& args = {}) override;

    void setDelegate(platform::ui::Responder* modalDelegate, const platform::ui::Selector& didEnd);
    /** The pop-up's action: fills the sheet's fields from the chosen login (both empty for none). */
    void onMatchingSelected(platform::ui::Responder* sender);
    /** The end of the sheet: the delegate and the handler are told, a save is offered, the helper goes. */
    void sheetDidEnd(platform::ui::Window* sheet, long returnCode, void* contextInfo);

    const CStringW& matchingURL() const { return m_matchingURL; }
    const ZOT::CZotArray<CQvObjectName>& matchingPasscards() const { return m_matchingPasscards; }
    platform::ui::ImageView* qvIcon() const { return m_qvIcon.get(); }
    platform::ui::TextField* qvLabel() const { return m_qvLabel.get(); }
    platform::ui::PopUpButton* qvLogins() const { return m_qvLogins.get(); }

private:
    SafariBasicAuth() = default;
    /** Finds the controls and changes the sheet; false when a control is missing. */
    bool initWithSheet(platform::ui::Window& sheet, platform::ui::Window& docWindow, const CStringW& site);
    void addControls(const platform::ui::Rect& referenceImage, double sheetWidth);
    void listLogins();
    /** The chosen login's user name and password; false when it could not be read. */
    bool readLogin(long index, bool mayPrompt, CStringW& userId, CStringW& password);

    platform::ui::Responder* m_target = nullptr;
    platform::ui::Selector m_action;
    platform::ui::Window* m_wnd = nullptr;
    platform::ui::Window* m_docWnd = nullptr;
    std::shared_ptr<platform::ui::ImageView> m_qvIcon;
    std::shared_ptr<platform::ui::TextField> m_qvLabel;
    std::shared_ptr<platform::ui::PopUpButton> m_qvLogins;
    std::shared_ptr<platform::ui::TextField> m_nameField;
    std::shared_ptr<platform::ui::TextField> m_passField;
    CStringW m_matchingURL;
    ZOT::CZotArray<CQvObjectName> m_matchingPasscards;
    std::map<long, CStringW> m_itemPasswords; // typed for protected logins, by entry
    std::function<void(long)> m_completionHandler;
};
