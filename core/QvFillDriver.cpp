#include "QvFillDriver.h"

#include <algorithm>
#include <memory>
#include <set>

#include "FrameManager.h"
#include "QVSettings.h"
#include "QvAutoSave.h"
#include "QvBrowserWindow.h"
#include "QvAfx.h"
#include "QvCallJS.h"
#include "QvGoFill.h"
#include "QvLog.h"
#include "QvPageModelLater.h"
#include "QvPageScriptJSON.h"
#include "QvPrompts.h"
#include "QvTimer.h"
#include "QvUrlParts.h"
#include "zot-localize.h"
#include "zot-trace.h"

namespace {

/** Raises the process-wide timer block for its lifetime. */
class CBlockTimers
{
public:
    CBlockTimers() { ++g_nBlockTimers; }
    ~CBlockTimers() { --g_nBlockTimers; }
    CBlockTimers(const CBlockTimers&) = delete;
    CBlockTimers& operator=(const CBlockTimers&) = delete;
};

/** A form filler for one frame of the fill, as both passes make it. */
void PrepareFiller(CFormFillerData& filler, QvFormFillSubmitArgs& args, CFrameData& frame)
{
    filler.m_pIdentity = args.m_pIdentity;
    filler.m_pPasscard = args.m_pPasscard;
    filler.m_pFillArgs = &args;
    filler.m_bFillNonemptyFields = args.m_bFillNonemptyFields;
    filler.m_bUseEnglishSelectValues = args.m_bUseEnglishSelectValues;
    (void)frame;
}

/** Marks a program login when a login's frame has a browser object but no HTML document. */
void MarkProgramLogin(QvFormFillSubmitArgs& args, const CFrameData& frame)
{
    if (args.m_pPasscard && frame.m_pWB && !frame.m_bDetached && !frame.m_bHasHTMLDocument)
        args.m_bDecidedToFillAsWin32 = true;
}

bool HasPosition(const CSubmitFormInfo& info)
{
    return info.m_nPos1 >= 0 || info.m_nPos2 >= 0;
}

CStringW DomainOf(const CStringW& address)
{
    return QvDomainFromUrl(QvUrlUnEncode(address), true, false, false, false);
}

struct CTextLess
{
    bool operator()(const CStringW& a, const CStringW& b) const { return a.Compare(b) < 0; }
};
using CTextSet = std::set<CStringW, CTextLess>;

/** Lists the names, each after "\n- " in its display text. */
CStringW ListFields(const CTextSet& names)
{
    CStringW out;
    for (const CStringW& name : names)
        out += u"\n- " + QvStringIdToLocalized(CStringW(), CStringW(), name);
    return out;
}

bool LoginFrameSkipped(CFrameData& frame, QvFormFillSubmitArgs& args)
{
    CFrameSet* set = args.m_pFrameSet;
    if (!set || !set->GetWB())
        return true;
    args.m_TestPhase1.m_sMainFrameURL = QvFrameSetUrl(set->GetWB());
    args.m_TestPhase1.m_sCurrentFrameURL = frame.m_sUrl;
    args.m_TestPhase1.m_sMatchURL = args.m_pPasscard->m_sMatchURL;
    QvFillFormsInWindow_Phase1_CheckURLs(&args);
    return args.m_enResult == 1;
}

} // namespace

// ---- filling one document -----------------------------------------------------------------

bool QvFillDocument(CFormFillerData& filler, IHTMLDocument2* document, bool actuallyFill, bool fillInvisibleFields,
                    bool third)
{
    CQvBlockThreadTimers block(true);
    CQvComQIPtr<IWebBrowserApp> wb(document);
    CQvComQIPtr<IHTMLElementCollection> all;
    if (!wb || !QvIsJSBrowser(wb, QV_JSB_ANY) || (document && QvSucceeded(document->get_all(&all)) && all)) {
        QvGetFormFillerService().FillDocument(filler, document, actuallyFill, fillInvisibleFields, third);
        return true;
    }
    const bool firefox = QvIsJSBrowser(wb, QV_JSB_FIREFOX);
    if (firefox && actuallyFill) {
        int count = 0;
        if (!QvHaveFormsJS(document, count))
            return true; // no forms: nothing filled
    }
    const CStringW data = QvMakeFillerDataJSON(filler.m_pIdentity, filler.m_pPasscard, actuallyFill,
                                               filler.m_nStopAfterMatchingFields, filler.m_bCountFields, false,
                                               filler.m_bFillNonemptyFields, filler.m_bUseEnglishSelectValues,
                                               fillInvisibleFields);
    if (!firefox) {
        QvCallAsyncJS(wb, u"FillFormsInFrame", data);
        return true;
    }
    CStringW answer;
    if (!QvCallJS(wb, u"FillDocument", data, answer))
        return false;
    return QvParseFillerDataJSON(answer, filler);
}

