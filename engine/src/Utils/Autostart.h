#pragma once

#include <string>

// The value under the current user's Run key that starts the animated
// wallpaper with Windows. The renderer (its tray menu and "/a") and the
// settings program both write it and show whether it is on, so both build
// and recognise the command by the rules here: a program that reads the
// value back with another rule would show autostart off for a value it wrote
// itself.

extern const char kAutostartRunKey[];
extern const char kAutostartValueName[];

// "\"<renderer path>\" /w"; empty when the path is empty (autostart off).
std::string BuildAutostartCommand(const std::string& rendererPath);

// Whether a stored value starts the same renderer as the command: letter case
// is ignored (Windows paths are case-blind) and a run of backslashes counts as
// one (an install folder that ends in a backslash joined with another one
// names the same file). An empty value or command never matches.
bool IsSameAutostartCommand(const std::string& value, const std::string& command);
