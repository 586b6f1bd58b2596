// Running the entry picked in the status item's login menu.

#include <gtest/gtest.h>

#include "QVTrayNotification.h"
#include "QVSettings.h"
#include "ui/Event.h"

namespace {

TEST(QVTrayNotification, LoginsFillAndOtherItemsOpenInTheEditor)
{
    struct Case
    {
        int32_t type, mode;
        std::uint64_t modifiers;
        const char* want;
    };
    const Case cases[] = {
        {QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, 0, "fill+submit"},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, platform::ui::kCommandKeyMask, "fill"},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK, 0, "fill"},
        {QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, 0, "editor"},
        {QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF, 0, "editor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        std::string did;
        QVTrayNotification::Actions actions;
        actions.goFill = [&](const CQvObjectName&, bool fill, bool submit) {
            did = std::string(fill ? "fill" : "") + (submit ? "+submit" : "");
        };
        actions.openInEditor = [&](const CQvObjectName&) { did = "editor"; };
        QVTrayNotification notify(actions);
        notify.runPasscard(CQvObjectName(u"Bank", c.type, c.mode), c.modifiers);
        EXPECT_EQ(did, c.want);
    }
}

} // namespace
