/* Waits ten minutes without a word to the Wine server, so that it outlives a
 * server that dies under it. Given a file (a Windows path), it waits instead
 * until that file is there and then ends with exit code 7, so that a caller
 * can tell a program that ran on to its end from one ended under it; the
 * bound (exit code 8, after ten minutes) only ends a hang. */
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        Sleep(600000);
        return 0;
    }
    for (int i = 0; i < 6000; ++i)
    {
        if (GetFileAttributesA(argv[1]) != INVALID_FILE_ATTRIBUTES)
            return 7;
        Sleep(100);
    }
    return 8;
}
