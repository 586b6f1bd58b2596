// kelvanor-chrome-host: the Chrome connector's native-messaging host.
#include "QvChromeHost.h"
#include "process/CoreDumps.h"

int main(int argc, char** argv)
{
    platform::TurnOffCoreDumpsAtStart();
    return QvChromeHostMain(argc, argv);
}
