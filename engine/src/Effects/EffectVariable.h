#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>

// Kinds of value an effect variable holds; the names are also what Print
// writes.
enum TVType : DWORD
{
    TVUndefined = 0,
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
};

// Float state values travel in the DWORD of a variable bit for bit.
DWORD FloatToDWORD(float value);
float DWORDToFloat(DWORD value);

// One named value that the passes of a technique read when they are applied.
// A variable keeps the kind of its first typed write; array writes always
// take the array kind. Textures and arrays are borrowed from their writers,
// who keep them alive while the variable may be applied.
//
// Main thread only.
class EffectVariable
{
public:
    EffectVariable(const char* name = "", const char* effectName = "");

    // Typed writes: ignored when the variable already holds another kind.
    void SetDWORD(DWORD value);
    void SetVector(float x, float y, float z, float w);
    void SetVector(const float* xyzw);
    void SetMatrix(const float* rowMajor16);
    void SetMatrix(const D3DMATRIX& matrix) { SetMatrix(&matrix._11); }
    void SetTexture(IDirect3DBaseTexture9* texture);

    // Array writes: counts above the array size are logged and cut to it.
    void SetMatrixArray(const float* matrices, UINT count);
    void SetVectorArray(const float* vectors, UINT count);

    TVType GetType() const { return m_type; }
    UINT GetArraySize() const { return m_arraySize; }
    // The effect loader sets it from the constant's declaration.
    void SetArraySize(UINT size) { m_arraySize = size; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetEffectName() const { return m_effectName; }
    void SetEffectName(const char* effectName);

    // Value fields, read whatever the kind.
    DWORD* GetDWORDPtr() { return &m_dword; }
    const DWORD* GetDWORDPtr() const { return &m_dword; }
    float* GetVectorPtr() { return m_vector.data(); }
    const float* GetVectorPtr() const { return m_vector.data(); }
    D3DXMATRIX* GetMatrixPtr() { return &m_matrix; }
    const D3DXMATRIX* GetMatrixPtr() const { return &m_matrix; }
    IDirect3DBaseTexture9** GetTexturePtr() { return &m_texture; }
    IDirect3DBaseTexture9* const* GetTexturePtr() const { return &m_texture; }
    const float* GetMatrixArray() const { return m_matrixArray; }
    UINT GetMatrixArrayCount() const { return m_matrixCount; }
    const float* GetVectorArray() const { return m_vectorArray; }
    UINT GetVectorArrayCount() const { return m_vectorCount; }

    // Every field, names and borrowed pointers included.
    void CopyFrom(const EffectVariable& other);
    // Writes the value to the main log.
    void Print() const;

private:
    bool TakeKind(TVType kind);
    void PrintMatrix(const char* head, const char* indent, const float* m) const;

    DWORD m_dword = 0;
    std::array<float, 4> m_vector{};
    D3DXMATRIX m_matrix;
    IDirect3DBaseTexture9* m_texture = nullptr;
    TVType m_type = TVUndefined;
    std::string m_name;
    std::string m_effectName;
    const float* m_matrixArray = nullptr;
    UINT m_matrixCount = 0;
    const float* m_vectorArray = nullptr;
    UINT m_vectorCount = 0;
    UINT m_arraySize = 0;
};

using EffectVariablePtr = std::shared_ptr<EffectVariable>;

// A technique's entry for one named variable: the shared variable and the
// tuning names of its four vector components (x, y, z, w; empty when none).
struct TechniqueVariable
{
    EffectVariablePtr variable;
    std::array<std::string, 4> tuningNames;
};

using EffectVariableTable = std::unordered_map<std::string, TechniqueVariable>;
