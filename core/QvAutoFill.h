#pragma once
// Automatic filling and login ranking: whether a page of a site with logins
// or an identity is filled at once, offered, or left alone; the dry runs
// that rank candidate logins and try an identity.

#include "QvComInterfaces.h"
#include "QvObjectName.h"
#include "QvRecentItems.h"
#include "zot-string.h"

class CPasscard;
class CPasscardMatchList;

/**
 * Ranks the logins of the document's page by a dry run each.
 * All outputs start at 0; the three counts keep the largest value any dry
 * run gave; blocking receives bits 1 and 2 of logins that forbid filling.
 * @return the best dry-run score (0..3)
 */
int QvFindPasscardToFill(IHTMLDocument2* document, CPasscardMatchList& list, bool skipBasicAuth, bool addAll,
                         bool exactOnly, bool fillPermission, bool orderByUrlMatch, bool candidatesOnly,
                         const CQvObjectNameArray* candidates, int& maxNameNotValue, int& maxName,
                         int& maxPasswords, int& blocking, int& alsoFilling, bool& lockedLogin);

/**
 * Dry-runs a login on the document: 0 it does not fit; 1 it fits but some of
 * its fields found no place or its stored submit control is not on the page;
 * 2 it fits; 3 it fits only partly.
 */
int QvTryFillFromPasscard(IHTMLDocument2* document, CPasscard& login, bool third, bool fillPermission,
                          bool checkSubmit, bool fillInvisibleFields, int& nameNotValue, int& name, int& passwords,
                          int& unfilled);

/**
 * Dry-runs the identity (the built-in default one when it cannot be read)
 * with threshold as the stop-after count.
 * @return false when not even the default identity could be tried
 */
bool QvTryFillFromIdentity(const CQvObjectName& identity, IHTMLDocument2* document, int threshold, int& name,
                           int& nameNotValue);
