// The language code is written by the thread that loads a localisation and
// read by others at the same time (built into the ThreadSanitizer run too).

#include "QvAfx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(QvLangCodeThreads, ReadersSeeWholeCodesWhileTheLanguageChanges)
{
    const CStringW saved = g_sLangCode.Get();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const CStringW code = g_sLangCode.Get();
                if (!(code.IsEmpty() || code == u"de" || code == u"he"))
                    torn.fetch_add(1);
                (void)g_sLangCode.IsEmpty();
            }
        });
    }
    const char16_t* const languages[] = {u"de-german", u"he-hebrew", u"english"};
    for (int i = 0; i < 3000; ++i)
        g_sLangCode.SetFromLanguage(languages[i % 3]);
    done.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    g_sLangCode.Set(saved);
}

} // namespace
