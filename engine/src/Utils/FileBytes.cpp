#include "Utils/FileBytes.h"

#include <cstdio>

#include "Utils/TextEncoding.h"

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    std::FILE* file = _wfopen(Utf8ToWide(path).c_str(), L"rb");
    if (!file)
        return false;
    // Read in chunks rather than sized first: a size past 2 GB does not fit
    // the C library's offsets, and a file may change while it is read.
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0;)
        bytes.append(chunk, got);
    const bool whole = std::ferror(file) == 0;
    std::fclose(file);
    return whole;
}
