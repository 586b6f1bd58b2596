/*
 * Puts questions and message boxes to the user through a replaceable prompt service, and provides
 * a clock that can be replaced in the same way. Without a service, password requests come back
 * cancelled and boxes count as dismissed. QvErrorBox turns a level, flags and texts into a CQvBox,
 * hands it to the service and translates the pressed button's index into an answer code. Button
 * texts and answer codes are built separately from the same flags, so both must use the same
 * order. The scripted service records each call and plays back queued replies.
 */
#include "QvPrompts.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "QvLock.h"
#include "QvProductUrls.h"
#include "zot-localize.h"
#include "zot-trace.h"

namespace {

/** No dialogs: every question is cancelled. */
class CQvNoPrompts : public IQvPromptService
{
public:
    int GetPasswordModal(const CQvObjectName&, CStringW& typed, void*, bool) override
    {
        // The text is emptied as well, so a caller that overlooks the result does not go on with
        // an earlier entry.
        typed.Empty();
        return 2;
    }
    int RequestMasterPassword(const CStringW&, bool, void*, CStringW& typed) override
    {
        typed.Empty();
        return 2;
    }
    // QvErrorBox looks at the installed pointer itself and does not come here; this serves callers
    // that go through QvPromptService.
    int ErrorBox(const CQvBox&, void*) override { return kQvBoxDismissed; }
};

class CQvSystemClock : public IQvClock
{
public:
    // A 32-bit count of milliseconds wraps after about 49.7 days, so spans should be taken by
    // unsigned subtraction and not by comparing two readings.
    uint32_t TickCount() override { return GetTickCount(); }
    // Whole seconds of wall-clock time, which can jump when the system time is set.
    int64_t Now() override
    {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    uint32_t Random(uint32_t range) override
    {
        // Without this, range - 1 would wrap to the largest 32-bit value and the result could be
        // any number. A range of 6 gives 0 to 5.
        if (range == 0)
            return 0;
        // One generator per thread, seeded at its first use, so concurrent callers need no lock.
        thread_local std::mt19937 gen{std::random_device{}()};
        return std::uniform_int_distribution<uint32_t>(0, range - 1)(gen);
    }
};

CQvNoPrompts g_noPrompts;
CQvSystemClock g_systemClock;
// Null selects the built-in object. The pointers own nothing: an installed service or clock must
// live until it has been replaced and calls already using it have returned.
std::atomic<IQvPromptService*> g_pPrompts{nullptr};
std::atomic<IQvClock*> g_pClock{nullptr};

} // namespace

IQvPromptService* QvSetPromptService(IQvPromptService* service)
{
    // The previous service is returned so that a caller can put it back afterwards.
    return g_pPrompts.exchange(service);
}

IQvPromptService& QvPromptService()
{
    // Loaded once into a local, because a second load after the test could already give null.
    IQvPromptService* p = g_pPrompts.load();
    return p ? *p : g_noPrompts;
}

IQvClock* QvSetClock(IQvClock* clock)
{
    return g_pClock.exchange(clock);
}

IQvClock& QvClock()
{
    IQvClock* p = g_pClock.load();
    return p ? *p : g_systemClock;
}

int QVGetPasswordModal(const CQvObjectName& item, CStringW& typed, void* window, bool master)
{
    return QvPromptService().GetPasswordModal(item, typed, window, master);
}

// The three unnamed flags have no effect; only the dialog flag reaches the service.
int QvRequestMasterPassword(const CStringW& text, bool, bool, bool, bool dialog, void* window, CStringW& typed)
{
    return QvPromptService().RequestMasterPassword(text, dialog, window, typed);
}

namespace {

/** A text of the string table without its accelerator marks, or the
 *  English text when the table does not hold the number. */
CStringW BoxText(unsigned id, const char16_t* english)
{
    return CLocalizedString::IsLoadedString(id) ? CStringW(CLocalizedString(id)) : CStringW(english);
}

bool DefaultIsSecond(uint32_t flags)
{
    return (flags & QV_MB_DEFMASK) == QV_MB_DEFBUTTON2;
}

/** The answers of the buttons in the order shown, and their count. */
int BoxAnswers(uint32_t flags, int answers[3])
{
    const bool second = DefaultIsSecond(flags);
    // With the second button as default the first two change places, so the default is at index 0:
    // a Yes/No box then answers No for index 0 and Yes for index 1. A third button never moves.
    auto two = [&](int first, int other) {
        answers[0] = second ? other : first;
        answers[1] = second ? first : other;
    };
    switch (flags & QV_MB_TYPEMASK) {
    case QV_MB_OKCANCEL:
        two(QV_IDOK, QV_IDCANCEL);
        return 2;
    case QV_MB_ABORTRETRYIGNORE:
        two(QV_IDABORT, QV_IDRETRY);
        answers[2] = QV_IDIGNORE;
        return 3;
    case QV_MB_YESNOCANCEL:
        two(QV_IDYES, QV_IDNO);
        answers[2] = QV_IDCANCEL;
        return 3;
    case QV_MB_YESNO:
        two(QV_IDYES, QV_IDNO);
        return 2;
    case QV_MB_RETRYCANCEL:
        two(QV_IDRETRY, QV_IDCANCEL);
        return 2;
    case QV_MB_OWNBUTTONS:
        // The caller's texts keep their order; the default flag only
        // decides which of the first two means Yes.
        answers[0] = second ? QV_IDNO : QV_IDYES;
        answers[1] = second ? QV_IDYES : QV_IDNO;
        // Three answers are given even if the caller supplied fewer texts, so the number of
        // buttons shown has to be checked separately, as QvErrorBox does.
        answers[2] = QV_IDCANCEL;
        return 3;
    default:
        answers[0] = QV_IDOK;
        return 1;
    }
}

/** What a box answers when no button was pressed: never the first button,
 *  which may be the one that goes ahead. */
int RefusingAnswer(uint32_t flags)
{
    switch (flags & QV_MB_TYPEMASK) {
    case QV_MB_OKCANCEL:
    case QV_MB_YESNOCANCEL:
    case QV_MB_RETRYCANCEL:
    case QV_MB_OWNBUTTONS:
        return QV_IDCANCEL;
    case QV_MB_YESNO:
        return QV_IDNO;
    // This type has no Cancel button, so Abort is the refusal.
    case QV_MB_ABORTRETRYIGNORE:
        return QV_IDABORT;
    default:
        return QV_IDOK;
    }
}

/** The button texts in the order shown. */
void BoxButtons(uint32_t flags, const char16_t* button1, const char16_t* button2, const char16_t* button3,
                CQvBox& box)
{
    const CStringW ok = BoxText(10198, u"OK"), cancel = BoxText(10200, u"Cancel");
    const bool second = DefaultIsSecond(flags);
    // Must swap exactly as the lambda in BoxAnswers does, or a press would be reported as the
    // other button.
    auto two = [&](const CStringW& first, const CStringW& other) {
        box.buttons[0] = second ? other : first;
        box.buttons[1] = second ? first : other;
        box.buttonCount = 2;
    };
    switch (flags & QV_MB_TYPEMASK) {
    case QV_MB_OKCANCEL:
        two(ok, cancel);
        break;
    case QV_MB_ABORTRETRYIGNORE:
        two(BoxText(10204, u"Abort"), BoxText(10205, u"Retry"));
        box.buttons[2] = BoxText(10206, u"Ignore");
        box.buttonCount = 3;
        break;
    case QV_MB_YESNOCANCEL:
        two(BoxText(10202, u"Yes"), BoxText(10203, u"No"));
        box.buttons[2] = cancel;
        box.buttonCount = 3;
        break;
    case QV_MB_YESNO:
        two(BoxText(10202, u"Yes"), BoxText(10203, u"No"));
        break;
    case QV_MB_RETRYCANCEL:
        two(BoxText(10205, u"Retry"), cancel);
        break;
    case QV_MB_OWNBUTTONS:
        box.buttonCount = 0;
        // The first null or empty text ends the row, so a third text after an empty second one is
        // not shown. This keeps indexes without gaps.
        for (const char16_t* text : {button1, button2, button3}) {
            if (!text || !*text)
                break;
            box.buttons[box.buttonCount++] = text;
        }
        // A box needs at least one button to be closed with, so OK is shown when no text was
        // given.
        if (box.buttonCount == 0) {
            box.buttons[0] = ok;
            box.buttonCount = 1;
        }
        break;
    default:
        box.buttons[0] = ok;
        box.buttonCount = 1;
        break;
    }
}

} // namespace

int QvBoxAnswer(uint32_t flags, int index)
{
    int answers[3] = {};
    const int count = BoxAnswers(flags, answers);
    // An index outside the answers counts as no press: index 3 of a Yes/No/Cancel box gives
    // Cancel.
    if (index < 0 || index >= count)
        return RefusingAnswer(flags);
    return answers[index];
}

int QvErrorBox(int level, void* window, const char16_t* text, const char16_t* title, uint32_t flags,
               const char16_t* button1, const char16_t* button2, const char16_t* button3)
{
    struct LevelLook
    {
        uint32_t picture;
        unsigned titleId;
        const char16_t* title;
    };
    // Ordered by level and indexed with level - 1, so level 2 takes the question entry.
    static const LevelLook kLevels[] = {
        {QV_MB_ICONINFORMATION, 1853, u"Kelvanor Information"},
        {QV_MB_ICONQUESTION, 1854, u"Kelvanor Question"},
        {QV_MB_ICONWARNING, 1855, u"Kelvanor Warning"},
        {QV_MB_ICONERROR, 1856, u"Kelvanor Error"},
    };

    CQvBox box;
    box.level = level;
    const CStringW given = text ? text : u"";
    CStringW defaultTitle;
    if (level >= QVB_INFO && level <= QVB_ERROR) {
        const LevelLook& look = kLevels[level - 1];
        flags |= look.picture;
        defaultTitle = BoxText(look.titleId, look.title);
        box.text = given;
    } else {
        // Any level outside the four ordinary ones becomes a system error, with the support
        // address added to the shown text. The variable given keeps the caller's wording for the
        // trace.
        flags |= QV_MB_SYSTEMERROR | QV_MB_ICONERROR;
        defaultTitle = u"Kelvanor System Error";
        box.text = given + u"\nPlease report this to " + kQvSupportEmailAddress;
    }
    // Stored only after the level has added its picture bits. The scripted service later passes
    // these flags to QvBoxAnswer to match buttons with answers.
    box.flags = flags;
    box.title = title && *title ? CStringW(title) : defaultTitle;

    // The box call returns only when it is answered, and a lock held that long would keep other
    // threads waiting. A box below QVB_SEVERE raised under a lock is reported but still shown.
    if (!(level >= QVB_SEVERE || QvGetLockLevel() == QV_LOCK_LEVEL__NULL))
        ZotAssertFailedLine("QvErrorBox", __LINE__, 0, u"level >= QVB_SEVERE || QvGetLockLevel() == QV_LOCK_LEVEL__NULL",
                            0);

    BoxButtons(flags, button1, button2, button3, box);
    switch (flags & QV_MB_ICONMASK) {
    case QV_MB_ICONINFORMATION:
        box.style = CQvBox::kInformational;
        break;
    case QV_MB_ICONERROR:
        box.style = CQvBox::kCritical;
        break;
    // Questions and warnings have no style of their own and share the plain one.
    default:
        box.style = CQvBox::kPlain;
        break;
    }

    int pressed = kQvBoxDismissed;
    // The raw pointer is tested instead of calling QvPromptService, since the built-in service
    // would hide that nobody can show the box and the message would miss the trace.
    if (IQvPromptService* service = g_pPrompts.load()) {
        pressed = service->ErrorBox(box, window);
    } else {
        // No dialog in this process: the message goes to the trace as the
        // caller wrote it, and the box counts as not shown.
        ZotTraceW(u"QvMsgBox: %s: %s\n", title ? title : u"", given.GetString());
    }
    // The index is checked against the buttons shown, not the answers available. With a single own
    // button, index 1 would otherwise be read as No, although no such button existed; it now gives
    // Cancel.
    const int answer = pressed >= 0 && pressed < box.buttonCount ? QvBoxAnswer(flags, pressed) : RefusingAnswer(flags);
    ZotTraceW(u"QvMsgBox: ret=%d\n", answer);
    return answer;
}

int CQvScriptedPrompts::GetPasswordModal(const CQvObjectName& item, CStringW& typed, void*, bool master)
{
    Call call;
    call.kind = master ? Call::kMasterPassword : Call::kPassword;
    call.text = item.m_sName;
    call.itemType = item.m_Type;
    // Recorded before the queue is looked at, so requests that find no reply are logged too.
    m_calls.push_back(call);
    if (m_passwords.empty()) {
        typed.Empty();
        return 2;
    }
    // Replies are used up in order, and both password methods draw from this one queue. A script
    // must list them in the order the requests will come, whichever method they use.
    Answer a = m_passwords.front();
    m_passwords.pop_front();
    typed = a.typed;
    return a.result;
}

int CQvScriptedPrompts::RequestMasterPassword(const CStringW& text, bool, void*, CStringW& typed)
{
    Call call;
    call.kind = Call::kMasterPassword;
    call.text = text;
    m_calls.push_back(call);
    if (m_passwords.empty()) {
        typed.Empty();
        return 2;
    }
    Answer a = m_passwords.front();
    m_passwords.pop_front();
    typed = a.typed;
    return a.result;
}

int CQvScriptedPrompts::ErrorBox(const CQvBox& box, void*)
{
    Call call;
    call.kind = Call::kBox;
    call.text = box.text;
    call.level = box.level;
    call.box = box;
    m_calls.push_back(call);
    // An unscripted box counts as dismissed, which QvErrorBox turns into the refusing answer.
    if (m_boxes.empty())
        return kQvBoxDismissed;
    const BoxAnswer a = m_boxes.front();
    m_boxes.pop_front();
    // A reply holds either a button index, returned unchanged, or an answer code that must first
    // be found among the buttons.
    if (!a.byAnswer)
        return a.value;
    // The search follows the swapped order: for a Yes/No box whose second button is the default,
    // the answer Yes is found at index 1.
    for (int i = 0; i < box.buttonCount; ++i) {
        if (QvBoxAnswer(box.flags, i) == a.value)
            return i;
    }
    // The scripted answer is not offered by this box, so no button counts as pressed.
    return kQvBoxDismissed;
}
