#pragma once

#include "Utils/TuningControl/TuningTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct TuningTypes::CNamedConstant
{
    std::string name;
    float value = 0.0f;
};

// How the values of one parameter are stepped, limited, typed and named.
struct TuningTypes::CLeafInfo
{
    enum Type : int32_t
    {
        TypeFloat = 0,
        TypeInt = 1,
        TypeBool = 2,
    };

    static constexpr int32_t kDefaultPrecision = -5;

    // The step of a value is 10 to this power.
    int32_t stepPower = 0;
    // Two numbers are equal when they differ by less than half of 10 to this power.
    int32_t precision = kDefaultPrecision;
    float max = 0.0f;
    bool hasMax = false;
    float min = 0.0f;
    bool hasMin = false;
    std::vector<CNamedConstant> constants;
    int32_t type = TypeFloat;
    bool array = false;
    // Read from a "#" line or switched off: not in use by the program.
    bool disabled = false;

    void Reset();
    // An int cannot step or compare below 1, a bool has step and precision 0.
    void Normalize();
    // 10 to the step power, as the single-precision number the values use.
    float GetStep() const;
    // Half of 10 to the precision.
    float GetTolerance() const;
};

// One number of a parameter. Program code keeps the address of the current
// number (Use), so a value never moves once built.
class TuningTypes::CValue
{
public:
    CValue(float value, const CLeafInfo* info, bool allowConstant);
    CValue(const CValue&) = delete;
    CValue& operator=(const CValue&) = delete;

    // The address code reads the live number through; marks the value used.
    float* Use();
    bool IsUsed() const { return m_used; }

    // Sets the current number, then applies the range and the bool rule.
    void SetValue(float x);
    // Applies the range and the bool rule to the present current number.
    void Normalize();
    // Makes this value hold a freshly read number (a control line read again).
    void Reset(float value, const CLeafInfo* info, bool allowConstant);
    void SetInfo(const CLeafInfo* info) { m_info = info; }
    const CLeafInfo& GetInfo() const { return *m_info; }

    float GetFloat() const { return m_current; }
    int32_t GetInt() const;
    bool GetBool() const;
    float GetStoredValue() const { return m_stored; }
    bool Equals(float x) const;
    bool IsModified() const;

    // What the console shows: the typed text, a constant's name or the number.
    std::string GetText() const;
    std::string GetFloatText() const;

    // Index of the first named constant equal to the current number, or -1.
    int FindConstant() const;
    bool SetShowConstant(bool on);
    bool IsShowConstant() const { return m_showConstant; }
    bool IsConstantAllowed() const { return m_allowConstant; }

    void AddChar(char c) { m_editText += c; }
    const std::string& GetEditText() const { return m_editText; }
    // Applies the typed text as a number; true only when all of it was one.
    bool ApplyText();

    // Steps the number (or cycles the named constants) by a number of steps.
    void Change(int steps);

private:
    void ApplyRange();

    float m_stored;
    float m_current;
    bool m_used = false;
    const CLeafInfo* m_info;
    bool m_showConstant = false;
    bool m_allowConstant;
    std::string m_editText;
};
