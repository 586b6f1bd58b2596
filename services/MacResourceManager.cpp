#include "MacResourceManager.h"

#include <functional>

#include "MacInterfaceFile.h"
#include "MacResources.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvVersionReport.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "zot-localize.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

std::string Utf8(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
}

bool IsLocalizedTag(long tag)
{
    return tag >= kMacLocalizedTagFirst && tag <= kMacLocalizedTagLast;
}

/** The interface text of a tag in the range; false when the table has none. */
bool TextForTag(long tag, std::string& text)
{
    CStringW wide;
    if (!MacGetLocalizedString(static_cast<unsigned>(tag), wide))
        return false;
    text = Utf8(wide);
    return true;
}

void LocalizeControl(Control& control)
{
    if (auto* popUp = dynamic_cast<PopUpButton*>(&control)) {
        bool takesPart = false;
        for (std::size_t i = 0; i < popUp->NumberOfItems(); ++i)
            takesPart = takesPart || IsLocalizedTag(popUp->ItemAtIndex(i)->Tag());
        if (!takesPart)
            return;
        for (std::size_t i = 0; i < popUp->NumberOfItems(); ++i) {
            MenuItem* item = popUp->ItemAtIndex(i);
            std::string text;
            if (IsLocalizedTag(item->Tag()) && TextForTag(item->Tag(), text))
                item->SetTitle(text);
        }
        popUp->Changed("items");
        return;
    }
    std::string text;
    if (!IsLocalizedTag(control.Tag()) || !TextForTag(control.Tag(), text))
        return;
    if (auto* button = dynamic_cast<Button*>(&control)) {
        button->SetTitle(text);
        return;
    }
    auto* field = dynamic_cast<TextField*>(&control);
    if (field != nullptr && (field->IsEditable() || dynamic_cast<SearchField*>(field) != nullptr))
        field->SetPlaceholderString(text);
    else
        control.SetStringValue(text);
}

/** Calls fn for view and every view below it whose class is className. */
void ForEachOfClass(View& view, const std::string& className, const std::function<void(View&)>& fn)
{
    if (view.ClassName() == className)
        fn(view);
    for (const auto& sub : view.Subviews())
        ForEachOfClass(*sub, className, fn);
}

} // namespace

// ---- the manager --------------------------------------------------------------------

MacResourceManager& MacResourceManager::sharedInstance()
{
    static MacResourceManager* manager = new MacResourceManager(); // lives as long as the process
    return *manager;
}

MacResourceManager::MacResourceManager()
{
    // The view class of interface files whose own subviews are localised.
    if (!IsInterfaceViewClassRegistered("NSLocalizedView"))
        RegisterInterfaceViewClass("NSLocalizedView", [](const InterfaceView&) { return std::make_shared<View>(); });
}

MacResourceManager::~MacResourceManager() = default;

CZotUIImage* MacResourceManager::getImage(unsigned id)
{
    if (auto it = m_images.find(id); it != m_images.end())
        return it->second.get();
    auto image = std::make_unique<CZotUIImage>(id, 0, 0, false);
    if (!image->GetImage())
        return nullptr; // not cached: a missing image is looked for again next time
    CZotUIImage* result = image.get();
    m_images.emplace(id, std::move(image));
    return result;
}

void MacResourceManager::localizeView(View& view)
{
    // A copy: setting a title never changes the tree, but a realisation might.
    const std::vector<std::shared_ptr<View>> subviews = view.Subviews();
    for (const auto& sub : subviews) {
        if (auto* tabs = dynamic_cast<TabView*>(sub.get())) {
            for (std::size_t i = 0; i < tabs->NumberOfTabViewItems(); ++i)
                if (std::shared_ptr<View> page = tabs->TabViewItemAt(i)->GetView())
                    localizeView(*page);
            continue;
        }
        if (!sub->Subviews().empty()) {
            localizeView(*sub);
            continue;
        }
        if (auto* control = dynamic_cast<Control*>(sub.get()))
            LocalizeControl(*control);
    }
}

