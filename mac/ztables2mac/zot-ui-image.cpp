/*
 * Turns names, ids and style properties into images, cursors, fonts and colours. An id is tried as
 * a system cursor, then with the installed loader, and last through the translator, which gives a
 * name; a name leads to a file. Image objects look themselves up while being constructed, so the
 * loader, the translator and the resources folder have to be set before that. A lookup that finds
 * nothing gives a null handle instead of an error.
 */
#include "zot-ui-image.h"

#include <string>

#include "MacStringUtil.h"
#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-ui-element.h"

using platform::ui::Color;
using platform::ui::Cursor;
using platform::ui::Font;
using platform::ui::Image;

namespace {

void Report(const char* file, int line, const char16_t* expression)
{
    ZotAssertFailedLine(file, line, 0, expression, 0);
}

std::string Utf8(const CStringW& text)
{
    return toNSString(text)->Utf8String();
}

ZotNSImage LoadImageFile(const CStringW& path)
{
    std::string error;
    // The error text is dropped, so callers can go only by the returned handle.
    return Image::FromFile(Utf8(path), error);
}

// The resources folder's file for an image resource name, empty when there
// is none. A name is one plain file name: "a/b" or ".." name no resource.
CStringW PathForImageResource(const CStringW& folder, const CStringW& name)
{
    if (folder.IsEmpty() || !ZotIsSafePathName(name))
        return CStringW();
    // The name with .png added wins: "photo.jpg" is tried as "photo.jpg.png" first and then as
    // given.
    const CStringW png = ZotConcatFilePath(folder, name + u".png");
    if (ZotIsFile(png))
        return png;
    // The dot must not come first, so neither "photo" nor ".jpg" is tried as given.
    if (name.ReverseFind(u'.') > 0) {
        const CStringW asGiven = ZotConcatFilePath(folder, name);
        if (ZotIsFile(asGiven))
            return asGiven;
    }
    return CStringW();
}

// Null means that the id is no cursor, and LoadSystemResource then goes on to the loader.
ZotNSCursor SystemCursor(unsigned id)
{
    switch (id) {
    case kZotUICursorResizeLeftRight:
        return Cursor::ResizeLeftRight();
    case kZotUICursorOpenHand:
        return Cursor::OpenHand();
    case kZotUICursorPointingHand:
        return Cursor::PointingHand();
    default:
        return nullptr;
    }
}

} // namespace

// ---- colours ------------------------------------------------------------------------

ZotNSColor COLORREF2NSColor::Get() const
{
    // Zero is fully transparent, while 0x00FFFFFF means no colour at all, which callers can tell
    // apart.
    if (m_nColor == 0)
        return Color::Clear();
    if (m_nColor == 0x00FFFFFFu)
        return std::nullopt;
    // Red is the lowest byte and alpha the highest: 0x80FF0000 gives red 0, green 0, blue 1 and
    // alpha 128/255, about 0.5. A value with an empty top byte has alpha 0.
    return Color::Rgba((m_nColor & 0xFF) / 255.0, ((m_nColor >> 8) & 0xFF) / 255.0,
                       ((m_nColor >> 16) & 0xFF) / 255.0, (m_nColor >> 24) / 255.0);
}

// ---- images -------------------------------------------------------------------------

PFZotUILoadSysImage CZotUIImage::m_pfLoadSysImage = nullptr;

// The two numbers and the flag are accepted but not used, here and in the next two constructors.
CZotUIImage::CZotUIImage(const CStringW& name, int, int, bool)
    : m_pImage(CZotUIResourceManager::GetResourceManager()->GetImage(name))
{
}

CZotUIImage::CZotUIImage(unsigned id, int, int, bool)
{
    // A system resource hides a resource image with the same id.
    if (!LoadSystemResource(id))
        m_pImage = CZotUIResourceManager::GetResourceManager()->GetImage(id);
}

CZotUIImage::CZotUIImage(const ZotNSImage& image, int, int, bool) : m_pImage(image) {}

bool CZotUIImage::LoadSystemResource(unsigned id)
{
    // A cursor id succeeds without setting an image, so GetSize then has no image to measure.
    if (ZotNSCursor cursor = SystemCursor(id)) {
        m_pCursor = std::move(cursor);
        return true;
    }
    if (m_pfLoadSysImage)
        m_pImage = m_pfLoadSysImage(id);
    return m_pImage != nullptr;
}

void CZotUIImage::SetLoadSysImageFn(PFZotUILoadSysImage loader)
{
    if (!loader)
        Report(__FILE__, __LINE__, u"pfLoadSysImage != NULL");
    // A null loader is reported but still stored; LoadSystemResource then skips the loader step.
    m_pfLoadSysImage = loader;
}

CZotUIImage* CZotUIImage::CursorHand()
{
    // Made on the first call and shared by all later ones; the caller does not own it.
    static CZotUIImage image{unsigned{kZotUICursorOpenHand}};
    return &image;
}

