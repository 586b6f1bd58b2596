#pragma once
// The questions the data model puts to the user (item password, master
// password, error boxes) and the clock it waits on, behind one service each.
// The programs install their own dialogs; without one every question is
// answered as cancelled. Tests install the scripted service and the manual
// clock below, so nothing waits and every answer is known in advance.

#include <cstdint>
#include <deque>
#include <vector>

#include "QvObjectName.h"
#include "zot-string.h"

/** Message-box levels; any level above QVB_ERROR is a system error. */
enum EnQvBoxLevel : int32_t
{
    QVB_INFO = 1,
    QVB_QUESTION = 2,
    QVB_WARNING = 3,
    QVB_ERROR = 4,
    QVB_SEVERE = 5,
};

/** Flags of QvErrorBox, in the layout of the Windows message-box styles.
 *  Bits 0 to 3: the button set. */
constexpr uint32_t QV_MB_OK = 0x0;
constexpr uint32_t QV_MB_OKCANCEL = 0x1;
constexpr uint32_t QV_MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t QV_MB_YESNOCANCEL = 0x3;
constexpr uint32_t QV_MB_YESNO = 0x4;
constexpr uint32_t QV_MB_RETRYCANCEL = 0x5;
/** The caller's own button texts. */
constexpr uint32_t QV_MB_OWNBUTTONS = 0xF;
constexpr uint32_t QV_MB_TYPEMASK = 0xF;
/** Bits 4 to 7: the picture, added by the level. */
constexpr uint32_t QV_MB_ICONERROR = 0x10;
constexpr uint32_t QV_MB_ICONQUESTION = 0x20;
constexpr uint32_t QV_MB_ICONWARNING = 0x30;
constexpr uint32_t QV_MB_ICONINFORMATION = 0x40;
constexpr uint32_t QV_MB_ICONMASK = 0xF0;
/** Bits 8 to 11: the default button. */
constexpr uint32_t QV_MB_DEFBUTTON1 = 0x000;
constexpr uint32_t QV_MB_DEFBUTTON2 = 0x100;
constexpr uint32_t QV_MB_DEFMASK = 0xF00;
/** Added for the system-error level. */
constexpr uint32_t QV_MB_SYSTEMERROR = 0x41000;

/** Answers of QvErrorBox. */
constexpr int32_t QV_IDOK = 1;
constexpr int32_t QV_IDCANCEL = 2;
constexpr int32_t QV_IDABORT = 3;
constexpr int32_t QV_IDRETRY = 4;
constexpr int32_t QV_IDIGNORE = 5;
constexpr int32_t QV_IDYES = 6;
constexpr int32_t QV_IDNO = 7;

/** A message box as the dialog shows it. */
struct CQvBox
{
    /** The kind of alert, from the picture bits. */
    enum Style { kPlain, kInformational, kCritical };

    int level = QVB_INFO;
    /** The caller's flags with the level's bits added. */
    uint32_t flags = 0;
    Style style = kPlain;
    CStringW title;
    /** Shown as plain text: a "%" in it is no format directive. */
    CStringW text;
    /** One to three texts in the order shown; the first is the default. */
    CStringW buttons[3];
    int buttonCount = 0;
};

/** The box's answer when no button was pressed (closed, cannot be shown). */
constexpr int kQvBoxDismissed = -1;

/** The dialogs of the program. */
class IQvPromptService
{
public:
    virtual ~IQvPromptService() = default;
    /** Asks for the password of item (master false), named with its own
     *  type, or for the master password that protects it.
     *  @return 0 when confirmed (typed holds the text), 2 otherwise */
    virtual int GetPasswordModal(const CQvObjectName& item, CStringW& typed, void* window, bool master) = 0;
    /** The master-password prompt with a message. @return 1 when confirmed;
     *  typed holds the text in every case */
    virtual int RequestMasterPassword(const CStringW& text, bool dialog, void* window, CStringW& typed) = 0;
    /** Shows a message box modally for the application.
     *  @return the index of the pressed button in box.buttons, or
     *          kQvBoxDismissed when the box was closed without one */
    virtual int ErrorBox(const CQvBox& box, void* window) = 0;
};

/** Time and chance for the data model's waits. */
class IQvClock
{
public:
    virtual ~IQvClock() = default;
    /** Milliseconds, 32-bit, wrapping. */
    virtual uint32_t TickCount() = 0;
    /** Seconds since 1970. */
    virtual int64_t Now() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    /** A random number in 0..range-1 (0 for range 0). */
    virtual uint32_t Random(uint32_t range) = 0;
};

/** Installs a service (null: the default that cancels everything);
 *  returns the one installed before. Not owned. */
