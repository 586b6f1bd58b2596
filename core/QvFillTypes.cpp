#include "QvFillTypes.h"

#include <atomic>

namespace {

// Until the fill engine is installed, documents have no elements: no
// control is found and nothing is clicked.
class CNoElementsFillerService : public IQvFormFillerService
{
public:
    void FillDocument(CFormFillerData&, IHTMLDocument2*, bool, bool, bool) override {}
    int CanFillAllIn(const CPasscard&, const CPasscard&, int& changed, int& matched, int& matchedPasswords,
                     int& changedPasswords, int& unmatched) override
    {
        changed = matched = matchedPasswords = changedPasswords = unmatched = 0;
        return 0;
    }
};

std::atomic<IQvFormFillerService*> g_pFillerService{nullptr};

IQvFormFillerService& DefaultService()
{
    static IQvFormFillerService* service = new CNoElementsFillerService;
    return *service;
}

} // namespace

void IQvFormFillerService::FindSubmitButton(IHTMLDocument2*, IWebBrowserApp* wb, QvBrowserWindow* window,
                                            const CSubmitFormInfo&, const CFilledFormList&, bool,
                                            CQvClickButtonCoords& coords)
{
    coords.m_nSubmitButtonsFound = 0;
    coords.m_enResult = CQvClickButtonCoords::resultNoButton;
    coords.m_pWB = wb;
    coords.m_pWindow = window;
}


IQvFormFillerService& QvGetFormFillerService()
{
    IQvFormFillerService* service = g_pFillerService.load();
    return service ? *service : DefaultService();
}

IQvFormFillerService* QvSetFormFillerService(IQvFormFillerService* service)
{
    return g_pFillerService.exchange(service);
}
