/*
 * Implements a single tunable number and the rules of the description it points to. A value keeps
 * the number it was loaded with beside the current one, so a change can be detected. SetValue,
 * Change and ApplyText all end in ApplyRange, which applies the limits and the bool rule;
 * construction and Reset do not. For display, typed text comes before a constant's name, which
 * comes before the plain number.
 */
#include "Utils/TuningControl/TuningValue.h"

#include "Utils/Log.h"

#include <boost/spirit/include/classic_core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// ApplyRange and GetBool share this limit, so both agree on which numbers count as true.
constexpr float kBoolThreshold = 1e-10f;
constexpr float kModifiedThreshold = 1.1920929e-7f;

float PowerOfTen(int32_t power)
{
    return static_cast<float>(std::pow(10.0, power));
}

// Truncation toward zero that stays defined for numbers beyond the int range.
int32_t TruncateToInt(float x)
{
    // NaN fails both comparisons below, so it has to be caught first; converting it to an int is
    // undefined.
    if (std::isnan(x))
        return 0;
    // As a float this literal rounds up to 2147483648, the first number past the int range, so
    // each float below it converts without overflow.
    if (x >= 2147483647.0f)
        return INT_MAX;
    if (x <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int32_t>(x);
}

std::string FormatFloat(double x)
{
    // The longest finite float needs 51 characters here: a sign, 39 digits, the point and 10
    // decimals.
    char buffer[64];
    // A number too long for the buffer is cut, never written past it.
    std::snprintf(buffer, sizeof(buffer), "%.10f", x);
    return buffer;
}
}

// ---------------------------------------------------------------- CLeafInfo

void TuningTypes::CLeafInfo::Reset()
{
    *this = CLeafInfo();
}

void TuningTypes::CLeafInfo::Normalize()
{
    if (type == TypeInt)
    {
        // For an int, a step power of -2 becomes 0, a step of 1, while 2 stays and steps by 100.
        stepPower = std::max(stepPower, 0);
        precision = std::max(precision, 0);
    }
    else if (type == TypeBool)
    {
        stepPower = 0;
        precision = 0;
    }
}

float TuningTypes::CLeafInfo::GetStep() const
{
    return PowerOfTen(stepPower);
}

float TuningTypes::CLeafInfo::GetTolerance() const
{
    return 0.5f * PowerOfTen(precision);
}

// ---------------------------------------------------------------- CValue

TuningTypes::CValue::CValue(float value, const CLeafInfo* info, bool allowConstant)
    : m_stored(value), m_current(value), m_info(info), m_allowConstant(allowConstant)
{
    // Runs in the body because FindConstant reads m_current and follows m_info; with allowConstant
    // set, info must not be null.
    m_showConstant = allowConstant && FindConstant() != -1;
}

void TuningTypes::CValue::Reset(float value, const CLeafInfo* info, bool allowConstant)
{
    m_stored = value;
    // The number is replaced at the same address, so a pointer obtained from Use() reads the new
    // one. Limits are not applied: 12 stays 12 under a maximum of 10 until the next SetValue,
    // Normalize or Change.
    m_current = value;
    m_used = false;
    m_info = info;
    m_allowConstant = allowConstant;
    m_editText.clear();
    m_showConstant = allowConstant && FindConstant() != -1;
}

float* TuningTypes::CValue::Use()
{
    m_used = true;
    return &m_current;
}

void TuningTypes::CValue::SetValue(float x)
{
    // m_stored is left alone, which is what lets IsModified notice the change.
    m_current = x;
    ApplyRange();
}

void TuningTypes::CValue::Normalize()
{
    ApplyRange();
}

void TuningTypes::CValue::ApplyRange()
{
    // The minimum goes first, so with min > max the maximum wins.
    if (m_info->hasMin && m_info->min > m_current)
        m_current = m_info->min;
    if (m_info->hasMax && m_info->max < m_current)
        m_current = m_info->max;
    // The bool rule comes after the limits, so 0.3 ends as 1. An int keeps its fraction here;
    // GetInt drops it when read, 2.7 giving 2.
    if (m_info->type == CLeafInfo::TypeBool)
        m_current = std::fabs(m_current) > kBoolThreshold ? 1.0f : 0.0f;
}

