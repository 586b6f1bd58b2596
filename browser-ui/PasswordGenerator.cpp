/*
 * Runs the password generator panel from loading to closing. showPasswordGenerator loads the
 * interface file, shows the panel beside a view and tracks it. A changed option or number leads to
 * updatePasswords, which works out the character classes, draws a password, adds it to the shared
 * history, shows it and rates it. The stored options are read when the controls awaken and written
 * back by closeNow, which also runs when the panel loses the keyboard or the application is
 * deactivated. The history lives in g_pSharedData and is read and written here under the double
 * lock.
 */
#include "PasswordGenerator.h"

#include <algorithm>

#include "MacClipboard.h"
#include "MacResourceManager.h"
#include "QVBrowserConnection.h"
#include "QVMacSettings.h"
#include "QVPasswordStrength.h"
#include "QVSettings.h"
#include "QvLock.h"
#include "QvSharedData.h"
#include "MacSharedMemory.h"
#include "paths/UserFolders.h"
#include "ui/Application.h"
#include "zot-localize.h"
#include "zot-pwd-meter.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

std::string Utf8(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), std::size_t(utf8.GetLength()));
}

CStringW Wide(const std::string& text)
{
    return QvUtf8ToUnicode(CStringA(text.c_str(), int(text.size())));
}

/** A text of the string table by its name, without its accelerator mark. */
std::string Text(const char16_t* name)
{
    CStringW text;
    if (!CLocalizedString::StringIdToLocalized(name, text))
        return {};
    std::string out = Utf8(text);
    // After an erase the index still advances, so the character that followed the mark is kept:
    // "Si&ze:" ends as "Size", and a doubled "&&" leaves one "&".
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] == '&')
            out.erase(i, 1);
    while (!out.empty() && out.back() == ':')
        out.pop_back();
    return out;
}

/** The longest list of special characters kept from a settings file. */
constexpr std::size_t kMaxSpecialBytes = 256;

// Keys of the check boxes in the settings file. settings() and setSettings() pair them by index
// with their own arrays of buttons, so all three lists must keep the same order and length.
const char* const kCheckBoxKeys[] = {"copyPasswordToClipboard", "includeAZ", "includeaz", "include09",
                                     "includeTextSpecial", "excludeSimularCharacters", "hexadecimal09AF"};

} // namespace

// ---- the stepper-driven field ---------------------------------------------------------------------

NSStepperTextField::NSStepperTextField(Rect frame) : TextField(frame)
{
    SetClassName("NSStepperTextField");
    SetAction("takeIntValueFrom:", [this](Responder* sender) {
        if (auto* control = dynamic_cast<Control*>(sender))
            takeIntValueFrom(control);
    });
}

// The path of a stepper click: the value goes into the field, and the notification posted for
// typing is posted here as well, so the observer set up in observe() makes a new password in both
// cases.
void NSStepperTextField::takeIntValueFrom(Control* sender)
{
    SetIntValue(sender->IntValue());
    platform::NotificationCenter::Default().Post(kControlTextDidChangeNotification, static_cast<Responder*>(this));
}

void NSStepperTextField::registerInterfaceClass()
{
    // load() calls this for each panel it builds, so a later call must leave the existing
    // registration alone.
    if (IsInterfaceViewClassRegistered("NSStepperTextField"))
        return;
    RegisterInterfaceViewClass("NSStepperTextField", [](const InterfaceView& d) -> std::shared_ptr<View> {
        auto field = std::make_shared<NSStepperTextField>(d.frame);
        field->SetAlignment(TextAlignment::Right);
        auto it = d.properties.find("value");
        if (it != d.properties.end())
            field->SetStringValue(it->second);
        return field;
    });
}

// ---- the controller -------------------------------------------------------------------------------

PasswordGenerator::PasswordGenerator()
{
    const std::pair<const char*, void (PasswordGenerator::*)()> actions[] = {
        {"generate:", &PasswordGenerator::generate},
        {"fill:", &PasswordGenerator::fill},
        {"copy:", &PasswordGenerator::copy},
        {"cancel:", &PasswordGenerator::cancel},
    };
    // The init-capture copies the member pointer under its own name, because C++17 lambdas cannot
    // capture a structured binding directly.
    for (const auto& [selector, method] : actions)
        SetAction(selector, [this, method = method](Responder*) { (this->*method)(); });
    SetAction("enableIncludeTextSpecial:", [this](Responder* sender) { enableIncludeTextSpecial(sender); });
    SetAction("updatePasswords:", [this](Responder* sender) { updatePasswords(sender); });
}

