#include "syncrun.h"

#include "MacMailUtil.h"
#include "syncjob.h"
#include "synctext.h"
#include "xw-url.h"
#include "zot-fileio.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-smtp.h"
#include "zot-string-util.h"
#include "zot-utf.h"

namespace {

constexpr int kBodyMax = 8192;

bool TakePrefix(CStringW& text, const char16_t* prefix)
{
    const CStringW p = prefix;
    if (text.Left(p.GetLength()) != p)
        return false;
    text = text.Mid(p.GetLength());
    return true;
}

/** A mail subject is one header line: job names and server error texts may
 *  carry line breaks, which would start new header lines. */
CStringA OneLine(CStringA text)
{
    text.Replace("\r", "");
    text.Replace("\n", "");
    return text;
}

} // namespace

void XwSubstJobVars(CSyncJob& job, const CStringW& resultText, const CStringW& logPath, CStringW& text)
{
    if (text.Find(u'%') < 0)
        return;
    auto quoted = [](const CStringW& v) { return XwQuoteString(v, u'"'); };
    auto display = [&](int side) {
        CStringW a = XwConvertOfficalUrlToDisplay(job.GetDir(side));
        XwExpandPath(a);
        return quoted(a);
    };
    auto actual = [&](int side) {
        return quoted(job.m_fs[side] ? job.m_fs[side]->GetResolvedURL(CStringW()) : CStringW());
    };
    auto num = [](int v) {
        CStringW s;
        s.Format(u"%d", v);
        return s;
    };
    const std::pair<const char16_t*, CStringW> vars[] = {
        {u"%JOBNAME%", quoted(job.Opt().m_sJobName)},
        {u"%RESULT%", quoted(resultText)},
        {u"%LOGPATH%", quoted(logPath)},
        {u"%LF%", display(0)},
        {u"%RF%", display(1)},
        {u"%LF_ACT%", actual(0)},
        {u"%RF_ACT%", actual(1)},
        {u"%CHANGED%", num(job.m_nChanges)},
        {u"%ERRORS%", num(job.m_nErrors)},
        {u"%CONFLICTS%", num(job.m_nConflicts)},
        {u"%SYNCOK%", num(job.m_nSyncedOK)},
        {u"%SYNCCHG%", num(job.m_nSyncChanged)},
    };
    for (const auto& v : vars)
        text.Replace(v.first, v.second.GetString());
}

namespace {

/** Fills the job variables into each argument, with no quotes of their
 *  own: the argument vector keeps a value in one piece. */
void SubstPlain(CSyncJob& job, const CStringW& resultText, const CStringW& logPath, CStringW& arg)
{
    if (arg.Find(u'%') < 0)
        return;
    CStringW plain = arg;
    auto num = [](int v) {
        CStringW s;
        s.Format(u"%d", v);
        return s;
    };
    CStringW lf = XwConvertOfficalUrlToDisplay(job.GetDir(0)), rf = XwConvertOfficalUrlToDisplay(job.GetDir(1));
    XwExpandPath(lf);
    XwExpandPath(rf);
    const std::pair<const char16_t*, CStringW> vars[] = {
        {u"%JOBNAME%", job.Opt().m_sJobName},
        {u"%RESULT%", resultText},
        {u"%LOGPATH%", logPath},
        {u"%LF%", lf},
        {u"%RF%", rf},
        {u"%LF_ACT%", job.m_fs[0] ? job.m_fs[0]->GetResolvedURL(CStringW()) : CStringW()},
        {u"%RF_ACT%", job.m_fs[1] ? job.m_fs[1]->GetResolvedURL(CStringW()) : CStringW()},
        {u"%CHANGED%", num(job.m_nChanges)},
        {u"%ERRORS%", num(job.m_nErrors)},
        {u"%CONFLICTS%", num(job.m_nConflicts)},
        {u"%SYNCOK%", num(job.m_nSyncedOK)},
        {u"%SYNCCHG%", num(job.m_nSyncChanged)},
    };
    // One pass over the argument, so a value that holds a variable's name is
    // never filled in again.
    CStringW out;
    int i = 0;
    while (i < plain.GetLength()) {
        bool hit = false;
        for (const auto& v : vars) {
            const CStringW name = v.first;
            if (plain.Mid(i, name.GetLength()) == name) {
                out += v.second;
                i += name.GetLength();
                hit = true;
                break;
            }
        }
        if (!hit)
            out += plain[i++];
    }
    arg = out;
}

} // namespace