void QvDoAfterFillBeforeSubmit(IHTMLDocument2*) {}

// ---- the entry ----------------------------------------------------------------------------------

void QvFillFormsInWindow(IWebBrowserApp* wb, const CQvObjectName& item, bool cancelPending, bool fillNonemptyFields,
                         bool sdk, CStringW*, bool askPassword, const CStringW& itemPassword,
                         bool autoFillWithoutAsking, bool submit, bool useEnglishSelectValues,
                         const std::map<CStringW, CStringW>* instances, int phonePrefixMode)
{
    ZotMiniTrace(u"FFW:\n", u"FFW: nm='%s' ap=%d aw=%d sb=%d\n", item.m_sName.GetString(), int(askPassword),
                 int(autoFillWithoutAsking), int(submit));
    CRefCountingPtr<CFrameSet> set;
    if (!QvFindCreateFrameSet(wb, set) || !set)
        return;
    const CStringW url = QvFrameSetUrl(wb);
    QvBrowserWindow* window = QvGetWndFromWB(wb);
    g_QvLog.LogObjectUse("fill", g_Settings.GetFullPathWExt(item), url);

    QvFormFillSubmitArgs args;
    args.m_pFrameSet = set;
    args.m_IdentityOrPasscardName = item;
    CBlockTimers block;
    g_Settings.ClearGoFillGlobal();
    if (cancelPending) {
        set->CancelFindFill(true);
        CloseAutoSaveBar(set);
        set->CancelPasscardTip();
    }
    args.m_bClickLinkOnly = false;
    args.m_bShowPasscardTip = false;
    args.m_bAutoFillWithoutAsking = autoFillWithoutAsking;
    args.m_bSDK = sdk;
    args.m_bFromIdentity = item.m_Type == QVTYPE_IDENTITY;

    if (!g_Settings.IsActionAllowedByPolicies(url, set->m_sTopReferrer, args.m_bFromIdentity ? 4 : 3,
                                              submit ? 2 : 0))
        return;

    CQvLockingPtrWithSync<CQVSettings::CQVIdentity> identity("QvFillFormsInWindow");
    CQvLockingPtrWithSync<CQVSettings::CQVPasscard> login("QvFillFormsInWindow");
    CIdentity identityCopy;
    CPasscard loginCopy;
    CStringW errText;
    if (args.m_bFromIdentity) {
        const HRESULT hr = g_Settings.UpdateIdentity(identity, errText, window, askPassword, 0, item, false, true,
                                                     itemPassword, false);
        if (hr == 1)
            return;
        if (hr != S_OK || identity.IsNull()) {
            QvErrorBox(4, window, errText);
            return;
        }
        identityCopy = *identity;
        identity.Release();
        if (instances) {
            for (const auto& [group, instance] : *instances) {
                CStringW def;
                if (identityCopy.m_FieldSet.GetDefaultInstanceName(group, def) != 0) {
                    QV_ASSERT_REPORT(u"FALSE");
                    continue;
                }
                if (identityCopy.m_FieldSet.SetCurrentInstanceName(group, instance == def ? CStringW() : instance) != 0)
                    QV_ASSERT_REPORT(u"FALSE");
            }
        }
        args.m_bUseEnglishSelectValues = useEnglishSelectValues;
        if (phonePrefixMode != -1)
            identityCopy.SetPhonePrefixMode(CIdentity::COptionPhonePrefixMode(phonePrefixMode));
        args.m_pIdentity = &identityCopy;
    } else {
        const HRESULT hr = g_Settings.UpdatePasscard(login, errText, window, 0, askPassword, item, itemPassword);
        if (hr == 1)
            return;
        if (hr != S_OK || login.IsNull()) {
            QvErrorBox(4, window, errText);
            return;
        }
        loginCopy = *login;
        login.Release();
        args.m_bUseEnglishSelectValues = true;
        args.m_pPasscard = &loginCopy;
        args.m_bShowPasscardTip = QvHasFieldNamed(loginCopy, u"LoginTip$");
        args.m_NameForTips = item;
        if (args.m_bShowPasscardTip || QvHasFieldValued(loginCopy, u"$AnyValueHere$"))
            submit = false;
        if (QvIsScriptedPasscard(loginCopy))
            args.m_bDecidedToFillAsWin32 = true;
        CSubmitFormInfo control;
        loginCopy.GetButtonToClick(control);
        args.m_bClickLinkOnly = control.m_bFlag != 0;
    }
    args.m_bSubmit = submit;
    args.m_bFillNonemptyFields = fillNonemptyFields;
    args.m_bFillEmptyValues = false;

    if (QvIsJSBrowser(wb, QV_JSB_NOTFIREFOX)) {
        BindInPlaceFill(*set, args, loginCopy, identityCopy);
        return;
    }
    QvEnumAllFrames(*set, QvFillFormsInWindow_TestFrame, &args, nullptr);
    QvFillFormsInWindow_Phase3_OverallTestAndWarnings(&args);
    if (args.m_enResult != 0)
        return;
    const std::vector<CFrameData*> filled = args.m_FilledFrames;
    QvEnumAllFrames(*set, QvDoFillFormsInFrame, &args, &filled);
    QvFillFormsInWindow_Phase4_Submit(&args);
}