PasswordGenerator::~PasswordGenerator()
{
    // The observers hold a bare this, and the list may outlive the controller through another
    // shared pointer, so both ties are cut here even when closeNow never ran.
    stopObserving();
    if (passwordsList)
        passwordsList->SetDataSource(nullptr);
}

std::shared_ptr<PasswordGenerator> PasswordGenerator::load(const CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    // The custom classes are registered before the interface file is read, since the file's views
    // of these classes are built through the registered factories.
    QVPasswordStrength::registerInterfaceClass();
    NSStepperTextField::registerInterfaceClass();
    auto controller = std::make_shared<PasswordGenerator>();
    const bool loaded = folder.IsEmpty()
                            ? MacLoadLocalizedInterface(u"PasswordGenerator", controller.get(), controller->m_objects,
                                                        err, errText)
                            : MacLoadLocalizedInterface(folder, u"PasswordGenerator", controller.get(),
                                                        controller->m_objects, err, errText);
    // Only these five objects are required, and the code below uses them without null checks. The
    // other outlets may be missing from a file and are tested at each use. The loader's own error
    // text is kept when loading itself failed.
    if (!loaded || !controller->m_objects.window || !controller->passwordsList || !controller->numberOfCharacters ||
        !controller->digitMinimumNumber || !controller->passwordStrength) {
        if (loaded)
            errText = u"the interface file \"PasswordGenerator\" lacks a control";
        return nullptr;
    }
    Window& panel = *controller->m_objects.window;
    // A floating panel that takes the keyboard without activating anything
    // else, whatever the file says.
    panel.SetStyleMask(kWindowNonactivatingPanel);
    panel.SetCanBecomeKey(true);
    panel.SetCanBecomeMain(false);
    panel.SetReleasedWhenClosed(false);
    for (const auto& button : {controller->generateButton, controller->fillButton, controller->copyButton}) {
        if (!button)
            continue;
        // Buttons keep their right edge: the panel's buttons line up at its right side.
        const Rect before = button->Frame();
        // The button only ever grows. One at x 200 and 80 wide that needs 100 moves to x 180, so
        // its right edge stays at 280; one that needs 60 keeps its 80.
        button->SizeToFit();
        const double width = std::max(before.Width(), button->Frame().Width());
        button->SetFrame(Rect(before.MaxX() - width, before.origin.y, width, before.Height()));
    }
    controller->AwakeFromInterface();
    return controller;
}

