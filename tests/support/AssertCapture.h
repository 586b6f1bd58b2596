#pragma once
// Collects what the library traces while a test runs, so the test can check
// which assertion reports were raised and that nothing secret was traced.

#include <cstddef>
#include <string>
#include <vector>

#include "zot-trace.h"

namespace kvtest {

// Collects every traced text while it lives; one at a time.
class AssertCapture
{
public:
    AssertCapture()
    {
        Texts().clear();
        ZotTraceSetTestHook(&Collect);
    }
    ~AssertCapture() { ZotTraceSetTestHook(nullptr); }
    AssertCapture(const AssertCapture&) = delete;
    AssertCapture& operator=(const AssertCapture&) = delete;

    // The number of assertion reports.
    int Count() const
    {
        int n = 0;
        for (const auto& t : Texts())
            n += t.find(u"!!!ASSERT: ") != std::u16string::npos;
        return n;
    }
    // The number of assertion reports of exactly this expression.
    int Count(const char16_t* expression) const
    {
        const std::u16string tail = u": " + std::u16string(expression) + u"\n";
        int n = 0;
        for (const auto& t : Texts())
            n += t.find(u"!!!ASSERT: ") != std::u16string::npos && t.find(tail) != std::u16string::npos;
        return n;
    }
    // Forgets what was collected so far.
    void Clear() { Texts().clear(); }
    // True when an assertion report contains text (an expression, a file name).
    bool Mentions(const char16_t* text) const
    {
        for (const auto& t : Texts())
            if (t.find(u"!!!ASSERT: ") != std::u16string::npos && t.find(text) != std::u16string::npos)
                return true;
        return false;
    }
    // The number of texts traced, assertion reports or not.
    size_t Traced() const { return Texts().size(); }
    // Everything traced, joined.
    std::u16string Seen() const
    {
        std::u16string all;
        for (const auto& t : Texts())
            all += t;
        return all;
    }

private:
    // The hook runs under the trace lock, so the list needs no lock of its own.
    static std::vector<std::u16string>& Texts()
    {
        static std::vector<std::u16string> texts;
        return texts;
    }
    static void Collect(const char16_t* text) { Texts().push_back(text); }
};

} // namespace kvtest
