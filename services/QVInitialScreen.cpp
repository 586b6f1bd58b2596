// The first-run screen.

#include "QVInitialScreen.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h>

#include "InitialScreenControls.h"
#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "PasswordRequestController.h"
#include "QVMacSettings.h"
#include "QVNotificationMessage.h"
#include "QVSettings.h"
#include "QvAccountService.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

// Passes the length along with the pointer, so the result does not depend on finding a terminator.
std::string ScreenUtf8(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
}

CStringW ScreenWide(const std::string& text)
{
    return QvUtf8ToUnicode(CStringA(text.c_str()));
}

/** The texts of the screen's labels and buttons, by outlet. */
struct ScreenText
{
    const char* outlet;
    unsigned id;
};
// Several outlets share one text: 26911 labels the user id on both account pages, and 26916 the
// master password on three rows. The window title and the button titles are not in this table;
// setUp() sets them directly.
constexpr ScreenText kTexts[] = {
    {"labelTitle", 26901},
    {"labelSelectMode", 26902},
    {"labelOmniaTitle", 26903},
    {"labelOmniaDescription", 26904},
    {"labelDesktopTitle", 26905},
    {"labelDesktopDescription", 26906},
    {"labelQVOCreateTitle", 26907},
    {"labelQVOCreateSelector", 26908},
    {"labelQVOCreateNew", 26909},
    {"labelQVOExisting", 26910},
    {"labelQVOCreateUserId", 26911},
    {"labelQVOCreateEmail", 26912},
    {"labelQVOCreatePassword", 26913},
    {"labelQVOCreateVerifyPassword", 26914},
    {"labelQVOCreateMasterPasswordDiff", 26915},
    {"labelQVOCreateMasterPassword", 26916},
    {"labelQVOCreateVerifyMasterPassword", 26917},
    {"labelQVOExistingUserId", 26911},
    {"labelQVOExistingPassword", 26913},
    {"labelQVOExistingMasterPasswordDiff", 26915},
    {"labelQVOExistingMasterPassword", 26916},
    {"labelQVOExistingSync", 26920},
    {"labelMPCreateTitle", 26921},
    {"labelMPCreateSelector", 26922},
    {"labelMPCreateMasterPassword", 26916},
    {"labelMPCreateVerifyMasterPassword", 26917},
};

// Names both the labels and the entry fields. HasOutlet() accepts these names, and load() demands
// that exactly this many text fields were connected, so a name added here also needs its field in
// the interface file.
const char* const kTextOutlets[] = {
    "labelTitle", "labelSelectMode", "labelOmniaTitle", "labelOmniaDescription", "labelDesktopTitle",
    "labelDesktopDescription", "labelQVOCreateTitle", "labelQVOCreateSelector", "labelQVOCreateNew", "labelQVOExisting", "labelQVOCreateUserId",
    "textQVOCreateUserId", "labelQVOCreateEmail", "textQVOCreateEmail", "labelQVOCreatePassword",
    "textQVOCreatePassword", "labelQVOCreateVerifyPassword", "textQVOCreateVerifyPassword",
    "labelQVOCreateMasterPasswordDiff", "labelQVOCreateMasterPassword", "textQVOCreateMasterPassword",
    "labelQVOCreateVerifyMasterPassword", "textQVOCreateVerifyMasterPassword", "labelQVOExistingUserId",
    "textQVOExistingUserId", "labelQVOExistingPassword", "textQVOExistingPassword",
    "labelQVOExistingMasterPasswordDiff", "labelQVOExistingMasterPassword", "textQVOExistingMasterPassword",
    "labelQVOExistingSync", "labelMPCreateTitle", "labelMPCreateSelector", "labelMPCreateMasterPassword",
    "textMPCreateMasterPassword", "labelMPCreateVerifyMasterPassword", "textMPCreateVerifyMasterPassword",
};

/** Each field's label: what a screen reader reads for the field. */
constexpr std::pair<const char*, const char*> kFieldLabels[] = {
    {"textQVOCreateUserId", "labelQVOCreateUserId"},
    {"textQVOCreateEmail", "labelQVOCreateEmail"},
    {"textQVOCreatePassword", "labelQVOCreatePassword"},
    {"textQVOCreateVerifyPassword", "labelQVOCreateVerifyPassword"},
    {"textQVOCreateMasterPassword", "labelQVOCreateMasterPassword"},
    {"textQVOCreateVerifyMasterPassword", "labelQVOCreateVerifyMasterPassword"},
    {"textQVOExistingUserId", "labelQVOExistingUserId"},
    {"textQVOExistingPassword", "labelQVOExistingPassword"},
    {"textQVOExistingMasterPassword", "labelQVOExistingMasterPassword"},
    {"textMPCreateMasterPassword", "labelMPCreateMasterPassword"},
    {"textMPCreateVerifyMasterPassword", "labelMPCreateVerifyMasterPassword"},
    {"checkQVOCreateMasterPasswordDiff", "labelQVOCreateMasterPasswordDiff"},
    {"checkQVOExistingMasterPasswordDiff", "labelQVOExistingMasterPasswordDiff"},
    {"radioQVOCreateNew", "labelQVOCreateNew"},
    {"radioQVOExisting", "labelQVOExisting"},
};

// For user ids and e-mail addresses, where blanks at the ends are dropped. Passwords are read with
// ScreenWide() instead, so that a blank typed at either end stays part of them.
CStringW ScreenTrimmed(const std::string& text)
{
    CStringW w = ScreenWide(text);
    w.Trim();
    return w;
}

// Moving the item aside and settling it both build their path from this one name, so they act on
// the same file.
CQvObjectName ContactInfoName()
{
    return CQvObjectName(u"Contact Info", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
}

/** What another program does after changing the data folder: forget what was read. */
void RereadDataFolder()
{
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
}

} // namespace

// Forwards only the closing of the window to the screen. The screen owns this watcher and takes it
// off the window in its destructor, so m_owner stays valid for as long as notifications can
// arrive.
class QVInitialScreen::WindowWatcher : public WindowDelegate
{
public:
    explicit WindowWatcher(QVInitialScreen& owner) : m_owner(owner) {}
    void WindowNotification(const std::string& name, Window&) override
    {
        if (name == kWindowWillCloseNotification)
            m_owner.windowWillClose();
    }

private:
    QVInitialScreen& m_owner;
};

