/*
 * Checks the lookup tables and the container that the state cache relies on: names for render and
 * stage state numbers, symbolic names for HRESULT values, and a list of undo records with fixed
 * room. None of these tests needs a device, since the lookups work without a manager object and
 * the list is filled with a small record type of its own.
 */
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/StateUndoList.h"
#include "Utils/DXErrors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
struct NameCase
{
    DWORD number;
    const char* name;
};

class RenderStateNameTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(RenderStateNameTest, NameOfNumber)
{
    EXPECT_EQ(CRenderStateManager::GetRenderStateName(GetParam().number), GetParam().name);
}

// The cases without a name include 209 and 210, on both sides of the table's end, and 0xFFFFFFFF,
// so a number beyond the table must give an empty string and not an access past its end.
INSTANTIATE_TEST_SUITE_P(Table, RenderStateNameTest,
                         testing::Values(NameCase{36, "FogStart"}, NameCase{7, "ZEnable"},
                                         NameCase{195, "DepthBias"}, NameCase{171, "BlendOp"},
                                         NameCase{161, "MultiSampleAntialias"}, NameCase{135, "Wrap7"},
                                         NameCase{165, "DebugMonitorToken"},
                                         // the scissor test, wrap 8, separate alpha and unused numbers have none
                                         NameCase{174, ""}, NameCase{198, ""}, NameCase{206, ""}, NameCase{0, ""},
                                         NameCase{1, ""}, NameCase{209, ""}, NameCase{210, ""},
                                         NameCase{0xFFFFFFFF, ""}));

TEST(RenderStateNames, SixtyNineDistinctNamedRenderStates)
{
    std::set<std::string> names;
    for (DWORD state = 0; state < CRenderStateManager::kRenderStateCount; ++state)
    {
        const std::string name = CRenderStateManager::GetRenderStateName(state);
        // Empty names are left out because they repeat; for the others, insert reports false in
        // "second" when two states share a name.
        if (!name.empty())
        {
            EXPECT_TRUE(names.insert(name).second) << name;
        }
    }
    EXPECT_EQ(names.size(), 69u);
}

TEST(RenderStateNames, StageStateNames)
{
    const NameCase cases[] = {{1, "ColorOp"},        {2, "ColorArg1"},     {7, "BumpEnvMat00"},
                              {10, "BumpEnvMat11"},  {11, "TexCoordIndex"}, {22, "BumpEnvLScale"},
                              {24, "TextureTransformFlags"}, {28, "ResultArg"}, {0, ""},
                              {12, ""},              {25, ""},             {32, ""}};
    for (const NameCase& c : cases)
        EXPECT_EQ(CRenderStateManager::GetStageStateName(c.number), c.name) << c.number;
    // The total catches a name that was added or lost at a number not listed above.
    int named = 0;
    for (DWORD type = 0; type < CRenderStateManager::kStageStateCount; ++type)
        named += CRenderStateManager::GetStageStateName(type).empty() ? 0 : 1;
    EXPECT_EQ(named, 17);
}

TEST(DXErrorNames, SymbolicNamesOfResults)
{
    EXPECT_STREQ(GetDXErrorName(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(GetDXErrorName(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
    EXPECT_STREQ(GetDXErrorName(D3DXERR_INVALIDDATA), "D3DXERR_INVALIDDATA");
    EXPECT_STREQ(GetDXErrorName(E_FAIL), "E_FAIL");
    EXPECT_STREQ(GetDXErrorName(S_OK), "S_OK");
    // An unknown code must still give readable text, so callers can print the result without a
    // check.
    const char* unknown = GetDXErrorName(static_cast<HRESULT>(0x8BADF00D));
    ASSERT_NE(unknown, nullptr);
    EXPECT_STRNE(unknown, "");
}

struct Record
{
    int value;
};

TEST(StateUndoList, RefusesRecordsBeyondItsRoom)
{
    StateUndoList<Record, 3> list;
    EXPECT_TRUE(list.Append({1}));
    EXPECT_TRUE(list.Append({2}));
    EXPECT_TRUE(list.Append({3}));
    EXPECT_TRUE(list.IsFull());
    // The refused record must leave the three stored ones and their order untouched.
    EXPECT_FALSE(list.Append({4}));
    ASSERT_EQ(list.Size(), 3u);
    int expected = 1;
    for (const Record& record : list)
        EXPECT_EQ(record.value, expected++);

    // After a reset the full room is free again and the next record goes to the front.
    list.Reset();
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_TRUE(list.Append({5}));
    EXPECT_EQ(list.begin()->value, 5);
}
}  // namespace
