/* Waits ten minutes without a word to the Wine server, so that it outlives a
 * server that dies under it. */
#include <windows.h>

int main(void)
{
    Sleep(600000);
    return 0;
}
