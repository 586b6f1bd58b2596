// The end-user agreement window and the record that it was accepted.

#include "LicenseAgreement.h"

#include <fstream>
#include <iterator>

#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "MacUserDefaults.h"
#include "QvAgentInstall.h"
#include "ui/Application.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

// Decides whether the user has accepted the agreement, asking in a modal window when the main
// defaults hold no acceptance yet. The static entry point checks the stored flag, builds an owner
// that loads the interface file, has the controller fill in the agreement text, and runs the
// window. Buttons and a closing window both end in the controller's accept or decline methods,
// which set one flag and stop the modal run; the entry point reads that flag afterwards and stores
// an acceptance. The controller belongs to the owner, so the answer must be read while the owner
// still exists.
constexpr const char16_t* kLicenseAgreedKey = u"LicenseAgreed";
/** Far more than any agreement text: a larger file is not one. */
constexpr std::streamoff kMaxLicenseBytes = 4 << 20;

// Shared by all loads; while it is empty, load falls back to MacInterfaceFolder().
CStringW g_interfaceFolder;

std::string Utf8(const CStringW& text)
{
    const CStringA a = QvUnicodeToUtf8(text);
    return std::string(a.GetString(), size_t(a.GetLength()));
}

/** Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF). */
bool IsUtf8(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        int follow = 0;
        // least is the smallest value that needs a sequence of this length. The bytes C0 80 decode
        // to 0, below 0x80, so this overlong form of NUL is refused.
        char32_t value = 0, least = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            follow = 1, value = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2, value = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3, value = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence takes follow + 1 bytes, so a lead byte with too few bytes behind it is
        // refused before p[i] could read past the end.
        if (end - p <= follow)
            return false;
        for (int i = 1; i <= follow; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC starts at 2, becomes 0x82 and ends as
            // 0x20AC.
            value = (value << 6) | (p[i] & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        p += follow + 1;
    }
    return true;
}

bool ReadWholeFile(const CStringW& path, std::string& bytes)
{
    std::ifstream in(Utf8(path), std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    // tellg gives -1 when the seek failed, which the negative test catches. A file of exactly 4
    // MiB is still read.
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxLicenseBytes)
        return false;
    in.seekg(0, std::ios::beg);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

bool QvLicenseTextFromBytes(const std::string& bytes, int encoding, std::string& text)
{
    text.clear();
    // Only UTF-8 is ever asked for; any other encoding reads as no text.
    if (encoding != kLicenseEncodingUtf8 || !IsUtf8(bytes))
        return false;
    std::string::size_type start = 0;
    // With "CODEPAGE 1\r\nText" the line end is found at 10 and the text starts at 12; a lone CR
    // or LF skips one character. A file holding just the CODEPAGE line gives an empty text and
    // still succeeds.
    if (bytes.compare(0, 8, "CODEPAGE") == 0) {
        const std::string::size_type eol = bytes.find_first_of("\r\n");
        if (eol == std::string::npos)
            start = bytes.size();
        else
            start = eol + (bytes.compare(eol, 2, "\r\n") == 0 ? 2 : 1);
    }
    text = bytes.substr(start);
    return true;
}

// ---- the controller ------------------------------------------------------------------------------

LicenseAgreement::LicenseAgreement()
{
    SetAction("onOk:", [this](Responder*) { onOk(); });
    SetAction("onCancel:", [this](Responder*) { onCancel(); });
}

void LicenseAgreement::setInterfaceFolder(const CStringW& folder)
{
    g_interfaceFolder = folder;
}

void LicenseAgreement::setLicenseFile(const CStringW& path, int encoding, const CStringW& title,
                                      const CStringW& accept, const CStringW& decline)
{
    std::string bytes, text;
    // Reading and checking finish before any control is touched, so a failure never leaves new
    // titles beside the old text.
    if (!ReadWholeFile(path, bytes) || !QvLicenseTextFromBytes(bytes, encoding, text)) {
        ZotTraceW(u"LicenseAgreement: cannot read %s as text", path.GetString());
        return;
    }
    if (m_window)
        m_window->SetTitle(Utf8(title));
    if (m_ok)
        m_ok->SetTitle(Utf8(accept));
    if (m_cancel)
        m_cancel->SetTitle(Utf8(decline));
    if (m_licenseText) {
        m_licenseText->SetEditable(false);
        m_licenseText->SetStringValue(text);
        // A screen reader names the text as the window does.
        m_licenseText->SetAccessibilityLabel(Utf8(title));
        m_licenseText->SetSelectedRange(0, 0);
    }
}

void LicenseAgreement::onOk()
{
    // Set before the run is stopped, because ensureLicenseAgreed reads it once RunModalForWindow
    // returns.
    m_agreed = true;
    App().StopModal();
}

void LicenseAgreement::onCancel()
{
    m_agreed = false;
    App().StopModal();
}

bool LicenseAgreement::ensureLicenseAgreed(const CStringW& path, int encoding, const CStringW& title,
                                           const CStringW& accept, const CStringW& decline)
{
    CMacUserDefaults defaults(kQvMainDefaultsId);
    ZotTermErr err;
    CStringW errText;
    // A failed load is traced and not fatal: the lookup below still runs, with false as its
    // default.
    if (!defaults.Load(err, errText))
        ZotTraceW(u"LicenseAgreement: %s", errText.GetString());
    if (defaults.GetBool(kLicenseAgreedKey, false))
        return true;

    // Owns the window and the controller for the rest of this call, so both outlive the modal run.
    LicenseAgreementOwner owner;
    if (!owner.load(g_interfaceFolder, err, errText)) {
        // Without its window the agreement cannot be given: the same as declining.
        ZotTraceW(u"LicenseAgreement: %s", errText.GetString());
        return false;
    }
    LicenseAgreement& controller = *owner.m_licenseDelegate;
    controller.setLicenseFile(path, encoding, title, accept, decline);
    Window& window = *owner.m_licenseWindow;
    window.Center();
    App().RunModalForWindow(window);
    const bool agreed = controller.agreed();
    // A refusal stores nothing, so the next call asks again. An acceptance that cannot be written
    // is traced and still counts for this call.
    if (agreed) {
        defaults.SetBool(kLicenseAgreedKey, true);
        if (!defaults.Synchronize(err, errText))
            ZotTraceW(u"LicenseAgreement: %s", errText.GetString());
    }
    window.OrderOut();
    return agreed;
}

// ---- the window's owner --------------------------------------------------------------------------

/** Closing the window while it runs is a refusal: the run ends instead of waiting for a button
 *  that can no longer be pressed. */
class LicenseAgreementOwner::WindowWatcher final : public WindowDelegate
{
public:
    explicit WindowWatcher(LicenseAgreement& controller) : m_controller(controller) {}
    void WindowNotification(const std::string& name, Window& window) override
    {
        // The modal test keeps a close outside this window's own run from clearing the answer or
        // stopping another window's run.
        if (name == kWindowWillCloseNotification && App().ModalWindow() == &window)
            m_controller.onCancel();
    }

private:
    LicenseAgreement& m_controller;
};

// The watcher keeps a reference to the controller. The header declares m_licenseDelegate before
// m_watcher, so the controller is made first and destroyed last; swapping the two declarations
// would break this.
LicenseAgreementOwner::LicenseAgreementOwner()
    : m_licenseDelegate(std::make_unique<LicenseAgreement>()),
      m_watcher(std::make_unique<WindowWatcher>(*m_licenseDelegate))
{
    SetAction("onOk:", [this](Responder*) { m_licenseDelegate->onOk(); });
    SetAction("onCancel:", [this](Responder*) { m_licenseDelegate->onCancel(); });
}

LicenseAgreementOwner::~LicenseAgreementOwner()
{
    // Members are destroyed in reverse order, the watcher before m_objects. Without this the
    // window would briefly point at a destroyed delegate.
    if (m_objects.window)
        m_objects.window->SetDelegate(nullptr);
}

bool LicenseAgreementOwner::load(const CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    const CStringW from = folder.IsEmpty() ? MacInterfaceFolder() : folder;
    if (!MacLoadLocalizedInterface(from, u"license", this, m_objects, err, errText))
        return false;
    LicenseAgreement& c = *m_licenseDelegate;
    // Outlets were set during the load through SetOutlet. A control of the wrong class counts as
    // missing too, since its cast there gives null.
    if (!m_objects.window || !c.m_licenseText || !c.m_ok || !c.m_cancel) {
        err = ZotErrGeneral;
        errText = u"license: the window or one of its controls is missing";
        return false;
    }
    m_licenseWindow = m_objects.window.get();
    c.m_window = m_licenseWindow;
    // The file's text view is read-only whatever the agreement file holds.
    c.m_licenseText->SetEditable(false);
    // When the user closes the window, ensureLicenseAgreed still calls OrderOut on it after the
    // run, so closing must not release it.
    m_licenseWindow->SetReleasedWhenClosed(false);
    m_licenseWindow->SetDelegate(m_watcher.get());
    c.awakeFromNib();
    return true;
}

bool LicenseAgreementOwner::HasOutlet(const std::string& name) const
{
    // Keep these names in step with SetOutlet, which ignores a name it does not know.
    return name == "m_licenseWindow" || name == "m_licenseText" || name == "m_window" || name == "m_ok" ||
           name == "m_cancel";
}

void LicenseAgreementOwner::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    LicenseAgreement& c = *m_licenseDelegate;
    if (name == "m_licenseWindow")
        m_licenseWindow = object.window;
    else if (name == "m_window")
        c.m_window = object.window;
    else if (name == "m_licenseText")
        c.m_licenseText = std::dynamic_pointer_cast<TextView>(object.view);
    else if (name == "m_ok")
        c.m_ok = std::dynamic_pointer_cast<Button>(object.view);
    else if (name == "m_cancel")
        c.m_cancel = std::dynamic_pointer_cast<Button>(object.view);
}
