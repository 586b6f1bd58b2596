#include "QVTrayNotifier.h"

#include "TrayNotificationDBus.h"
#include "zot-utf.h"

namespace {
/** The desktop's notification centre only: the panel and the framework never show here. */
constexpr unsigned kTrayViewNotificationMode = 28;
} // namespace

class QVTrayNotifier::Clicks final : public TrayNotificationDelegate
{
public:
    explicit Clicks(std::function<void()> onClick) : m_onClick(std::move(onClick)) {}
    void notificationClicked(const std::string&) override
    {
        if (m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

QVTrayNotifier::QVTrayNotifier(platform::RunLoop& loop, std::function<void()> onClick)
    : m_loop(loop), m_clicks(std::make_shared<Clicks>(std::move(onClick)))
{
}

QVTrayNotifier::~QVTrayNotifier()
{
    if (m_controller)
        m_controller->invalidate();
}

void QVTrayNotifier::show(const CStringW& message, const CStringW& title, bool reflectOnClick)
{
    if (!m_controller) {
        m_center = std::make_shared<DesktopNotificationCenter>("Kelvanor", m_loop);
        m_controller =
            std::make_unique<TrayNotificationController>("Kelvanor", kTrayViewNotificationMode, m_center);
        m_controller->setDelegate(m_clicks);
    }
    m_controller->showMessage(QvUnicodeToUtf8(message).GetString(), QvUnicodeToUtf8(title).GetString(), {}, false,
                              reflectOnClick);
}
