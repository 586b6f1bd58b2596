#include "QVFirefoxEmbedStandIn.h"

#include <memory>

#include "FrameManager.h"
#include "QVMacSettings.h"
#include "QvPageScriptJSON.h"

namespace {

std::unique_ptr<QVFirefoxEmbedStandIn>& Embed()
{
    static auto* embed = new std::unique_ptr<QVFirefoxEmbedStandIn>;
    return *embed;
}

} // namespace

BrowserFrameObject* QVFirefoxEmbedStandIn::createBrowser(const CStringW& browserId, IQvScriptObject* jsObject)
{
    auto* browser = new BrowserFrameObject;
    browser->initBrowser(browserId, jsObject);
    return browser;
}

void QVFirefoxEmbedStandIn::OnPromptOpened(const CStringW& browserId, IQvScriptObject* jsObject)
{
    (void)browserId, (void)jsObject;
}

bool QVFirefoxEmbedStandIn::getProp(const CStringW& name, CStringW& value)
{
    if (name == u"filler-rules") {
        value = QvGetFillerRulesJS();
        return true;
    }
    if (name == u"filler-localization") {
        value = QvGetFillerLocalizationJS();
        return true;
    }
    return false;
}

bool initQvFirefoxEmbed()
{
    if (Embed())
        return false;
    QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
    QvInitMacModule();
    Embed() = std::make_unique<QVFirefoxEmbedStandIn>();
    QvSetBrowserEmbed(Embed().get());
    return true;
}

QVFirefoxEmbedStandIn* getQvFirefoxEmbed()
{
    return Embed().get();
}

void releaseQvFirefoxEmbed()
{
    if (!Embed())
        return;
    if (QvGetBrowserEmbed() == Embed().get())
        QvSetBrowserEmbed(nullptr);
    Embed().reset();
    // The browsers went with the registry; their thread's table of frame sets goes too.
    QvRemoveThreadFrameSets();
}