void QvFillFormsInWindowJS(IWebBrowserApp* wb, const QvFormFillSubmitArgs& args, uint32_t generation)
{
    CQvComQIPtr<IKelvanorJSHost> host(wb);
    if (!host) {
        QV_ASSERT_REPORT(u"pJSHost");
        return;
    }
    CBlockTimers block;
    QvCallAsyncJS(host, u"FillFormsInWindow", QvMakeFormFillSubmitArgsJSON(args, false, generation));
}

// ---- the in-place fill of the asynchronous connectors -------------------------------------------

struct QvInPlaceFill
{
    uint32_t m_nGeneration = 0;
    /** The frame (by identity, not held) and document the record went to. */
    IUnknown* m_pFrame = nullptr;
    uint64_t m_nDocument = 0;
    CPasscard m_Login;
    CIdentity m_Identity;
    /** The fill's own arguments; the item pointers point at the copies above. */
    QvFormFillSubmitArgs m_Args;
    /** Phase 1 as this side ran it on the bound frame's address. */
    bool m_bPhase1Run = false;
    QvFormFillSubmitArgs::TestPhase1 m_Phase1;
    int32_t m_nPhase1Result = 1;
    struct Approved
    {
        IUnknown* frame;
        uint64_t document;
        CStringW url;
    };
    std::vector<Approved> m_Approved;
    bool m_bValuesSent = false;
};

