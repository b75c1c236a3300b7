// A window-subsystem program that takes long to start: it sleeps for the milliseconds given
// on its command line without ever reading messages, so the system never reports it idle,
// then ends with exit code 7.
#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    Sleep(std::wcstoul(commandLine, nullptr, 10));
    return 7;
}
