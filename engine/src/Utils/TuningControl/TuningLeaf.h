#pragma once

#include "Utils/TuningControl/TuningNode.h"
#include "Utils/TuningControl/TuningValue.h"

#include <cstddef>
#include <memory>
#include <vector>

// A parameter: one value, or several when declared as an array, with the
// description of how they are stepped, limited, typed and named.
//
// Values are held through pointers that never change while the parameter
// lives: code may keep the address of a number (Use, UseFirstValue) while the
// console inserts values or the control file is read again. A value taken out
// of the list while code may still read it stays allocated until the
// parameter goes, detached from the list.
class TuningTypes::CLeaf : public CNode
{
public:
    CLeaf() = default;

    int GetType() const override { return TypeLeaf; }
    int GetRowCount() const override;
    CRowInfo GetRow(int row, const std::string& path) override;
    void WriteValues(std::FILE* file, const std::string& path) const override;
    void WriteExpansion(std::FILE* file, const std::string& path) const override;
    bool IsDisabled() const override { return m_info.disabled; }
    bool IsVisible() const override { return !m_info.disabled && m_visible; }
    void Disable() override { m_info.disabled = true; }
    void SetVisible(bool visible) override { m_visible = visible; }

    // Takes a description and a fresh list of numbers (a control line).
    void Assign(const CLeafInfo& info, const std::vector<float>& values);
    // Copies and normalises the description; the numbers are not re-limited.
    void SetInfo(const CLeafInfo& info);
    const CLeafInfo& GetInfo() const { return m_info; }
    bool IsArray() const { return m_info.array; }
    void Enable() { m_info.disabled = false; }

    void SetSelectedValue(int index) { m_selectedValue = index; }
    int GetSelectedValue() const { return m_selectedValue; }

    void ChangeStep(int delta);
    void ChangeValue(int index, int steps);
    // Inserts a 0 behind the value at the index (at the front for -1).
    void InsertValue(int after);
    // Removes the value at the index unless it is the last one left.
    void RemoveValue(int index);
    bool SetShowConstant(int index, bool on);
    bool IsShowConstant(int index) const;

    // True while the parameter is visible and one of its numbers changed.
    bool IsModified() const;

    // Accessors for program code: each puts the parameter back in use.
    std::vector<CValue*> GetValues();
    CValue& GetFirstValue();
    std::vector<float> GetCurrentValues();
    float* UseFirstValue();

    // Read-only access for the console and tests; the parameter stays as it is.
    std::size_t GetValueCount() const { return m_values.size(); }
    const CValue& PeekValue(std::size_t index) const { return *m_values[index]; }
    CValue& ValueAt(std::size_t index) { return *m_values[index]; }

private:
    bool IsValidIndex(int index) const;
    // Takes a value out of the list, keeping it alive when code took it.
    void Retire(std::unique_ptr<CValue> value);

    bool m_visible = true;
    CLeafInfo m_info;
    std::vector<std::unique_ptr<CValue>> m_values;
    std::vector<std::unique_ptr<CValue>> m_retired;
    int m_selectedValue = 0;
};