namespace {

uint32_t NextInPlaceGeneration()
{
    // The page model runs on the connector's one thread; 0 is never drawn.
    static uint32_t generation = 0;
    if (++generation > 0x7fffffffu) // it travels as a JSON integer
        generation = 1;
    return generation;
}

/** The address the connector registered for the frame's document; false without one. */
bool RegisteredUrl(const CFrameData& frame, CStringW& url)
{
    CQvComQIPtr<IHTMLDocument2> document;
    url.Empty();
    return frame.IsFrameGoodForFormFilling(document, false) && QvGetUrlFromDoc(document, url) && !url.IsEmpty();
}

/** The tab's top address and a frame's, both as the connector registered them. */
void CheckRegisteredUrls(CFrameSet& set, const CFrameData& frame, QvFormFillSubmitArgs& args)
{
    CStringW url;
    RegisteredUrl(frame, url);
    args.m_TestPhase1 = QvFormFillSubmitArgs::TestPhase1();
    args.m_TestPhase1.m_sMainFrameURL = set.GetWB() ? QvFrameSetUrl(set.GetWB()) : CStringW();
    args.m_TestPhase1.m_sCurrentFrameURL = url;
    args.m_TestPhase1.m_sMatchURL = args.m_pPasscard ? args.m_pPasscard->m_sMatchURL : CStringW();
    QvFillFormsInWindow_Phase1_CheckURLs(&args);
}

/** Sends the values of the bound item to the frames the checks approved,
 *  and for a login to the tab's other frames of the login's own site. */
void SendValues(CFrameSet& set, QvInPlaceFill& fill)
{
    const QvFormFillSubmitArgs& a = fill.m_Args;
    std::vector<CFrameData*> targets;
    for (const QvInPlaceFill::Approved& approved : fill.m_Approved) {
        CFrameData* frame = set.FindFrame(approved.frame);
        CStringW url;
        if (!frame || frame->m_nDocumentSerial != approved.document || !RegisteredUrl(*frame, url) ||
            url != approved.url) {
            ZotTraceW(u"FillFormsInWindow: an approved frame has moved on, nothing sent to it\n");
            continue;
        }
        targets.push_back(frame);
    }
    if (a.m_pPasscard) {
        for (const auto& [identity, frame] : set.Frames()) {
            CFrameData* other = frame;
            if (std::find(targets.begin(), targets.end(), other) != targets.end())
                continue;
            // Without a phase of its own a frame must show the login's site
            // itself, whatever the domain-check option lets phase 1 pass.
            QvFormFillSubmitArgs probe;
            probe.m_pPasscard = a.m_pPasscard;
            CheckRegisteredUrls(set, *frame, probe);
            if (probe.m_enResult == 0 && !probe.m_TestPhase1.m_sCurrentFrameURL.IsEmpty() &&
                g_Settings.UrlDomainMatch(probe.m_TestPhase1.m_sCurrentFrameURL, a.m_pPasscard->m_sMatchURL))
                targets.push_back(other);
        }
    }
    const CStringW data = QvMakeFillerDataJSON(a.m_pIdentity, a.m_pPasscard, true, 0, false, false,
                                               a.m_bFillNonemptyFields, a.m_bUseEnglishSelectValues, true);
    for (CFrameData* frame : targets)
        QvCallAsyncJS(frame->m_pWB, u"FillFormsInFrame", data);
    fill.m_bValuesSent = true;
}

} // namespace

void BindInPlaceFill(CFrameSet& set, const QvFormFillSubmitArgs& args, const CPasscard& login,
                     const CIdentity& identity)
{
    set.m_pInPlaceFill.reset();
    CFrameData* top = set.FirstTopFrame();
    if (!top || !top->m_pWB)
        return;
    auto fill = std::make_shared<QvInPlaceFill>();
    fill->m_nGeneration = NextInPlaceGeneration();
    fill->m_pFrame = top->Identity();
    fill->m_nDocument = top->m_nDocumentSerial;
    fill->m_Args = args;
    fill->m_Args.m_pFrameSet = nullptr; // the frame set holds the fill, not the other way round
    fill->m_Args.m_pPasscard = nullptr;
    fill->m_Args.m_pIdentity = nullptr;
    if (args.m_pPasscard) {
        fill->m_Login = login;
        fill->m_Args.m_pPasscard = &fill->m_Login;
    }
    if (args.m_pIdentity) {
        fill->m_Identity = identity;
        fill->m_Args.m_pIdentity = &fill->m_Identity;
    }
    set.m_pInPlaceFill = fill;
    QvFillFormsInWindowJS(top->m_pWB, fill->m_Args, fill->m_nGeneration);
}

