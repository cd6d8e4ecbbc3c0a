/* Stands in for a GoogleTest program under the test runner: writes a report
 * of one test run to the file that its --gtest_output=xml:PATH names, and
 * ends with exit code 0 where the prefix holds none of the settings a killed
 * run leaves behind, 3 where it holds one. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static int SettingLeft(void)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvatek", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    const int left = RegQueryValueExA(key, "ClientGuid", NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
    RegCloseKey(key);
    return left;
}

int main(int argc, char** argv)
{
    const char* report = NULL;
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--gtest_output=xml:", 19) == 0)
            report = argv[i] + 19;
    FILE* file = report ? fopen(report, "w") : NULL;
    if (!file)
        return 2;
    fputs("<testsuites tests=\"1\" failures=\"0\" disabled=\"0\" errors=\"0\" name=\"AllTests\">\n"
          "<testsuite name=\"S\"><testcase name=\"T\" status=\"run\" result=\"completed\" classname=\"S\" /></testsuite>\n"
          "</testsuites>\n",
          file);
    fclose(file);
    return SettingLeft() ? 3 : 0;
}
