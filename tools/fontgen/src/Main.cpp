// fontgen --out DIR [--font FILE]: writes NEWFONT.FNT and RUSFONT.FNT.
#include "PackedFontWriter.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    std::string outDir;
    FontGen::FontOptions options;
    options.fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Options are read as key and value pairs. The bound on i + 1 guarantees that argv[i + 1]
    // exists inside the loop, and a repeated key overrides its earlier value.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--out")
            outDir = argv[i + 1];
        else if (key == "--font")
            options.fontPath = argv[i + 1];
        else
        {
            std::fprintf(stderr, "fontgen: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (outDir.empty())
    {
        std::fprintf(stderr, "usage: fontgen --out DIR [--font FILE]\n");
        return 2;
    }
    try
    {
        using FontGen::CodePage;
        // Pairs each code page with its file name. The loop runs in this order, so a failure on
        // the second font leaves the first file already written.
        const struct
        {
            CodePage page;
            const char* name;
        } outputs[] = {{CodePage::Western1252, "NEWFONT.FNT"}, {CodePage::Cyrillic1251, "RUSFONT.FNT"}};
        for (const auto& output : outputs)
        {
            const auto font = FontGen::RasteriseFont(options, FontGen::FontCharacters(output.page));
            FontGen::WriteFile(outDir + "/" + output.name, FontGen::EncodePackedFont(font));
        }
    }
    catch (const std::exception& error)
    {
        // Failures while drawing, encoding or writing exit with 1, bad arguments with 2.
        std::fprintf(stderr, "fontgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
