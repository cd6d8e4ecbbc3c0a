/* A stand-in for the renderer, or for a DirectShow host (with the host's
 * switch), for the sound path's priorities: its first thread, a thread named
 * as one that draws ("llvmpipe-0") and one that carries sound
 * ("sound-thread"). It writes "up" once both have their names, then waits
 * ten minutes. */
#include <windows.h>
#include <stdio.h>

/* Not declared by every MinGW-w64's headers. */
HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

static HANDLE named;

/* Each thread names itself: Wine gives a thread's name to Linux from the
 * thread itself. */
static DWORD WINAPI Waits(void* name)
{
    SetThreadDescription(GetCurrentThread(), name);
    ReleaseSemaphore(named, 1, NULL);
    Sleep(INFINITE);
    return 0;
}

int main(void)
{
    named = CreateSemaphoreA(NULL, 0, 2, NULL);
    if (!named || !CreateThread(NULL, 0, Waits, L"llvmpipe-0", 0, NULL) ||
        !CreateThread(NULL, 0, Waits, L"sound-thread", 0, NULL))
        return 1;
    WaitForSingleObject(named, INFINITE);
    WaitForSingleObject(named, INFINITE);
    printf("up\n");
    fflush(stdout);
    Sleep(600000);
    return 0;
}
