// Entry point of Gallowmere.scr.
#include "ScrWinMain.h"

// Hands the start arguments on unchanged; ScrWinMain's result becomes the exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
    return ScrWinMain(instance, previousInstance, commandLine, showCommand);
}
