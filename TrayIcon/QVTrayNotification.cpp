#include "QVTrayNotification.h"

#include <memory>

#include "MQVObject.h"
#include "QVMacSettings.h"
#include "QVPasscardsMenu.h"
#include "QVSettings.h"
#include "QvGoFill.h"
#include "process/Spawn.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "zot-utf.h"

namespace {

QVTrayNotification::Actions ProgramActions()
{
    QVTrayNotification::Actions a;
    a.goFill = [](const CQvObjectName& login, bool fill, bool submit) {
        CStringW temp;
        QvGoFill(nullptr, fill, submit, 1, nullptr, login, CStringW(), true, temp);
    };
    a.openInEditor = [](const CQvObjectName& item) {
        platform::SpawnOptions options;
        options.argv = {QVMacSettings::editorPath(), QvUnicodeToUtf8(g_Settings.GetFullPathWExt(item)).GetString()};
        platform::ChildProcess child;
        std::string error;
        platform::Spawn(options, child, error);
    };
    return a;
}

} // namespace

QVTrayNotification::QVTrayNotification() : QVTrayNotification(ProgramActions()) {}

QVTrayNotification::QVTrayNotification(Actions actions) : m_actions(std::move(actions))
{
    SetAction(kQVRunPasscardAction, [this](Responder* sender) {
        auto* entry = dynamic_cast<platform::ui::MenuItem*>(sender);
        if (entry == nullptr)
            return;
        const std::any represented = entry->RepresentedObject();
        const auto* node = std::any_cast<std::shared_ptr<MQVObject>>(&represented);
        if (node == nullptr || !*node)
            return;
        const platform::ui::Event* event = platform::ui::Application::Shared().CurrentEvent();
        runPasscard((*node)->objectName(), event != nullptr ? event->modifierFlags : 0);
    });
}

void QVTrayNotification::runPasscard(const CQvObjectName& item, std::uint64_t modifiers)
{
    if (item.m_Type == QVTYPE_IDENTITY || item.m_Type == QVTYPE_SAFENOTE) {
        if (m_actions.openInEditor)
            m_actions.openInEditor(item);
        return;
    }
    if (item.m_Type != QVTYPE_PASSCARD)
        return;
    const bool submit = item.m_Mode == QV_OBJ_MODE_DEF && (modifiers & platform::ui::kCommandKeyMask) == 0;
    if (m_actions.goFill)
        m_actions.goFill(item, true, submit);
}
