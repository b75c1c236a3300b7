// Setup.Main.cpp — the program's entry point: starts the modules, runs this process's part
// of an install, update or uninstall, and ends with the run's exit code (Setup.Startup.h).
#include "Setup.Startup.h"

#include "ORB.Utils.CommandLine.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    SetupEndFaultsWithFailure();
    return SetupMain(SetupParseCommandLine(TORBCommandLineProcessor::GetCommandLineParams()));
}
