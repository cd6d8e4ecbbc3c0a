#pragma once

#include <string>

// Every byte of a file. The path is UTF-8 and opened with the wide call, so
// that a folder named in a script the ANSI code page lacks still gives its
// files. False when the file cannot be opened or read to its end; `bytes`
// then holds what was read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