CZotUIImage* CZotUIImage::CursorPointingHand()
{
    static CZotUIImage image{unsigned{kZotUICursorPointingHand}};
    return &image;
}

void CZotUIImage::SetImage(const ZotNSImage& image)
{
    if (image != m_pImage)
        m_pImage = image;
}

ZotNSCursor CZotUIImage::GetCursor()
{
    // A cursor is built from the image on the first request and kept. Its hot spot is the point 0,
    // 0.
    if (!m_pCursor && m_pImage)
        m_pCursor = std::make_shared<Cursor>(m_pImage, platform::ui::Point{0, 0});
    return m_pCursor;
}

ZotSize CZotUIImage::GetSize() const
{
    return m_pImage ? ZotSize(m_pImage->GetSize()) : ZotSize();
}

CStringW CZotUIImage::ToString() const
{
    const ZotSize size = GetSize();
    CStringW text;
    text.Format(u"%dx%d", size.Width(), size.Height());
    return text;
}

// ---- resource manager ------------------------------------------------------------------

CZotUIResourceManager* CZotUIResourceManager::GetResourceManager()
{
    static CZotUIResourceManager manager;
    return &manager;
}

void CZotUIResourceManager::SetImageIDTranslator(PFZotUIImageIdTranslator translator)
{
    if (!translator)
        Report(__FILE__, __LINE__, u"pfIdTranslator != NULL");
    // Null is reported and stored as well; lookups by id then find nothing.
    m_pfIdTranslator = translator;
}

ZotNSImage CZotUIResourceManager::GetImage(const CStringW& name) const
{
    // A name that begins with a slash is a full path and is loaded as it stands; others are looked
    // up in the resources folder.
    const CStringW path = name.Find(u'/') == 0 ? name : PathForImageResource(m_sResourcesFolder, name);
    if (path.IsEmpty())
        return nullptr;
    return LoadImageFile(path);
}

ZotNSImage CZotUIResourceManager::GetImage(unsigned id) const
{
    CStringW name;
    if (!m_pfIdTranslator || !m_pfIdTranslator(id, name))
        return nullptr;
    return GetImage(name);
}

ZotNSImage CZotUIResourceManager::GetImage(const CZotUIStylePropertySet* style) const
{
    if (!style)
        return nullptr;
    CStringW name;
    if (const CZotUIVariant* file = style->GetProperty(ZotUIStyle_BackgroundImageFile))
        name = file->GetString();
    // The id counts only when the style gives no file name. It must be positive, since a negative
    // one would turn into a huge unsigned number.
    if (name.IsEmpty() && m_pfIdTranslator) {
        const CZotUIVariant* id = style->GetProperty(ZotUIStyle_BackgroundImageId);
        if (id && id->GetInt() > 0)
            m_pfIdTranslator(unsigned(id->GetInt()), name);
    }
    return name.IsEmpty() ? nullptr : GetImage(name);
}

ZotNSFont CZotUIResourceManager::GetFontHandle(const CZotUIStylePropertySet* style) const
{
    if (!style)
        return Font::SystemFont(kZotUINoStyleFontSize);
    CStringW name;
    if (const CZotUIVariant* v = style->GetProperty(ZotUIStyle_FontName))
        name = v->GetString();
    // A missing size stays 0 and so takes the default, as does a negative one that is not the code
    // for the largest size.
    int code = 0;
    if (const CZotUIVariant* v = style->GetProperty(ZotUIStyle_FontSize))
        code = v->GetInt();
    double size = code;
    if (code == kZotUIFontSizeLargestCode)
        size = kZotUIFontSizeLargestPoints;
    else if (code <= 0)
        size = kZotUIDefaultFontSize;

    // An empty name and these three names give the label font at the chosen size; weight and style
    // are not looked at.
    if (name.IsEmpty() || name == u"__zotui_font_system-default__" || name == u"__zotui_font_fixed-width__" ||
        name == u"__zotui_font_variable-width__")
        return Font::LabelFont(size);

    const CZotUIVariant* weight = style->GetProperty(ZotUIStyle_FontWeight);
    const CZotUIVariant* fontStyle = style->GetProperty(ZotUIStyle_FontStyle);
    // A weight of 7 is still regular and 8 is bold. Italic depends on one bit, so a style of 3 is
    // italic and 1 is not.
    const bool bold = weight && weight->GetInt() > 7;
    const bool italic = fontStyle && (fontStyle->GetInt() & 2) != 0;
    return Font::WithFamily(Utf8(name), bold, italic, size);
}

// ---- hooks into the toolkit ------------------------------------------------------------------

void ZotUIInstallImageHooks()
{
    // The manager is handed over as a function and not as an object, so it need not exist yet.
    ZotUISetResourceManagerHook(&CZotUIResourceManager::GetResourceManager);
    ZotUISetImageInitHook([](CZotUIImage* image) { image->Init(); });
}
