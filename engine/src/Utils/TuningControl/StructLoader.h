#pragma once

#include "Utils/TuningControl/TuningValue.h"

#include <cstdint>
#include <string>
#include <vector>

// Reads the lines of a tuning-control file into the tree: parameters with
// their values and description, "%" lines that open a branch or an array,
// "(" path ")" lines that name the console's position, and comments. The
// member functions below the parser are the grammar's actions.
class TuningTypes::CStructLoader
{
public:
    enum LoadMode : int32_t
    {
        // "#" lines parse, but nothing is stored.
        DropDisabled = 0,
        // The "#" is ignored.
        IgnoreDisabled = 1,
        // "#" lines are stored as disabled parameters.
        KeepDisabled = 2,
    };

    explicit CStructLoader(CBranch* root);

    // True when the line is empty, a blank line of a CR LF file, or matches
    // one of the statements at its start.
    bool ParseLine(const std::string& line, int mode);
    const std::vector<std::string>& GetPosition() const { return m_position; }
    void Reset();

    void SetDisabled();
    void AddPathComponent(const std::string& text);
    void SetArray();
    void AddValue(float value);
    void SetStep(float step);
    void SetMin(float value);
    void SetMax(float value);
    void SetType(const std::string& text);
    void SetPrecision(int precision);
    void SetConstantName(const std::string& text);
    void AddConstant(float value);
    void CompleteParameter();
    void BeginBranchLine();
    void OpenBranch();
    void SetPosition();

private:
    CBranch* m_root;
    int32_t m_loadMode = KeepDisabled;
    CLeafInfo m_info;
    std::vector<float> m_values;
    std::vector<std::string> m_path;
    std::string m_constantName;
    std::vector<std::string> m_position;
};
