#pragma once
// The save driver: saving what is filled in on the current page, as a login
// or a bookmark, on the user's request. The forms of every frame of the tab
// are collected (by the page script, frame by frame, in Safari and Chrome;
// by synchronous calls in Firefox) and one save-login bar is shown per
// collected login.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "FFSettings.h"
#include "QvComInterfaces.h"
#include "zot-string.h"

class CFrameData;
struct QvBrowserWindow;
struct QvSelectionInfo;

/** One save run. */
struct QvSavePassArgs
{
    /** The tab's top address: every saved login's start address. */
    CStringW m_sUrl;
    /** Frames whose capture holds a value the user entered, in the order added. */
    std::vector<CQvComQIPtr<IHTMLDocument2>> m_aDocsEntered;
    /** Frames whose capture holds any non-empty value. */
    std::vector<CQvComQIPtr<IHTMLDocument2>> m_aDocsValues;
    /** One capture and its name per frame added. */
    std::map<IHTMLDocument2*, std::pair<CPasscard, CStringW>> m_saved;
    std::vector<CQvComQIPtr<IHTMLDocument2>> m_aHeld; // keeps the keys of m_saved alive
    QvBrowserWindow* m_pWindow = nullptr;
    ZOT::CZotArray<unsigned char> m_icon;
};

/** Starts a save run over the tab; true when one was started. */
bool QvSavePasscardsInWindow(IWebBrowserApp* wb, bool bookmark);
/** Captures one document: 1 on success, 2 when the document has no address. */
int QvSavePasscardInFrame(IHTMLDocument2* document, QvSavePassArgs& args, CPasscard& login, CStringW& name);
/** Shows one save-login bar for a login saved on demand; its answer (1 here). */
int QvShowSavePasscardDlg(const CPasscard& login, const CStringW& name, bool flag, QvBrowserWindow* window);
/** Frame function of the Firefox run: captures and records a frame good for filling. */
void QvSaveFormsInFrame(CFrameData& frame, QvSelectionInfo& selection, void* args);
/** Records one frame's capture (replacing an earlier one of the document). */
void QvAddPasscardToSave(IHTMLDocument2* document, const CPasscard& login, const CStringW& name,
                         QvSavePassArgs& args);
/** Shows the bars of a run, frames with entered values first; returns 1. */
int QvShowSavePassDlgForCollectedPasscards(IHTMLDocument2* document, QvSavePassArgs& args, QvBrowserWindow* window);
/** Fills the login from the synchronous page script's "SaveForms" answer; the title goes to name. */
bool QvSavePasscardFromDocJS(IHTMLDocument2* document, CPasscard& login, CStringW& name);
/** Records the frame's address in the login; false when nothing was recorded (always, here). */
bool QvCollectFramesURLsToSave(IHTMLDocument2* document, CPasscard& login);
