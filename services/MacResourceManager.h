#pragma once
// Windows whose texts are put in when their interface file is loaded, the
// cache of the programs' numbered images (the data model's numbered images
// come from it once the programs' start installs it, QvSetIconImageLoader),
// the holder of an item icon, and the about panel.
//
// A control of an interface file is localised when its tag (or, for a pop-up
// button, an item's tag) lies in 70000..70999: the tag names an interface
// text (MacGetLocalizedString). Windows of the classes "NSLocalizedWindow"
// and "NSLocalizedPanel" are localised from their content view, views of the
// class "NSLocalizedView" from themselves, once, when the file is loaded.
//
// Main thread only.

#include <map>
#include <memory>

#include "QvPasscardIcon.h"
#include "ui/Controls.h"
#include "ui/Interface.h"
#include "zot-error.h"
#include "zot-list.h"
#include "zot-string.h"
#include "zot-ui-image.h"

/** The range of tags that name interface texts. */
inline constexpr long kMacLocalizedTagFirst = 70000;
inline constexpr long kMacLocalizedTagLast = 70999;

class MacResourceManager
{
public:
    /** The process's manager, made on first use and kept until exit. */
    static MacResourceManager& sharedInstance();
    ~MacResourceManager();
    MacResourceManager(const MacResourceManager&) = delete;
    MacResourceManager& operator=(const MacResourceManager&) = delete;

    /** The folder of the programs' string and image resources (set at module start). */
    const CStringW& resourcesBundle() const { return m_resourcesBundle; }
    void setResourcesBundle(const CStringW& folder) { m_resourcesBundle = folder; }

    /**
     * The cached toolkit image of an id; made on first use. An id without an
     * image gives null and is not cached, so it is tried again next time.
     */
    CZotUIImage* getImage(unsigned id);

    /** Puts the interface texts into the subviews of view, recursively (the view itself is not localised). */
    void localizeView(platform::ui::View& view);

private:
    MacResourceManager();

    CStringW m_resourcesBundle;
    std::map<unsigned, std::unique_ptr<CZotUIImage>> m_images;
};

/**
 * Reads and builds the named interface file of the installed interface
 * folder (MacInterfaceFolder), connected to owner, then localises the
 * window and views of the localised classes, as loading does.
 * @return false with the read's or the build's error
 */
bool MacLoadLocalizedInterface(const CStringW& name, platform::ui::InterfaceOwner* owner,
                               platform::ui::InterfaceObjects& out, ZotTermErr& err, CStringW& errText);
/** The same from another folder (tests, installations elsewhere). */
bool MacLoadLocalizedInterface(const CStringW& folder, const CStringW& name, platform::ui::InterfaceOwner* owner,
                               platform::ui::InterfaceObjects& out, ZotTermErr& err, CStringW& errText);

/** The holder of one item icon. */
class CQvIcon
{
public:
    explicit CQvIcon(bool unused = false) { (void)unused; }

    /** Holds image instead of the current one. */
    void Attach(const ZotNSImage& image) { m_image = image; }
    /** Drops the current image and holds the resource manager's image of id. @return whether one is held now */
    bool LoadImage(unsigned id, int unused = 0);
    bool IsLoaded() const { return m_image != nullptr; }
    /** The held image; null when empty. */
    const ZotNSImage& GetImage() const { return m_image; }
    operator ZotNSImage() const { return m_image; }

private:
    ZotNSImage m_image;
};

// An icon's PNG bytes: ZotGetIconBytesFromHICON (QvPasscardIcon.h).

/** The about panel: the system's version, the referral tags and a notice. */
class QVAboutController : public platform::ui::InterfaceOwner
{
public:
    QVAboutController();
    ~QVAboutController() override;

    /** Loads "QVAboutPanel" and runs its window modally until it closes. @return false when it cannot be loaded */
    static bool doModal(ZotTermErr& err, CStringW& errText);

    /** Loads the panel (localised) and fills it. */
    bool load(const CStringW& folder, ZotTermErr& err, CStringW& errText);
    /** Fills the version and notice texts. */
    void windowDidLoad();
    platform::ui::Window* window() const { return m_objects.window.get(); }

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    std::shared_ptr<platform::ui::ImageView> imageAppIcon;
    std::shared_ptr<platform::ui::TextField> textAppName;
    std::shared_ptr<platform::ui::TextField> textVersion;
    std::shared_ptr<platform::ui::TextField> textCopyright;

private:
    class CloseWatcher;
    platform::ui::InterfaceObjects m_objects;
    std::unique_ptr<CloseWatcher> m_closeWatcher;
};

/** The version text of the about panel: "Version: 2.1.1 <affid>\nInstall AffID: <tag>\n". */
CStringW QvAboutVersionText(const CStringW& affId, const CStringW& installAffId);
