#pragma once
// Small helpers shared by the settings object's source files.

#include "zot-localize.h"
#include "zot-string.h"

/** The localised text of a string id, or english when the table lacks it;
 *  "%1" and "%2" are replaced by the arguments. */
inline CStringW QvSettingsText(unsigned id, const char16_t* english, const CStringW& a1 = CStringW(),
                               const CStringW& a2 = CStringW())
{
    if (CLocalizedString::IsLoadedString(id))
        return CLocalizedString(id, a1, a2);
    CStringW text(english);
    text.Replace(u"%1", a1);
    text.Replace(u"%2", a2);
    return text;
}

/** The singular display name of a type by its string id (3, 9, 17 ...). */
inline CStringW QvSettingsTypeText(unsigned id)
{
    switch (id) {
    case 3:
        return QvSettingsText(3, u"Identity");
    case 5:
        return QvSettingsText(5, u"Contact");
    case 9:
        return QvSettingsText(9, u"Safenote");
    default:
        return QvSettingsText(17, u"Login");
    }
}
