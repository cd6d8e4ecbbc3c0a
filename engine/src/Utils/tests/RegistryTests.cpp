/*
 * Checks the registry readers and writers against values in a scratch key, and the choice of
 * registry view on its own. Raw values go in through the scratch key or the Windows calls, so that
 * the readers face sizes and types the writers would not produce; written values are also
 * inspected in stored form before being read back. Failing reads must leave the caller's output as
 * it was. Tests of expandable texts set a process environment variable first and remove it at the
 * end. One last test reads a value of Windows itself and writes nothing.
 */
#include "Utils/Registry.h"

#include "System/ScratchRegistryKey.h"
#include "Utils/TextEncoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using TestSupport::ScratchRegistryKey;

// The flag matters to a 32-bit process on 64-bit Windows, which otherwise sees the redirected
// 32-bit keys. In the other three combinations the extra access bits must be 0.
TEST(RegistryViewTest, SixtyFourBitViewOnlyWhenAskedAndUnderWow64)
{
    struct Case
    {
        bool asked;
        bool wow64;
        REGSAM access;
    };
    const Case cases[] = {
        {false, false, 0},
        {false, true, 0},
        {true, false, 0},
        {true, true, KEY_WOW64_64KEY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "asked " << c.asked << ", wow64 " << c.wow64);
        EXPECT_EQ(RegistryViewAccess(c.asked, c.wow64), c.access);
    }
}

TEST(RegistryViewTest, ProcessOfTheNativeWidthIsNotWow64)
{
#ifdef _WIN64
    // Despite its name the function reports whether the process runs under WOW64, so a 64-bit
    // build gets false even on 64-bit Windows.
    EXPECT_FALSE(Is64BitWindows());
#else
    // The answer for a 32-bit build depends on the machine running the test, so the expected value
    // is asked from Windows.
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_EQ(Is64BitWindows(), wow64 != FALSE);
#endif
}

class RegistryTest : public testing::Test
{
protected:
    const char* Path() const { return key.Path().c_str(); }

    // gtest builds a new fixture object for each test, so each test constructs its own scratch key
    // object.
    ScratchRegistryKey key;
};

