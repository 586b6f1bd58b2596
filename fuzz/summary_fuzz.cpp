// Feeds arbitrary bytes to the login summary reader, and the addresses it
// yields to the address score. Checks: nothing
// crashes or reads past the input (the sanitizer watches); a refused summary
// leaves the login unloaded; an accepted one stores a summary that reads
// back, and that summary is a fixed point (storing it, reading that back and
// storing again gives the same bytes) unless the match address itself ends
// in something that reads as a suffix, which the format cannot tell apart.
#include "FFSettings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

bool SameBytes(const ZOT::CZotArray<unsigned char>& a, const ZOT::CZotArray<unsigned char>& b)
{
    return a.GetCount() == b.GetCount() && (a.GetCount() == 0 || std::memcmp(a.GetData(), b.GetData(), a.GetCount()) == 0);
}

// An address that still ends like a default or scripts-count suffix loses
// it on the next read.
bool EndsLikeSuffix(const CStringW& match)
{
    const int n = match.GetLength();
    return (n >= 7 && match.Right(7) == u"&[QvDf]") || (n >= 11 && match.Mid(n - 11, 7) == u"&[QvSc=" && match[n - 1] == u']');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CPasscard login;
    if (!login.LoadNonSecret(data, static_cast<int>(size))) {
        Check(!login.m_bLoaded);
        Check(login.m_sMatchURL.IsEmpty() && login.m_sGotoURL.IsEmpty());
        return 0;
    }
    Check(login.m_bLoaded && !login.m_bInMemory);
    Check(login.m_nPriority >= 0);

    // The two addresses of the login make an arbitrary pair for the address
    // score, which must stay on its scale; an address always equals itself.
    const int score = QvCompareUrls(login.m_sMatchURL, login.m_sGotoURL);
    Check(score == 0 || score == 1 || (score >= 4 && score <= 21));
    Check(QvCompareUrls(login.m_sGotoURL, login.m_sGotoURL) == 21);

    ZOT::CZotArray<unsigned char> first;
    Check(login.StoreNonSecret(first));
    CPasscard again;
    Check(again.LoadNonSecret(first.GetData(), static_cast<int>(first.GetCount())));
    ZOT::CZotArray<unsigned char> second;
    Check(again.StoreNonSecret(second));
    if (!EndsLikeSuffix(login.m_sMatchURL))
        Check(SameBytes(first, second));
    return 0;
}
