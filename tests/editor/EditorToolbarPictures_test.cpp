// The pictures of the main window's own toolbar items load from the
// resources at the sizes the toolbar shows them.

#include <gtest/gtest.h>

#include <string>

#include "MacResources.h"
#include "MacStringUtil.h"
#include "ui/Graphics.h"
#include "zot-path.h"

namespace {

TEST(EditorToolbarPictures, LogoffAndSyncLoadAtTheirToolbarSizes)
{
    MacSetResourcesFolder(XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources"));
    // Logoff is a toolbar button, its picture above its label within the bar's height; the Sync
    // button draws its own picture in a 32 by 32 square.
    struct Case { unsigned id; double size; };
    for (const Case& c : {Case{875, 16}, Case{1263, 32}}) {
        SCOPED_TRACE(c.id);
        CStringW name, path;
        ASSERT_TRUE(MakeMacResource(c.id, name));
        ASSERT_TRUE(MacGetResourceImagePath(name, path)) << "no picture file";
        std::string error;
        const std::shared_ptr<platform::ui::Image> image =
            platform::ui::Image::FromFile(toNSString(path)->Utf8String(), error);
        ASSERT_TRUE(image != nullptr) << error;
        EXPECT_EQ(image->GetSize().width, c.size);
        EXPECT_EQ(image->GetSize().height, c.size);
        EXPECT_EQ(image->PixelWidth(), int(c.size));
    }
    MacSetResourcesFolder(CStringW());
}

} // namespace
