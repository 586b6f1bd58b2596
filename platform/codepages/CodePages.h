#pragma once
// Legacy 8-bit and multi-byte text encodings, named by their Windows
// code-page numbers. Text in such a page arrives from old files and imports;
// this layer turns it into UTF-16. The tables themselves are the C library's
// (iconv); this layer only knows which Windows number means which encoding,
// and patches the few positions where the C library's table predates the one
// the system's text was written with.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

enum class CodePageStatus {
    Ok,
    /** The number names no code page this platform can decode. */
    UnknownCodePage,
    /** A byte sequence is not valid in the code page, or the text ends inside one. */
    UndecodableBytes,
};

/** The Windows code-page numbers DecodeCodePage knows, ascending. UTF-8
 *  (65001) is not among them: the library decodes it itself. */
const std::vector<int>& KnownCodePages();

/**
 * Decodes length bytes (zero bytes included) in a Windows code page.
 * @param out         receives the UTF-16 text on success; unspecified otherwise
 * @param errorOffset on UndecodableBytes, the offset of the first byte that
 *                    could not be decoded; untouched otherwise
 */
CodePageStatus DecodeCodePage(int codePage, const char* bytes, std::size_t length, std::u16string& out,
                              std::size_t& errorOffset);

} // namespace platform