// A page outside 0 to 2 falls back to the choice page: 3 becomes 0. The action names must match
// those in the interface file and those given to setAction() in setUp(). The handlers hold a plain
// this, so they must not run after the screen is gone.
QVInitialScreen::QVInitialScreen(unsigned page) : startPage(page > 2 ? 0 : page), m_watcher(std::make_unique<WindowWatcher>(*this))
{
    SetAction("onChooseQVOCreateNew:", [this](Responder*) { onChooseQVOCreateNew(); });
    SetAction("onChooseQVOExisting:", [this](Responder*) { onChooseQVOExisting(); });
    SetAction("onChooseQVOCreateMasterPassword:", [this](Responder*) { onChooseQVOCreateMasterPassword(); });
    SetAction("onChooseQVOExistingMasterPassword:", [this](Responder*) { onChooseQVOExistingMasterPassword(); });
    SetAction("onCreateQVO:", [this](Responder*) { onCreateQVO(); });
    SetAction("onSyncQVO:", [this](Responder*) { onSyncQVO(true); });
    SetAction("onCreateMP:", [this](Responder*) { onCreateMP(); });
    SetAction("onChooseQVO:", [this](Responder*) { onChooseQVO(); });
    SetAction("onChooseMP:", [this](Responder*) { onChooseMP(); });
    SetAction("performClick:", [this](Responder*) { performClick(); });
}

// Cuts each tie through which a callback could still reach this object: observers, timer,
// animation and window delegate. A synchronisation program that is still running is detached, not
// ended. If "Contact Info" is still aside, it is settled as after a failed run, so closing the
// window halfway does not leave the item under its other name.
QVInitialScreen::~QVInitialScreen()
{
    QVNotification& hub = QVNotification::SharedInstance();
    hub.RemoveObserver(m_progressToken);
    hub.RemoveObserver(m_completeToken);
    if (syncCompleteTimer != 0)
        hub.Loop().CancelTimer(syncCompleteTimer);
    if (m_animation)
        m_animation->StopAnimation();
    if (trayAppSync)
        trayAppSync->Detach();
    if (contactInfoAside)
        settleContactInfo(false);
    if (m_objects.window)
        m_objects.window->SetDelegate(nullptr);
}

// Answers for two groups of names: the controls listed here and the text fields in kTextOutlets. A
// new control must be added here as well as in SetOutlet(), and in load()'s check if the screen
// cannot work without it.
bool QVInitialScreen::HasOutlet(const std::string& name) const
{
    static const std::set<std::string> views = {
        "window", "tabContol", "tabQVOCreate", "buttonOmnia", "buttonDesktop", "buttonBackQVO", "buttonBackMP",
        "imgOmnia", "imgDesktop", "radioQVOCreateNew", "radioQVOExisting", "checkQVOCreateMasterPasswordDiff",
        "checkQVOExistingMasterPasswordDiff", "buttonQVOCreate", "buttonQVOSync", "buttonMPCreate",
        "progressQVOExistingSync"};
    if (views.count(name) != 0)
        return true;
    for (const char* t : kTextOutlets)
        if (name == t)
            return true;
    return false;
}

// Each control is cast to the class the screen needs, so an object of another class leaves a null
// pointer, which load() then reports for the controls it checks. Names that match no branch are
// kept in m_texts if they are text fields; anything else is dropped, which makes the count in
// load() fall short.
void QVInitialScreen::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    const std::shared_ptr<View>& v = object.view;
    if (name == "tabContol")
        tabContol = std::dynamic_pointer_cast<TabView>(v);
    else if (name == "tabQVOCreate")
        tabQVOCreate = std::dynamic_pointer_cast<TabView>(v);
    else if (name == "buttonOmnia")
        buttonOmnia = std::dynamic_pointer_cast<QVInitialScreenContainerButton>(v);
    else if (name == "buttonDesktop")
        buttonDesktop = std::dynamic_pointer_cast<QVInitialScreenContainerButton>(v);
    else if (name == "buttonBackQVO")
        buttonBackQVO = std::dynamic_pointer_cast<QVInitialScreenContainerButton>(v);
    else if (name == "buttonBackMP")
        buttonBackMP = std::dynamic_pointer_cast<QVInitialScreenContainerButton>(v);
    else if (name == "imgOmnia")
        imgOmnia = std::dynamic_pointer_cast<QVInitialScreenClickableImage>(v);
    else if (name == "imgDesktop")
        imgDesktop = std::dynamic_pointer_cast<QVInitialScreenClickableImage>(v);
    else if (name == "radioQVOCreateNew")
        radioQVOCreateNew = std::dynamic_pointer_cast<Button>(v);
    else if (name == "radioQVOExisting")
        radioQVOExisting = std::dynamic_pointer_cast<Button>(v);
    else if (name == "checkQVOCreateMasterPasswordDiff")
        checkQVOCreateMasterPasswordDiff = std::dynamic_pointer_cast<Button>(v);
    else if (name == "checkQVOExistingMasterPasswordDiff")
        checkQVOExistingMasterPasswordDiff = std::dynamic_pointer_cast<Button>(v);
    else if (name == "buttonQVOCreate")
        buttonQVOCreate = std::dynamic_pointer_cast<Button>(v);
    else if (name == "buttonQVOSync")
        buttonQVOSync = std::dynamic_pointer_cast<Button>(v);
    else if (name == "buttonMPCreate")
        buttonMPCreate = std::dynamic_pointer_cast<Button>(v);
    else if (name == "progressQVOExistingSync")
        progressQVOExistingSync = std::dynamic_pointer_cast<ProgressIndicator>(v);
    else if (auto field = std::dynamic_pointer_cast<TextField>(v))
        m_texts[name] = field;
}

// Gives null for an unknown name. After load() has succeeded the listed fields exist, which is why
// most callers use the result without a test.
TextField* QVInitialScreen::text(const std::string& name) const
{
    auto it = m_texts.find(name);
    return it == m_texts.end() ? nullptr : it->second.get();
}