// Every text both programs write is stored whole, as the registry's
// documented form is: a REG_SZ or REG_EXPAND_SZ with its terminating zero
// (counted in its size), a REG_MULTI_SZ with the zero of each string and
// the list's closing one. The readers give the text back.
TEST_F(RegistryTest, EveryTextIsWrittenWholeAndReadsBack)
{
    // The source is UTF-8, and so are its narrow literals.
    const std::string cyrillic = "Q:\\Кириллица.ogg\n";
    // Long enough to show up a reader or writer that relies on a small fixed buffer.
    const std::string longText(3000, 'l');
    // What is stored: each string with its terminating zero (a multi-string
    // ends with an empty one).
    const auto terminated = [](std::initializer_list<std::wstring> strings) {
        // Builds the expected data with its zeros: {"a", "b", ""} becomes a, 0, b, 0, 0. The zeros
        // are added by hand because appending a string copies only its characters.
        std::wstring stored;
        for (const std::wstring& text : strings)
        {
            stored += text;
            stored.push_back(L'\0');
        }
        return stored;
    };
    struct Case
    {
        const char* label;
        // Hides the differences between the writers so that one loop can run them all. The lambdas
        // capture the key and texts by reference, which works because those outlive the table.
        std::function<HRESULT(const char* subkey)> write;
        DWORD type;
        std::wstring stored;
        // A single text is held as a list of one, so that it can be compared in the same way as a
        // multi-string.
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {"ANSI text", [&](const char* subkey) { return WriteRegistryString(key.Hive(), subkey, "Value", "x", true); },
         REG_SZ, terminated({L"x"}), {"x"}},
        {"long ANSI text",
         [&](const char* subkey) { return WriteRegistryString(key.Hive(), subkey, "Value", longText, true); },
         REG_SZ, terminated({std::wstring(3000, L'l')}), {longText}},
        {"empty ANSI text", [&](const char* subkey) { return WriteRegistryString(key.Hive(), subkey, "Value", "", true); },
         REG_SZ, terminated({std::wstring()}), {""}},
        {"UTF-8 text",
         [&](const char* subkey) { return WriteRegistryUtf8String(key.Hive(), subkey, "Value", cyrillic, true); },
         REG_SZ, terminated({Utf8ToWide(cyrillic)}), {cyrillic}},
        {"expandable text",
         [&](const char* subkey) {
             // The variable's name must be stored unexpanded; only the read turns it into Q:\a.
             return WriteRegistryUtf8String(key.Hive(), subkey, "Value", "%GALLOWMERE_WRITTEN%\\a", true,
                                            REG_EXPAND_SZ);
         },
         REG_EXPAND_SZ, terminated({L"%GALLOWMERE_WRITTEN%\\a"}), {"Q:\\a"}},
        {"text of an open key",
         [&](const char* subkey) {
             // SetRegistryText takes a key that is already open, so this row opens one with just
             // the right to set values. The handle is closed before the result is looked at, and
             // the Win32 code is turned into the HRESULT the loop expects.
             HKEY opened = nullptr;
             if (RegCreateKeyExA(key.Hive(), subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
                 ERROR_SUCCESS)
                 return E_FAIL;
             const LONG set = SetRegistryText(opened, "Value", "2: 0");
             RegCloseKey(opened);
             return set == ERROR_SUCCESS ? S_OK : E_FAIL;
         },
         REG_SZ, terminated({L"2: 0"}), {"2: 0"}},
        {"multi-string",
         [&](const char* subkey) {
             // The expected data ends with an additional empty string, whose lone zero is the one
             // that closes the list.
             return WriteRegistryUtf8Strings(key.Hive(), subkey, "Value", {"a", cyrillic}, true);
         },
         REG_MULTI_SZ, terminated({L"a", Utf8ToWide(cyrillic), std::wstring()}), {"a", cyrillic}},
    };
    // Needed before the loop, since the expandable row is written and expanded there.
    SetEnvironmentVariableA("GALLOWMERE_WRITTEN", "Q:");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Removes the previous row's value, so that a writer that reports success without writing
        // cannot pass on old data. The result is ignored because the first row has nothing to
        // delete.
        RegDeleteKeyValueA(key.Hive(), Path(), "Value");
        ASSERT_EQ(c.write(Path()), S_OK);
        std::wstring stored;
        DWORD type = 0;
        // Looks at the stored characters themselves: a missing or doubled terminating zero would
        // not show in the text a reader returns.
        ASSERT_TRUE(key.GetStored("Value", stored, &type));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(stored, c.stored);

        RegistryValue value;
        ASSERT_EQ(ReadRegistryValue(key.Hive(), Path(), "Value", value, true), S_OK);
        // The reader fills strings for a multi-string and text for the other types used here; the
        // latter is wrapped to match the row's list.
        EXPECT_EQ(c.type == REG_MULTI_SZ ? value.strings : std::vector<std::string>{value.text}, c.read);
    }
    // Starts with other text so that a read that succeeds without assigning anything is noticed.
    std::string read = "old";
    ASSERT_EQ(WriteRegistryString(key.Hive(), Path(), "Value", "x", true), S_OK);
    EXPECT_EQ(ReadRegistryString(key.Hive(), Path(), "Value", read, true), S_OK);
    EXPECT_EQ(read, "x");
    // A single text lacks the closing zero of a list, so the one-string writer refuses the
    // multi-string type.
    EXPECT_EQ(WriteRegistryUtf8String(key.Hive(), Path(), "Value", "x", true, REG_MULTI_SZ), E_FAIL);
    // A null value removes the variable from the process.
    SetEnvironmentVariableA("GALLOWMERE_WRITTEN", nullptr);
}

TEST_F(RegistryTest, WriteCreatesMissingKeys)
{
    // Neither One nor Two is created by the test, so the writer has to make both levels.
    const std::string deep = key.Sub("One\\Two");
    ASSERT_EQ(WriteRegistryString(key.Hive(), deep.c_str(), "Name", "v", false), S_OK);
    std::string read;
    EXPECT_EQ(ReadRegistryString(key.Hive(), deep.c_str(), "Name", read, false), S_OK);
    EXPECT_EQ(read, "v");
}

// S_OK does not mean the output was assigned: a caller's default survives an empty value.
// ReadRegistryValue differs here, as its EmptyText row expects the old text to be replaced by an
// empty one.
TEST_F(RegistryTest, EmptyTextSucceedsAndLeavesTheOutput)
{
    ASSERT_TRUE(key.SetRaw("Empty", REG_SZ, ""));
    std::string read = "unchanged";
    EXPECT_EQ(ReadRegistryString(key.Hive(), Path(), "Empty", read, false), S_OK);
    EXPECT_EQ(read, "unchanged");
}

