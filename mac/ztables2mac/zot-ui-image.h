#pragma once
// Images, cursors, fonts and colours of the toolkit's back end, and the
// process-wide resource manager that finds them.
//
// The toolkit names images by file name or by numeric id and describes fonts
// and colours by style properties. Here they become the UI layer's objects:
// a name resolves to a PNG file of the program's resources folder (or is an
// absolute path), an id goes through the image-id translator the program
// installs, and a few ids stand for system cursors or system images.
//
// Main thread only, except the first call of GetResourceManager.

#include <memory>
#include <optional>

#include "ui/Graphics.h"
#include "zot-string.h"
#include "zot-ui-geometry.h"
#include "zot-ui-style.h"

/** The layer's objects as the back end passes them; null (or empty) means none. */
using ZotNSImage = std::shared_ptr<platform::ui::Image>;
using ZotNSCursor = std::shared_ptr<platform::ui::Cursor>;
using ZotNSColor = std::optional<platform::ui::Color>;
using ZotNSFont = std::optional<platform::ui::Font>;
using ZotNSGradient = std::shared_ptr<const platform::ui::Gradient>;

/** The point size that the font-size code of the largest text size stands for. */
inline constexpr int kZotUIFontSizeLargestCode = 5005;
inline constexpr double kZotUIFontSizeLargestPoints = 18;
/** The size of a font whose size property is absent or not positive. */
inline constexpr double kZotUIDefaultFontSize = 13;
/** The size of the system font given when there is no style at all. */
inline constexpr double kZotUINoStyleFontSize = 17;

/** System resource ids that stand for cursors. */
enum : unsigned
{
    kZotUICursorResizeLeftRight = 32645,
    kZotUICursorOpenHand = 32649,
    kZotUICursorPointingHand = 32650,
};

/**
 * A toolkit colour value (bits 0-7 red, 8-15 green, 16-23 blue, 24-31
 * opacity) as a colour of the layer: 0 is the clear colour, 0x00FFFFFF no
 * colour, anything else its components divided by 255.
 */
class COLORREF2NSColor
{
public:
    explicit COLORREF2NSColor(unsigned value) : m_nColor(value) {}
    ZotNSColor Get() const;
    operator ZotNSColor() const { return Get(); }

private:
    unsigned m_nColor;
};

/** A system-image loader: the image of an unsigned resource id, null when it has none. */
using PFZotUILoadSysImage = ZotNSImage (*)(unsigned id);
/** An image-id translator: fills name and answers true when it knows the id. */
using PFZotUIImageIdTranslator = bool (*)(unsigned id, CStringW& name);

/** One image and the cursor made from it. Copies share both objects. */
class CZotUIImage
{
public:
    /** The resource manager's image for name; the sizes and flag are not used here. */
    explicit CZotUIImage(const CStringW& name, int width = 0, int height = 0, bool flag = false);
    /** A system resource (cursor or system image), else the resource manager's image for the id. */
    explicit CZotUIImage(unsigned id, int width = 0, int height = 0, bool flag = false);
    explicit CZotUIImage(const ZotNSImage& image, int width = 0, int height = 0, bool flag = false);
    CZotUIImage(const CZotUIImage&) = default;
    CZotUIImage& operator=(const CZotUIImage&) = default;

    /**
     * Ids 32645, 32649 and 32650 store their system cursor and answer true;
     * any other id asks the system-image loader, when one is installed.
     * @return whether the image is set (true for the cursor ids)
     */
    bool LoadSystemResource(unsigned id);
    /** Installs the process-wide system-image loader; null is reported and stored. */
    static void SetLoadSysImageFn(PFZotUILoadSysImage loader);
    static PFZotUILoadSysImage m_pfLoadSysImage;

    /** The shared open-hand and pointing-hand cursor images. */
    static CZotUIImage* CursorHand();
    static CZotUIImage* CursorPointingHand();

    ZotNSImage GetImage() const { return m_pImage; }
    /** Replaces the image; the cursor stays as it was. */
    void SetImage(const ZotNSImage& image);
    /** The cursor; made once from the image, hot spot (0, 0), when there is none yet. */
    ZotNSCursor GetCursor();
    /** The image's size; 0 x 0 without an image. */
    ZotSize GetSize() const;
    void Init() {}
    /** "<width>x<height>", for debugging. */
    CStringW ToString() const;

private:
    ZotNSImage m_pImage;
    ZotNSCursor m_pCursor;
};

/** The process-wide finder of images and fonts. */
class CZotUIResourceManager
{
public:
    /** The one instance, made on first use. */
    static CZotUIResourceManager* GetResourceManager();

    /** Installs the image-id translator; null is reported and stored. */
    void SetImageIDTranslator(PFZotUIImageIdTranslator translator);
    /** The folder image names resolve in; empty for none. */
    void SetResourcesBundle(const CStringW& folder) { m_sResourcesFolder = folder; }
    const CStringW& GetResourcesBundle() const { return m_sResourcesFolder; }

    /**
     * Loads the image of a name anew: an absolute path as given, else the
     * resources folder's "<name>.png" (or the name itself when it carries
     * its own extension). Null when there is no such readable image.
     */
    ZotNSImage GetImage(const CStringW& name) const;
    /** The image of the name the translator gives for id; null without a translator or name. */
    ZotNSImage GetImage(unsigned id) const;
    /** The image a style names: BackgroundImageFile, else a positive BackgroundImageId. */
    ZotNSImage GetImage(const CZotUIStylePropertySet* style) const;
    /** The font a style describes; none for a family that is not installed. */
    ZotNSFont GetFontHandle(const CZotUIStylePropertySet* style) const;

private:
    CZotUIResourceManager() = default;

    PFZotUIImageIdTranslator m_pfIdTranslator = nullptr;
    CStringW m_sResourcesFolder;
};

/** Makes the toolkit reach this resource manager and these images. Idempotent. */
void ZotUIInstallImageHooks();
