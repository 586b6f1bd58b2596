// kelvanor: the main program, the editor of all data items. Its command-line
// modes are described in EditorMain.h; without one it installs what is
// missing (after the end-user agreement) and shows the main window.

#include "EditorMain.h"
#include "process/CoreDumps.h"

int main(int argc, char** argv)
{
    platform::TurnOffCoreDumpsAtStart();
    return QvEditorMain(argc, argv);
}
