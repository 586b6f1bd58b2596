// The prompt service: the default answers, the scripted service, the
// message box's levels, buttons, order and answers, and the check that no
// ordinary box is shown while a lock level is held.

#include "QvPrompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QvLock.h"
#include "QvProductUrls.h"
#include "QvStringTable.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"

namespace {

const CQvObjectName kMail(u"Mail", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);

TEST(QvPrompts, DefaultServiceCancelsEverything)
{
    CStringW typed = u"stale";
    EXPECT_EQ(QVGetPasswordModal(kMail, typed, nullptr, false), 2);
    EXPECT_TRUE(typed.IsEmpty());
    typed = u"stale";
    EXPECT_EQ(QvRequestMasterPassword(u"text", false, false, false, true, nullptr, typed), 2);
    EXPECT_TRUE(typed.IsEmpty());
    EXPECT_EQ(QvErrorBox(QVB_ERROR, nullptr, u"text", nullptr, QV_MB_RETRYCANCEL), QV_IDCANCEL);
}

TEST(QvPrompts, ScriptedAnswersInOrderThenCancel)
{
    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    prompts.QueuePassword(0, u"first");
    prompts.QueuePassword(1, u"second");
    prompts.QueueBox(QV_IDRETRY);
    CStringW typed;
    EXPECT_EQ(QVGetPasswordModal(kMail, typed, nullptr, false), 0);
    EXPECT_EQ(typed, CStringW(u"first"));
    EXPECT_EQ(QvRequestMasterPassword(u"Open Me", false, false, false, true, nullptr, typed), 1);
    EXPECT_EQ(typed, CStringW(u"second"));
    EXPECT_EQ(QVGetPasswordModal(kMail, typed, nullptr, true), 2);
    EXPECT_EQ(QvErrorBox(QVB_ERROR, nullptr, u"box", nullptr, QV_MB_RETRYCANCEL), QV_IDRETRY);
    EXPECT_EQ(QvErrorBox(QVB_ERROR, nullptr, u"box"), QV_IDOK);
    ASSERT_EQ(prompts.m_calls.size(), 5u);
    EXPECT_EQ(prompts.m_calls[1].text, CStringW(u"Open Me"));
    EXPECT_EQ(prompts.m_calls[2].kind, CQvScriptedPrompts::Call::kMasterPassword);
    EXPECT_EQ(prompts.m_calls[3].box.flags & QV_MB_TYPEMASK, QV_MB_RETRYCANCEL);

    clock.SleepMs(2500);
    EXPECT_EQ(clock.m_slept, 2500u);
    EXPECT_EQ(clock.TickCount(), 3500u);
    EXPECT_EQ(QvClock().TickCount(), 3500u);
}

TEST(QvPrompts, BoxBelowSevereUnderALockIsReported)
{
    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    CQvSingleLock lock(&g_csLocalDataAccess, "test");
    ASSERT_TRUE(lock.Lock());
    struct Case
    {
        int level;
        int reports;
    };
    const Case cases[] = {{QVB_INFO, 1}, {QVB_ERROR, 1}, {QVB_SEVERE, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        kvtest::AssertCapture asserts;
        QvErrorBox(c.level, nullptr, u"text");
        EXPECT_EQ(asserts.Count(), c.reports);
    }
    // The box is shown all the same.
    EXPECT_EQ(prompts.m_calls.size(), 3u);
    lock.Unlock();
    kvtest::AssertCapture asserts;
    QvErrorBox(QVB_INFO, nullptr, u"text");
    EXPECT_EQ(asserts.Count(), 0);
}

// Every button set with either default: the texts in the order shown and
// the answer of each position; a closed box gives the set's refusing answer.
TEST(QvPrompts, ButtonSetsOrderAndAnswers)
{
    QvInitStringTable();
    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    struct Case
    {
        uint32_t flags;
        std::vector<std::u16string> shown;
        std::vector<int> answers;
        int dismissed;
    };
    const Case cases[] = {
        {QV_MB_OK, {u"OK"}, {QV_IDOK}, QV_IDOK},
        {QV_MB_OK | QV_MB_DEFBUTTON2, {u"OK"}, {QV_IDOK}, QV_IDOK},
        {QV_MB_OKCANCEL, {u"OK", u"Cancel"}, {QV_IDOK, QV_IDCANCEL}, QV_IDCANCEL},
        {QV_MB_OKCANCEL | QV_MB_DEFBUTTON2, {u"Cancel", u"OK"}, {QV_IDCANCEL, QV_IDOK}, QV_IDCANCEL},
        {QV_MB_ABORTRETRYIGNORE, {u"Abort", u"Retry", u"Ignore"}, {QV_IDABORT, QV_IDRETRY, QV_IDIGNORE}, QV_IDABORT},
        {QV_MB_ABORTRETRYIGNORE | QV_MB_DEFBUTTON2, {u"Retry", u"Abort", u"Ignore"},
         {QV_IDRETRY, QV_IDABORT, QV_IDIGNORE}, QV_IDABORT},
        {QV_MB_YESNOCANCEL, {u"Yes", u"No", u"Cancel"}, {QV_IDYES, QV_IDNO, QV_IDCANCEL}, QV_IDCANCEL},
        {QV_MB_YESNOCANCEL | QV_MB_DEFBUTTON2, {u"No", u"Yes", u"Cancel"}, {QV_IDNO, QV_IDYES, QV_IDCANCEL},
         QV_IDCANCEL},
        {QV_MB_YESNO, {u"Yes", u"No"}, {QV_IDYES, QV_IDNO}, QV_IDNO},
        {QV_MB_YESNO | QV_MB_DEFBUTTON2, {u"No", u"Yes"}, {QV_IDNO, QV_IDYES}, QV_IDNO},
        {QV_MB_RETRYCANCEL, {u"Retry", u"Cancel"}, {QV_IDRETRY, QV_IDCANCEL}, QV_IDCANCEL},
        {QV_MB_RETRYCANCEL | QV_MB_DEFBUTTON2, {u"Cancel", u"Retry"}, {QV_IDCANCEL, QV_IDRETRY}, QV_IDCANCEL},
        {0x6, {u"OK"}, {QV_IDOK}, QV_IDOK},
        {0x9, {u"OK"}, {QV_IDOK}, QV_IDOK},
        {QV_MB_OWNBUTTONS, {u"Keep", u"Replace", u"Stop"}, {QV_IDYES, QV_IDNO, QV_IDCANCEL}, QV_IDCANCEL},
        {QV_MB_OWNBUTTONS | QV_MB_DEFBUTTON2, {u"Keep", u"Replace", u"Stop"}, {QV_IDNO, QV_IDYES, QV_IDCANCEL},
         QV_IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        for (size_t i = 0; i <= c.shown.size(); ++i) {
            const bool dismiss = i == c.shown.size();
            prompts.QueueBoxPress(dismiss ? kQvBoxDismissed : int(i));
            prompts.m_calls.clear();
            const int answer = QvErrorBox(QVB_QUESTION, nullptr, u"text", nullptr, c.flags, u"Keep", u"Replace", u"Stop");
            EXPECT_EQ(answer, dismiss ? c.dismissed : c.answers[i]) << "position " << i;
            ASSERT_EQ(prompts.m_calls.size(), 1u);
            const CQvBox& box = prompts.m_calls[0].box;
            ASSERT_EQ(box.buttonCount, int(c.shown.size()));
            for (int b = 0; b < box.buttonCount; ++b)
                EXPECT_EQ(std::u16string(box.buttons[b].GetString()), c.shown[b]) << "button " << b;
        }
    }
}

TEST(QvPrompts, YesNoWithSecondDefaultShowsNoFirst)
{
    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    prompts.QueueBoxPress(0);
    EXPECT_EQ(QvErrorBox(QVB_QUESTION, nullptr, u"Fill this page?", nullptr, 0x104), QV_IDNO);
    ASSERT_EQ(prompts.m_calls.size(), 1u);
    const CQvBox& box = prompts.m_calls[0].box;
    EXPECT_EQ(box.flags, 0x124u);
    EXPECT_EQ(box.style, CQvBox::kPlain);
    EXPECT_EQ(box.buttons[0], CStringW(u"No"));
    // By answer: the scripted press finds the button wherever it stands.
    prompts.QueueBox(QV_IDYES);
    EXPECT_EQ(QvErrorBox(QVB_QUESTION, nullptr, u"Fill this page?", nullptr, 0x104), QV_IDYES);
}

TEST(QvPrompts, OwnButtonsStopAtTheFirstMissingText)
{
    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    struct Case
    {
        const char16_t* b1;
        const char16_t* b2;
        const char16_t* b3;
        int count;
        const char16_t* first;
    };
    const Case cases[] = {
        {nullptr, u"two", u"three", 1, u"OK"}, {u"", u"two", nullptr, 1, u"OK"}, {u"one", nullptr, u"three", 1, u"one"},
        {u"one", u"two", nullptr, 2, u"one"},  {u"one", u"two", u"three", 3, u"one"},
    };
    for (const Case& c : cases) {
        prompts.m_calls.clear();
        QvErrorBox(QVB_INFO, nullptr, u"text", nullptr, QV_MB_OWNBUTTONS, c.b1, c.b2, c.b3);
        ASSERT_EQ(prompts.m_calls.size(), 1u);
        EXPECT_EQ(prompts.m_calls[0].box.buttonCount, c.count);
        EXPECT_EQ(prompts.m_calls[0].box.buttons[0], CStringW(c.first));
    }
}

// Pictures, alert styles and titles by level; the system-error level adds
// its flags and the support line and ignores no caller title.
TEST(QvPrompts, LevelsGiveTitlePictureAndStyle)
{
    QvInitStringTable();
    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    struct Case
    {
        int level;
        uint32_t addedFlags;
        CQvBox::Style style;
        const char16_t* title;
    };
    const Case cases[] = {
        {QVB_INFO, 0x40, CQvBox::kInformational, u"Kelvanor Information"},
        {QVB_QUESTION, 0x20, CQvBox::kPlain, u"Kelvanor Question"},
        {QVB_WARNING, 0x30, CQvBox::kPlain, u"Kelvanor Warning"},
        {QVB_ERROR, 0x10, CQvBox::kCritical, u"Kelvanor Error"},
        {QVB_SEVERE, 0x41010, CQvBox::kCritical, u"Kelvanor System Error"},
        {7, 0x41010, CQvBox::kCritical, u"Kelvanor System Error"},
        {0, 0x41010, CQvBox::kCritical, u"Kelvanor System Error"},
    };
    const CStringW supportLine = CStringW(u"\nPlease report this to ") + kQvSupportEmailAddress;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        prompts.m_calls.clear();
        QvErrorBox(c.level, nullptr, u"100% sure", nullptr, QV_MB_OK);
        QvErrorBox(c.level, nullptr, u"100% sure", u"", QV_MB_OK);
        QvErrorBox(c.level, nullptr, u"100% sure", u"Own title", QV_MB_OK);
        ASSERT_EQ(prompts.m_calls.size(), 3u);
        const CQvBox& box = prompts.m_calls[0].box;
        EXPECT_EQ(box.flags, c.addedFlags);
        EXPECT_EQ(box.style, c.style);
        EXPECT_EQ(box.title, CStringW(c.title));
        EXPECT_EQ(prompts.m_calls[1].box.title, CStringW(c.title));
        EXPECT_EQ(prompts.m_calls[2].box.title, CStringW(u"Own title"));
        // The text is shown as written: a percent sign is no directive.
        const bool severe = c.addedFlags == 0x41010;
        EXPECT_EQ(box.text, severe ? CStringW(u"100% sure") + supportLine : CStringW(u"100% sure"));
    }
}

TEST(QvPrompts, TitlesAndButtonsFollowTheLoadedTable)
{
    QvInitStringTable();
    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    const CStringW englishTitle = CLocalizedString::LookupString(1856);
    const CStringW englishYes = CLocalizedString::LookupString(10202);
    g_mStrings[1856].m_sCurrent = u"Kelvanor-Fehler";
    g_mStrings[10202].m_sCurrent = u"&Ja";
    QvErrorBox(QVB_ERROR, nullptr, u"text", nullptr, QV_MB_YESNO);
    g_mStrings[1856].m_sCurrent = englishTitle;
    g_mStrings[10202].m_sCurrent = englishYes;
    ASSERT_EQ(prompts.m_calls.size(), 1u);
    EXPECT_EQ(prompts.m_calls[0].box.title, CStringW(u"Kelvanor-Fehler"));
    EXPECT_EQ(prompts.m_calls[0].box.buttons[0], CStringW(u"Ja"));
}

// Without a prompt service the box cannot be shown: the caller's own title
// and text go to the trace, and the answer refuses.
TEST(QvPrompts, NoServiceTracesTheMessageAndRefuses)
{
    kvtest::AssertCapture trace;
    EXPECT_EQ(QvErrorBox(QVB_QUESTION, nullptr, u"Submit the form?", u"Fill", QV_MB_YESNO), QV_IDNO);
    EXPECT_EQ(QvErrorBox(7, nullptr, u"Broken", nullptr, QV_MB_OK), QV_IDOK);
    const std::u16string seen = trace.Seen();
    EXPECT_NE(seen.find(u"QvMsgBox: Fill: Submit the form?\n"), std::u16string::npos);
    EXPECT_NE(seen.find(u"QvMsgBox: : Broken\n"), std::u16string::npos);
    EXPECT_EQ(seen.find(u"Please report"), std::u16string::npos);
    EXPECT_NE(seen.find(u"QvMsgBox: ret=7\n"), std::u16string::npos);
}

} // namespace