bool MacLoadLocalizedInterface(const CStringW& folder, const CStringW& name, InterfaceOwner* owner,
                               InterfaceObjects& out, ZotTermErr& err, CStringW& errText)
{
    MacResourceManager& manager = MacResourceManager::sharedInstance(); // registers the view class
    if (!MacLoadInterface(folder, name, owner, out, err, errText))
        return false;
    if (out.window && (out.window->ClassName() == "NSLocalizedWindow" || out.window->ClassName() == "NSLocalizedPanel"))
        manager.localizeView(*out.window->ContentView());
    auto localize = [&](View& v) { manager.localizeView(v); };
    if (out.window)
        ForEachOfClass(*out.window->ContentView(), "NSLocalizedView", localize);
    for (const auto& view : out.topLevelViews)
        ForEachOfClass(*view, "NSLocalizedView", localize);
    return true;
}

bool MacLoadLocalizedInterface(const CStringW& name, InterfaceOwner* owner, InterfaceObjects& out, ZotTermErr& err,
                               CStringW& errText)
{
    return MacLoadLocalizedInterface(MacInterfaceFolder(), name, owner, out, err, errText);
}

// ---- icons --------------------------------------------------------------------------

bool CQvIcon::LoadImage(unsigned id, int)
{
    m_image.reset();
    if (CZotUIImage* image = MacResourceManager::sharedInstance().getImage(id))
        m_image = image->GetImage();
    return IsLoaded();
}

// ---- the about panel ----------------------------------------------------------------

CStringW QvAboutVersionText(const CStringW& affId, const CStringW& installAffId)
{
    CStringW format = u"Version: %1";
    CLocalizedString::StringIdToLocalized(u"About_Version", format);
    format.Replace(u"%1", GetQvOnString());
    return format + u" " + affId + u"\n" + u"Install AffID: " + installAffId + u"\n";
}

/** Ends the panel's modal run when its window closes; Escape closes it. */
class QVAboutController::CloseWatcher : public WindowDelegate
{
public:
    void WindowNotification(const std::string& name, Window& window) override
    {
        if (name == kWindowWillCloseNotification && App().ModalWindow() == &window)
            App().StopModal();
    }
};

QVAboutController::QVAboutController() : m_closeWatcher(std::make_unique<CloseWatcher>())
{
    auto close = [this](Responder*) {
        if (window() != nullptr)
            window()->Close();
    };
    SetAction("onClose:", close);
    // Escape, which the panel's window hands its delegate.
    m_closeWatcher->SetAction("cancelOperation:", close);
}

QVAboutController::~QVAboutController()
{
    if (m_objects.window)
        m_objects.window->SetDelegate(nullptr);
}

bool QVAboutController::HasOutlet(const std::string& name) const
{
    return name == "imageAppIcon" || name == "textAppName" || name == "textVersion" || name == "textCopyright";
}

void QVAboutController::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "imageAppIcon")
        imageAppIcon = std::dynamic_pointer_cast<ImageView>(object.view);
    else if (name == "textAppName")
        textAppName = std::dynamic_pointer_cast<TextField>(object.view);
    else if (name == "textVersion")
        textVersion = std::dynamic_pointer_cast<TextField>(object.view);
    else if (name == "textCopyright")
        textCopyright = std::dynamic_pointer_cast<TextField>(object.view);
}

bool QVAboutController::load(const CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    if (!MacLoadLocalizedInterface(folder, u"QVAboutPanel", this, m_objects, err, errText))
        return false;
    if (!m_objects.window) {
        err = ZotErrGeneral;
        errText = u"QVAboutPanel: the interface has no window";
        return false;
    }
    m_objects.window->SetDelegate(m_closeWatcher.get());
    windowDidLoad();
    return true;
}

void QVAboutController::windowDidLoad()
{
    CStringW affId;
    CStringW userId;
    g_Settings.GetAffIDAndUserID(affId, userId);
    if (textVersion)
        textVersion->SetStringValue(Utf8(QvAboutVersionText(affId, QVMacSettings::affIdFromFile())));
    if (textCopyright)
        textCopyright->SetStringValue("\u00a9 Tandrel Systems");
}

bool QVAboutController::doModal(ZotTermErr& err, CStringW& errText)
{
    QVAboutController controller;
    if (!controller.load(MacInterfaceFolder(), err, errText))
        return false;
    App().RunModalForWindow(*controller.window());
    controller.window()->OrderOut();
    return true;
}
