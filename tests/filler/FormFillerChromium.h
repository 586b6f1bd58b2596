#pragma once
// The form filler's checks on pages that headless Chromium laid out. They run
// inside the page document's test of each fixture (PageSnapshot_test.cpp), so
// that one Chromium run per fixture serves the document and the filler.

#include "support/InMemoryPage.h"
#include "support/PageSnapshot.h"

namespace kvtest {

/** Visibility against checkVisibility() and the computed styles, with the
 *  cases the filler decides otherwise on purpose; absolute positions against
 *  Chromium's boxes. */
void CheckVisibilityOnChromium(const PageSnapshot& snap, InMemoryPage& page);
/** Fields marked with data-caption (a side) get their label's text on that
 *  side; data-left, data-upper, data-right and data-lower give exact captions. */
void CheckCaptionsOnChromium(const PageSnapshot& snap, InMemoryPage& page);
/** Page-field records of every field: kind, name, select options, radio values. */
void CheckRecordsOnChromium(const PageSnapshot& snap, InMemoryPage& page);
/** The input iterator's order against document.all and form.elements. */
void CheckIteratorOnChromium(const PageSnapshot& snap, InMemoryPage& page);

} // namespace kvtest
