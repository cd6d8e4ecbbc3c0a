#include "ScreensaverCommand.h"

#include <cstdlib>

namespace
{
// The text after the program name: a quoted name ends after its closing
// quote, an unquoted one after the first blank.
const char* SkipProgramName(const char* text)
{
    if (*text == '"')
    {
        ++text;
        while (*text && *text != '"')
            ++text;
        return *text ? text + 1 : text;
    }
    while (*text && *text != ' ')
        ++text;
    return *text ? text + 1 : text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Windows writes "/p 1234", but "/p:1234" and "/p1234" are seen too: whatever
// stands between the letter and the first digit is skipped.
int32_t ReadWindowNumber(const char* text)
{
    while (*text && !IsDigit(*text))
        ++text;
    if (!*text)
        return 0;
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}
}

ScreensaverCommand ParseScreensaverCommandLine(const char* commandLine)
{
    ScreensaverCommand command;
    const char* text = SkipProgramName(commandLine ? commandLine : "");
    while (*text && *text != '/' && *text != '-')
        ++text;
    if (!*text)
        return command;

    switch (text[1])
    {
    case 'a':
    case 'A':
        command.mode = ScreensaverMode::ChangePassword;
        command.window = ReadWindowNumber(text + 2);
        break;
    case 'c':
    case 'C':
        command.mode = ScreensaverMode::Settings;
        command.window = ReadWindowNumber(text + 2);
        break;
    case 'p':
    case 'P':
        command.mode = ScreensaverMode::Preview;
        command.window = ReadWindowNumber(text + 2);
        break;
    case 't':
    case 'T':
        command.mode = ScreensaverMode::Nothing;
        break;
    default:
        command.mode = ScreensaverMode::Run;
        break;
    }
    return command;
}