bool QVInitialScreen::load(const CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    // The interface file uses the screen's own view classes, so they must be registered before it
    // is loaded. Otherwise the casts in SetOutlet() would not find their types.
    QvRegisterInitialScreenViewClasses();
    m_folder = ScreenUtf8(folder);
    if (!MacLoadLocalizedInterface(folder, u"QVInitialScreen", this, m_objects, err, errText))
        return false;
    // From here on setUp() and the handlers use these controls without testing them. The two
    // pictures, imgOmnia and imgDesktop, are not required, so setUp() tests them before use.
    if (!m_objects.window || !tabContol || !tabQVOCreate || !buttonOmnia || !buttonDesktop || !buttonBackQVO ||
        !buttonBackMP || !radioQVOCreateNew || !radioQVOExisting || !checkQVOCreateMasterPasswordDiff ||
        !checkQVOExistingMasterPasswordDiff || !buttonQVOCreate || !buttonQVOSync || !buttonMPCreate ||
        !progressQVOExistingSync || m_texts.size() != std::size(kTextOutlets)) {
        err = ZotErrGeneral;
        errText = u"QVInitialScreen: the interface lacks some of the screen's controls";
        return false;
    }
    // The delegate is set only after the check, so a window that lacks controls is never wired to
    // the screen.
    m_objects.window->SetDelegate(m_watcher.get());
    setUp();
    return true;
}

// The order counts. Texts come first because the accessibility names are read back from the
// labels, the row layouts are recorded before a click can animate them, and the flags for existing
// data are set before the boxes are clicked according to them.
void QVInitialScreen::setUp()
{
    const Color white = Color::Rgba(1, 1, 1, 1);
    for (const ScreenText& t : kTexts)
        if (TextField* f = text(t.outlet))
            f->SetStringValue(ScreenUtf8(CLocalizedString(t.id)));
    m_objects.window->SetTitle(ScreenUtf8(CLocalizedString(26900)));
    buttonQVOCreate->SetTitle(ScreenUtf8(CLocalizedString(26918)));
    buttonQVOSync->SetTitle(ScreenUtf8(CLocalizedString(26919)));
    buttonMPCreate->SetTitle(ScreenUtf8(CLocalizedString(26923)));

    // Text styles, all white on the dark ground.
    for (const char* title : {"labelTitle", "labelQVOCreateTitle", "labelMPCreateTitle"}) {
        text(title)->SetFont(Font::LabelFont(20));
        text(title)->SetAlignment(TextAlignment::Center);
    }
    for (const char* sub : {"labelSelectMode", "labelQVOCreateSelector", "labelMPCreateSelector"}) {
        text(sub)->SetFont(Font::LabelFont(13));
        text(sub)->SetAlignment(TextAlignment::Center);
    }
    for (const char* choice : {"labelOmniaTitle", "labelDesktopTitle"}) {
        text(choice)->SetFont(Font::BoldSystemFont(13));
        text(choice)->SetAlignment(TextAlignment::Center);
    }
    for (const char* description : {"labelOmniaDescription", "labelDesktopDescription"}) {
        text(description)->SetFont(Font::LabelFont(13));
        text(description)->SetAlignment(TextAlignment::Left);
    }
    for (const auto& [name, field] : m_texts) {
        field->SetTextColor(white);
        // Picks the captions of fields, boxes and radio buttons, leaving out headings and
        // descriptions. "labelSelectMode" is named apart because it does not contain "Selector".
        // For example, "labelQVOCreateUserId" becomes small and right-aligned, "labelQVOCreateNew"
        // regular and left-aligned, and "labelQVOCreateMasterPasswordDiff" small and left-aligned.
        if (name.rfind("label", 0) == 0 && name.find("Title") == std::string::npos &&
            name.find("Selector") == std::string::npos && name != "labelSelectMode" &&
            name.find("Description") == std::string::npos && name != "labelQVOExistingSync") {
            const bool beside = name.find("Diff") != std::string::npos || name == "labelQVOCreateNew" ||
                                name == "labelQVOExisting";
            field->SetControlSize(beside && name.find("Diff") == std::string::npos ? ControlSize::Regular
                                                                                    : ControlSize::Small);
            field->SetAlignment(beside ? TextAlignment::Left : TextAlignment::Right);
        }
        // Runs after the white colour was set for the whole map and takes it back for the entry
        // fields, whose names begin with "text".
        if (name.rfind("text", 0) == 0)
            field->SetTextColor(std::nullopt); // entry fields keep their own colours
    }
    for (const auto& [field, label] : kFieldLabels) {
        std::string name = text(label)->StringValue();
        // Drops the colons at the end of the caption, so that "Email:" is read out as "Email".
        while (!name.empty() && name.back() == ':')
            name.pop_back();
        const std::map<std::string, std::shared_ptr<Button>> boxes = {
            {"checkQVOCreateMasterPasswordDiff", checkQVOCreateMasterPasswordDiff},
            {"checkQVOExistingMasterPasswordDiff", checkQVOExistingMasterPasswordDiff},
            {"radioQVOCreateNew", radioQVOCreateNew},
            {"radioQVOExisting", radioQVOExisting}};
        // Entry fields are found in the text map; boxes and radio buttons are not in it and come
        // from the small table above. The same caption serves as the accessible name in both
        // cases.
        if (TextField* f = text(field)) {
            f->SetAccessibilityLabel(name);
        } else if (auto it = boxes.find(field); it != boxes.end()) {
            // The text beside a box or radio button is its name, and a click on it clicks the button.
            it->second->SetAccessibilityLabel(name);
            if (auto* clickable = dynamic_cast<QVInitialScreenClickableLabel*>(text(label)))
                clickable->setBuddyButton(it->second);
        }
    }

    // 2. Opened elsewhere than on the choice, there is no way back to it.
    if (startPage != 0) {
        buttonBackQVO->SetHidden(true);
        buttonBackMP->SetHidden(true);
    }

    // 3. The buttons' pictures and actions.
    buttonOmnia->setStateImageNames(m_folder, "fs_button_rec", "fs_button_rec_on", "fs_button_rec_press");
    buttonDesktop->setStateImageNames(m_folder, "fs_container_button", "fs_container_button_on",
                                      "fs_container_button_press");
    buttonOmnia->setTarget(this);
    buttonOmnia->setAction("onChooseQVO:");
    buttonOmnia->setAccessibleName(text("labelOmniaTitle")->StringValue());
    buttonDesktop->setTarget(this);
    buttonDesktop->setAction("onChooseMP:");
    buttonDesktop->setAccessibleName(text("labelDesktopTitle")->StringValue());
    const std::string back = ScreenUtf8(CLocalizedString(26924));
    for (const auto& b : {buttonBackQVO, buttonBackMP}) {
        b->setStateImageNames(m_folder, "fs_goback", "fs_goback_on", "fs_goback_press");
        b->setTarget(this);
        b->setAction("performClick:");
        b->setAccessibleName(back);
        for (const auto& sub : b->Subviews())
            if (auto* label = dynamic_cast<TextField*>(sub.get())) {
                label->SetStringValue(back);
                label->SetTextColor(white);
                label->SetFont(Font::LabelFont(13));
            }
    }
    std::string error;
    if (imgOmnia)
        imgOmnia->setImage(Image::FromFile(m_folder + "/fs_omnia.png", error));
    if (imgDesktop)
        imgDesktop->setImage(Image::FromFile(m_folder + "/fs_desktop.png", error));

    // 4. The two layouts of each account tab's master-password rows.
    auto record = [&](Rows& rows, const std::shared_ptr<View>& button, std::vector<const char*> labels,
                      std::vector<const char*> fields) {
        rows.views.push_back(button);
        rows.shown.push_back(button->Frame());
        const Rect firstLabel = text(labels.front())->Frame();
        const Rect firstField = text(fields.front())->Frame();
        // Raised: the button's top level with the top of the first label.
        const Rect raised(button->Frame().MinX(), firstLabel.MaxY() - button->Frame().Height(),
                          button->Frame().Width(), button->Frame().Height());
        rows.collapsed.push_back(raised);
        for (const char* l : labels) {
            rows.views.push_back(m_texts[l]);
            rows.shown.push_back(m_texts[l]->Frame());
            // Every folded label shrinks to height 0 at the top edge of the first one, so a second
            // row slides out from under the first when the rows open.
            rows.collapsed.push_back(Rect(firstLabel.MinX(), firstLabel.MaxY(), firstLabel.Width(), 0));
        }
        for (const char* f : fields) {
            rows.views.push_back(m_texts[f]);
            rows.shown.push_back(m_texts[f]->Frame());
            rows.collapsed.push_back(Rect(firstField.MinX(), firstField.MaxY(), firstField.Width(), 0));
        }
        for (std::size_t i = 0; i < rows.views.size(); ++i) {
            rows.views[i]->SetFrame(rows.collapsed[i]);
            if (i > 0) {
                rows.views[i]->SetHidden(true);
                rows.views[i]->SetAlphaValue(0);
            }
        }
    };
    record(m_rows[0], buttonQVOCreate, {"labelQVOCreateMasterPassword", "labelQVOCreateVerifyMasterPassword"},
           {"textQVOCreateMasterPassword", "textQVOCreateVerifyMasterPassword"});
    record(m_rows[1], buttonQVOSync, {"labelQVOExistingMasterPassword"}, {"textQVOExistingMasterPassword"});

    // The synchronisation's label and bar show only while it runs.
    text("labelQVOExistingSync")->SetHidden(true);
    progressQVOExistingSync->SetHidden(true);

    // 5. What exists already.
    mode0_createMP = !g_Settings.DoesProtectedDataExist();
    // An empty session password means that the existing-account page must get one from its own
    // field when the account is only stored.
    mode1_askMP = g_pSharedData->GetMasterPassword().IsEmpty();
    checkQVOCreateMasterPasswordDiff->SetHidden(!mode0_createMP);
    text("labelQVOCreateMasterPasswordDiff")->SetHidden(!mode0_createMP);

    // 6. Opened from the options: an existing account is only stored.
    if (startPage != 0) {
        mode1_noBatchSync = true;
        checkQVOExistingMasterPasswordDiff->SetHidden(true);
        text("labelQVOExistingMasterPasswordDiff")->SetHidden(true);
        // The box itself is hidden here, so the click is the way its master-password row gets
        // opened.
        if (mode1_askMP)
            checkQVOExistingMasterPasswordDiff->PerformClick();
    }

    // 7. The first page.
    tabContol->SelectTabViewItemAtIndex(static_cast<long>(startPage));
    tabQVOCreate->SelectTabViewItemAtIndex(0);
    radioQVOCreateNew->SetState(kOnState);
    radioQVOExisting->SetState(kOffState);
    // A click rather than a plain state change, so that the handler flips mode0_useMP and opens
    // the rows together with the box.
    if (mode0_createMP)
        checkQVOCreateMasterPasswordDiff->PerformClick();
    // The rows shown at set-up take their places at once.
    if (m_animation) {
        // Going to the end before stopping puts the views at their final frames; stopping alone
        // would leave them where the animation was.
        m_animation->SetCurrentProgress(1.0);
        m_animation->StopAnimation();
        m_animation.reset();
    }
    focusPage();

    // 8. Progress of any synchronisation; its end only while ours runs.
    QVNotification& hub = QVNotification::SharedInstance();
    // This observer stays for the life of the screen, and SyncProgress() ignores reports that come
    // while no synchronisation of this screen runs. The one for the end of a run is added by
    // setInSync().
    m_progressToken = hub.AddObserver(kQVCommonNotifications, QVCommon_SyncProgress, [this](const QVDistributedNotification& n) {
        SyncProgress(QvInfoDouble(n.userInfo, kQVProgressKey));
    });
}