bool XwSendEmailOrRunProgram(CSyncJob& job, const CStringW& action, bool pre, bool ok, CStringW resultText,
                             const CStringW& logPath, ICopyProgress* progress, int& code, ZotTermErr& err,
                             CStringW& errText)
{
    if (ok)
        resultText.Empty();
    const CStringW kind = pre ? u"Pre" : job.m_bDoSync ? u"Sync" : u"Analyze";
    CStringW line;
    line.Format(u"SendEmailOrRunProgram: %s: ['%s'] rc_rxn=%d sErrFinal=%s sLocalLogPath=%s\n", kind.GetString(),
                action.GetString(), ok ? 1 : 0, resultText.GetString(), logPath.GetString());
    g_lf.WriteDateLog(line);
    code = -1;
    CStringW text = action;
    text.Trim();
    const bool nowait = TakePrefix(text, u"nowait: ");
    const bool onlyErrors = TakePrefix(text, u"errors: ");
    const bool noattach = TakePrefix(text, u"noattach: ");
    if (onlyErrors && ok && job.m_nErrors <= 0 && job.m_nConflicts <= 0)
        return true;

    if (text.Find(u'@') < 0) {
        CStringW program, args;
        if (text.GetLength() && text[0] == u'"') {
            const int close = text.Find(u'"', 1);
            if (close < 0) {
                errText = CStringW(u"Unclosed quote: ") + action;
                err = ZotErrGeneral;
                return false;
            }
            const int blank = text.Find(u' ', close + 1);
            program = blank < 0 ? text : text.Left(blank);
            args = blank < 0 ? CStringW() : text.Mid(blank + 1);
        } else {
            const int blank = text.Find(u' ');
            program = blank < 0 ? text : text.Left(blank);
            args = blank < 0 ? CStringW() : text.Mid(blank + 1);
        }
        program.Trim();
        args.Trim();
        // The argument text is split first and the variables filled into
        // each piece, so a job name or a server's error text can never add,
        // split or join arguments.
        std::vector<CStringW> argv;
        if (auto pieces = parseArgs(args)) {
            argv = std::move(*pieces);
            for (CStringW& a : argv)
                SubstPlain(job, resultText, logPath, a);
        }
        XwJobLog(job, 2, kind + u": Running: " + program + u" " + args);
        CStringW output;
        if (!runScriptOrProgram(program, argv, output, !nowait, errText)) {
            err = ZotErrGeneral;
            return false;
        }
        XwJobLog(job, 2, kind + u" returned: " + output);
        code = 0;
        return true;
    }

    CStringW address, subjectBody;
    const int colon = text.Find(u':');
    CStringA subject, body;
    if (colon < 0) {
        address = text;
        const CStringA name = CStringA(job.Opt().m_sJobName);
        const CStringA result = CStringA(resultText);
        if (job.m_bDoSync) {
            if (pre)
                subject.Format("Haldro Job '%s' Analyze+Sync Starting", name.GetString());
            else if (ok)
                subject.Format("Haldro Job '%s' Sync Done changes=%d synced=%d errors=%d conflicts=%d",
                               name.GetString(), job.m_nSyncChanged, job.m_nSyncedOK, job.m_nErrors, job.m_nConflicts);
            else
                subject.Format("Haldro Job '%s' Sync Failed error=%s", name.GetString(), result.GetString());
        } else {
            if (pre)
                subject.Format("Haldro Job '%s' Analyze Starting", name.GetString());
            else if (ok)
                subject.Format("Haldro Job '%s' Analyze Done changes=%d errors=%d conflicts=%d", name.GetString(),
                               job.m_nChanges, job.m_nErrors, job.m_nConflicts);
            else
                subject.Format("Haldro Job '%s' Analyze Failed error=%s", name.GetString(), result.GetString());
        }
        int64_t size = 0;
        ZotTermErr e;
        CStringW t;
        if (!logPath.IsEmpty() && XwGetFileSize(logPath, size, e, t)) {
            if (!XwReadFileIntoString(logPath, kBodyMax, body, err, t)) {
                errText = CStringW(u"Cannot read log file: ") + t;
                return false;
            }
            if (size >= kBodyMax)
                body += noattach ? "\n\n...(truncated to 8Kb, for details see complete job log)..."
                                 : "\n\n...(truncated to 8Kb, for details see attachment)...";
        }
    } else {
        address = text.Left(colon);
        subjectBody = text.Mid(colon + 1);
        XwSubstJobVars(job, resultText, logPath, subjectBody);
        subject = QvUnicodeToUtf8(subjectBody);
        body = subject;
    }
    subject = OneLine(subject);
    ZOT::CZotArray<CStringW> attachments;
    if (!noattach && !logPath.IsEmpty() && colon < 0)
        attachments.Add(logPath);
    const CStringA to = QvUnicodeToUtf8(address);
    if (!g_SynJobGlobalSettings.m_bEmailViaSmtp) {
        XwJobLog(job, 2, CStringW(u"Sending email via Mail.app to: ") + address);
        CStringW t;
        if (!sendEmailMessage(to, body, subject, attachments, t)) {
            errText = CStringW(u"Cannot email log file via Mail.app: ") + t;
            err = ZotErrGeneral;
            return false;
        }
        XwJobLog(job, 2, u"Email has been sent via Mail.app\n\n");
        code = 0;
        return true;
    }
    XwJobLog(job, 2, kind + u": Sending email via SMTP to: " + address);
    CStringW t;
    if (!ZotSendEmailViaSmtp(g_SynJobGlobalSettings.m_smtp, to, body, subject, attachments, progress, err, t)) {
        errText = CStringW(u"Cannot email log file via SMTP: ") + t;
        return false;
    }
    XwJobLog(job, 2, u"Email has been sent via SMTP");
    code = 0;
    return true;
}
