/*
 * Checks that SplitText cuts at each separator character and keeps every empty piece, so the
 * result has one piece more than the text has separators.
 */
#include "Utils/TextSplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(TextSplitTest, EverySeparatorEndsAPiece)
{
    struct Case
    {
        const char* label;
        std::string text;
        const char* separators;
        std::vector<std::string> pieces;
    };
    // In "a\r\nb\rc" the CR and LF cut separately, leaving an empty piece between them. Unlike
    // SplitStorageLines, a separator at the end does leave an empty last piece.
    const Case cases[] = {
        {"empty text is one empty piece", "", "\n", {""}},
        {"no separator", "abc", "\n", {"abc"}},
        {"trailing separator leaves an empty last piece", "a\n", "\n", {"a", ""}},
        {"adjacent separators keep the empty piece", "a..b", ".", {"a", "", "b"}},
        {"any of several separators", "a\r\nb\rc", "\n\r", {"a", "", "b", "c"}},
        {"leading separator", ".a", ".", {"", "a"}},
        {"zero bytes are text", std::string("a\0b.c", 5), ".", {std::string("a\0b", 3), "c"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SplitText(c.text, c.separators), c.pieces);
    }
}
}  // namespace