bool QvRunBoundFillPhase(CFrameData& frame, const CStringW& phase, const CJSONDocument::CValue* argsValue)
{
    CRefCountingPtr<CFrameSet> set(frame.m_pFrameSet);
    std::shared_ptr<QvInPlaceFill> fill = set ? set->m_pInPlaceFill : nullptr;
    // Read into empty items: the script's copy carries names only, and
    // nothing of it but the counts of its test fill is taken.
    CPasscard scriptLogin;
    CIdentity scriptIdentity;
    QvFormFillSubmitArgs script;
    script.m_pPasscard = &scriptLogin;
    script.m_pIdentity = &scriptIdentity;
    int generation = 0;
    const char16_t* why = nullptr;
    if (!fill)
        why = u"no fill was sent";
    else if (!argsValue || !QvCreateFormFillSubmitArgsFromJSON(CStringW(), script, argsValue))
        why = u"an unreadable record";
    else if (frame.Identity() != fill->m_pFrame || frame.m_nDocumentSerial != fill->m_nDocument)
        why = u"another frame or document";
    else if (!argsValue->GetInt(u"m_nGeneration", generation) || uint32_t(generation) != fill->m_nGeneration ||
             script.m_IdentityOrPasscardName.m_Type != fill->m_Args.m_IdentityOrPasscardName.m_Type ||
             script.m_IdentityOrPasscardName.m_sName.CompareNoCase(fill->m_Args.m_IdentityOrPasscardName.m_sName) != 0)
        why = u"another fill";
    else if (phase == u"Phase4_Submit" && !fill->m_bValuesSent)
        why = u"a submit before the checks";
    if (why) {
        // Names only: neither the addresses nor anything the record carries.
        ZotTraceW(u"FillFormsInWindow_CallDll ignored (%s)\n", why);
        return false;
    }

    QvFormFillSubmitArgs run = fill->m_Args;
    run.m_pFrameSet = set;
    run.m_max_frc = script.m_max_frc;
    run.m_FieldsFilled = script.m_FieldsFilled;
    run.m_TestPhase2 = script.m_TestPhase2;
    run.m_bSubmitDone = script.m_bSubmitDone;
    run.m_bDecidedToFillAsWin32 = script.m_bDecidedToFillAsWin32;
    if (phase == u"Phase1_CheckURLs") {
        CheckRegisteredUrls(*set, frame, run);
        fill->m_bPhase1Run = true;
        fill->m_Phase1 = run.m_TestPhase1;
        fill->m_nPhase1Result = run.m_enResult;
    } else if (phase == u"Phase2_CheckFillingAndShowWarning") {
        // The result of this side's phase 1, whatever the record says; an
        // identity has no site to check, as in the test pass.
        run.m_TestPhase1 = fill->m_Phase1;
        run.m_enResult = run.m_pPasscard ? (fill->m_bPhase1Run ? fill->m_nPhase1Result : 1) : 0;
        QvFillFormsInWindow_Phase2_CheckFillingAndShowWarning(&run);
        CStringW url;
        if (run.m_enResult == 0 && RegisteredUrl(frame, url) && set->m_pInPlaceFill == fill)
            fill->m_Approved.push_back({frame.Identity(), frame.m_nDocumentSerial, url});
    } else if (phase == u"Phase3_OverallTestAndWarnings") {
        run.m_TestPhase1 = fill->m_Phase1;
        QvFillFormsInWindow_Phase3_OverallTestAndWarnings(&run);
        // A question may have let the page move on, or another fill begin.
        if (set->m_pInPlaceFill != fill || frame.m_nDocumentSerial != fill->m_nDocument) {
            ZotTraceW(u"FillFormsInWindow_CallDll ignored (the page moved on during the checks)\n");
            return false;
        }
        if (run.m_enResult == 0 && !fill->m_bValuesSent)
            SendValues(*set, *fill);
        else if (run.m_enResult != 0)
            set->m_pInPlaceFill.reset();
    } else if (phase == u"Phase4_Submit") {
        run.m_TestPhase1 = fill->m_Phase1;
        QvFillFormsInWindow_Phase4_Submit(&run);
        if (set->m_pInPlaceFill == fill)
            set->m_pInPlaceFill.reset();
    } else {
        QV_ASSERT_REPORT(u"FALSE");
    }
    QvCallAsyncJS(frame.m_pWB, u"FillFormsInWindow_CallDll",
                  QvMakeFormFillSubmitArgsJSON(run, false, fill->m_nGeneration));
    return true;
}

// ---- frames ---------------------------------------------------------------------------------

void QvEnumAllFrames(CFrameSet& frameSet, QvFrameFunction function, void* data, const std::vector<CFrameData*>* frames)
{
    std::vector<CRefCountingPtr<CFrameData>> list;
    if (frames) {
        for (CFrameData* frame : *frames)
            list.emplace_back(frame);
    } else {
        frameSet.UpdateFramesTree();
        for (const auto& [identity, frame] : frameSet.Frames())
            if (frame->m_bTopFrame)
                list.insert(list.begin(), frame);
            else
                list.push_back(frame);
    }
    for (CRefCountingPtr<CFrameData>& frame : list) {
        QvSelectionInfo selection;
        if (QvPrepareSelectionRanges(*frame, selection)) {
            function(*frame, selection, data);
            return; // the selection is never changed here, so nothing is restored
        }
    }
    for (CRefCountingPtr<CFrameData>& frame : list) {
        QvSelectionInfo selection;
        function(*frame, selection, data);
    }
}