// Puts the cursor in the first field of the page shown, or on the first choice button. It must run
// after the tab has been changed, because it reads the selected index. The target is also made the
// window's initial responder, so it holds when the window is shown only later.
void QVInitialScreen::focusPage()
{
    Window* w = window();
    if (w == nullptr)
        return;
    View* target = nullptr;
    switch (tabContol->IndexOfSelectedTabViewItem()) {
    case 0:
        target = buttonOmnia.get();
        break;
    case 1:
        target = text(tabQVOCreate->IndexOfSelectedTabViewItem() == 0 ? "textQVOCreateUserId"
                                                                       : "textQVOExistingUserId");
        break;
    default:
        target = text("textMPCreateMasterPassword");
        break;
    }
    w->SetInitialFirstResponder(target);
    w->MakeFirstResponder(target);
}

// ---- navigation ----

void QVInitialScreen::onChooseQVO()
{
    tabContol->SelectTabViewItemAtIndex(1);
    focusPage();
}

void QVInitialScreen::onChooseMP()
{
    tabContol->SelectTabViewItemAtIndex(2);
    focusPage();
}

void QVInitialScreen::onChooseQVOCreateNew()
{
    // While a synchronisation runs the page must stay, because completeSync() reads its fields.
    // The click is undone by deriving this button from the other one: with "existing" on, this one
    // goes back to off.
    if (inSync) {
        radioQVOCreateNew->SetState(radioQVOExisting->State() == kOnState ? kOffState : kOnState);
        return;
    }
    tabQVOCreate->SelectTabViewItemAtIndex(0);
    radioQVOCreateNew->SetState(kOnState);
    radioQVOExisting->SetState(kOffState);
    focusPage();
}

