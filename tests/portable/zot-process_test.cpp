#include "zot-process.h"

#include <gtest/gtest.h>

#include "support/ZotPrint.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Sets or removes an environment variable for one test, and puts the old
// value back afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(ZotProcess, ProcessAndThreadIdsComeFromTheKernel)
{
    EXPECT_EQ(ZotGetProcessId(), int(getpid()));
    // The main thread's kernel id is the process id.
    EXPECT_EQ(ZotGetCurrThreadId(), int(syscall(SYS_gettid)));
    EXPECT_EQ(ZotGetCurrThreadId(), ZotGetCurrThreadId());
}

TEST(ZotProcess, ThreadIdsDifferBetweenLiveThreads)
{
    const int mine = ZotGetCurrThreadId();
    int other = 0;
    int otherAgain = 0;
    int otherKernel = 0;
    // The other thread is alive while it reads, and this thread is too, so
    // the kernel cannot have reused an id.
    std::thread t([&] {
        other = ZotGetCurrThreadId();
        otherAgain = ZotGetCurrThreadId();
        otherKernel = int(syscall(SYS_gettid));
    });
    t.join();
    EXPECT_NE(other, mine);
    EXPECT_EQ(other, otherAgain);
    EXPECT_EQ(other, otherKernel);
}

TEST(ZotProcess, UserNameComesFromUserVariable)
{
    struct Case
    {
        const char* name;
        const char* value; // null: unset
        const char16_t* expected;
    };
    const Case cases[] = {
        {"unset", nullptr, u""},
        {"empty", "", u""},
        {"ascii", "alice", u"alice"},
        {"UTF-8 letters", "j\xC3\xBCrgen", u"j\u00FCrgen"},
        {"outside the BMP", "\xF0\x9F\x98\x80x", u"\U0001F600x"},
        {"invalid byte", "a\xFF" "b", u"a\uFFFDb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("USER", c.value);
        CStringW name = u"old";
        CStringW errText = u"untouched";
        EXPECT_TRUE(XwGetSysUserName(name, errText));
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(errText, u"untouched");

        CStringW domain = u"old";
        EXPECT_TRUE(XwGetDomainUserName(domain, errText));
        EXPECT_EQ(domain, c.expected);
        EXPECT_EQ(errText, u"untouched");

        EXPECT_EQ(XwSysUserName(), c.expected);
        EXPECT_EQ(XwDomainUserName(), c.expected);
    }
}