bool QvPrepareSelectionRanges(CFrameData& frame, QvSelectionInfo& selection)
{
    selection = QvSelectionInfo();
    CQvComQIPtr<IHTMLDocument2> document;
    if (!frame.IsFrameGoodForFormFilling(document, false))
        return false;
    if (!QvIsJSBrowser(frame.m_pWB, QV_JSB_FIREFOX))
        return false; // the asynchronous script cannot answer in time; without a script there is no selection object
    CStringW answer;
    if (!QvCallJS(frame.m_pWB, u"HaveSelection", answer)) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    if (answer == u"true") {
        selection.m_bHasSelection = true;
        return true;
    }
    if (answer != u"false")
        QV_ASSERT_REPORT(u"FALSE");
    return false;
}

void QvFillFormsInWindow_TestFrame(CFrameData& frame, QvSelectionInfo&, void* data)
{
    QvFormFillSubmitArgs& args = *static_cast<QvFormFillSubmitArgs*>(data);
    CQvComQIPtr<IHTMLDocument2> document;
    if (!frame.IsFrameGoodForFormFilling(document, true)) {
        MarkProgramLogin(args, frame);
        return;
    }
    if (args.m_pPasscard) {
        if (LoginFrameSkipped(frame, args))
            return;
    } else {
        args.m_enResult = 0;
    }
    CFormFillerData filler;
    PrepareFiller(filler, args, frame);
    QvFillDocument(filler, document, false, true, false);
    if (filler.m_frc > args.m_max_frc)
        args.m_max_frc = filler.m_frc;
    args.m_TestPhase2.m_nFieldsFilled_namenotvalue = filler.m_nFieldsFilled_namenotvalue;
    QvFillFormsInWindow_Phase2_CheckFillingAndShowWarning(&args);
    if (args.m_enResult == 0)
        args.m_FilledFrames.push_back(&frame);
}

void QvDoFillFormsInFrame(CFrameData& frame, QvSelectionInfo&, void* data)
{
    QvFormFillSubmitArgs& args = *static_cast<QvFormFillSubmitArgs*>(data);
    CQvComQIPtr<IHTMLDocument2> document;
    if (!frame.IsFrameGoodForFormFilling(document, true)) {
        MarkProgramLogin(args, frame);
        return;
    }
    CFormFillerData filler;
    PrepareFiller(filler, args, frame);
    filler.m_pfnProcessMessages = [](void*, const char16_t*) { return true; };
    filler.m_pProcessMessagesContext = &frame;
    QvFillDocument(filler, document, true, true, false);
    if (filler.m_frc > args.m_max_frc)
        args.m_max_frc = filler.m_frc;
    frame.m_nFillValue = filler.m_frc;
    if (filler.m_frc > 4)
        frame.m_bFillBusy = true;
    if (!args.m_bSubmit || filler.m_frc != 7)
        return;
    CSubmitFormInfo info;
    if (args.m_pPasscard)
        args.m_pPasscard->GetButtonToClick(info);
    CQvClickButtonCoords& kept = args.m_Coords;
    // The script's search keeps no element, so in Firefox every completely
    // filled frame is searched and the best match level wins.
    const bool described = HasPosition(info) || !info.m_sButtonKey.IsEmpty() || !info.m_sImages.IsEmpty();
    const bool keptElement = kept.m_pElement || kept.m_pForm;
    if (keptElement && !(described && kept.m_enMatchLevel <= 2)) {
        kept.m_nSubmitButtonsFound = CQvClickButtonCoords::resultFilledTwoOrMoreForms;
        kept.m_enResult = CQvClickButtonCoords::resultFilledTwoOrMoreForms;
        return;
    }
    CQvClickButtonCoords coords;
    _QvFindSubmitButton(document, frame.m_pWB, nullptr, info, filler.m_lFilledForms, false, coords);
    if (coords.m_pElement || coords.m_pForm || coords.m_bToEnter || coords.m_nSubmitButtonsFound > 0) {
        const bool hadAny = args.m_bSubmitDone;
        args.m_bSubmitDone = true;
        if (!hadAny || coords.m_enMatchLevel > kept.m_enMatchLevel)
            kept = coords;
    }
}

// ---- the phases -------------------------------------------------------------------------------

