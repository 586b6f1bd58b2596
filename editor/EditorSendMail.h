#pragma once
// Sending items by e-mail: a window-modal sheet asks whether the items go
// unencrypted or protected with a password of the user's choice, a copy of
// every item is prepared in that form, and the copies are handed as
// attachments to the desktop's mail program (QVSendMail, xdg-email).
//
// Each sending prepares its copies in a folder of its own, made new with
// mkdtemp (0700) in the per-user temporary folder and named
// "qvmail-<pid>-XXXXXX": two items of one name from different folders get
// distinct names (the unique-name rule), and nothing of an earlier sending
// is reused. The mail program reads the attachments after xdg-email has
// returned, so a handed folder stays until this process ends; one left by a
// process that died is removed by the next sending or start
// (QvRemoveDeadMailFolders). A folder whose mail could not be handed is
// removed at once.
//
// Main thread only.

#include <memory>
#include <string>

#include "QVSettings.h"
#include "ui/Button.h"
#include "ui/Interface.h"
#include "zot-list.h"
#include "zot-error.h"
#include "zot-string.h"

class EditorSendMail : public platform::ui::InterfaceOwner
{
public:
    /**
     * Runs the whole sending for the items of file-name list file number
     * fileIndex (read and deleted): the sheet on the main window (a modal
     * window without one), the copies, the mail. Nothing for number 0.
     * A mail program that fails is shown in an error box.
     * @param ignored has no effect
     */
    static void DoModalSendFiles(void* ignored, int fileIndex);
    /** The folder the interface file is read from (empty: the installed one). */
    static void setInterfaceFolder(const CStringW& folder);

    EditorSendMail();
    ~EditorSendMail() override;
    EditorSendMail(const EditorSendMail&) = delete;
    EditorSendMail& operator=(const EditorSendMail&) = delete;

    /** Loads "SendByMail" (localised); false when a control is missing. */
    bool loadWindow(ZotTermErr& err, CStringW& errText);
    /** The items to send; owned by the caller, set before awakeFromNib. */
    void setObjectList(ZOT::CZotArray<CQvObjectName>* list) { pObjectsList = list; }
    /** The password field's text (empty while sending unencrypted). */
    CStringW getPassword() const;
    /** Shows the header for the list and the password fields' first state. */
    void awakeFromNib();
    /** Send is enabled when unencrypted, or when the password is not empty
     *  and equals its confirmation. */
    void controlTextDidChange();
    /** Unencrypted: both password fields disabled and emptied; else enabled,
     *  the password field holding the keyboard. */
    void toggleSendUnencrypted();
    /** Ends the modal run with 1, unless the password is longer than an item
     *  password may be (text 735 is shown and the sheet stays). */
    void onSend();
    /** Ends the modal run with 0. */
    void onCancel();

    platform::ui::Window* window() const { return m_objects.window.get(); }

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    // Outlets.
    std::shared_ptr<platform::ui::TextField> header;
    std::shared_ptr<platform::ui::Button> unencrypted;
    std::shared_ptr<platform::ui::TextField> labelPassword;
    std::shared_ptr<platform::ui::TextField> textPassword;
    std::shared_ptr<platform::ui::TextField> labelConfirmPassword;
    std::shared_ptr<platform::ui::TextField> textConfirmPassword;
    std::shared_ptr<platform::ui::Button> buttonSend;
    std::shared_ptr<platform::ui::Button> buttonCancel;

    ZOT::CZotArray<CQvObjectName>* pObjectsList = nullptr;

private:
    class WindowWatcher;
    void EndModal(long code);
    platform::ui::InterfaceObjects m_objects;
    std::unique_ptr<WindowWatcher> m_watcher;
};

/**
 * Prepares a copy of every item of names in a new per-sending folder:
 * protected with password, or unprotected when it is empty. A copy takes
 * the item's own name and extension, numbered (" - Copy1" ...) when an
 * earlier copy of this sending has that name. An item that cannot be
 * copied, opened or sent (restricted) is left out. The data model may ask
 * for an item's password: a prompt answered 2 stops the asking, one
 * answered 3 cancels the whole preparation.
 * @param folder receives the per-sending folder (empty when none is left)
 * @param paths  receives the copies' full paths, in list order
 * @return false when the preparation was cancelled, the password is longer
 *         than an item password may be, or no folder could be made (then
 *         no folder is left and errText may say why); true otherwise, also
 *         when items were left out
 */
bool PrepareFilesToEmail(const ZOT::CZotArray<CQvObjectName>& names, const CStringW& password, CStringW& folder,
                         ZOT::CZotArray<CStringW>& paths, CStringW& errText);

/**
 * Prepares the copy named copyName (an absolute item name) of a login,
 * bookmark or safenote, or of an identity or contact: opens it (asking
 * while ask is set), then stores it protected with password or unprotected.
 * @param cancel set when a password prompt was answered 3
 * @param ask    cleared when a password prompt was answered 2
 * @param stored whether the copy was stored
 * @return why the copy was not stored (empty when it was)
 */
CStringW PrepareFileToEmail(void* parent, CQVSettings::CQVPasscard& item, const CQvObjectName& copyName,
                            const CStringW& password, bool& cancel, bool& ask, bool& stored);
CStringW PrepareFileToEmail(void* parent, CQVSettings::CQVIdentity& item, const CQvObjectName& copyName,
                            const CStringW& password, bool& cancel, bool& ask, bool& stored);

/**
 * Makes a new per-sending folder (0700) in the temporary folder; it is
 * removed when this process ends unless QvRemoveMailFolder removes it first.
 * @return false with the reason
 */
bool QvCreateMailFolder(CStringW& folder, CStringW& errText);
/** Removes one per-sending folder of this process with everything in it. */
void QvRemoveMailFolder(const CStringW& folder);
/** Removes every per-sending folder this process still has (done at exit). */
void QvRemoveMailFoldersOfProcess();
/** Removes the per-sending folders of processes that no longer run (only
 *  real folders of this user; a folder of a live process is never touched). */
void QvRemoveDeadMailFolders();