// The names accepted here must match those handled in SetOutlet. "window" is the exception: it is
// accepted, but the panel is reached through m_objects.window.
bool PasswordGenerator::HasOutlet(const std::string& name) const
{
    static const char* const names[] = {
        "window", "copyPasswordToClipboard", "passwordsList", "numberOfCharacters", "includeAZ", "includeaz",
        "include09", "includeTextSpecial", "textSpecial", "digitMinimumNumber", "excludeSimularCharacters",
        "hexadecimal09AF", "passwordStrength", "numberOfCharacterstepper", "digitMinimumNumberStepper",
        "generateButton", "fillButton", "copyButton"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

void PasswordGenerator::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    // Each cast gives null when the control is of another class, so a wrongly typed control counts
    // as a missing one, and load() refuses the file if it was a required one.
    const std::shared_ptr<View>& v = object.view;
    auto button = [&] { return std::dynamic_pointer_cast<Button>(v); };
    if (name == "copyPasswordToClipboard")
        copyPasswordToClipboard = button();
    else if (name == "passwordsList")
        passwordsList = std::dynamic_pointer_cast<ComboBox>(v);
    else if (name == "numberOfCharacters")
        numberOfCharacters = std::dynamic_pointer_cast<NSStepperTextField>(v);
    else if (name == "includeAZ")
        includeAZ = button();
    else if (name == "includeaz")
        includeaz = button();
    else if (name == "include09")
        include09 = button();
    else if (name == "includeTextSpecial")
        includeTextSpecial = button();
    else if (name == "textSpecial")
        textSpecial = std::dynamic_pointer_cast<TextField>(v);
    else if (name == "digitMinimumNumber")
        digitMinimumNumber = std::dynamic_pointer_cast<NSStepperTextField>(v);
    else if (name == "excludeSimularCharacters")
        excludeSimularCharacters = button();
    else if (name == "hexadecimal09AF")
        hexadecimal09AF = button();
    else if (name == "passwordStrength")
        passwordStrength = std::dynamic_pointer_cast<QVPasswordStrength>(v);
    else if (name == "numberOfCharacterstepper")
        numberOfCharacterstepper = std::dynamic_pointer_cast<Stepper>(v);
    else if (name == "digitMinimumNumberStepper")
        digitMinimumNumberStepper = std::dynamic_pointer_cast<Stepper>(v);
    else if (name == "generateButton")
        generateButton = button();
    else if (name == "fillButton")
        fillButton = button();
    else if (name == "copyButton")
        copyButton = button();
}

void PasswordGenerator::AwakeFromInterface()
{
    // Runs once the window is built and localised (load calls it then).
    if (!m_objects.window)
        return;
    passwordsList->SetDataSource(this);
    // Controls that show no name of their own get the one their caption reads.
    passwordsList->SetAccessibilityLabel(Text(u"PassGen_Mac_PasswordList"));
    passwordStrength->levelIndicator->SetAccessibilityLabel(Text(u"PassGen_Mac_BitStrength"));
    numberOfCharacters->SetAccessibilityLabel(Text(u"PassGen_CharNumber_Text"));
    digitMinimumNumber->SetAccessibilityLabel(Text(u"PassGen_Mac_LeastNumber"));
    if (numberOfCharacterstepper)
        numberOfCharacterstepper->SetAccessibilityLabel(Text(u"PassGen_CharNumber_Text"));
    if (digitMinimumNumberStepper)
        digitMinimumNumberStepper->SetAccessibilityLabel(Text(u"PassGen_Mac_LeastNumber"));
    if (textSpecial)
        textSpecial->SetAccessibilityLabel(Text(u"PassGen_Mac_SpecialCharacters"));
    if (includeTextSpecial)
        includeTextSpecial->SetAccessibilityLabel(Text(u"PassGen_Mac_SpecialCharacters"));
    if (includeAZ)
        includeAZ->SetAccessibilityLabel(Text(u"PassGen_Mac_Uppercase"));
    if (includeaz)
        includeaz->SetAccessibilityLabel(Text(u"PassGen_Mac_Lowercase"));
    if (include09)
        include09->SetAccessibilityLabel(Text(u"PassGen_Mac_Digits"));
    // The steppers follow their fields, which a settings file or typing may change.
    if (numberOfCharacterstepper)
        numberOfCharacterstepper->SetValue(double(numberOfCharacters->IntValue()));
    if (digitMinimumNumberStepper)
        digitMinimumNumberStepper->SetValue(double(digitMinimumNumber->IntValue()));
    if (textSpecial && includeTextSpecial)
        textSpecial->SetEnabled(includeTextSpecial->State() == kOnState);
    // From here the order matters. The control states and the history come first, the observers
    // next, and the stored settings last, so that they override the values of the interface file.
    enableControlBasedOnCheckBox();
    updateHistory();
    calculateBitStrength();
    observe();
    // Both branches end in enableIncludeTextSpecial(nullptr), so an opening panel tries to make a
    // fresh password whether or not settings were stored, even if updateHistory has just shown an
    // older one.
    QVGeneratorSettings stored;
    if (QVReadGeneratorSettings(settingsPath(), stored))
        setSettings(stored);
    else
        enableIncludeTextSpecial(nullptr);
}

// ---- observing ------------------------------------------------------------------------------------

void PasswordGenerator::observe()
{
    // The sender is named by its Responder base pointer, the same cast takeIntValueFrom uses when
    // posting, so that both sides give the same address under multiple inheritance.
    platform::NotificationCenter& center = platform::NotificationCenter::Default();
    for (TextField* field : {static_cast<TextField*>(numberOfCharacters.get()), textSpecial.get(),
                             static_cast<TextField*>(digitMinimumNumber.get())}) {
        if (field == nullptr)
            continue;
        m_tokens.push_back(center.AddObserver(kControlTextDidChangeNotification, static_cast<Responder*>(field),
                                              [this, field](const platform::Notification&) {
                                                  // The stepper follows what was typed.
                                                  if (field == numberOfCharacters.get() && numberOfCharacterstepper)
                                                      numberOfCharacterstepper->SetValue(double(field->IntValue()));
                                                  if (field == digitMinimumNumber.get() && digitMinimumNumberStepper)
                                                      digitMinimumNumberStepper->SetValue(double(field->IntValue()));
                                                  // The field is passed as a non-null sender, which
                                                  // makes updatePasswords refresh the history list as
                                                  // well.
                                                  updatePasswords(field);
                                              }));
    }
    // Text typed into the password box is only rated; it neither draws a new password nor enters
    // the history.
    m_tokens.push_back(center.AddObserver(kControlTextDidChangeNotification,
                                          static_cast<Responder*>(passwordsList.get()),
                                          [this](const platform::Notification&) { calculateBitStrength(); }));
    // Losing key status or deactivating the application closes the panel. Both can also arrive as
    // a result of closing, which closeNow guards against.
    auto close = [this](const platform::Notification&) { closeNow(); };
    m_tokens.push_back(center.AddObserver(kApplicationDidResignActiveNotification, platform::kAnyObject, close));
    m_tokens.push_back(
        center.AddObserver(kWindowDidResignKeyNotification, static_cast<Responder*>(m_objects.window.get()), close));
}

void PasswordGenerator::stopObserving()
{
    for (platform::ObserverToken token : m_tokens)
        platform::NotificationCenter::Default().RemoveObserver(token);
    m_tokens.clear();
}

// ---- settings -------------------------------------------------------------------------------------

CStringW PasswordGenerator::settingsPath()
{
    return Wide(QVMacSettings::userAppDataPath() + "/generator.plist");
}

// Boxes and the special-character field that are missing leave their key out, so the result holds
// only keys whose control exists. setSettings relies on this when it merges.
QVGeneratorSettings PasswordGenerator::settings() const
{
    QVGeneratorSettings s;
    const std::shared_ptr<Button> boxes[] = {copyPasswordToClipboard, includeAZ, includeaz, include09,
                                             includeTextSpecial, excludeSimularCharacters, hexadecimal09AF};
    for (std::size_t i = 0; i < std::size(kCheckBoxKeys); ++i)
        if (boxes[i])
            s[kCheckBoxKeys[i]] = long(boxes[i]->State() == kOnState ? 1 : 0);
    s["numberOfCharacters"] = numberOfCharacters->IntValue();
    s["digitMinimumNumber"] = digitMinimumNumber->IntValue();
    if (textSpecial)
        s["textSpecial"] = textSpecial->StringValue();
    return s;
}

void PasswordGenerator::setSettings(const QVGeneratorSettings& given)
{
    // The current control values are the base and the given ones are laid over them. A key missing
    // from the file keeps the control's value, and an unknown key is dropped.
    QVGeneratorSettings merged = settings();
    for (const auto& [key, value] : given) {
        auto it = merged.find(key);
        // A value of the wrong kind is not taken: the control keeps its own.
        if (it != merged.end() && it->second.index() == value.index())
            it->second = value;
    }
    const std::shared_ptr<Button> boxes[] = {copyPasswordToClipboard, includeAZ, includeaz, include09,
                                             includeTextSpecial, excludeSimularCharacters, hexadecimal09AF};
    for (std::size_t i = 0; i < std::size(kCheckBoxKeys); ++i)
        if (boxes[i] && merged.count(kCheckBoxKeys[i]))
            boxes[i]->SetState(std::get<long>(merged[kCheckBoxKeys[i]]) != 0 ? kOnState : kOffState);
    // Numbers outside the steppers' limits are clamped to them.
    auto number = [&](NSStepperTextField& field, Stepper* stepper, const char* key) {
        // With stepper limits of 1 to 50, a stored 500 becomes 50 in both stepper and field.
        // Without a stepper there are no limits to apply and the number is taken as it is.
        long v = std::get<long>(merged[key]);
        if (stepper != nullptr) {
            v = std::clamp(v, long(stepper->MinValue()), long(stepper->MaxValue()));
            stepper->SetValue(double(v));
        }
        field.SetIntValue(v);
    };
    number(*numberOfCharacters, numberOfCharacterstepper.get(), "numberOfCharacters");
    number(*digitMinimumNumber, digitMinimumNumberStepper.get(), "digitMinimumNumber");
    if (textSpecial && merged.count("textSpecial")) {
        std::string text = std::get<std::string>(merged["textSpecial"]);
        if (text.size() > kMaxSpecialBytes)
            text.resize(kMaxSpecialBytes);
        textSpecial->SetStringValue(Utf8(Wide(text))); // drops a character cut in half
    }
    // The control states are worked out only after all values are in place, and the last call then
    // makes a password from the complete set.
    enableControlBasedOnCheckBox();
    enableIncludeTextSpecial(nullptr);
}

// ---- generating -----------------------------------------------------------------------------------

int PasswordGenerator::classFlags() const
{
    // A missing box counts as off.
    auto on = [](const std::shared_ptr<Button>& b) { return b && b->State() == kOnState; };
    int flags = 0;
    // Hexadecimal replaces the four classes instead of joining them, so their boxes may stay
    // ticked while it is on and take effect again when it is turned off.
    if (on(hexadecimal09AF)) {
        flags = CZotPasswordGen::kHex;
    } else {
        if (on(includeAZ))
            flags |= CZotPasswordGen::kUpper;
        if (on(includeaz))
            flags |= CZotPasswordGen::kLower;
        if (on(include09))
            flags |= CZotPasswordGen::kDigits;
        if (on(includeTextSpecial))
            flags |= CZotPasswordGen::kSpecial;
    }
    // The box alone is not enough: the general setting must allow the exclusion too.
    if (on(excludeSimularCharacters) && g_Settings.GetPassGenExcludeSimilar())
        flags |= CZotPasswordGen::kNoLookAlikes;
    return flags;
}

// Makes one new password from the controls and shows it. A null sender marks a call made by the
// panel itself while it fills its controls; the history list is then not re-read.
void PasswordGenerator::updatePasswords(Responder* sender)
{
    enableControlBasedOnCheckBox();
    const int flags = classFlags();
    const bool special = includeTextSpecial && includeTextSpecial->State() == kOnState;
    // The choice is tried on a scratch generator first, so m_RGen keeps its last usable classes
    // and symbols when the new choice gives nothing to draw from.
    CZotPasswordGen trial;
    trial.m_nCharSequenceType = flags;
    trial.SetSymbols(special && textSpecial ? Wide(textSpecial->StringValue()) : m_RGen.GetSymbols());
    // The look-alike flag only removes characters, so alone it is no class. The second test
    // catches a class that is on but empty, such as the special characters alone with an empty
    // field. In both cases the shown password stays.
    if ((flags & ~CZotPasswordGen::kNoLookAlikes) == 0 || trial.CombinedSet().IsEmpty())
        return;
    m_RGen.SetCharSequenceType(flags);
    if (special)
        m_RGen.SetSymbols(trial.GetSymbols());
    CStringW password;
    ZotTermErr err;
    CStringW errText;
    // Without random numbers no password is made: the shown one stays, as
    // when no class is chosen.
    if (!m_RGen.GetRndString(int(numberOfCharacters->IntValue()), int(digitMinimumNumber->IntValue()), password,
                             err, errText))
        return;
    {
        // The lock also covers the test of the pointer, and its scope ends before the controls are
        // updated.
        CQvDoubleLock lock("AddGenPassword", g_csLocalDataAccess, g_SharedDataMutex);
        if (g_pSharedData != nullptr)
            g_pSharedData->AddGenPassword(password);
    }
    passwordsList->SetStringValue(Utf8(password));
    // updateHistory calls back here with null when it finds no entries. Refreshing on null too
    // would make the two methods call each other without end while there is no shared data to hold
    // the password.
    if (sender != nullptr)
        updateHistory();
    // The copy comes after the new text is in the list, because copy() reads the password from
    // there.
    if (copyPasswordToClipboard && copyPasswordToClipboard->State() == kOnState)
        copy();
    calculateBitStrength();
    passwordsList->SetDataSource(this);
}

// Reads the shared history into the list, skipping empty slots, so an index in passwordsArray need
// not equal the slot number. The newest text in the box is left alone; only an empty box takes the
// first entry, and an empty history leads to a first password.
void PasswordGenerator::updateHistory()
{
    passwordsArray.clear();
    {
        CQvDoubleLock lock("GetGenPassword", g_csLocalDataAccess, g_SharedDataMutex);
        for (int i = 0; g_pSharedData != nullptr && i < MAX_GEN_PASSWORD_NUM; ++i) {
            const CStringW entry = g_pSharedData->GetGenPassword(i);
            if (!entry.IsEmpty())
                passwordsArray.push_back(Utf8(entry));
        }
    }
    passwordsList->SetDataSource(this);
    if (!passwordsArray.empty()) {
        if (passwordsList->StringValue().empty())
            passwordsList->SetStringValue(passwordsArray.front());
    } else {
        updatePasswords(nullptr);
    }
}

// Works out every enabled state from the boxes alone and changes no value, so it can be called at
// any time and in any order with the setters. The digit minimum is editable only while digits are
// on and hexadecimal is off.
void PasswordGenerator::enableControlBasedOnCheckBox()
{
    const bool hex = hexadecimal09AF && hexadecimal09AF->State() == kOnState;
    for (const auto& box : {includeAZ, includeaz, include09, includeTextSpecial, excludeSimularCharacters})
        if (box)
            box->SetEnabled(!hex);
    // The special characters stay editable only while their class is on.
    if (textSpecial)
        textSpecial->SetEnabled(!hex && includeTextSpecial && includeTextSpecial->State() == kOnState);
    const bool digits = !hex && include09 && include09->State() == kOnState;
    digitMinimumNumber->SetEnabled(digits);
    if (digitMinimumNumberStepper)
        digitMinimumNumberStepper->SetEnabled(digits);
}

void PasswordGenerator::enableIncludeTextSpecial(Responder* sender)
{
    if (textSpecial && includeTextSpecial)
        textSpecial->SetEnabled(includeTextSpecial->State() == kOnState &&
                                !(hexadecimal09AF && hexadecimal09AF->State() == kOnState));
    updatePasswords(sender);
}

// Rates the text now in the box, so a typed or picked password is measured the same way as a
// generated one.
void PasswordGenerator::calculateBitStrength()
{
    passwordStrength->setStrength(ZotGetPasswordStrengthLevel(Wide(passwordsList->StringValue())));
}

// ---- fill, copy, close ----------------------------------------------------------------------------

void PasswordGenerator::fill()
{
    // The browser is found from the window of the view the panel was opened at, not from the panel
    // itself. Without such a view, a window or a directory the browser pointer is null, and the
    // embed proxy is still asked for an id.
    QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy();
    if (embed == nullptr)
        return;
    Window* window = m_positionView != nullptr ? m_positionView->GetWindow() : nullptr;
    QVBrowserToolbarDirectory* directory = QVBrowserConnection::toolbarDirectory();
    QvBrowserWindow* browser = directory != nullptr && window != nullptr ? directory->browserWindowForWindow(window)
                                                                         : nullptr;
    embed->fillPassword(Wide(passwordsList->StringValue()), embed->activeBrowserIdForWindow(browser));
}

void PasswordGenerator::copy()
{
    QvCopyTextToClipboard(m_objects.window.get(), Wide(passwordsList->StringValue()), 0, 0);
}

std::string PasswordGenerator::ObjectValueAt(ComboBox&, long index)
{
    // An index outside the history gives an empty string. The sign is tested first, since a
    // negative index would turn into a huge one in the unsigned comparison.
    return index >= 0 && std::size_t(index) < passwordsArray.size() ? passwordsArray[std::size_t(index)]
                                                                     : std::string();
}

long PasswordGenerator::IndexOfItemWithStringValue(ComboBox&, const std::string& s)
{
    // With equal entries the first one's index is returned; -1 means the text is not in the
    // history.
    auto it = std::find(passwordsArray.begin(), passwordsArray.end(), s);
    return it == passwordsArray.end() ? -1 : long(it - passwordsArray.begin());
}

bool PasswordGenerator::onKeyDown(const Event& e)
{
    if (e.keyCode == 53)
        closeNow();
    // The result is false for every key, including the one that closes the panel.
    return false;
}

// The common end of the panel, which may be reached several times: from the keyboard, from the
// observers and from showPasswordGenerator. Only the first call does the work.
void PasswordGenerator::closeNow()
{
    if (m_closed)
        return;
    // Set before anything else, because closing the panel can take key status from it and so lead
    // back here.
    m_closed = true;
    stopObserving();
    ZotTermErr err;
    CStringW errText;
    // A new user's settings folder may not exist yet.
    std::string folderError;
    platform::MakeFolders(QVMacSettings::userAppDataPath(), folderError);
    // The settings are read from the controls while the panel still exists. A failed write is only
    // traced and does not keep the panel open.
    if (!QVWriteGeneratorSettings(settingsPath(), settings(), err, errText))
        ZotTraceW(u"PGEN: settings not saved: %s", errText.GetString());
    // track() handed the address of this flag to the loop, and clearing it tells the loop to end.
    keepOn = false;
    Window* panel = m_objects.window.get();
    if (panel == nullptr)
        return;
    // Undoes the AddChildWindow of showAt before the panel closes.
    if (Window* parent = panel->ParentWindow())
        parent->RemoveChildWindow(panel);
    panel->Close();
}

// ---- showing -------------------------------------------------------------------------------------

Point QVPopupTopLeft(View& position, double panelWidth)
{
    Window* parent = position.GetWindow();
    QVBrowserToolbarRef* toolbar = parent != nullptr ? QVBrowserConnection::toolbarWithWindow(parent) : nullptr;
    const bool vertical = toolbar != nullptr && toolbar->isVertical();
    // Beside a vertical toolbar the pop-up hangs from the button's top-right
    // corner, under a horizontal one from its bottom-left corner.
    const Rect bounds = position.Bounds();
    Point corner{vertical ? bounds.MaxX() : bounds.origin.x, 0};
    const bool top = vertical;
    // The top edge is at the origin in a flipped view and at MaxY in an unflipped one; the bottom
    // edge is the reverse. Comparing the two flags covers all four cases: a horizontal toolbar and
    // an unflipped view are both false, so the origin, here the bottom, is taken.
    corner.y = (top == position.IsFlipped()) ? bounds.origin.y : bounds.MaxY();
    Point anchor = position.ConvertPointToView(corner, nullptr);
    if (parent != nullptr)
        anchor = parent->ConvertPointToScreen(anchor);
    if (vertical && !App().Screens().empty()) {
        // Past the right edge of the screen the pop-up opens on the button's other side.
        const Rect visible = App().Screens().front().visibleFrame;
        // For a button 30 wide with its right edge at 1400, a panel of 300 and a screen ending at
        // 1440, 1700 is too far, so x becomes 1070 and the panel ends at 1370, the button's left
        // edge.
        if (anchor.x + panelWidth > visible.MaxX())
            anchor.x -= bounds.Width() + panelWidth;
    }
    return anchor;
}

void PasswordGenerator::showAt(View* position)
{
    Window& panel = *m_objects.window;
    // Kept for later as well: fill() finds the browser window through this view, and track() hands
    // it to the loop.
    setPositionView(position);
    Window* parent = position != nullptr ? position->GetWindow() : nullptr;
    panel.SetOpaque(false);
    panel.SetBackgroundColor(Color::Clear());
    panel.SetHasShadow(true);
    panel.SetAlphaValue(0.95);
    // With no view, or a view in no window, there is nothing to hang from, so the panel opens
    // where it already stands and gets no parent.
    if (parent == nullptr) {
        panel.MakeKeyAndOrderFront();
        return;
    }
    const Point anchor = QVPopupTopLeft(*position, panel.Frame().Width());
    panel.SetFrameTopLeftPoint(anchor);
    panel.OrderFront();
    parent->AddChildWindow(&panel, WindowOrdering::Above);
    panel.MakeKeyAndOrderFront();
}

void PasswordGenerator::track()
{
    // The panel may already be closed at this point, since a loss of key status while it was being
    // shown runs closeNow; the loop must not start on it then.
    if (!m_objects.window || m_closed)
        return;
    QVFloatModalLoop::track(*m_objects.window, m_positionView != nullptr ? *m_positionView : *passwordsList, this,
                            "cancel:", &keepOn, passwordsList.get(), *this);
}

bool PasswordGenerator::showPasswordGenerator(View* position)
{
    ZotTermErr err;
    CStringW errText;
    // This local pointer owns the controller for the whole time the panel is up, so it must stay
    // in scope until track() has returned.
    std::shared_ptr<PasswordGenerator> generator = load(CStringW(), err, errText);
    if (!generator) {
        ZotTraceW(u"PGEN: no password generator: %s", errText.GetString());
        return false;
    }
    generator->showAt(position);
    App().Activate(true);
    generator->track();
    // Covers a loop that ended without closing the panel; after an ordinary close it does nothing.
    // True therefore means that the panel was loaded and shown, not that a password was used.
    generator->closeNow();
    return true;
}