void QvFillFormsInWindow_Phase1_CheckURLs(QvFormFillSubmitArgs* args)
{
    if (!args->m_pPasscard) {
        args->m_enResult = 1;
        return;
    }
    QvFormFillSubmitArgs::TestPhase1& t = args->m_TestPhase1;
    t.m_sMainFrameURL.MakeLower();
    t.m_sCurrentFrameURL.MakeLower();
    t.m_sMatchURL.MakeLower();
    t.m_bFillingIntoDomainNotInPasscard = g_Settings.GetFillingFromPasscardChecksDomain() &&
                                          !g_Settings.UrlDomainMatch(t.m_sCurrentFrameURL, t.m_sMatchURL);
    auto web = [](const CStringW& address) {
        return address.Left(7) == u"http://" || address.Left(8) == u"https://";
    };
    t.m_bPhishing = !t.m_bFillingIntoDomainNotInPasscard && web(t.m_sMainFrameURL) && web(t.m_sCurrentFrameURL) &&
                    g_Settings.UrlDomainMatch(t.m_sMainFrameURL, t.m_sMatchURL) &&
                    !g_Settings.UrlDomainMatch(t.m_sCurrentFrameURL, t.m_sMatchURL);
    args->m_enResult = t.m_bFillingIntoDomainNotInPasscard || t.m_bPhishing ? 2 : 0;
}

void QvFillFormsInWindow_Phase2_CheckFillingAndShowWarning(QvFormFillSubmitArgs* args)
{
    if (args->m_enResult == 0)
        return;
    if (args->m_enResult != 2 || args->m_TestPhase2.m_nFieldsFilled_namenotvalue <= 0) {
        args->m_enResult = 1; // nothing of the login would land there: skipped without a question
        return;
    }
    const QvFormFillSubmitArgs::TestPhase1& t = args->m_TestPhase1;
    const CStringW match = DomainOf(t.m_sMatchURL), frame = DomainOf(t.m_sCurrentFrameURL),
                   main = DomainOf(t.m_sMainFrameURL);
    CStringW text;
    uint32_t buttons = QV_MB_YESNO;
    if (!t.m_bFillingIntoDomainNotInPasscard) {
        text = CLocalizedString(u"PhishingWarning_FrameDomainDoesNotMatch",
                                u"Phishing warning: the domain of the frame does not match with Match URL of the "
                                u"passcard.\n\nMatch URL: %1\nFrame URL: %2\nMain URL:  %3\n\nDo you still want QV "
                                u"to fill the form?",
                                match, frame);
        text.Replace(u"%3", main);
    } else if (g_Settings.GetPolicyFillingFromPasscardChecksDomain() == 1) {
        text = CLocalizedString(u"Policy_FillingIntoDomainNotInPasscard",
                                u"Form filling is aborted because the site domain does not match with Match URL of "
                                u"the passcard.\n\nMatch URL: %1\nSite URL: %2",
                                match, frame);
        buttons = QV_MB_OK;
    } else {
        text = CLocalizedString(u"PhishingWarning_FillingIntoDomainNotInPasscard",
                                u"The site domain does not match with Match URL of the passcard.\n\nMatch URL: "
                                u"%1\nSite URL: %2\n\nDo you still want QV to fill the form?",
                                match, frame);
    }
    QvBrowserWindow* window = args->m_pFrameSet ? args->m_pFrameSet->GetBrowserWnd() : nullptr;
    const int answer = QvErrorBox(3, window, text, nullptr, buttons);
    args->m_enResult = answer == QV_IDYES ? 0 : 1;
}

