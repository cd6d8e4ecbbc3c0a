#pragma once

#include <windows.h>

// The screensaver file's entry: reads the whole command line of the process
// and does what Windows asks (settings, preview, run, password change or
// nothing). Always 0.
int ScrWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// The screensaver-password change of old Windows versions (MPR's
// PwdChangePasswordA); nothing where it does not exist.
void ChangeScreensaverPassword();
