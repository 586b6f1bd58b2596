#pragma once
// The bar under Firefox's HTTP basic-authentication prompt: a pop-up of the
// user's basic-authentication logins for the site the prompt names. Picking
// one fills the prompt's user and password fields through the add-on's
// prompt script ("GetUrl", "PutField", "GetField", "Accept"); when another
// program asked to fill and submit the current login on the site's host,
// the prompt is accepted by itself once the add-on's call has returned.
// Accepting the prompt with values that no chosen login holds offers them
// to be saved as a basic-authentication login.
//
// The site comes from the prompt's message, which also carries the realm
// the server chose and, for a proxy, the proxy's address. So no bar is
// shown when the message names more than one host, or a proxy
// ("moz-proxy://host:port"): the server could otherwise have another
// site's logins listed, filled and even sent.
//
// Main thread only.

#include <map>
#include <memory>
#include <string>

#include "QvObjectName.h"
#include "QvPageSeams.h"
#include "ui/Button.h"
#include "ui/Interface.h"
#include "ui/Window.h"
#include "zot-list.h"
#include "zot-ptr.h"
#include "zot-string.h"

class BrowserFrameObject;

class QVBasicPromptBar : public platform::ui::InterfaceOwner, public std::enable_shared_from_this<QVBasicPromptBar>
{
public:
    /**
     * Makes the bar under the prompt window (which may be null: then the bar
     * fills the prompt without being shown).
     * @return null when the prompt's text names no site (or more than one
     *         host, or a proxy) or the interface file cannot be loaded
     */
    static std::shared_ptr<QVBasicPromptBar> create(platform::ui::Window* promptWindow, IQvScriptObject* jsObject);

    /**
     * The site named by a prompt's text: the first word holding "//" or
     * "www.", with "http://" put in front unless it starts with "http://",
     * "https://" or "ftp://", and full stops trimmed at both ends.
     * @return false when no word names one, words name different hosts, or one is a proxy address
     */
    static bool siteOfPromptText(const CStringW& text, CStringW& site);

    QVBasicPromptBar() = default;
    ~QVBasicPromptBar() override;

    /** The pop-up's action: fills the prompt with the chosen login (empty values for none). */
    void onMatchingSelected(platform::ui::Responder* sender);
    /** The prompt was accepted: offers changed values for saving over the browser window, then closes. */
    void onDialogAccept(BrowserFrameObject* frame, QvBrowserWindow* window);
    /** The prompt was cancelled: closes. */
    void onDialogCancel(BrowserFrameObject* frame, QvBrowserWindow* window);

    platform::ui::Window* barWindow() const { return m_objects.window.get(); }
    platform::ui::PopUpButton* qvLogins() const { return m_qvLogins.get(); }
    const CStringW& matchingURL() const { return m_matchingURL; }
    const ZOT::CZotArray<CQvObjectName>& matchingPasscards() const { return m_matchingPasscards; }
    IQvScriptObject* jsObject() const { return m_jsObject; }

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

private:
    bool init(platform::ui::Window* promptWindow, IQvScriptObject* jsObject);
    void listLogins();
    /** The chosen login's values; false when it could not be read. */
    bool readLogin(long index, bool mayPrompt, CStringW& userId, CStringW& password);
    void close();
    void putField(const char16_t* field, const CStringW& value);
    CStringW getField(const char16_t* field);

    platform::ui::InterfaceObjects m_objects;
    std::shared_ptr<platform::ui::PopUpButton> m_qvLogins;
    platform::ui::Window* m_promptWindow = nullptr;
    int m_promptWindowNumber = 0;
    CStringW m_matchingURL;
    ZOT::CZotArray<CQvObjectName> m_matchingPasscards;
    std::map<long, CStringW> m_itemPasswords; // typed for protected logins, by entry
    CRefCountingPtr<IQvScriptObject> m_jsObject;
};
