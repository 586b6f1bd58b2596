#pragma once
// The end-user agreement window: a click-through agreement shown before the
// components are installed, remembered as "LicenseAgreed" in the main
// program's defaults. The window comes from the interface file "license":
// the agreement text in a read-only text view, Accept (Return) and Decline
// (Escape). Closing the window declines.
//
// Main thread only.

#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Interface.h"
#include "ui/Window.h"
#include "zot-error.h"
#include "zot-string.h"

/** The text encodings an agreement file may be read in (4: UTF-8). */
inline constexpr int kLicenseEncodingUtf8 = 4;

/** The controller of the agreement window; the window's owner makes it. */
class LicenseAgreement : public platform::ui::Responder
{
public:
    /**
     * Answers true at once when "LicenseAgreed" is set; otherwise loads the
     * window, fills it (setLicenseFile), runs it modally centred and, when
     * the user accepts, stores "LicenseAgreed" (written at once).
     * @return whether the agreement is accepted, now or before
     */
    static bool ensureLicenseAgreed(const CStringW& path, int encoding, const CStringW& title, const CStringW& accept,
                                    const CStringW& decline);
    /** The folder the interface file is read from (empty: the installed one). */
    static void setInterfaceFolder(const CStringW& folder);

    LicenseAgreement();

    /**
     * Fills the window from the text file at path (read whole in the
     * encoding; a first line starting "CODEPAGE" is dropped), the text
     * read-only, and gives the window and the two buttons the titles. A file
     * that cannot be read as text sets nothing: the window keeps the texts
     * of its interface file.
     */
    void setLicenseFile(const CStringW& path, int encoding, const CStringW& title, const CStringW& accept,
                        const CStringW& decline);
    void awakeFromNib() {}
    /** Accept: agreed, and the modal run ends. */
    void onOk();
    /** Decline: not agreed, and the modal run ends. */
    void onCancel();
    bool agreed() const { return m_agreed; }

    // Outlets.
    std::shared_ptr<platform::ui::TextView> m_licenseText;
    platform::ui::Window* m_window = nullptr;
    std::shared_ptr<platform::ui::Button> m_ok;
    std::shared_ptr<platform::ui::Button> m_cancel;

private:
    bool m_agreed = false;
};

/** The owner of the interface file "license": it holds the window and the
 *  controller, and hands the controller's outlets and actions over. */
class LicenseAgreementOwner : public platform::ui::InterfaceOwner
{
public:
    LicenseAgreementOwner();
    ~LicenseAgreementOwner() override;
    LicenseAgreementOwner(const LicenseAgreementOwner&) = delete;
    LicenseAgreementOwner& operator=(const LicenseAgreementOwner&) = delete;

    /** Loads "license" (localised) from folder (empty: the installed one);
     *  false when it does not load or a control is missing. */
    bool load(const CStringW& folder, ZotTermErr& err, CStringW& errText);

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    std::unique_ptr<LicenseAgreement> m_licenseDelegate;
    platform::ui::Window* m_licenseWindow = nullptr;

private:
    class WindowWatcher;
    platform::ui::InterfaceObjects m_objects;
    std::unique_ptr<WindowWatcher> m_watcher;
};

/**
 * The agreement text of a file's bytes: empty with false unless the bytes
 * are text in the encoding; a first line starting "CODEPAGE" is dropped
 * (up to and including its line end).
 */
bool QvLicenseTextFromBytes(const std::string& bytes, int encoding, std::string& text);
