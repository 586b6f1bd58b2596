#pragma once
// Temporary declarations of the copy operation and the re-read of an item
// that the execution calls, until their own files are merged in.

#include "synctypes.h"
#include "zot-error.h"
#include "zot-string.h"

class CSyncJob;
class XwFileSys;
class ICopyProgress;

bool XwDoFileOper(SyncTreeNode* node, CSyncJob& job, ICopyProgress* sink, XwFileSys* fs[2], int src, int dst,
                  bool retry, int& msgCode, CStringW& message, bool& changedSource, ZotTermErr& err,
                  CStringW& errText);
bool XwGetNewItemInfo(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], int src, int dst, bool merge,
                      bool& changed, ZotTermErr& err, CStringW& errText);
void XwCopyItemAttributes(CSyncJob& job, const CFileState& srcState, XwFileSys* srcFs, const CStringW& srcPath,
                          XwFileSys* dstFs, const CStringW& dstPath, SyncTreeNode* node, ICopyProgress* sink);
void XwCopyItemExtendedAttributes(CSyncJob& job, XwFileSys* srcFs, const CStringW& srcPath, XwFileSys* dstFs,
                                  const CStringW& dstPath);
void XwCopyItemOwnerAndACL(CSyncJob& job, XwFileSys* srcFs, const CStringW& srcPath, XwFileSys* dstFs,
                           const CStringW& dstPath, ICopyProgress* sink);
