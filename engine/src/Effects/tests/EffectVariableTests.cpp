/*
 * Pins down how an effect variable keeps its kind and value through writes, copies and printing.
 * The first single-value write fixes the kind and later ones of another kind are ignored, while an
 * array write takes over whatever came before. Array counts are cut to a size that has to be set
 * beforehand. Logged and printed text is checked by marking the log, running the action and
 * comparing what was added since, without time stamps.
 */
#include "Effects/EffectVariable.h"

#include "LogCapture.h"
#include "Utils/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
// Marks from a fresh line, so the next text starts with its own stamp.
std::size_t LogMark()
{
    // Written before the mark is taken, so this line break is not part of the text that LogSince
    // returns.
    LogPrintf(GetMainLog(), "\n");
    // The qualifier is needed: without it the function would call itself.
    return TestSupport::LogMark();
}

// Time stamps differ from run to run, so they are removed to let the tests compare whole texts
// exactly.
std::string LogSince(std::size_t mark)
{
    return TestSupport::WithoutTimeStamps(TestSupport::LogSince(mark));
}

// Comparing raw pointers would compare addresses; vectors compare element by element and print
// their contents on failure. The caller vouches that count floats can be read.
std::vector<float> Floats(const float* data, std::size_t count)
{
    return std::vector<float>(data, data + count);
}

// Sixteen different values, so a transposed or shifted copy cannot go unnoticed.
const float kMatrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
}  // namespace

