#pragma once
// A recording stand-in for the parts built on the page model (automatic
// filling, capture and save, browser windows, tips), installed
// for one test: each call is written to a log as a short line, and the
// answers the test needs are set on the object.

#include <map>
#include <string>
#include <vector>

#include "FrameManager.h"
#include "QvPageModelLater.h"
#include "QvPageSeams.h"
#include "zot-utf.h"

namespace kvtest {

class RecordingLater : public IQvPageModelLater
{
public:
    RecordingLater() { m_pBefore = QvSetPageModelLater(this); }
    ~RecordingLater() override { QvSetPageModelLater(m_pBefore); }

    static std::string U8(const CStringW& text) { return QvUnicodeToUtf8(text).GetString(); }

    void CreateAutoFillDialogue(CFrameSet*, bool identity, bool identityFits, bool automatic,
                                const CStringW& url) override
    {
        m_log.push_back(std::string("autofill dialogue ") + (identity ? "1" : "0") + (identityFits ? "1" : "0") +
                        (automatic ? "1 " : "0 ") + U8(url));
    }
    /** The tips' side, installed while the object lives; other bars go on to the ones before. */
    struct Tips : IQvNotificationBars
    {
        explicit Tips(RecordingLater& later) : owner(later), before(QvSetNotificationBars(this)) {}
        ~Tips() override { QvSetNotificationBars(before); }
        bool ShowPasscardTip(QvBrowserWindow*, const CQvObjectName& login, CStringW& barId) override
        {
            owner.m_log.push_back("tip " + U8(login.m_sName));
            barId = u"bar";
            return true;
        }
        void CancelPasscardTip(const CStringW& barId) override
        {
            if (!barId.IsEmpty())
                owner.m_log.push_back("cancel tip");
        }
        void ShowSaveBar(QvBrowserWindow* window, const CSavePassDlgData& data) override
        {
            if (before)
                before->ShowSaveBar(window, data);
        }
        void OnSetActiveBrowserKey(const CStringW& browserId) override
        {
            if (before)
                before->OnSetActiveBrowserKey(browserId);
        }
        RecordingLater& owner;
        IQvNotificationBars* before;
    };

    /** The log lines that begin with prefix. */
    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : m_log)
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }

    std::vector<std::string> m_log;
    Tips m_tips{*this};

private:
    IQvPageModelLater* m_pBefore = nullptr;
};

} // namespace kvtest
