/* Prints the local time of one instant as the C runtime and as kernel32 give
 * it, and the zone's bias in minutes: exit code 0 only when both agree. */
#include <windows.h>
#include <stdio.h>
#include <time.h>

int main(void)
{
    const time_t now = time(NULL);
    const struct tm* crt = localtime(&now);
    if (!crt)
    {
        fprintf(stderr, "local-time: the C runtime gives no local time\n");
        return 2;
    }
    /* The same instant as a FILETIME: 100 ns steps since 1601. */
    ULARGE_INTEGER ticks;
    ticks.QuadPart = ((ULONGLONG)now + 11644473600ULL) * 10000000ULL;
    FILETIME utcFile = {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME utc, local;
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    if (!FileTimeToSystemTime(&utcFile, &utc) || !SystemTimeToTzSpecificLocalTime(NULL, &utc, &local))
    {
        fprintf(stderr, "local-time: kernel32 gives no local time (%lu)\n", GetLastError());
        return 2;
    }
    printf("crt %04d-%02d-%02d %02d:%02d:%02d kernel32 %04u-%02u-%02u %02u:%02u:%02u bias %ld\n", crt->tm_year + 1900,
           crt->tm_mon + 1, crt->tm_mday, crt->tm_hour, crt->tm_min, crt->tm_sec, local.wYear, local.wMonth, local.wDay,
           local.wHour, local.wMinute, local.wSecond, zone.Bias);
    const int same = crt->tm_year + 1900 == local.wYear && crt->tm_mon + 1 == local.wMonth &&
                     crt->tm_mday == local.wDay && crt->tm_hour == local.wHour && crt->tm_min == local.wMinute &&
                     crt->tm_sec == local.wSecond;
    return same ? 0 : 1;
}
