#pragma once
// The Chrome host's HTTP-authentication window. When a page of the active
// tab needs HTTP authentication, the extension forwards the browser's
// request details; the window names the server and its realm, offers the
// user's basic-authentication logins of the request's site in a pop-up,
// fills user name and password from the chosen one (asking for the item's
// password when the login is protected), logs in by itself when another
// program asked to fill and submit that login on that host, offers to save
// credentials the user typed, and answers with the credentials, a
// cancellation or nothing (the browser then proceeds on its own).
//
// Logins are matched on the request's own scheme, host and port, never on
// the realm, which is any text the server chose. A proxy's challenge gets no
// window at all: the site's logins are not the proxy's to see.
//
// Main thread only; the window runs modally and the host's messages are
// still handled inside its loop.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "QvObjectName.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Interface.h"
#include "ui/Window.h"
#include "zot-json.h"
#include "zot-list.h"
#include "zot-string.h"

class CSavePassDlgData;

/** What the window needs of the programs around it; tests replace parts of it. */
struct QVHttpAuthServices
{
    /** Asks for an item's password; true with the typed one, false when cancelled. */
    std::function<bool(const CQvObjectName& name, CStringW& typed)> askItemPassword;
    /** Offers the login of data for saving (the save bar, over the requesting tab's window). */
    std::function<void(const CSavePassDlgData& data)> showAutosave;
};

/** The installed services (each empty one: the password prompt and the save bar). */
QVHttpAuthServices& QvHttpAuthServices();

/** The answers; each is valid JSON of the browser's blocking response. */
inline constexpr const char16_t* kQvAuthResponseNone = u"{}";

class QVHttpAuthWindowController : public platform::ui::InterfaceOwner
{
public:
    /**
     * Loads the window for the details (an object). Null when the details
     * are not an object, a "realm" or "url" present is not a text, the
     * realm is "Hola Unblocker" (an outside proxy extension's), or the
     * request is a proxy's ("isProxy" true).
     */
    static std::unique_ptr<QVHttpAuthWindowController> controllerWithDetails(const CJSONDocument::CValue& details);
    /** The interface folder (empty: the installed one). */
    static void setInterfaceFolder(const CStringW& folder);

    QVHttpAuthWindowController();
    ~QVHttpAuthWindowController() override;

    platform::ui::Window* window() const { return m_objects.window.get(); }
    /** The answer as JSON text: "{}" until a button or an automatic login sets another. */
    const CStringW& response() const { return m_response; }
    const CStringW& matchingURL() const { return m_matchingURL; }
    const ZOT::CZotArray<CQvObjectName>& matchingPasscards() const { return m_matchingPasscards; }

    platform::ui::TextField* messageField() const { return m_messageField.get(); }
    platform::ui::PopUpButton* loginsButton() const { return m_loginsButton.get(); }
    platform::ui::TextField* loginText() const { return m_loginText.get(); }
    platform::ui::SecureTextField* passwordText() const { return m_passwordText.get(); }

    /** Fills the two fields from the chosen login (both empty when there is none). */
    void onMatchingSelected();
    /** Answers with the two fields' texts, offering them for saving when they differ from the login's. */
    void login();
    /** Answers with a cancellation. */
    void cancel();
    /**
     * Shows the window centred on the first screen, above the browser's
     * windows, and runs it modally until it is answered or closed. An answer
     * given before the run (the automatic login, a cancellation, the window
     * closed) stands, and the window is not run.
     */
    void runModal();
    /** Whether a button, the automatic login or the window's closing has answered. */
    bool isAnswered() const { return m_answered; }

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

private:
    class WindowWatcher;
    bool loadWindow(const CStringW& url, const CStringW& realm);
    void windowDidLoad(const CStringW& url, const CStringW& realm);
    /** The login's user name and password; false when it could not be read. */
    bool readLogin(long index, bool mayPrompt, CStringW& userId, CStringW& password);
    /** Records that the window is answered and ends its modal run if it is in one. */
    void answered();

    platform::ui::InterfaceObjects m_objects;
    std::unique_ptr<WindowWatcher> m_watcher;
    std::shared_ptr<platform::ui::TextField> m_messageField;
    std::shared_ptr<platform::ui::PopUpButton> m_loginsButton;
    std::shared_ptr<platform::ui::TextField> m_loginText;
    std::shared_ptr<platform::ui::SecureTextField> m_passwordText;
    CStringW m_response{kQvAuthResponseNone};
    bool m_answered = false;
    CStringW m_matchingURL;
    CStringW m_tabId; // the tab that asked, whose window the save offer stands over
    ZOT::CZotArray<CQvObjectName> m_matchingPasscards;
    std::map<long, CStringW> m_itemPasswords; // typed for protected logins, by entry
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

/**
 * The host's answer to the browser's authentication request (details as
 * JSON text). For the active tab's request of a type other than "other",
 * runs the window modally; otherwise, and for a proxy's challenge, "{}"
 * without a window.
 * @return false for details that are not an object or a tab id that is
 *         neither text nor number (the response is then empty)
 */
bool QvChromeOnAuthRequired(const CStringW& details, CStringW& response);
