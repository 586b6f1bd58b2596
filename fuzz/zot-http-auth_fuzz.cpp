// Feeds arbitrary bytes to the challenge parser as a "www-authenticate"
// header, in both modes, and then to the readers of what it parsed: the
// Digest reader and answer, and the NTLM challenge reader with an answer.
// Checks: nothing crashes, overruns or loops (the sanitizer and libFuzzer's
// time-out watch); the tokenizer always moves forward; a failure carries
// kind 2 or 9 with a message and chooses nothing; a chosen scheme is one
// that was parsed.
#include "zot-http-auth.h"
#include "zot-ntlm.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

void Tokens(const CStringA& header, bool allowEquals)
{
    int pos = 0;
    bool atEnd = false;
    for (;;) {
        const int before = pos;
        const CStringA token = XwGetAuthTokenA(header, allowEquals, pos, atEnd);
        Check(pos >= before && pos <= header.GetLength());
        if (atEnd) {
            Check(token.IsEmpty() && pos == header.GetLength());
            return;
        }
        Check(pos > before && token.GetLength() <= pos - before);
    }
}

const char* ChosenName(enZotAuthMethod chosen)
{
    switch (chosen) {
    case enZotAuthBasic: return "basic";
    case enZotAuthDigest: return "digest";
    case enZotAuthNtlm: return "ntlm";
    case enZotAuthPassport: return "passport1.4";
    case enZotAuthZotMd5: return "zotmd5";
    default: return nullptr;
    }
}

void Parse(const CStringA& header, bool valueMode)
{
    XwAuthMethodMap methods;
    enZotAuthMethod chosen = enZotAuthBasic;
    ZotTermErr err;
    CStringW errText;
    if (!ZotHttpGetAuthMethod(header, methods, chosen, valueMode, err, errText)) {
        Check((err == ZotErrAuth || err == ZotErrProtocol) && !errText.IsEmpty() && chosen == enZotAuthNone);
        return;
    }
    Check(!methods.IsEmpty());
    if (const char* name = ChosenName(chosen))
        Check(methods.Lookup(CStringA(name)) != nullptr);
    else
        Check(chosen == enZotAuthNone);

    ZotDigestAuth digest;
    bool stale = false;
    Check(digest.Parse(methods, u"user\"\\", u"password", stale));
    const CStringA line = digest.GetResp("GET", "/x", u"user\"\\");
    Check(line.Find('\n') == line.GetLength() - 1);

    ZotNtlmAuth ntlm;
    CStringW ntlmText;
    if (ntlm.ParseNtlmType2(methods, ntlmText))
        ntlm.GetNtlmType3(u"user", u"password");
    else
        Check(!ntlmText.IsEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const CStringA header(reinterpret_cast<const char*>(data), int(size));
    Tokens(header, false);
    Tokens(header, true);
    Parse(header, false);
    Parse(header, true);
    return 0;
}