TEST(EffectVariableTest, NewVariableIsUndefinedWithIdentityMatrix)
{
    const EffectVariable variable("Colour", "Plastic");
    EXPECT_EQ(variable.GetType(), TVUndefined);
    EXPECT_EQ(variable.GetName(), "Colour");
    EXPECT_EQ(variable.GetEffectName(), "Plastic");
    EXPECT_EQ(*variable.GetDWORDPtr(), 0u);
    EXPECT_THAT(Floats(variable.GetVectorPtr(), 4), ElementsAre(0, 0, 0, 0));
    // Starting at _11, the sixteen matrix elements lie one after another in row order, so they can
    // be read as a flat array.
    EXPECT_THAT(Floats(&variable.GetMatrixPtr()->_11, 16),
                ElementsAre(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_EQ(*variable.GetTexturePtr(), nullptr);
    EXPECT_EQ(variable.GetArraySize(), 0u);
    EXPECT_EQ(variable.GetMatrixArray(), nullptr);
    EXPECT_EQ(variable.GetVectorArray(), nullptr);
    EXPECT_EQ(variable.GetMatrixArrayCount(), 0u);
    EXPECT_EQ(variable.GetVectorArrayCount(), 0u);
}

// ---- Typed writes: the first kind stays -----------------------------------------

enum class Write
{
    DWord,
    Vector,
    Matrix,
    Texture
};

// Builds the written value from the seed, so that two seeds give different contents for each kind:
// as a vector, 5 gives (5, 6, 7, 8) and 9 gives (9, 10, 11, 12).
void Apply(EffectVariable& variable, Write write, float seed)
{
    switch (write)
    {
    case Write::DWord:
        variable.SetDWORD(static_cast<DWORD>(seed));
        break;
    case Write::Vector:
        variable.SetVector(seed, seed + 1, seed + 2, seed + 3);
        break;
    case Write::Matrix:
    {
        float m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = seed + static_cast<float>(i);
        variable.SetMatrix(m);
        break;
    }
    case Write::Texture:
        // The address is made up, with seed 5 giving 80, and no texture lives there. The test
        // therefore works only while the variable stores and copies the pointer without calling
        // through it.
        variable.SetTexture(reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<std::uintptr_t>(seed) * 16));
        break;
    }
}

struct KindCase
{
    Write first;
    Write second;
    // The kind set by the first write, which must still stand after the second.
    TVType kind;
};

class EffectVariableKindTest : public testing::TestWithParam<KindCase>
{
};

TEST_P(EffectVariableKindTest, SecondWriteOfAnotherKindChangesNothing)
{
    const KindCase& c = GetParam();
    EffectVariable variable("V", "E");
    Apply(variable, c.first, 5);
    // A snapshot taken between the two writes. Comparing every value with it, and not just the one
    // in use, shows that a refused write does not slip into a field of its own kind either.
    EffectVariable before;
    before.CopyFrom(variable);

    Apply(variable, c.second, 9);

    EXPECT_EQ(variable.GetType(), c.kind);
    EXPECT_EQ(*variable.GetDWORDPtr(), *before.GetDWORDPtr());
    EXPECT_EQ(Floats(variable.GetVectorPtr(), 4), Floats(before.GetVectorPtr(), 4));
    EXPECT_EQ(Floats(&variable.GetMatrixPtr()->_11, 16), Floats(&before.GetMatrixPtr()->_11, 16));
    EXPECT_EQ(*variable.GetTexturePtr(), *before.GetTexturePtr());
}

// The pairs form a ring, so each of the four kinds is once the one that stays and once the one
// refused.
INSTANTIATE_TEST_SUITE_P(Kinds, EffectVariableKindTest,
                         testing::Values(KindCase{Write::DWord, Write::Vector, TVDWORD},
                                         KindCase{Write::Vector, Write::Matrix, TVVector},
                                         KindCase{Write::Matrix, Write::Texture, TVMatrix},
                                         KindCase{Write::Texture, Write::DWord, TVTexture}));

TEST(EffectVariableTest, WriteOfTheSameKindReplacesTheValue)
{
    EffectVariable variable;
    variable.SetDWORD(5);
    EXPECT_EQ(*variable.GetDWORDPtr(), 5u);
    // Refused because the kind is already TVDWORD. The 5 must survive it, and the variable must
    // still take the 7 afterwards.
    variable.SetVector(1, 2, 3, 4);
    EXPECT_EQ(*variable.GetDWORDPtr(), 5u);
    variable.SetDWORD(7);
    EXPECT_EQ(*variable.GetDWORDPtr(), 7u);

    EffectVariable matrix;
    matrix.SetMatrix(kMatrix);
    EXPECT_EQ(Floats(&matrix.GetMatrixPtr()->_11, 16), Floats(kMatrix, 16));
    EXPECT_EQ(matrix.GetType(), TVMatrix);
}

// Kinds change here from vector to vector array to matrix array, each time through an array write.
// The array size of 4 is set first, since both counts, 2 and 1, have to fit within it.
TEST(EffectVariableTest, ArrayWriteTakesTheArrayKindWhateverCameBefore)
{
    const float vectors[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EffectVariable variable("Lights", "Fx");
    variable.SetArraySize(4);
    variable.SetVector(9, 9, 9, 9);

    variable.SetVectorArray(vectors, 2);
    EXPECT_EQ(variable.GetType(), TVVectorArray);
    // The getter returns the caller's own address, so the array must live as long as the variable
    // is read.
    EXPECT_EQ(variable.GetVectorArray(), vectors);
    EXPECT_EQ(variable.GetVectorArrayCount(), 2u);

    // Typed writes of another kind still cannot take it back.
    variable.SetVector(0, 0, 0, 0);
    EXPECT_EQ(variable.GetType(), TVVectorArray);

    variable.SetMatrixArray(kMatrix, 1);
    EXPECT_EQ(variable.GetType(), TVMatrixArray);
    EXPECT_EQ(variable.GetMatrixArrayCount(), 1u);
}

// ---- Array clamps -----------------------------------------------------------------

struct ClampCase
{
    bool matrix;
    UINT arraySize;
    UINT count;
    // The smaller of count and arraySize: 12 against 10 gives 10, 3 against 10 gives 3, and 2
    // against 0 gives 0.
    UINT applied;
    const char* message;  // null: nothing logged
};

class EffectVariableClampTest : public testing::TestWithParam<ClampCase>
{
};

TEST_P(EffectVariableClampTest, CountIsCutToTheArraySizeAndLogged)
{
    const ClampCase& c = GetParam();
    // Room for sixteen matrices, more than the largest count of twelve, so even a count that gets
    // cut is backed by real data.
    std::vector<float> data(16 * 16, 1.0f);
    EffectVariable variable("Bones", "Skin");
    variable.SetArraySize(c.arraySize);
    const std::size_t mark = LogMark();

    if (c.matrix)
        variable.SetMatrixArray(data.data(), c.count);
    else
        variable.SetVectorArray(data.data(), c.count);

    EXPECT_EQ(c.matrix ? variable.GetMatrixArrayCount() : variable.GetVectorArrayCount(), c.applied);
    // The two cases need separate checks, because a string must not be compared with a null
    // character pointer.
    if (c.message)
        EXPECT_EQ(LogSince(mark), c.message);
    else
        EXPECT_THAT(LogSince(mark), IsEmpty());
}

// A count equal to the size is still accepted in silence; only a larger one is logged. The message
// gives the requested count, the limit, and then the effect name before the variable name.
INSTANTIATE_TEST_SUITE_P(
    Clamps, EffectVariableClampTest,
    testing::Values(
        ClampCase{false, 10, 12, 10, "Error: constant float4 vector array too big (12 > 10) [Skin: Bones]\n"},
        ClampCase{false, 10, 10, 10, nullptr}, ClampCase{false, 10, 3, 3, nullptr},
        ClampCase{true, 10, 12, 10, "Error: constant float4x4 matrix array too big (12 > 10) [Skin: Bones]\n"},
        ClampCase{true, 10, 10, 10, nullptr},
        // An array size never set applies nothing and logs every non-empty write.
        ClampCase{true, 0, 2, 0, "Error: constant float4x4 matrix array too big (2 > 0) [Skin: Bones]\n"},
        ClampCase{false, 0, 1, 0, "Error: constant float4 vector array too big (1 > 0) [Skin: Bones]\n"},
        ClampCase{false, 0, 0, 0, nullptr}));

// Both counts would fit into the size of 8, so it is the null pointer that brings them to 0. The
// kind changes all the same.
TEST(EffectVariableTest, NullArrayAppliesNoElements)
{
    EffectVariable variable("Bones", "Skin");
    variable.SetArraySize(8);
    variable.SetMatrixArray(nullptr, 3);
    EXPECT_EQ(variable.GetType(), TVMatrixArray);
    EXPECT_EQ(variable.GetMatrixArrayCount(), 0u);
    variable.SetVectorArray(nullptr, 5);
    EXPECT_EQ(variable.GetVectorArrayCount(), 0u);
}

// The copy takes over the names as well, losing "Other". It refers to the same array as the
// source: writing 42 to rows[5], the second component of the second vector, shows through the
// copy.
TEST(EffectVariableTest, CopyFromCopiesEveryFieldAndSharesTheArrays)
{
    float rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EffectVariable source("Palette", "Skin");
    source.SetArraySize(6);
    source.SetVectorArray(rows, 2);

    EffectVariable copy("Other", "");
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetName(), "Palette");
    EXPECT_EQ(copy.GetEffectName(), "Skin");
    EXPECT_EQ(copy.GetType(), TVVectorArray);
    EXPECT_EQ(copy.GetArraySize(), 6u);
    EXPECT_EQ(copy.GetVectorArrayCount(), 2u);

    rows[5] = 42;
    EXPECT_EQ(copy.GetVectorArray()[5], 42);
}

TEST(EffectVariableTest, SetEffectNameReplacesIt)
{
    EffectVariable variable("A", "Old");
    variable.SetEffectName("New");
    EXPECT_EQ(variable.GetEffectName(), "New");
    // A null name is allowed and leaves an empty one.
    variable.SetEffectName(nullptr);
    EXPECT_EQ(variable.GetEffectName(), "");
}

// The conversions move bits without rounding, so exact comparison is right. 1.0f has the pattern
// 0x3F800000, and setting its top bit, the sign, gives 0xBF800000, which is -1.0f.
TEST(EffectVariableTest, FloatStateValuesKeepTheirBits)
{
    for (float value : {0.0f, -0.0f, 1.5f, -3.25e-7f, 1e30f})
    {
        EXPECT_EQ(DWORDToFloat(FloatToDWORD(value)), value);
    }
    EXPECT_EQ(FloatToDWORD(1.0f), 0x3F800000u);
    EXPECT_EQ(DWORDToFloat(0xBF800000u), -1.0f);
}

// ---- Printing ----------------------------------------------------------------------

struct PrintCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture and reach their data
    // through constants such as kRows.
    void (*fill)(EffectVariable&);
    const char* text;
};

