#pragma once
// The delegate of the login menu shown from the status item: runs the entry
// the user picked. Nothing runs while the extension of the browser that
// opens logins is disabled (a box says so). A login opens its site and is
// filled (and submitted, unless it is a bookmark, of another mode, or the
// Command key was held; a login that blocks filling is only opened); an
// identity or a safenote opens in the main program; a web search is built
// without a browser page and opened in the user's browser.

#include <any>
#include <functional>
#include <string>
#include <vector>

#include "QvObjectName.h"
#include "ui/Responder.h"

class QVSearchItem;

class QVTrayNotification : public platform::ui::Responder
{
public:
    /** How the item is run; the program's by default, tests record. An
     *  empty extensionEnabled counts as enabled. */
    struct Actions
    {
        std::function<void(const CQvObjectName& login, bool fill, bool submit)> goFill;
        std::function<void(const CQvObjectName& item)> openInEditor;
        /** Whether the extension of the browser that opens logins is enabled. */
        std::function<bool()> extensionEnabled;
        /** The name of that browser; empty when unknown. */
        std::function<std::string()> loginBrowserName;
        /** An information box titled "Kelvanor". */
        std::function<void(const CStringW& text)> inform;
    };

    QVTrayNotification();
    explicit QVTrayNotification(Actions actions);

    /** Runs the item of a menu entry; modifiers are the keys held at the choice. */
    void runPasscard(const CQvObjectName& item, std::uint64_t modifiers);
    /** Runs a menu entry's represented object: an item node or a search entry. */
    void runPasscard(const std::any& represented, std::uint64_t modifiers);

private:
    /** false (and the box shown) when the login browser's extension is disabled. */
    bool extensionReady();
    void runItem(const CQvObjectName& item, std::uint64_t modifiers);

    Actions m_actions;
};

/**
 * Builds the address of a web-search entry's engine for its query, with no
 * page and no selection, and leaves it as the go-fill address.
 */
void QvExecuteSearchItemWithoutBrowser(const QVSearchItem& item);
