#include "BrowserController.h"

BrowserFrameObject* BrowserFrameObject::addFrame(const CStringW&, bool, const QvReportedText&, const QvReportedText&,
                                                 IQvScriptObject*)
{
    return nullptr;
}