void QVInitialScreen::onChooseQVOExisting()
{
    // The mirror image of the case above: the state follows from the other radio button, so one of
    // the two stays on.
    if (inSync) {
        radioQVOExisting->SetState(radioQVOCreateNew->State() == kOnState ? kOffState : kOnState);
        return;
    }
    tabQVOCreate->SelectTabViewItemAtIndex(1);
    radioQVOCreateNew->SetState(kOffState);
    radioQVOExisting->SetState(kOnState);
    focusPage();
}

void QVInitialScreen::performClick()
{
    // Going back to the choice page is refused during a synchronisation, since its fields and
    // progress bar belong to the page shown.
    if (inSync)
        return;
    tabContol->SelectTabViewItemAtIndex(0);
    focusPage();
}

// ---- master-password rows ----

void QVInitialScreen::onChooseQVOCreateMasterPassword()
{
    // The flag is what counts, and the box is set from it. That keeps the two together whether or
    // not the click has already changed the box.
    mode0_useMP = !mode0_useMP;
    checkQVOCreateMasterPasswordDiff->SetState(mode0_useMP ? kOnState : kOffState);
    showControls(false, mode0_useMP);
}

void QVInitialScreen::onChooseQVOExistingMasterPassword()
{
    // A click during a synchronisation is undone from the flag, because completeSync() uses
    // mode1_useMP to choose which field holds the master password.
    if (inSync) {
        checkQVOExistingMasterPasswordDiff->SetState(mode1_useMP ? kOnState : kOffState);
        return;
    }
    mode1_useMP = !mode1_useMP;
    checkQVOExistingMasterPasswordDiff->SetState(mode1_useMP ? kOnState : kOffState);
    showControls(true, mode1_useMP);
}

// Moves the rows of one account page between the two layouts recorded in setUp(). The start is the
// present frame, not the recorded one, so a second click during the 0.3 seconds turns the movement
// round without a jump.
void QVInitialScreen::showControls(bool existingTab, bool show)
{
    if (m_animation) {
        // A change while the last one runs starts from where that one is.
        m_animation->StopAnimation();
        m_animation.reset();
    }
    const Rows& rows = m_rows[existingTab ? 1 : 0];
    std::vector<ViewAnimation::Target> targets;
    for (std::size_t i = 0; i < rows.views.size(); ++i) {
        ViewAnimation::Target t;
        t.view = rows.views[i];
        t.startFrame = rows.views[i]->Frame();
        t.endFrame = show ? rows.shown[i] : rows.collapsed[i];
        // The button at index 0 only changes place. The rows are unhidden before a fade-in,
        // because a hidden view would not show while it fades.
        if (i > 0) {
            t.effect = show ? ViewAnimationEffect::FadeIn : ViewAnimationEffect::FadeOut;
            if (show)
                rows.views[i]->SetHidden(false);
        }
        targets.push_back(std::move(t));
    }
    m_animation = std::make_unique<ViewAnimation>(std::move(targets));
    m_animation->SetDuration(0.3);
    m_animation->SetBlockingMode(AnimationBlockingMode::Nonblocking);
    // The modal mode is included because the screen may run as a modal window, where a
    // default-mode animation would stand still.
    m_animation->SetRunLoopModes({platform::kDefaultMode, kModalPanelRunLoopMode});
    m_animation->StartAnimation();
}

// ---- master password only ----

void QVInitialScreen::onCreateMP()
{
    if (!createMasterPassword(ScreenWide(text("textMPCreateMasterPassword")->StringValue()),
                              ScreenWide(text("textMPCreateVerifyMasterPassword")->StringValue())))
        return;
    // The result is stored before the screen is ended, as DoModalSelectPage() returns it once its
    // wait is over. When the password is refused, nothing is closed and the user can try again.
    result = true;
    isRunning = false;
    stopModal();
}

// Checks the rules for a new password first and the repetition second, so a password that fails
// both gets the message about the rules. Nothing is changed until both pass. Then the stored items
// are protected with the new password before the session takes it over, and the settings are told
// last.
bool QVInitialScreen::createMasterPassword(const CStringW& password, const CStringW& verify)
{
    CStringW explanation;
    if (!g_Settings.IsNewMasterPasswordCorrect(nullptr, password, explanation)) {
        reportError(CLocalizedString(1816, explanation));
        return false;
    }
    if (password != verify) {
        reportError(CLocalizedString(1816, CLocalizedString(1818)));
        return false;
    }
    QvProtectContactInfoWithNewMasterPassword(password);
    QvProtectQVOWithNewMasterPassword(password);
    g_pSharedData->SetMasterPassword(password);
    QVMacSettings::sharedInstance().settingsChanged();
    return true;
}

// ---- new online account ----

void QVInitialScreen::onCreateQVO()
{
    const CStringW login = ScreenTrimmed(text("textQVOCreateUserId")->StringValue());
    const CStringW email = ScreenTrimmed(text("textQVOCreateEmail")->StringValue());
    const CStringW password = ScreenWide(text("textQVOCreatePassword")->StringValue());
    const CStringW verify = ScreenWide(text("textQVOCreateVerifyPassword")->StringValue());

    // 1. A first master password: typed apart, or the account's own.
    CStringW created;
    // Without the separate box, the account's password and its repetition stand in for the master
    // password, so a mismatch between them already ends here. The master password made here stays
    // in force if a later step fails.
    if (mode0_createMP) {
        const CStringW mp = mode0_useMP ? ScreenWide(text("textQVOCreateMasterPassword")->StringValue()) : password;
        const CStringW mpVerify = mode0_useMP ? ScreenWide(text("textQVOCreateVerifyMasterPassword")->StringValue()) : verify;
        if (!createMasterPassword(mp, mpVerify))
            return;
        created = mp;
        mode0_createMP = false; // a second attempt uses the session's
    }

    // 2. What protects the account's login item: never an empty password.
    CStringW masterPassword = created.IsEmpty() ? g_pSharedData->GetMasterPassword() : created;
    if (masterPassword.IsEmpty()) {
        // Protected data means that a master password exists and is asked for; without any, a new
        // one is requested. Cancelling and leaving it empty are treated alike and end the attempt.
        const unsigned mode = g_Settings.DoesProtectedDataExist() ? kPasswordRequestMaster : kPasswordRequestNewMaster;
        CStringW typed;
        if (!PasswordRequestController::doModalWithParent(window(), mode, nullptr, typed) || typed.IsEmpty()) {
            reportError(CLocalizedString(1817, CLocalizedString(1823)));
            return;
        }
        masterPassword = typed;
    }

    // 3.
    if (password != verify) {
        reportError(CLocalizedString(1817, CLocalizedString(1818)));
        return;
    }

    // 4.
    CStringW message;
    // On failure the window stays open with its fields filled, and result is still false.
    if (!createQVOAccount(password, login, email, nullptr, message)) {
        reportError(message);
        return;
    }

    // 5. Created: that counts as set up even when its login item cannot be stored.
    result = true;
    CStringW storeError;
    if (!QVMacSettings::setQVOAccountWithMasterPassword(masterPassword, login, password, &storeError))
        reportError(CLocalizedString(1820, CLocalizedString(1819)));
    QVNotification::SharedInstance().NotifySyncNow(true);
    isRunning = false;
    stopModal();
}

