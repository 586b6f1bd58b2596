#pragma once
// The records the page model and the form filler share: the arguments of one
// fill of a login or identity into a tab, the form filler's own record (its
// item, flags and counters), one found submit control, and the service
// through which the page model reaches the form filler. filler/ builds on
// these and installs its service at start-up; until then the page model's
// service answers as for a document without elements.

#include <cstdint>
#include <vector>

#include "QvComInterfaces.h"
#include "QvObjectName.h"
#include "zot-list.h"
#include "zot-map.h"
#include "zot-string.h"

class CPasscard;
class CIdentity;
class CSubmitFormInfo;
class CFrameData;
class CFrameSet;
struct QvBrowserWindow;

/** What a submit needs: the control found and the outcome. */
struct CQvClickButtonCoords
{
    enum EnResultCode : int32_t
    {
        resultReady = 0,
        resultNoButton = 1,
        resultFilledNoForms = 2,
        resultFilledTwoOrMoreForms = 3,
    };

    /** Candidate controls found; 3 also marks that two or more forms were filled. */
    int32_t m_nSubmitButtonsFound = -1;
    /** The form is submitted by pressing Enter in a field. */
    bool m_bToEnter = false;
    CQvComQIPtr<IHTMLElement> m_pElement;
    CQvComQIPtr<IDispatch> m_pForm;
    CQvComQIPtr<IWebBrowserApp> m_pWB;
    QvBrowserWindow* m_pWindow = nullptr;
    int32_t m_enResult = resultReady;
    int32_t m_enMatchLevel = 0;
};

/** The arguments and results of one fill of a login or identity into a tab. */
struct QvFormFillSubmitArgs
{
    struct TestPhase1
    {
        CStringW m_sMainFrameURL;
        CStringW m_sCurrentFrameURL;
        CStringW m_sMatchURL;
        bool m_bFillingIntoDomainNotInPasscard = false;
        bool m_bPhishing = false;
    };
    struct TestPhase2
    {
        int32_t m_nFieldsFilled_namenotvalue = 0;
    };

    CPasscard* m_pPasscard = nullptr;
    CIdentity* m_pIdentity = nullptr;
    bool m_bFillNonemptyFields = true;
    /** Passed unchanged to the form filler; always false here. */
    bool m_bFillEmptyValues = false;
    bool m_bUseEnglishSelectValues = true;
    bool m_bSubmit = false;
    /** The best submit control found so far (does not travel as JSON). */
    CQvClickButtonCoords m_Coords;
    bool m_bSubmitDone = false;
    int32_t m_max_frc = 2;
    /** How many times each identity field was filled. */
    ZOT::CZotMap<CStringW, int32_t> m_FieldsFilled;
    bool m_bDecidedToFillAsWin32 = false;
    TestPhase1 m_TestPhase1;
    TestPhase2 m_TestPhase2;
    /** Frames that passed phase 2, in order; the tab's frame set holds them. */
    std::vector<CFrameData*> m_FilledFrames;
    /** The tab; the driver holds a reference for the whole fill. */
    CFrameSet* m_pFrameSet = nullptr;
    int32_t m_enResult = 0;
    bool m_bClickLinkOnly = false;
    bool m_bAutoFillWithoutAsking = false;
    bool m_bShowPasscardTip = false;
    bool m_bSDK = false;
    bool m_bFromIdentity = false;
    CQvObjectName m_IdentityOrPasscardName;
    CQvObjectName m_NameForTips;
};

/** A form the filler filled, told apart from others by its IUnknown. */
struct CFilledFormInfo
{
    CQvComQIPtr<IUnknown> m_pForm;
    int32_t m_nFieldsFilled = 0;
    /** How many of those were password fields. */
    int32_t m_nPasswordFieldsFilled = 0;
};
using CFilledFormList = ZOT::CZotList<CFilledFormInfo>;

/**
 * The form filler's record as the page model uses it: the item, the flags
 * that go to the page script, the fill result code and the ten counters, the
 * filled forms. The filler report of the page script is read into it.
 */
class CFormFillerData
{
public:
    virtual ~CFormFillerData() = default;

    /** The callback through which the filler lets the browser run pending events. */
    typedef bool (*ProcessMessagesCallback)(void* context, const char16_t* eventName);

    CIdentity* m_pIdentity = nullptr;
    CPasscard* m_pPasscard = nullptr;
    /** Back to the fill arguments; the filler report adds to their filled fields. */
    QvFormFillSubmitArgs* m_pFillArgs = nullptr;
    bool m_bCountFields = false;
    bool m_bFillNonemptyFields = true;
    bool m_bUseEnglishSelectValues = false;
    int32_t m_nStopAfterMatchingFields = 0;
    /** The policies allow filling here (action 6); the filler asks before a refused fill. */
    bool m_bFillPermission = true;

    int32_t m_frc = 0;
    int32_t m_nFieldsCounted_fillable = 0;
    int32_t m_nFieldsCounted_visible_fillable = 0;
    int32_t m_nFieldsCounted_text = 0;
    int32_t m_nFieldsCounted_textarea = 0;
    int32_t m_nFieldsCounted_passwords = 0;
    int32_t m_nFieldsFilled_name = 0;
    int32_t m_nFieldsFilled_namenotvalue = 0;
    int32_t m_nFieldsFilled_passwords = 0;
    int32_t m_nFieldsFilled_unused = 0;
    int32_t m_nFieldsFilled_unfilled = 0;

    CFilledFormList m_lFilledForms;
    ProcessMessagesCallback m_pfnProcessMessages = nullptr;
    void* m_pProcessMessagesContext = nullptr;
};

/** The form filler's operations that the page model calls. */
class IQvFormFillerService
{
public:
    virtual ~IQvFormFillerService() = default;
    /**
     * Finds the control that submits the filled form and fills the
     * coordinates. By default there is no submit-control search: no control.
     */
    virtual void FindSubmitButton(IHTMLDocument2* document, IWebBrowserApp* wb, QvBrowserWindow* window,
                                  const CSubmitFormInfo& info, const CFilledFormList& forms, bool flag,
                                  CQvClickButtonCoords& coords);
    /** Clicks the found control or submits the form; by default nothing. */
    virtual void ClickSubmitButton(CQvClickButtonCoords&) {}
    /** The filler's own fill over the document's elements (test fill unless actuallyFill). */
    virtual void FillDocument(CFormFillerData& filler, IHTMLDocument2* document, bool actuallyFill,
                              bool fillInvisibleFields, bool third) = 0;
    /**
     * Compares a captured login with a stored one: 0 nothing in common, 1 some
     * captured fields unknown to the stored login, 2 all known but some values
     * changed, 3 all known with the same values.
     */
    virtual int CanFillAllIn(const CPasscard& stored, const CPasscard& captured, int& changed, int& matched,
                             int& matchedPasswords, int& changedPasswords, int& unmatched) = 0;
};

/** The installed service; without one, a service that finds no control. */
IQvFormFillerService& QvGetFormFillerService();
/** Installs the service (null restores the default); returns the one before. */
IQvFormFillerService* QvSetFormFillerService(IQvFormFillerService* service);
