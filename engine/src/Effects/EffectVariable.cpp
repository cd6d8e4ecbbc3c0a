/*
 * Holds one named value together with a type tag, for passes to read when they are applied. The
 * setters for single values go through TakeKind: the first one fixes the type, and setters of
 * another kind are then ignored. The array setters replace the type instead and keep only a
 * pointer and a count, so the caller's data must stay alive while the variable is in use.
 */
#include "Effects/EffectVariable.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

DWORD FloatToDWORD(float value)
{
    DWORD bits = 0;
    // Copies the bits and does not convert the number: 1.0f becomes 0x3F800000, not 1. Direct3D
    // expects float-valued states in this form.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float DWORDToFloat(DWORD value)
{
    float number = 0.0f;
    std::memcpy(&number, &value, sizeof(number));
    return number;
}

EffectVariable::EffectVariable(const char* name, const char* effectName)
    : m_name(name ? name : ""), m_effectName(effectName ? effectName : "")
{
    // Until a matrix is set, readers get identity, which leaves transformed points unchanged.
    D3DXMatrixIdentity(&m_matrix);
}

bool EffectVariable::TakeKind(TVType kind)
{
    // Only an undefined variable can take a new kind. After SetDWORD, a SetVector call gets false
    // here and changes nothing.
    if (m_type == TVUndefined)
        m_type = kind;
    return m_type == kind;
}

void EffectVariable::SetDWORD(DWORD value)
{
    if (TakeKind(TVDWORD))
        m_dword = value;
}

void EffectVariable::SetVector(float x, float y, float z, float w)
{
    if (TakeKind(TVVector))
        m_vector = {x, y, z, w};
}

void EffectVariable::SetVector(const float* xyzw)
{
    SetVector(xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
}

void EffectVariable::SetMatrix(const float* rowMajor16)
{
    // The caller must supply 16 floats, row after row.
    if (TakeKind(TVMatrix))
        std::memcpy(&m_matrix._11, rowMajor16, 16 * sizeof(float));
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (TakeKind(TVTexture))
        m_texture = texture;
}

void EffectVariable::SetMatrixArray(const float* matrices, UINT count)
{
    // Too large a count is logged but still used in part: 60 matrices against a size of 50 keep
    // the first 50.
    if (count > m_arraySize)
        LogPrintf(GetMainLog(), "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count,
                  m_arraySize, m_effectName.c_str(), m_name.c_str());
    m_matrixArray = matrices;
    // Set without TakeKind, so an array displaces an earlier single value; after that the
    // single-value setters are ignored.
    m_type = TVMatrixArray;
    // Without data there is nothing to read, whatever the count says.
    m_matrixCount = matrices ? std::min(count, m_arraySize) : 0;
}

void EffectVariable::SetVectorArray(const float* vectors, UINT count)
{
    if (count > m_arraySize)
        LogPrintf(GetMainLog(), "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count,
                  m_arraySize, m_effectName.c_str(), m_name.c_str());
    m_vectorArray = vectors;
    m_type = TVVectorArray;
    // Counts float4 rows, not floats, and is 0 for null data so that readers skip the array.
    m_vectorCount = vectors ? std::min(count, m_arraySize) : 0;
}

void EffectVariable::SetEffectName(const char* effectName)
{
    m_effectName = effectName ? effectName : "";
}

void EffectVariable::CopyFrom(const EffectVariable& other)
{
    *this = other;
}

void EffectVariable::PrintMatrix(const char* head, const char* indent, const float* m) const
{
    CLog& log = GetMainLog();
    LogPrintf(log, "%s(%f, %f, %f, %f\n", head, m[0], m[1], m[2], m[3]);
    LogPrintf(log, "%s%f, %f, %f, %f\n", indent, m[4], m[5], m[6], m[7]);
    LogPrintf(log, "%s%f, %f, %f, %f\n", indent, m[8], m[9], m[10], m[11]);
    // Ends without a line break, leaving the caller to finish the line.
    LogPrintf(log, "%s%f, %f, %f, %f)", indent, m[12], m[13], m[14], m[15]);
}

void EffectVariable::Print() const
{
    CLog& log = GetMainLog();
    switch (m_type)
    {
    case TVUndefined:
        LogPrintf(log, "TVUndefined:?;");
        break;
    case TVDWORD:
        LogPrintf(log, "TVDWORD:%i", static_cast<int>(m_dword));
        break;
    case TVVector:
        LogPrintf(log, "TVVector:(%f, %f, %f, %f)", m_vector[0], m_vector[1], m_vector[2], m_vector[3]);
        break;
    case TVMatrix:
        PrintMatrix("TVMatrix:", "          ", &m_matrix._11);
        break;
    case TVTexture:
        LogPrintf(log, "TVTexture:(-----)");
        break;
    case TVVectorArray:
        for (UINT i = 0; i < m_vectorCount; ++i)
        {
            // Reads the caller's memory directly, four floats per vector: vector 2 starts at float
            // 8.
            const float* v = m_vectorArray + 4 * i;
            LogPrintf(log, "TVVectorArray[%i]:(%f, %f, %f, %f)", static_cast<int>(i), v[0], v[1], v[2], v[3]);
        }
        break;
    case TVMatrixArray:
        for (UINT i = 0; i < m_matrixCount; ++i)
        {
            const std::string head = FormatString("TVMatrixArray[%i]:", static_cast<int>(i));
            // A matrix spans 16 floats, so matrix 2 starts at float 32.
            PrintMatrix(head.c_str(), "                  ", m_matrixArray + 16 * i);
        }
        break;
    default:
        LogPrintf(log, "Error in %s, line %u\n", "include\\Engine\\Effect", 86u);
        break;
    }
}
