/* Stands in for a test program of a CTest row that ends badly. Once up it
 * writes, into the file its --gtest_output=xml:PATH names with ".up" added,
 * its session's mark, display and sound server, a line each. Then with
 * "--stop-sound" it asks the session's sound control to stop the sound
 * server, as a test of the sound device's outage does, adds "stopped" and
 * the answer as a line, and fails (exit code 1) while the server is away;
 * with "--hang" it waits ten minutes, for a time limit to end it. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static const char* Variable(const char* name)
{
    static char value[3][4096];
    static int next;
    char* into = value[next++ % 3];
    DWORD length = GetEnvironmentVariableA(name, into, sizeof(value[0]));
    if (length == 0 || length >= sizeof(value[0]))
        into[0] = 0;
    return into;
}

/* A Unix path as Wine's Z: drive reaches it. */
static void OnDriveZ(char* into, size_t size, const char* unixPath, const char* name)
{
    snprintf(into, size, "Z:%s\\%s", unixPath, name);
    for (char* c = into; *c; ++c)
        if (*c == '/')
            *c = '\\';
}

/* The sound control's answer, or "none". */
static const char* StopTheSound(void)
{
    static char answer[16] = "none";
    const char* control = Variable("GALLOWMERE_SOUND_CONTROL");
    char written[MAX_PATH], request[MAX_PATH], reply[MAX_PATH];
    if (!*control)
        return answer;
    OnDriveZ(written, sizeof(written), control, "request.new");
    OnDriveZ(request, sizeof(request), control, "request");
    OnDriveZ(reply, sizeof(reply), control, "reply");
    FILE* file = fopen(written, "wb");
    if (!file)
        return answer;
    fputs("stop\n", file);
    fclose(file);
    if (!MoveFileExA(written, request, MOVEFILE_REPLACE_EXISTING))
        return answer;
    /* The bound only ends a hang: a busy machine may take long to answer. */
    for (int i = 0; i < 60000 && !(file = fopen(reply, "rb")); ++i)
        Sleep(10);
    if (file)
    {
        if (!fgets(answer, sizeof(answer), file))
            strcpy(answer, "none");
        answer[strcspn(answer, "\r\n")] = 0;
        fclose(file);
    }
    return answer;
}

int main(int argc, char** argv)
{
    const char* report = NULL;
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--gtest_output=xml:", 19) == 0)
            report = argv[i] + 19;
    if (!report)
        return 2;
    char up[MAX_PATH];
    snprintf(up, sizeof(up), "%s.up", report);
    FILE* file = fopen(up, "wb");
    if (!file)
        return 2;
    fprintf(file, "%s\n%s\n%s\n", Variable("GALLOWMERE_WINE_SESSION"), Variable("DISPLAY"), Variable("PULSE_SERVER"));
    fflush(file);
    if (argc > 1 && strcmp(argv[1], "--stop-sound") == 0)
    {
        fprintf(file, "stopped %s\n", StopTheSound());
        fclose(file);
        return 1;
    }
    fclose(file);
    Sleep(600000);
    return 0;
}
