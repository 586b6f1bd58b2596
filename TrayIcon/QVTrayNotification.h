#pragma once
// The delegate of the login menu shown from the status item: runs the entry
// the user picked. A login opens its site and is filled (and submitted,
// unless it is a bookmark, of another mode, or the Command key was held); an
// identity or a safenote opens in the main program.

#include <functional>
#include <string>
#include <vector>

#include "QvObjectName.h"
#include "ui/Responder.h"

class QVTrayNotification : public platform::ui::Responder
{
public:
    /** How the item is run; the program's by default, tests record. */
    struct Actions
    {
        std::function<void(const CQvObjectName& login, bool fill, bool submit)> goFill;
        std::function<void(const CQvObjectName& item)> openInEditor;
    };

    QVTrayNotification();
    explicit QVTrayNotification(Actions actions);

    /** Runs the item of a menu entry; modifiers are the keys held at the choice. */
    void runPasscard(const CQvObjectName& item, std::uint64_t modifiers);

private:
    Actions m_actions;
};