int32_t TuningTypes::CValue::GetInt() const
{
    return TruncateToInt(m_current);
}

bool TuningTypes::CValue::GetBool() const
{
    return std::fabs(m_current) > kBoolThreshold;
}

bool TuningTypes::CValue::Equals(float x) const
{
    // The comparison is strict. An int with precision 0 has a tolerance of 0.5, so 3.4 equals 3
    // but 3.5 does not.
    return std::fabs(m_current - x) < m_info->GetTolerance();
}

bool TuningTypes::CValue::IsModified() const
{
    // Much finer than Equals: with the default precision, going from 1 to 1.000001 counts as
    // modified although Equals treats the two as the same.
    return std::fabs(m_current - m_stored) > kModifiedThreshold;
}

std::string TuningTypes::CValue::GetFloatText() const
{
    return FormatFloat(m_current);
}

std::string TuningTypes::CValue::GetText() const
{
    if (!m_editText.empty())
        return m_editText;
    if (m_showConstant)
    {
        const int index = FindConstant();
        // The flag can be on while no constant matches, for example after a limit has moved the
        // number away from one.
        return index == -1 ? std::string("--Undefined--") : m_info->constants[index].name;
    }
    switch (m_info->type)
    {
    case CLeafInfo::TypeFloat:
        return GetFloatText();
    case CLeafInfo::TypeInt:
        return std::to_string(GetInt());
    case CLeafInfo::TypeBool:
        return GetBool() ? "true" : "false";
    default:
        LogPrintf(GetMainLog(), "Error in %s, line %u\n", "src\\Utils\\TuningControl", 501u);
        return std::string();
    }
}

int TuningTypes::CValue::FindConstant() const
{
    const std::vector<CNamedConstant>& constants = m_info->constants;
    // When two constants lie within the tolerance, the earlier one in the list wins.
    for (std::size_t i = 0; i < constants.size(); ++i)
    {
        if (Equals(constants[i].value))
            return static_cast<int>(i);
    }
    return -1;
}

bool TuningTypes::CValue::SetShowConstant(bool on)
{
    // The result is the new state, not success: switching off returns false, and so does switching
    // on without any constants.
    m_showConstant = on && !m_info->constants.empty();
    return m_showConstant;
}

bool TuningTypes::CValue::ApplyText()
{
    namespace classic = boost::spirit::classic;
    if (m_editText.empty())
        return false;
    const std::string text = m_editText;
    double number = 0.0;
    bool haveNumber = false;
    // The number's action fires even when text follows it; end_p takes the
    // trailing blanks, so only other text makes the match partial.
    const classic::parse_info<const char*> info = classic::parse(
        text.c_str(),
        classic::real_p[([&](double x) {
            number = x;
            haveNumber = true;
        })] >> classic::end_p,
        classic::space_p);
    // "12 abc" sets 12 yet returns false; "abc" leaves the number unchanged and returns false.
    if (haveNumber)
        SetValue(static_cast<float>(number));
    // Until the typed text is cleared, GetText would go on returning it instead of the number.
    m_editText.clear();
    m_showConstant = false;
    return info.full;
}

void TuningTypes::CValue::Change(int steps)
{
    const std::vector<CNamedConstant>& constants = m_info->constants;
    // The check for an empty list also keeps the modulo below from dividing by zero.
    if (m_showConstant && !constants.empty())
    {
        const int count = static_cast<int>(constants.size());
        // This is -1 when the number matches no constant, so one step forward lands on the first.
        const int k = FindConstant();
        // Wraps both ways: one step back from the first constant is the last.
        const int j = (((k + steps) % count) + count) % count;
        m_current = constants[j].value;
    }
    else
    {
        m_current = m_current + m_info->GetStep() * static_cast<float>(steps);
    }
    // Constants are limited too, so one outside the range is pulled to the nearest limit. A bool
    // stepped from 1 to 2 returns to 1.
    ApplyRange();
}
