// Registry texts through the wide calls, as UTF-8: names in any script, the
// values the ANSI calls wrote, and multi-strings.
#include "Utils/Registry.h"

#include "System/ScratchRegistryKey.h"
#include "Utils/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TestSupport::ScratchRegistryKey;
using Texts = std::vector<std::string>;

// A name in every script the programs meet (the source is UTF-8, and so
// are its narrow literals).
const std::string kAnyScript = "C:\\Música\\Кириллица 日本語 😀.ogg\n";

// gtest builds a new fixture for each test, so the scratch key is a new object each time and the
// tests share no state through it.
class RegistryUtf8Test : public testing::Test
{
protected:
    const char* Path() const { return key.Path().c_str(); }

    // Hands the reader's result back unchecked, so a test can expect success as well as E_FAIL,
    // and can fill the list beforehand to see whether the call touched it.
    HRESULT Read(Texts& texts) { return ReadRegistryUtf8Strings(key.Hive(), Path(), "Value", texts, true); }

    ScratchRegistryKey key;
};

TEST_F(RegistryUtf8Test, TextInAnyScriptIsWrittenWholeAndReadsBack)
{
    for (const std::string& text : {kAnyScript, std::string("plain\n"), std::string(3000, 'l')})
    {
        // The label is cut by bytes, not characters. In kAnyScript byte 20 falls inside the fifth
        // Cyrillic letter, which affects the trace text only.
        SCOPED_TRACE(text.substr(0, 20));
        ASSERT_EQ(WriteRegistryUtf8String(key.Hive(), Path(), "Value", text, true), S_OK);
        Texts texts;
        ASSERT_EQ(Read(texts), S_OK);
        EXPECT_EQ(texts, Texts{text});
        // Stored as UTF-16 of the text's characters and its terminating zero.
        HKEY opened = nullptr;
        ASSERT_EQ(RegOpenKeyExA(key.Hive(), Path(), 0, KEY_READ, &opened), ERROR_SUCCESS);
        DWORD type = 0;
        DWORD size = 0;
        // A null data pointer asks for the type and the size in bytes without copying the value.
        EXPECT_EQ(RegQueryValueExW(opened, L"Value", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        RegCloseKey(opened);
        EXPECT_EQ(type, DWORD(REG_SZ));
        // With an explicit length MultiByteToWideChar counts no terminator, so one is added here.
        // For "plain\n" that is (6 + 1) * 2 = 14 bytes.
        EXPECT_EQ(size, static_cast<DWORD>(
                            (MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0) + 1) *
                            sizeof(wchar_t)));
    }
}

// What the ANSI calls wrote, and what the registry holds in other forms.
TEST_F(RegistryUtf8Test, StoredValuesGiveTheirStrings)
{
    struct Case
    {
        const char* name;
        DWORD type;
        std::string bytes;
        Texts texts;
    };
    // Rows with zeros inside give the length explicitly, because a std::string made from a bare
    // literal would end at the first zero. "a.ogg\0b.mp3" is 5 + 1 + 5 = 11 bytes, and 13 takes in
    // both closing zeros.
    const Case cases[] = {
        {"ANSI text, no terminator", REG_SZ, "C:\\Music\\a.ogg\nb.mp3\n", {"C:\\Music\\a.ogg\nb.mp3\n"}},
        {"text ends at its first zero", REG_SZ, std::string("a.ogg\0b.mp3", 11), {"a.ogg"}},
        {"empty text", REG_SZ, "", {""}},
        {"multi-string", REG_MULTI_SZ, std::string("a.ogg\0b.mp3\0\0", 13), {"a.ogg", "b.mp3"}},
        {"multi-string without terminators", REG_MULTI_SZ, std::string("a.ogg\0b.mp3", 11), {"a.ogg", "b.mp3"}},
        {"empty strings are left out", REG_MULTI_SZ, std::string("\0a.ogg\0\0b.mp3\0\0", 15), {"a.ogg", "b.mp3"}},
        {"empty multi-string", REG_MULTI_SZ, "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(key.SetRaw("Value", c.type, c.bytes));
        // The leftover entry must be gone after a successful read, even in the row that yields no
        // strings at all.
        Texts texts = {"left over"};
        ASSERT_EQ(Read(texts), S_OK);
        EXPECT_EQ(texts, c.texts);
    }
}

// A list of strings stays a REG_MULTI_SZ: each string ended by a zero, then
// one more; empty strings cannot be held and are left out.
TEST_F(RegistryUtf8Test, MultiStringsAreWrittenWholeAndReadBack)
{
    const std::string cyrillic = "Q:\\offline\\Кириллица.ogg";
    struct Case
    {
        Texts written;
        std::wstring stored;
        Texts read;
    };
    // The zeros are added as counted wstrings, since appending a literal would stop at its first
    // zero. The row with two empty strings stores 5 + 2 = 7 wide characters, and the empty list
    // stores a single zero.
    const Case cases[] = {
        {{"a.ogg", cyrillic}, L"a.ogg" + std::wstring(1, L'\0') + Utf8ToWide(cyrillic) + std::wstring(2, L'\0'),
         {"a.ogg", cyrillic}},
        {{"", "b.mp3", ""}, L"b.mp3" + std::wstring(2, L'\0'), {"b.mp3"}},
        {{}, std::wstring(1, L'\0'), {}},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(WriteRegistryUtf8Strings(key.Hive(), Path(), "Value", c.written, true), S_OK);
        std::vector<BYTE> data(64 * 1024);
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        // Accepting any type lets a wrongly typed value reach the type check below instead of
        // failing here. On return size holds the bytes of the value, no longer the buffer's
        // capacity.
        ASSERT_EQ(RegGetValueW(key.Hive(), Utf8ToWide(Path()).c_str(), L"Value", RRF_RT_ANY | RRF_NOEXPAND, &type,
                               data.data(), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
        // The string is built from the byte count, not up to a zero, so the separators and closing
        // zeros are compared as well.
        EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t)), c.stored);
        Texts texts;
        ASSERT_EQ(Read(texts), S_OK);
        EXPECT_EQ(texts, c.read);
    }
}

TEST_F(RegistryUtf8Test, OtherTypesAndMissingValuesFail)
{
    // One list goes through every failing read below and must come out unchanged, so a caller's
    // defaults survive a failure.
    Texts texts = {"kept"};
    EXPECT_EQ(Read(texts), E_FAIL) << "no value";
    // REG_EXPAND_SZ is refused although it holds text too. Four bytes are a valid size for the
    // REG_DWORD row, so its type alone has to cause the failure.
    for (const DWORD type : {DWORD(REG_EXPAND_SZ), DWORD(REG_DWORD), DWORD(REG_BINARY)})
    {
        ASSERT_TRUE(key.SetRaw("Value", type, std::string("abcd", 4)));
        EXPECT_EQ(Read(texts), E_FAIL) << type;
    }
    EXPECT_EQ(ReadRegistryUtf8Strings(key.Hive(), key.Sub("missing").c_str(), "Value", texts, true), E_FAIL);
    EXPECT_EQ(texts, Texts{"kept"});
}

TEST_F(RegistryUtf8Test, WritingCreatesTheKeyAndValueNamesMayBeInAnyScript)
{
    // Two levels below the scratch key, neither created beforehand by this test, so the write has
    // to make both.
    const std::string subkey = key.Sub("Новый\\deeper");
    const std::string name = "名前";
    ASSERT_EQ(WriteRegistryUtf8String(key.Hive(), subkey.c_str(), name.c_str(), "x", true), S_OK);
    Texts texts;
    ASSERT_EQ(ReadRegistryUtf8Strings(key.Hive(), subkey.c_str(), name.c_str(), texts, true), S_OK);
    EXPECT_EQ(texts, Texts{"x"});
}
}  // namespace
