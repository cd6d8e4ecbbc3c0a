/*
 * Keeps a tuning parameter's numbers in an ordered list of heap-allocated values, edits that list,
 * and writes it out as one line of text. Assign fills the list from a parsed description and
 * numbers, and the console-style edits then change it by index. Each value points at this leaf's
 * own m_info, so a step or limit changed there takes effect in them all. The accessors for program
 * code clear the disabled flag before handing anything out. A value on which Use() was called
 * moves to m_retired instead of being freed when it leaves the list.
 */
#include "Utils/TuningControl/TuningLeaf.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstdarg>

namespace
{
void AppendFormat(std::string& text, const char* format, ...) GALLOWMERE_PRINTF_FORMAT(2, 3);

void AppendFormat(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass consumes its argument list, so it runs on a copy and leaves args fresh
    // for the pass that writes.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Empty output or a formatting error (negative length) leaves the text as it was.
    if (length > 0)
    {
        const std::size_t start = text.size();
        // vsnprintf also writes a terminating null, so the string grows by one extra character
        // that the second resize cuts off again.
        text.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&text[start], static_cast<std::size_t>(length) + 1, format, args);
        text.resize(start + static_cast<std::size_t>(length));
    }
    va_end(args);
}
}

int TuningTypes::CLeaf::GetRowCount() const
{
    if (!IsVisible())
        return 0;
    // An open array with 3 values takes 4 rows: its own and one for each value.
    if (m_info.array && m_expanded)
        return 1 + static_cast<int>(m_values.size());
    return 1;
}

TuningTypes::CRowInfo TuningTypes::CLeaf::GetRow(int row, const std::string& path)
{
    CRowInfo info;
    info.node = this;
    // Row 0 of an array is its own row and gives -1; row 1 gives value 0. The row is not checked
    // against GetRowCount here.
    info.valueIndex = m_info.array ? row - 1 : 0;
    info.path = path;
    return info;
}

void TuningTypes::CLeaf::WriteValues(std::FILE* file, const std::string& path) const
{
    std::string line;
    // The used flag of the first value alone decides for the whole line; the later values of an
    // array are not asked.
    if (m_info.disabled || m_values.empty() || !m_values.front()->IsUsed())
        line += "#";
    line += path;
    if (m_info.array)
        line += "[]";
    // Values 1 and 2 of an array come out as "path[] 1.0000000000; 2.0000000000".
    for (std::size_t i = 0; i < m_values.size(); ++i)
        AppendFormat(line, i == 0 ? " %.10f" : "; %.10f", static_cast<double>(m_values[i]->GetFloat()));
    // A step power of 0, a step of 1, is left out; -1 is written as the step itself, "
    // 0.1000000015".
    if (m_info.stepPower != 0)
        AppendFormat(line, " %.10f", static_cast<double>(m_info.GetStep()));
    // The comma is written even when one limit is missing, which tells the two apart: a lone
    // maximum of 5 gives " <, 5.0000000000>".
    if (m_info.hasMin || m_info.hasMax)
    {
        line += " <";
        if (m_info.hasMin)
            AppendFormat(line, "%.10f", static_cast<double>(m_info.min));
        line += ", ";
        if (m_info.hasMax)
            AppendFormat(line, "%.10f", static_cast<double>(m_info.max));
        line += ">";
    }
    switch (m_info.type)
    {
    case CLeafInfo::TypeFloat:
        if (m_info.precision != CLeafInfo::kDefaultPrecision)
            AppendFormat(line, " (%i)", m_info.precision);
        break;
    case CLeafInfo::TypeInt:
        line += " (int)";
        break;
    case CLeafInfo::TypeBool:
        line += " (bool)";
        break;
    default:
        break;
    }
    for (const CNamedConstant& constant : m_info.constants)
        AppendFormat(line, " {%s = %f}", constant.name.c_str(), static_cast<double>(constant.value));
    line += "\n";
    std::fputs(line.c_str(), file);
}

void TuningTypes::CLeaf::WriteExpansion(std::FILE* file, const std::string& path) const
{
    // "%%" puts a literal percent sign before the path. A closed array or a single value writes
    // nothing.
    if (m_info.array && m_expanded)
        std::fprintf(file, "%%%s[] \n", path.c_str());
}