// Lives outside the tests because the variable keeps the array's address and reads it only when
// printing.
const float kRows[8] = {1, 2, 3, 4, 5, 6, 7, 8};

class EffectVariablePrintTest : public testing::TestWithParam<PrintCase>
{
};

TEST_P(EffectVariablePrintTest, PrintsTheValueOfItsKind)
{
    EffectVariable variable("V", "E");
    variable.SetArraySize(4);
    GetParam().fill(variable);
    // Marked after the fill, so only the output of Print is compared.
    const std::size_t mark = LogMark();
    variable.Print();
    EXPECT_EQ(LogSince(mark), GetParam().text);
}

// A DWORD is printed as a signed number, so 0xFFFFFFFF appears as -1, and a null texture appears
// as dashes. Array elements each repeat the kind with their index, and no form ends in a line
// break.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EffectVariablePrintTest,
    testing::Values(
        PrintCase{"Undefined", [](EffectVariable&) {}, "TVUndefined:?;"},
        PrintCase{"DWORD", [](EffectVariable& v) { v.SetDWORD(0xFFFFFFFF); }, "TVDWORD:-1"},
        PrintCase{"Vector", [](EffectVariable& v) { v.SetVector(1, 2.5f, -3, 0); },
                  "TVVector:(1.000000, 2.500000, -3.000000, 0.000000)"},
        PrintCase{"Matrix", [](EffectVariable& v) { v.SetMatrix(kMatrix); },
                  "TVMatrix:(1.000000, 2.000000, 3.000000, 4.000000\n"
                  "          5.000000, 6.000000, 7.000000, 8.000000\n"
                  "          9.000000, 10.000000, 11.000000, 12.000000\n"
                  "          13.000000, 14.000000, 15.000000, 16.000000)"},
        PrintCase{"Texture", [](EffectVariable& v) { v.SetTexture(nullptr); }, "TVTexture:(-----)"},
        PrintCase{"VectorArray",
                  [](EffectVariable& v) {
                      // Leaves an older vector behind, to show that printing follows the current
                      // array kind and not this value.
                      v.SetVector(9, 9, 9, 9);
                      v.SetVectorArray(kRows, 2);
                  },
                  "TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"
                  "TVVectorArray[1]:(5.000000, 6.000000, 7.000000, 8.000000)"},
        PrintCase{"MatrixArray", [](EffectVariable& v) { v.SetMatrixArray(kMatrix, 1); },
                  "TVMatrixArray[0]:(1.000000, 2.000000, 3.000000, 4.000000\n"
                  "                  5.000000, 6.000000, 7.000000, 8.000000\n"
                  "                  9.000000, 10.000000, 11.000000, 12.000000\n"
                  "                  13.000000, 14.000000, 15.000000, 16.000000)"}),
    [](const testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });
