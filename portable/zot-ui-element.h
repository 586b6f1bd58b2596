#pragma once
// The process-wide defaults of the portable toolkit's elements that are set
// before any element exists: the reading direction a new element takes.
// Set at start-up and whenever a localisation is loaded, read when elements
// are made; any thread may read it.

/** The base of the toolkit's elements; only its process-wide defaults so far. */
class CZotUIElementBase
{
public:
    /** Makes new elements lay out right to left (true) or left to right. */
    static void SetDefaultRTLLayout(bool rightToLeft);
    static bool GetDefaultRTLLayout();
};