void TuningTypes::CLeaf::Assign(const CLeafInfo& info, const std::vector<float>& values)
{
    // The description must be in place before any value is refilled or built, because both look up
    // a matching named constant through the pointer to m_info.
    m_info = info;
    m_info.Normalize();
    // A parameter always holds at least one number.
    const std::vector<float> numbers = values.empty() ? std::vector<float>{0.0f} : values;
    // Values that exist are refilled in place, so addresses code took stay valid.
    const std::size_t kept = std::min(m_values.size(), numbers.size());
    for (std::size_t i = 0; i < kept; ++i)
        m_values[i]->Reset(numbers[i], &m_info, true);
    // Surplus values go from the back: with 5 values and 3 numbers, index 4 leaves first, then
    // index 3. pop_back removes only the emptied pointer.
    while (m_values.size() > numbers.size())
    {
        Retire(std::move(m_values.back()));
        m_values.pop_back();
    }
    for (std::size_t i = kept; i < numbers.size(); ++i)
        m_values.push_back(std::make_unique<CValue>(numbers[i], &m_info, true));
}

void TuningTypes::CLeaf::SetInfo(const CLeafInfo& info)
{
    m_info = info;
    m_info.Normalize();
    for (const std::unique_ptr<CValue>& value : m_values)
        value->SetInfo(&m_info);
}

bool TuningTypes::CLeaf::IsValidIndex(int index) const
{
    // The -1 that GetRow gives for an array's own row fails here, so edits aimed at that row do
    // nothing.
    return index >= 0 && static_cast<std::size_t>(index) < m_values.size();
}

void TuningTypes::CLeaf::Retire(std::unique_ptr<CValue> value)
{
    // An unused value is not stored, so it is destroyed when the parameter goes out of scope.
    if (value && value->IsUsed())
        m_retired.push_back(std::move(value));
}

void TuningTypes::CLeaf::ChangeStep(int delta)
{
    // Each +1 makes the step ten times larger. Normalize then stops an int from going below a step
    // of 1 and puts a bool back to power 0.
    m_info.stepPower += delta;
    m_info.Normalize();
}

void TuningTypes::CLeaf::ChangeValue(int index, int steps)
{
    if (IsValidIndex(index))
        m_values[index]->Change(steps);
}

void TuningTypes::CLeaf::InsertValue(int after)
{
    const int count = static_cast<int>(m_values.size());
    // With 3 values, -1 inserts at the front, 1 inserts at position 2, and 10 is limited to the
    // end. Inserting shifts the pointers only, not the values they own.
    const int position = std::clamp(after + 1, 0, count);
    m_values.insert(m_values.begin() + position, std::make_unique<CValue>(0.0f, &m_info, true));
}

void TuningTypes::CLeaf::RemoveValue(int index)
{
    if (m_values.size() < 2 || !IsValidIndex(index))
        return;
    // The value is moved out before the erase, which would otherwise destroy it even if it is in
    // use.
    Retire(std::move(m_values[index]));
    m_values.erase(m_values.begin() + index);
}

bool TuningTypes::CLeaf::SetShowConstant(int index, bool on)
{
    return IsValidIndex(index) && m_values[index]->SetShowConstant(on);
}

bool TuningTypes::CLeaf::IsShowConstant(int index) const
{
    return IsValidIndex(index) && m_values[index]->IsShowConstant();
}

bool TuningTypes::CLeaf::IsModified() const
{
    if (!m_visible)
        return false;
    return std::any_of(m_values.begin(), m_values.end(),
                       [](const std::unique_ptr<CValue>& value) { return value->IsModified(); });
}

std::vector<TuningTypes::CValue*> TuningTypes::CLeaf::GetValues()
{
    Enable();
    std::vector<CValue*> values;
    values.reserve(m_values.size());
    // Taking these pointers does not mark the values used; that happens when Use() is called on
    // them.
    for (const std::unique_ptr<CValue>& value : m_values)
        values.push_back(value.get());
    return values;
}

TuningTypes::CValue& TuningTypes::CLeaf::GetFirstValue()
{
    Enable();
    // A leaf that was never assigned has an empty list, so a 0 is added to give the reference
    // something to refer to.
    if (m_values.empty())
        m_values.push_back(std::make_unique<CValue>(0.0f, &m_info, true));
    return *m_values.front();
}

std::vector<float> TuningTypes::CLeaf::GetCurrentValues()
{
    Enable();
    std::vector<float> numbers;
    numbers.reserve(m_values.size());
    // Reading through Use() marks each value as used, which GetFloat() would not do.
    for (const std::unique_ptr<CValue>& value : m_values)
        numbers.push_back(*value->Use());
    return numbers;
}

float* TuningTypes::CLeaf::UseFirstValue()
{
    return GetFirstValue().Use();
}
