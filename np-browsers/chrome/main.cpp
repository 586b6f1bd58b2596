// kelvanor-chrome-host: the Chrome connector's native-messaging host.
#include "QvChromeHost.h"

int main(int argc, char** argv)
{
    return QvChromeHostMain(argc, argv);
}