// ---- existing online account ----

bool QVInitialScreen::checkedMasterPassword(CStringW& masterPassword)
{
    if (!mode1_askMP) {
        masterPassword = g_pSharedData->GetMasterPassword();
        if (!masterPassword.IsEmpty())
            return true;
    }
    // No master password in the session: the one typed in the row shown.
    const CStringW typed = ScreenWide(text("textQVOExistingMasterPassword")->StringValue());
    if (typed.IsEmpty()) {
        reportError(CLocalizedString(1816, CLocalizedString(1823)));
        return false;
    }
    switch (g_Settings.IsThisMasterPassword(typed)) {
    case eMasterPasswordNothingProtected:
        // Nothing is protected yet, so the typed password becomes the new master password. It is
        // passed as its own repetition because this page has a single field for it, which leaves
        // the rules as the only check.
        if (!createMasterPassword(typed, typed))
            return false;
        break;
    case eMasterPasswordCorrect:
    case eMasterPasswordMixed:
        // A password that opens all or part of the data is accepted and added to the cached ones.
        g_Settings.AddCachedPassword(typed);
        break;
    default:
        reportError(CLocalizedString(1826));
        return false;
    }
    masterPassword = typed;
    return true;
}

// Works in one of two ways: it only stores the account when the screen was opened from the
// options, or it starts the menu-bar program and returns while that runs. In the second case the
// outcome arrives later in completeSync(), by notification or by timer. completeSync() may also
// call this method again to retry.
void QVInitialScreen::onSyncQVO(bool withSender)
{
    if (inSync)
        return;
    const CStringW login = ScreenTrimmed(text("textQVOExistingUserId")->StringValue());
    const CStringW password = ScreenWide(text("textQVOExistingPassword")->StringValue());
    // The one-time code is taken out and cleared at once, so it serves a single attempt. A later
    // run without a new code sends an empty line in its place.
    const CStringW otp = qvoOTP;
    qvoOTP.Empty();

    // 2. Store only.
    if (mode1_noBatchSync) {
        CStringW masterPassword;
        if (!checkedMasterPassword(masterPassword))
            return;
        CStringW storeError;
        if (!QVMacSettings::setQVOAccountWithMasterPassword(masterPassword, login, password, &storeError)) {
            reportError(CLocalizedString(1819));
            return;
        }
        QVNotification::SharedInstance().NotifySyncNow(true);
        result = true;
        isRunning = false;
        stopModal();
        return;
    }

    // 3. A first synchronisation in the menu-bar program's batch mode.
    setInSync(true);
    CStringW asideError;
    // Must precede the start of the program, so that the local item is out of the way when the
    // account's data comes down. If the move fails, nothing has been started and unlocking the
    // page is enough.
    if (!setContactInfoAside(asideError)) {
        reportError(CLocalizedString(1816, asideError));
        setInSync(false);
        return;
    }
    QVNotification& hub = QVNotification::SharedInstance();
    // The hub's switch is set before the force-quit message goes out, since it governs how that
    // message is treated. A running menu-bar program is asked to quit before a new one is started
    // in batch mode.
    hub.SetReflectOnForceQuit(false);
    hub.NotifyForceQuitWithBundleId(kQVTrayIconBundleId);

    platform::SpawnOptions options;
    // The first attempt passes "--syncQVO"; the retry after the user's consent in completeSync()
    // passes "--syncQVOovrLocks". Only the login is on the argument list.
    options.argv = {QVMacSettings::trayAppPath(), withSender ? "--syncQVO" : "--syncQVOovrLocks", ScreenUtf8(login)};
    options.stdinMode = platform::StreamMode::Pipe;
    options.stdoutMode = platform::StreamMode::Null;
    auto child = std::make_unique<platform::ChildProcess>();
    std::string error;
    if (!platform::Spawn(options, *child, error)) {
        // Handled like a failed run: 18 is 0x12 and so has a bit of the 0xF0 group set.
        // completeSync() then puts "Contact Info" back and unlocks the page.
        completeSync(18, CLocalizedString(1822), {});
        return;
    }
    // The secrets go through the pipe, never the argument list.
    const std::string input = ScreenUtf8(password) + "\n" + ScreenUtf8(otp) + "\n";
    // A pipe may take less than it is offered. If 12 of 20 bytes are written, done becomes 12 and
    // the next turn offers the other 8. An interrupted write is repeated without moving on.
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(child->StdinFd(), input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the program ended already: its end tells the outcome
        done += static_cast<std::size_t>(n);
    }
    // Closing the pipe shows the program the end of its input.
    child->CloseStdin();
    lastSyncPid = child->Pid();
    trayAppSync = std::move(child);
    m_exitSeen = false;
    // Looks at the program once a second. The modal mode is listed so that the check goes on when
    // the screen is run modally or an alert is open.
    syncCompleteTimer = hub.Loop().AddTimer(
        std::chrono::seconds(1), [this] { waitForSyncComplete(); }, std::chrono::seconds(1),
        {platform::kDefaultMode, kModalPanelRunLoopMode});
}

