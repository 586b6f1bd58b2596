#pragma once
// The in-memory stream the fuzz targets read their input from and write
// their round trips to.

#include <cstdint>
#include <string>
#include <utility>

#include "zot-zstream.h"

namespace kvfuzz {

// A stream over bytes in memory: reads hand out the input, writes collect.
class BytesStream : public ZotStream
{
public:
    explicit BytesStream(std::string data = {}) : m_data(std::move(data)) {}

    bool Open(bool read, ZotTermErr& err, CStringW& text) override
    {
        if (!ZotStream::Open(read, err, text))
            return false;
        m_bOpen = true;
        return true;
    }
    bool ReadChar(uint8_t& byte, ZotTermErr& err, CStringW& text) override
    {
        if (TakePushBack(byte))
            return true;
        if (m_bEof)
            return PastEnd(err, text);
        if (m_next >= m_data.size()) {
            m_bEof = true;
            err = ZotErrEndOfStream;
            text.Format(u"End of file at pos %lld", static_cast<long long>(m_nPos));
            return false;
        }
        byte = static_cast<uint8_t>(m_data[m_next++]);
        ++m_nPos;
        return true;
    }
    bool PutChar(uint8_t byte, ZotTermErr&, CStringW&) override
    {
        m_data += static_cast<char>(byte);
        ++m_nPos;
        return true;
    }
    bool Close(ZotTermErr&, CStringW&) override
    {
        Init();
        return true;
    }

    std::string m_data;
    size_t m_next = 0;
};

} // namespace kvfuzz
