/*
 * Gives the sync execution something to link against without doing any file work: the copy
 * operation reports failure, the re-read reports success with nothing changed, and the three
 * attribute copiers return at once.
 */
#include "syncpending.h"

bool XwDoFileOper(SyncTreeNode*, CSyncJob&, ICopyProgress*, XwFileSys**, int, int, bool, int& msgCode,
                  CStringW& message, bool& changedSource, ZotTermErr& err, CStringW& errText)
{
    // Fills every output before returning false, so the caller reads no leftovers.
    msgCode = 0;
    message.Empty();
    changedSource = false;
    err = ZotErrGeneral;
    errText = u"XwDoFileOper not implemented";
    return false;
}

bool XwGetNewItemInfo(SyncTreeNode*, CSyncJob&, XwFileSys**, int, int, bool, bool& changed, ZotTermErr&, CStringW&)
{
    changed = false;
    return true;
}

void XwCopyItemAttributes(CSyncJob&, const CFileState&, XwFileSys*, const CStringW&, XwFileSys*, const CStringW&,
                          SyncTreeNode*, ICopyProgress*)
{
}

void XwCopyItemExtendedAttributes(CSyncJob&, XwFileSys*, const CStringW&, XwFileSys*, const CStringW&) {}

void XwCopyItemOwnerAndACL(CSyncJob&, XwFileSys*, const CStringW&, XwFileSys*, const CStringW&, ICopyProgress*) {}