// Switches the page between entry and running, and keeps the observer for the end in step with
// that. The token is tested both ways, so calling it twice with the same value neither adds a
// second observer nor removes one twice.
void QVInitialScreen::setInSync(bool on)
{
    inSync = on;
    buttonQVOSync->SetEnabled(!on);
    text("labelQVOExistingSync")->SetHidden(!on);
    progressQVOExistingSync->SetHidden(!on);
    if (on) {
        progressQVOExistingSync->SetIndeterminate(true);
        progressQVOExistingSync->StartAnimation();
    } else {
        progressQVOExistingSync->StopAnimation();
    }
    for (const char* f : {"textQVOExistingUserId", "textQVOExistingPassword", "textQVOExistingMasterPassword"})
        text(f)->SetEditable(!on);
    QVNotification& hub = QVNotification::SharedInstance();
    if (on && m_completeToken == 0) {
        m_completeToken =
            hub.AddObserver(kQVCommonNotifications, QVCommon_SyncComplete, [this](const QVDistributedNotification& n) {
                SyncComplete(static_cast<int>(QvInfoInt(n.userInfo, kQVResultKey)),
                             QvInfoString(n.userInfo, kQVErrorKey), 0, 0, n.userInfo);
            });
    } else if (!on && m_completeToken != 0) {
        hub.RemoveObserver(m_completeToken);
        m_completeToken = 0;
    }
}

// The fallback for a program that ends without its notification. One tick notices the end and the
// next one acts on it. If the notification comes in between, completeSync() cancels the timer and
// drops the process, and this method is not reached again.
void QVInitialScreen::waitForSyncComplete()
{
    if (!trayAppSync)
        return;
    platform::ExitStatus status;
    std::string error;
    if (!m_exitSeen) {
        // A wait of 0 milliseconds only polls, so the window stays responsive. A timeout means the
        // program is still running.
        if (!trayAppSync->WaitFor(std::chrono::milliseconds(0), false, status, error) || status.timedOut)
            return;
        // Ended: its "QVSyncComplete", sent before the end, gets one more turn to arrive.
        m_exitSeen = true;
        m_exitStatus = status;
        return;
    }
    // The program has ended, so a busy mark still standing is cleared before the outcome is
    // reported.
    if (QvGetSyncBusy() != 0)
        QvSetSyncBusy(0);
    // Exit status 0 only after a successful run.
    if (m_exitStatus.Succeeded())
        completeSync(2, CLocalizedString(1821, CStringW()), {});
    else
        completeSync(18, CLocalizedString(1824), {});
}

void QVInitialScreen::SyncComplete(int status, const std::string& error, std::uint64_t, std::uint64_t,
                                   const QVUserInfo& extra)
{
    // A notification that arrives after the run was settled, or with no run going, is dropped
    // here, so one run is not completed twice.
    if (!inSync)
        return;
    completeSync(status, ScreenWide(error), extra);
}

// The single end of a run, reached from the notification, from the timer and from a failed start.
// It first ends the running state, then either settles a failure, perhaps with a retry, or stores
// the account and closes the screen.
void QVInitialScreen::completeSync(int status, const CStringW& error, const QVUserInfo& extra)
{
    // 1.
    if (syncCompleteTimer != 0) {
        QVNotification::SharedInstance().Loop().CancelTimer(syncCompleteTimer);
        syncCompleteTimer = 0;
    }
    if (trayAppSync) {
        // It may still be ending after its notification: reaped in the background.
        trayAppSync->Detach();
        trayAppSync.reset();
    }
    const CStringW login = ScreenTrimmed(text("textQVOExistingUserId")->StringValue());
    const CStringW password = ScreenWide(text("textQVOExistingPassword")->StringValue());
    // Without the separate box, the account's password is tried as the master password; it is
    // checked before use further down.
    CStringW candidate = mode1_useMP ? ScreenWide(text("textQVOExistingMasterPassword")->StringValue()) : password;
    // Must come before any retry, since onSyncQVO() returns at once while inSync is set.
    setInSync(false);

    // 2. Failure.
    if ((status & 0xF0) != 0) {
        // Done before the questions below, because a retry moves the item aside again and needs it
        // back in its place.
        settleContactInfo(false);
        if (!mode1_noBatchSync) {
            if ((status & 0x1000) != 0) {
                // On yes the run is repeated with withSender false, which selects the other
                // command-line switch. On no the method ends without a further message, as the
                // question has already told the user.
                if (QvErrorBox(QVB_WARNING, window(), CLocalizedString(2743), nullptr, QV_MB_YESNO) == QV_IDYES)
                    onSyncQVO(false);
                return;
            }
            if ((status & 0x20000) != 0) {
                const CStringW channel = ScreenWide(QvInfoString(extra, "altAuthChannel"));
                CStringW code;
                // The code is handed over through qvoOTP, which onSyncQVO() reads and clears.
                // Cancelling leaves the page open for another try.
                if (PasswordRequestController::doModalWithParent(window(), kPasswordRequestOneTimeCode, nullptr, code,
                                                                 &channel)) {
                    qvoOTP = code;
                    onSyncQVO(true);
                }
                return;
            }
        }
        CStringW text = error;
        // Used only when the program sent no text. The bits are tested in order, so 0x30 gives
        // 26925, 0x10 gives 26926, and the remaining cases give 26927.
        if (text.IsEmpty())
            text = CLocalizedString((status & 0x20) != 0 ? 26925 : (status & 0x10) != 0 ? 26926 : 26927);
        reportError(text);
        return;
    }

    // 3. Success: the data came down.
    settleContactInfo(true);
    // Called here as well because settleContactInfo() returns early, without rereading, when
    // nothing had been moved aside.
    RereadDataFolder();
    if (!mode1_noBatchSync) {
        bool store = true;
        // The check comes after the rereading, since it must run against the data that has just
        // come down. An empty candidate counts as wrong without being tried.
        const EnMasterPasswordCheckingResult check =
            candidate.IsEmpty() ? eMasterPasswordWrong : g_Settings.IsThisMasterPassword(candidate);
        if (check == eMasterPasswordNothingProtected || check == eMasterPasswordWrong) {
            const CStringW caption = CLocalizedString(1825);
            const CStringW message = CLocalizedString(1826);
            CStringW typed;
            // With nothing protected a new master password is requested; otherwise the existing
            // one is asked for, with a caption and message that explain why. If the user cancels
            // or leaves it empty, the account is not stored, but the run still counts as a
            // success.
            const bool typedOk =
                check == eMasterPasswordNothingProtected
                    ? PasswordRequestController::doModalWithParent(window(), kPasswordRequestNewMaster, nullptr, typed)
                    : PasswordRequestController::doModalWithParent(window(), kPasswordRequestMaster, nullptr, typed,
                                                                   &caption, &message);
            store = typedOk && !typed.IsEmpty();
            if (store)
                candidate = typed;
        }
        if (store) {
            CStringW storeError;
            if (!QVMacSettings::setQVOAccountWithMasterPassword(candidate, login, password, &storeError))
                reportError(CLocalizedString(1821, CLocalizedString(1819)));
            g_Settings.AddCachedPassword(candidate);
        }
    }
    // 4.
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedInitialized);
    isRunning = false;
    if (Window* w = window())
        App().PostEvent(Event::Mouse(EventType::MouseMoved, w, Point{0, 0}), true);
    result = true;
    stopModal();
}

