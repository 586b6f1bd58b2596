// The native-messaging host as the tests run it: the product's host with
// three more properties, asked through "getProp" like any other:
//   "test-text:<count>:<unit in hex>"  count copies of one UTF-16 unit, so a
//                                      test can make a reply of any size;
//   "test-pid"                         the host's process id;
//   "test-registry"                    the registered tabs and frames.
#include <unistd.h>

#include <cstdlib>

#include "QVChromeEmbed.h"
#include "QvChromeHost.h"
#include "zot-utf.h"

namespace {

bool TestProperty(const CStringW& name, CStringW& value)
{
    if (name.Left(10) == u"test-text:") {
        const CStringA sizeAndUnit = QvUnicodeToUtf8(name.Mid(10));
        char* end = nullptr;
        const long count = std::strtol(sizeAndUnit.GetString(), &end, 10);
        const long unit = *end == ':' ? std::strtol(end + 1, nullptr, 16) : 0x41;
        if (count < 0 || count > 64 * 1024 * 1024 || unit <= 0 || unit > 0xFFFF)
            return false;
        char16_t* p = value.GetBuffer(int(count));
        for (long i = 0; i < count; ++i)
            p[i] = char16_t(unit);
        value.ReleaseBufferSetLength(int(count));
        return true;
    }
    if (name == u"test-pid") {
        value.Format(u"%d", int(::getpid()));
        return true;
    }
    if (name == u"test-registry") {
        // "tab:frame:top:url:status" per frame, ";" after each, tabs in id order.
        value.Empty();
        if (QVChromeEmbed* embed = getQvChromeEmbed())
            for (const auto& [tab, browser] : embed->browsers())
                for (const auto& [frame, object] : browser->frames())
                    value += tab + u":" + frame + u":" + (object->isTop() ? u"top" : u"sub") + u":" +
                             object->url().value_or(CStringW(u"-")) + u":" +
                             object->status().value_or(CStringW(u"-")) + u";";
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    CQvProxy::SetExtraPropertyProvider(&TestProperty);
    return QvChromeHostMain(argc, argv);
}
