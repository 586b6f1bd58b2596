#pragma once
// Commands that the editor tests' stand-in item editors put into a command
// set, made as the item editors make theirs.

#include "zot-ui-command.h"

namespace kvtest::editor {

/**
 * Adds the command to the set's current pop-up, offered in the editors'
 * usual states and named by its text (and its tooltip, when tipId is one).
 */
inline CZotUICommandSet::CUICommand& AddBarCommand(CZotUICommandSet& set, int id, int textId, int tipId = 0)
{
    CZotUICommandSet::CUICommand& entry = set.UIAddCommand(id);
    entry.m_nTextID = textId;
    entry.m_nTipTextID = tipId;
    entry.m_nActivation = 0x100002;
    entry.m_nDeactivation = 0x200000;
    entry.m_nParent = set.m_nCurrentPopup;
    return entry;
}

} // namespace kvtest::editor