void QVInitialScreen::SyncProgress(double percent)
{
    if (!inSync)
        return;
    // Below 1 the bar shows activity without a figure; from 1 on it shows the value. A report of
    // 0.4 keeps it moving, and 35 sets it to 35. It is stopped before it becomes determinate.
    if (percent < 1) {
        progressQVOExistingSync->SetIndeterminate(true);
        progressQVOExistingSync->StartAnimation();
    } else {
        progressQVOExistingSync->StopAnimation();
        progressQVOExistingSync->SetIndeterminate(false);
        progressQVOExistingSync->SetDoubleValue(percent);
    }
}

// ---- the local "Contact Info" around a first synchronisation ----

bool QVInitialScreen::setContactInfoAside(CStringW& errText)
{
    const CStringW path = g_Settings.GetFullPathWExt(ContactInfoName());
    const CStringW aside = ZotConcatFilePath(g_Settings.GetRootUserDataDir(), kQvContactInfoAsideName);
    const std::string from = ScreenUtf8(path), to = ScreenUtf8(aside);
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link counts as present even if its target is
    // gone.
    if (::lstat(from.c_str(), &st) != 0) {
        contactInfoAside = false; // none here: nothing to keep
        return true;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        errText = u"Cannot move file " + path + u":\n" + ScreenWide(std::strerror(errno));
        return false;
    }
    contactInfoAside = true;
    // The settings have read the item under its old name, so the folder is read again once it has
    // moved.
    RereadDataFolder();
    return true;
}

void QVInitialScreen::settleContactInfo(bool succeeded)
{
    if (!contactInfoAside)
        return;
    // Cleared first, so a second call, for instance from the destructor, does nothing.
    contactInfoAside = false;
    const CStringW path = g_Settings.GetFullPathWExt(ContactInfoName());
    const std::string from = ScreenUtf8(ZotConcatFilePath(g_Settings.GetRootUserDataDir(), kQvContactInfoAsideName));
    const std::string to = ScreenUtf8(path);
    struct stat st {};
    const bool cameDown = ::lstat(to.c_str(), &st) == 0;
    // Decided by what now lies under the usual name. If the run succeeded and an item came down,
    // the local copy is deleted. If nothing came down, the copy goes back, whether or not the run
    // succeeded. Renaming only in that case keeps it from replacing an item that has just arrived.
    if (succeeded && cameDown)
        ::unlink(from.c_str());
    else if (!cameDown)
        ::rename(from.c_str(), to.c_str());
    // A failed run that still brought the account's: that one stays, and so
    // does the copy, under its own name, so nothing of this computer is lost.
    RereadDataFolder();
}

// ---- reports and ending ----

void QVInitialScreen::reportError(const CStringW& text)
{
    if (text.IsEmpty()) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"text != nil", 0);
        return;
    }
    auto panel = std::make_shared<Alert>();
    panel->SetStyle(AlertStyle::Critical);
    panel->SetMessageText(ScreenUtf8(CLocalizedString(237)));
    panel->SetInformativeText(ScreenUtf8(text));
    panel->AddButton(ScreenUtf8(CLocalizedString(10198)));
    // The member keeps the alert alive after this method has returned, while the sheet is still
    // open.
    m_errorPanel = panel;
    lastError = text;
    Window* w = window();
    if (w == nullptr || !w->IsVisible()) {
        panel->RunModal();
        m_errorPanel.reset();
        return;
    }
    // The handler holds the alert weakly, so the alert and its own handler do not keep each other
    // alive.
    std::weak_ptr<Alert> shown = panel;
    panel->BeginSheetModalForWindow(*w, [this, shown](long) {
        if (std::shared_ptr<Alert> ended = shown.lock()) {
            ended->GetWindow().OrderOut();
            // Compared first, because a newer error may have taken the member's place; that one
            // must stay.
            if (m_errorPanel == ended)
                m_errorPanel.reset();
        }
    });
}

// Closing the window leaves result as it was, so it stays false unless a step had already
// succeeded.
void QVInitialScreen::windowWillClose()
{
    isRunning = false;
    stopModal();
}

// Ends either way of running the screen. With a parent, the modal session is stopped only if it
// belongs to this window, so another window's session is left alone, and the window is hidden.
// Without one, waking the wait is what lets the loop see that isRunning is false.
void QVInitialScreen::stopModal()
{
    Window* w = window();
    if (w == nullptr)
        return;
    if (parent != nullptr && App().ModalWindow() == w)
        App().StopModal();
    if (parent != nullptr)
        w->OrderOut();
    App().InterruptWait();
}

// Runs the screen and returns once it has ended. The screen lives on this stack frame, so window
// and handlers are valid only until the return. A negative page becomes 0 here, and one above 2
// becomes 0 in the constructor. If the interface cannot be loaded, the answer is false.
bool QVInitialScreen::DoModalSelectPage(int page, Window* parentWindow, QVInitialScreenDelegate* delegate)
{
    QVInitialScreen screen(page < 0 ? 0u : static_cast<unsigned>(page));
    ZotTermErr err;
    CStringW errText;
    if (!screen.load(MacInterfaceFolder(), err, errText)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, errText.GetString(), 0);
        return false;
    }
    Window& w = *screen.window();
    screen.isRunning = true;
    w.Center();
    if (parentWindow != nullptr) {
        // Set before the modal run, as stopModal() tells the two ways of running apart by this
        // pointer.
        screen.parent = parentWindow;
        App().RunModalForWindow(w);
    } else {
        App().Activate(true);
        w.MakeKeyAndOrderFront();
        // Each event may end the screen, so the conditions are tested again after every one. The
        // wait has no time limit, and code that clears isRunning must therefore also wake it.
        while (screen.isRunning && !w.IsClosed() && !App().IsEnding()) {
            std::optional<Event> e = App().NextEvent(kAnyEventMask, platform::RunLoop::TimePoint::max(), platform::kDefaultMode);
            if (e)
                App().SendEvent(*e);
        }
        // A delegate gets the window and the result and takes over what happens to the window;
        // without one it is simply hidden. This applies only to a run without a parent window.
        if (delegate != nullptr)
            delegate->windowWillClose(&w, screen.result);
        else
            w.OrderOut();
    }
    return screen.result;
}