IQvPromptService* QvSetPromptService(IQvPromptService* service);
IQvPromptService& QvPromptService();
/** Installs a clock (null: the system clock); returns the one before. */
IQvClock* QvSetClock(IQvClock* clock);
IQvClock& QvClock();

/** The calls of the data model, through the installed service. */
int QVGetPasswordModal(const CQvObjectName& item, CStringW& typed, void* window, bool master);
int QvRequestMasterPassword(const CStringW& text, bool flag1, bool flag2, bool flag3, bool dialog, void* window,
                            CStringW& typed);
/**
 * The message box of the data model, the page model and the fill driver.
 * Levels 1 to 4 show text with their picture and title (the localised
 * level title unless the caller gives one); any other level is a system
 * error, whose text gets a line asking to report it to the support address.
 * The flags choose the button set and the default button, shown first.
 * A level below QVB_SEVERE while the thread holds a lock level is reported
 * to the assertion routine first; the box is shown all the same.
 * Without an installed prompt service the title and text go to the trace.
 * @param button1..3 the texts of the button set QV_MB_OWNBUTTONS (null
 *        texts end the list; without button1 the box has OK alone)
 * @return the answer QV_IDOK ... QV_IDNO; a box closed without a button,
 *         or one that cannot be shown, gives the refusing answer of its
 *         set (Cancel, No, Abort, OK)
 */
int QvErrorBox(int level, void* window, const char16_t* text, const char16_t* title = nullptr,
               uint32_t flags = QV_MB_OK, const char16_t* button1 = nullptr, const char16_t* button2 = nullptr,
               const char16_t* button3 = nullptr);

/** The answer of the button at index (in the order shown) of a box with
 *  these flags; the refusing answer for kQvBoxDismissed. */
int QvBoxAnswer(uint32_t flags, int index);

/** A service that answers from a script and records what it was asked. */
class CQvScriptedPrompts : public IQvPromptService
{
public:
    struct Answer
    {
        int result = 2;
        CStringW typed;
    };
    struct Call
    {
        enum Kind { kPassword, kMasterPassword, kBox } kind = kPassword;
        CStringW text; // item name, prompt text or box text
        int32_t itemType = 0; // the item's type (password prompts)
        int level = 0;
        /** The box as shown (kBox only). */
        CQvBox box;
    };

    /** Queued answers of the password prompts (both kinds), in order; an
     *  empty queue answers cancel (2). */
    void QueuePassword(int result, const CStringW& typed) { m_passwords.push_back({result, typed}); }
    /** Queues a box answer: the button that gives this answer is pressed
     *  (the box is closed when it has no such button). An empty queue
     *  closes every box. */
    void QueueBox(int answer) { m_boxes.push_back({true, answer}); }
    /** Queues a press of the button at index in the order shown
     *  (kQvBoxDismissed: the box is closed). */
    void QueueBoxPress(int index) { m_boxes.push_back({false, index}); }

    int GetPasswordModal(const CQvObjectName& item, CStringW& typed, void* window, bool master) override;
    int RequestMasterPassword(const CStringW& text, bool dialog, void* window, CStringW& typed) override;
    int ErrorBox(const CQvBox& box, void* window) override;

    std::vector<Call> m_calls;

private:
    std::deque<Answer> m_passwords;
    struct BoxAnswer
    {
        bool byAnswer;
        int value;
    };
    std::deque<BoxAnswer> m_boxes;
};

/** A clock that moves only when told; sleeping advances it. */
class CQvManualClock : public IQvClock
{
public:
    uint32_t TickCount() override { return m_tick; }
    int64_t Now() override { return m_now; }
    void SleepMs(uint32_t ms) override
    {
        m_tick += ms;
        m_now += ms / 1000;
        m_slept += ms;
    }
    uint32_t Random(uint32_t range) override { return range ? m_random % range : 0; }

    uint32_t m_tick = 1000;
    int64_t m_now = 1700000000;
    uint32_t m_random = 0;
    uint64_t m_slept = 0;
};

/** Installs a service and a clock for a scope and restores the previous ones. */
class CQvPromptScope
{
public:
    CQvPromptScope(IQvPromptService* service, IQvClock* clock)
        : m_prevService(QvSetPromptService(service)), m_prevClock(QvSetClock(clock))
    {
    }
    ~CQvPromptScope()
    {
        QvSetPromptService(m_prevService);
        QvSetClock(m_prevClock);
    }
    CQvPromptScope(const CQvPromptScope&) = delete;
    CQvPromptScope& operator=(const CQvPromptScope&) = delete;

private:
    IQvPromptService* m_prevService;
    IQvClock* m_prevClock;
};