TEST_F(RegistryTest, TextEndsAtTheFirstZero)
{
    // The explicit lengths are needed because a std::string made from a plain literal would stop
    // at the first zero and lose what follows.
    ASSERT_TRUE(key.SetRaw("Terminated", REG_SZ, std::string("abc\0", 4)));
    ASSERT_TRUE(key.SetRaw("Inner", REG_SZ, std::string("abc\0def", 7)));
    for (const char* name : {"Terminated", "Inner"})
    {
        SCOPED_TRACE(name);
        std::string read;
        EXPECT_EQ(ReadRegistryString(key.Hive(), Path(), name, read, false), S_OK);
        EXPECT_EQ(read, "abc");
    }
}

TEST_F(RegistryTest, StringReadFailsForOtherTypesAndMissingValues)
{
    // The plain string reader takes REG_SZ only. Expandable text is refused too, although
    // ReadRegistryValue accepts it.
    ASSERT_TRUE(key.SetRaw("Expand", REG_EXPAND_SZ, "%TEMP%"));
    ASSERT_TRUE(key.SetRaw("Dword", REG_DWORD, std::string("\x01\0\0\0", 4)));
    ASSERT_TRUE(key.SetRaw("Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)));
    ASSERT_TRUE(key.SetRaw("Binary", REG_BINARY, "text"));
    // Kept in a named string because the table below stores only a pointer into it.
    const std::string missingKey = key.Sub("Missing");
    struct Case
    {
        const char* subkey;
        const char* name;
    };
    const Case cases[] = {
        {Path(), "Expand"},          {Path(), "Dword"},  {Path(), "Multi"},
        {Path(), "Binary"},          {Path(), "Absent"}, {missingKey.c_str(), "Value"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string read = "unchanged";
        EXPECT_EQ(ReadRegistryString(key.Hive(), c.subkey, c.name, read, false), E_FAIL);
        EXPECT_EQ(read, "unchanged");
    }
}

TEST_F(RegistryTest, DwordReadsOnlyFourByteDwords)
{
    // REG_DWORD data is little-endian, so the bytes 78 56 34 12 read as 0x12345678.
    ASSERT_TRUE(key.SetRaw("Dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4)));
    ASSERT_TRUE(key.SetRaw("Long", REG_DWORD, std::string("\x01\0\0\0\x02\0\0\0", 8)));
    ASSERT_TRUE(key.SetRaw("Short", REG_DWORD, std::string("\x01\0", 2)));
    ASSERT_TRUE(key.SetRaw("Text", REG_SZ, "5"));
    // Has the right size but the wrong type, so a reader that checks only for four bytes would
    // wrongly accept it.
    ASSERT_TRUE(key.SetRaw("Binary", REG_BINARY, std::string("\x01\0\0\0", 4)));

    DWORD value = 7;
    EXPECT_EQ(ReadRegistryDword(key.Hive(), Path(), "Dword", value, true), S_OK);
    EXPECT_EQ(value, 0x12345678u);

    // The value name used with this key does exist in the scratch key itself, so only the missing
    // subkey can make that read fail.
    const std::string missingKey = key.Sub("Missing");
    const std::pair<const char*, const char*> failing[] = {
        {Path(), "Long"},   {Path(), "Short"},  {Path(), "Text"},
        {Path(), "Binary"}, {Path(), "Absent"}, {missingKey.c_str(), "Dword"},
    };
    for (const auto& [subkey, name] : failing)
    {
        SCOPED_TRACE(name);
        // A fresh nonzero value for each row shows that a failing read neither clears the output
        // nor stores part of the data.
        DWORD untouched = 7;
        EXPECT_EQ(ReadRegistryDword(key.Hive(), subkey, name, untouched, false), E_FAIL);
        EXPECT_EQ(untouched, 7u);
    }
}

// Every form a setting may come in, read as the wide call gives it: texts as
// UTF-8 (a folder in any script survives), expandable texts expanded, numbers
// as numbers; of other types only the type.
TEST_F(RegistryTest, ValueReadGivesTextsAsUtf8AndNumbersAsNumbers)
{
    // The same path in UTF-16 and in UTF-8, spelled with escapes so that the expected bytes do not
    // depend on the conversion functions.
    const std::wstring cyrillic = L"C:\\\u0416\u0443\u0440\u043d\u0430\u043b\u044b";
    const std::string cyrillicUtf8 = "C:\\\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB\xD1\x8B";
    ASSERT_TRUE(SetEnvironmentVariableW(L"GALLOWMERE_REGISTRY_TEST", cyrillic.c_str()));
    // Stores text through the wide call, so no ANSI code page can alter the letters. The size is
    // in bytes and includes the terminating zero: the 10 characters of the path take (10 + 1) * 2
    // = 22.
    const auto setWide = [this](const wchar_t* name, DWORD type, const std::wstring& text) {
        return RegSetKeyValueW(key.Hive(), Utf8ToWide(Path()).c_str(), name, type, text.c_str(),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    };
    ASSERT_TRUE(setWide(L"Wide", REG_SZ, cyrillic));
    ASSERT_TRUE(setWide(L"WideExpand", REG_EXPAND_SZ, L"%GALLOWMERE_REGISTRY_TEST%\\Logs"));
    // Little-endian with only the upper half set, giving 2 << 32 = 8589934592. A reader that kept
    // just 32 bits would return 0.
    const std::string qword("\x00\x00\x00\x00\x02\x00\x00\x00", 8);

    struct Case
    {
        const char* name;
        // REG_NONE marks a row whose value was already stored by setWide, so the loop does not
        // write it.
        DWORD storedType;
        std::string stored;
        // The type the reader must report, which can differ from the stored one: a REG_DWORD of
        // two bytes comes back as REG_BINARY with number 0.
        DWORD type;
        std::string text;
        uint64_t number;
        std::vector<std::string> strings = {};
    };
    // An unknown variable stays in the text as written. The Multi row has an empty string between
    // a and b; the reader must skip it and go on rather than take it for the end of the list.
    const Case cases[] = {
        {"Plain", REG_SZ, "C:\\Logs", REG_SZ, "C:\\Logs", 0},
        {"Wide", REG_NONE, "", REG_SZ, cyrillicUtf8, 0},
        {"WideExpand", REG_NONE, "", REG_EXPAND_SZ, cyrillicUtf8 + "\\Logs", 0},
        {"UnknownVariable", REG_EXPAND_SZ, "%GALLOWMERE_NO_SUCH_VARIABLE%\\x", REG_EXPAND_SZ,
         "%GALLOWMERE_NO_SUCH_VARIABLE%\\x", 0},
        {"InnerZero", REG_SZ, std::string("abc\0def", 7), REG_SZ, "abc", 0},
        {"EmptyText", REG_SZ, "", REG_SZ, "", 0},
        {"Dword", REG_DWORD, std::string("\x28\0\0\0", 4), REG_DWORD, "", 40},
        {"Qword", REG_QWORD, qword, REG_QWORD, "", uint64_t(2) << 32},
        {"ShortDword", REG_DWORD, std::string("\x01\0", 2), REG_BINARY, "", 0},
        {"Multi", REG_MULTI_SZ, std::string("a\0\0b\0\0", 6), REG_MULTI_SZ, "", 0, {"a", "b"}},
        {"Binary", REG_BINARY, "text", REG_BINARY, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.storedType != REG_NONE)
        {
            ASSERT_TRUE(key.SetRaw(c.name, c.storedType, c.stored));
        }
        RegistryValue read;
        // Old text must be replaced even when the value is a number, for which the rows expect an
        // empty text.
        read.text = "unchanged";
        ASSERT_EQ(ReadRegistryValue(key.Hive(), Path(), c.name, read, true), S_OK);
        EXPECT_EQ(read.type, c.type) << RegistryTypeName(read.type);
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.number, c.number);
        EXPECT_EQ(read.strings, c.strings);
    }

    const std::string missingKey = key.Sub("Missing");
    // Plain was stored by the loop above, so its read fails only because of the missing subkey.
    for (const auto& [subkey, name] : {std::pair{Path(), "Absent"}, std::pair{missingKey.c_str(), "Plain"}})
    {
        SCOPED_TRACE(name);
        RegistryValue untouched;
        untouched.text = "unchanged";
        EXPECT_EQ(ReadRegistryValue(key.Hive(), subkey, name, untouched, false), E_FAIL);
        EXPECT_EQ(untouched.text, "unchanged");
    }
    SetEnvironmentVariableW(L"GALLOWMERE_REGISTRY_TEST", nullptr);
}

// Uses the real machine hive, so it depends on Windows having a ProductName there rather than on
// anything the tests set up.
TEST(RegistryReadTest, ReadsTheSystemVersionKeyThroughTheSixtyFourBitView)
{
    std::string product;
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "ProductName",
                                 product, true),
              S_OK);
    // The return value alone is not enough, because an empty value also gives S_OK and leaves the
    // output as it was.
    EXPECT_FALSE(product.empty());
}
}