void QvFillFormsInWindow_Phase3_OverallTestAndWarnings(QvFormFillSubmitArgs* args)
{
    if (!args->m_bClickLinkOnly && args->m_max_frc != 7 && args->m_bAutoFillWithoutAsking) {
        args->m_enResult = 1;
        return;
    }
    if (args->m_bSDK || !args->m_bFromIdentity) {
        args->m_enResult = 0;
        return;
    }
    static const char16_t* const kRepeatable[] = {u"Email", u"State Or Province", u"Password",
                                                   u"Password Question", u"Password Answer"};
    static const char16_t* const kSensitive[] = {u"Card Number", u"Card Validation Code", u"Social Security Number",
                                                  u"Bank Account Number"};
    CTextSet duplicates, sensitive;
    for (POSITION pos = args->m_FieldsFilled.GetStartPosition(); pos;) {
        CStringW name;
        int32_t count = 0;
        args->m_FieldsFilled.GetNextAssoc(pos, name, count);
        const int colon = name.Find(u':');
        if (colon >= 0)
            name = name.Left(colon);
        bool repeatable = false;
        for (const char16_t* r : kRepeatable)
            repeatable = repeatable || name == r;
        if (count >= 2 && !repeatable)
            duplicates.insert(name);
        for (const char16_t* s : kSensitive)
            if (name == s)
                sensitive.insert(name);
    }
    QvBrowserWindow* window = args->m_pFrameSet ? args->m_pFrameSet->GetBrowserWnd() : nullptr;
    if (!sensitive.empty()) {
        const CStringW text = CLocalizedString(u"SensitiveFields_Text_2",
                                               u"Kelvanor has found sensitive Fields. Please confirm that you allow "
                                               u"these Fields to be filled:") +
                              ListFields(sensitive);
        const CStringW title = CLocalizedString(u"SensitiveFields_Title", u"Sensitive Fields Filled - Kelvanor");
        if (QvErrorBox(2, window, text, title, 0x41) >= 2) {
            args->m_enResult = 1;
            return;
        }
    }
    if (args->m_bAutoFillWithoutAsking || args->m_Coords.m_nSubmitButtonsFound == 1 || duplicates.size() < 3) {
        args->m_enResult = 0;
        return;
    }
    const CStringW text =
        CLocalizedString(u"DuplicateFields_Text1_2", u"Kelvanor has found fields that appear more than once in the "
                                                     u"form. Please confirm that you allow these Fields to be filled:") +
        ListFields(duplicates) +
        CLocalizedString(u"DuplicateFields_Text2_2",
                         u"\n\nIf you want to fill only a part of the form from one Identity then highlight (select) "
                         u"a portion of the form, click Fill Forms and only the highlighted part will be filled.");
    const CStringW title = CLocalizedString(u"DuplicateFields_Title", u"Duplicate Fields Filled - Kelvanor");
    args->m_enResult = QvErrorBox(2, window, text, title, 0x41) < 2 ? 0 : 1;
}

void QvFillFormsInWindow_Phase4_Submit(QvFormFillSubmitArgs* args)
{
    CFrameSet* set = args->m_pFrameSet;
    if (args->m_bShowPasscardTip && set)
        set->ShowPasscardTip(args->m_NameForTips);
    if (!args->m_bSubmit)
        return;
    CSubmitFormInfo info;
    if (args->m_pPasscard)
        args->m_pPasscard->GetButtonToClick(info);
    if (!args->m_bSubmitDone && set) {
        for (const auto& [identity, frame] : set->Frames()) {
            if (frame->m_nFillValue != args->m_max_frc)
                continue;
            CQvComQIPtr<IHTMLDocument2> document;
            if (!frame->IsFrameGoodForFormFilling(document, true))
                continue;
            _QvFindSubmitButton(document, frame->m_pWB, nullptr, info, CFilledFormList(), false, args->m_Coords);
            if (args->m_Coords.m_pElement || args->m_Coords.m_pForm || args->m_Coords.m_bToEnter ||
                args->m_Coords.m_nSubmitButtonsFound > 0) {
                args->m_bSubmitDone = true;
                break;
            }
        }
    }
    QvBrowserWindow* window = set ? set->GetBrowserWnd() : nullptr;
    if (args->m_Coords.m_enResult != 0) {
        QvShowSubmitErrMsg(args->m_Coords.m_enResult, window);
        return;
    }
    if (args->m_IdentityOrPasscardName.m_Type == QVTYPE_PASSCARD && set) {
        CQvObjectNameArray after;
        if (g_Settings.GetMultiStepLoginInfo(args->m_IdentityOrPasscardName, nullptr, nullptr, nullptr, &after))
            set->SetMultistepExecutionState(true, args->m_IdentityOrPasscardName, after);
        else
            set->CancelMultistepLogin();
    }
    _QvClickSubmitButton(args->m_Coords);
}

bool QvRunFillPhase(const CStringW& phase, QvFormFillSubmitArgs& args)
{
    if (phase == u"Phase1_CheckURLs")
        QvFillFormsInWindow_Phase1_CheckURLs(&args);
    else if (phase == u"Phase2_CheckFillingAndShowWarning")
        QvFillFormsInWindow_Phase2_CheckFillingAndShowWarning(&args);
    else if (phase == u"Phase3_OverallTestAndWarnings")
        QvFillFormsInWindow_Phase3_OverallTestAndWarnings(&args);
    else if (phase == u"Phase4_Submit")
        QvFillFormsInWindow_Phase4_Submit(&args);
    else
        return false;
    return true;
}
