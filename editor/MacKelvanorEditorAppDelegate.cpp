#include "MacKelvanorEditorAppDelegate.h"

int QvRunEditorApplication(const std::vector<std::string>& args)
{
    (void)args;
    return 0;
}
