#pragma once
// The main program's application delegate: the launch in its modes, the main
// window's start, open-file requests, the notifications it listens to, and
// the orderly end.

#include <string>
#include <vector>

/**
 * Runs the application with the editor's delegate until it ends: the
 * ordinary start, the update modes and the end of an uninstallation.
 * @param args the whole command line, the program path first
 * @return the process's exit status
 */
int QvRunEditorApplication(const std::vector<std::string>& args);
