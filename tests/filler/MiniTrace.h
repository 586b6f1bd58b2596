#pragma once
// What the mini trace kept while a test ran: the ring's units written since
// the mark, unscrambled.

#include <string>
#include <vector>

#include "zot-string-util.h"
#include "zot-trace.h"

namespace kvtest {

class MiniTraceMark
{
public:
    MiniTraceMark() { m_nStart = Position(); }
    /** The text written since the mark (the ring is far larger than a test writes). */
    std::u16string Since() const
    {
        std::vector<char16_t> ring(kZotMiniTraceRingUnits);
        bool wrapped = false;
        const int end = ZotMiniTraceGetRing(ring.data(), wrapped);
        std::u16string out;
        for (int i = m_nStart < 0 ? 0 : m_nStart; end >= 0 && i != end; i = (i + 1) % kZotMiniTraceRingUnits)
            out += ring[size_t(i)];
        QvSimpleGarble(reinterpret_cast<unsigned char*>(out.data()), int(out.size() * 2));
        return out;
    }

private:
    static int Position()
    {
        std::vector<char16_t> ring(kZotMiniTraceRingUnits);
        bool wrapped = false;
        return ZotMiniTraceGetRing(ring.data(), wrapped);
    }
    int m_nStart = -1;
};

} // namespace kvtest
