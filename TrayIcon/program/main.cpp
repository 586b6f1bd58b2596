// kelvanor-tray: the menu-bar program. Without arguments it shows the status
// item and synchronises on its timer; "--syncQVO <login>" runs one
// synchronisation of the online account (password and one-time code on
// standard input) and exits with 0 only when it succeeded.

#include "TrayMain.h"
#include "process/CoreDumps.h"

int main(int argc, char** argv)
{
    platform::TurnOffCoreDumpsAtStart();
    return QvTrayMain(argc, argv);
}
