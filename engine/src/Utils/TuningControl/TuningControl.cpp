/*
 * Loads control text into the parameter tree, gives access to parameters by dotted name, keeps the
 * console cursor and saves the tree. Loaders pass lines to m_parser, which works on m_root, and
 * end in FinishLoad even after a failure, so the cursor is set anew each time. The cursor's node,
 * value index and path are all derived from m_cursorRow in MoveCursor, and WriteTo saves that
 * path. Save relies on its order: finish the temporary file, shift the backups, then rename.
 */
#include "Utils/TuningControl/TuningControl.h"

#include "Utils/Log.h"
#include "Utils/SystemFunctions.h"
#include "Utils/TextSplit.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace
{
const char kControlResourceType[] = "CONTROLFILE";
// fgets buffer of the disk loaders: a longer line arrives in pieces.
constexpr int kFileLineBuffer = 1024;
// Longest line piece taken from the resource when the disk file is missing.
constexpr std::size_t kResourceLineLimit = 1022;
constexpr int kBackupCount = 5;

bool ReadControlResource(int resourceId, std::string& text)
{
    return ReadProgramResource(resourceId, kControlResourceType, text);
}

// A line of 2500 characters with a limit of 1022 becomes pieces of 1022, 1022 and 456. Short lines
// are passed on whole, which also keeps empty ones that the cutting loop would drop.
std::vector<std::string> SplitLimited(const std::string& text, std::size_t limit)
{
    std::vector<std::string> pieces;
    for (const std::string& line : SplitText(text, "\n"))
    {
        if (line.size() <= limit)
        {
            pieces.push_back(line);
            continue;
        }
        for (std::size_t start = 0; start < line.size(); start += limit)
            pieces.push_back(line.substr(start, limit));
    }
    return pieces;
}

// The lines of a disk file as fgets hands them over, "\n" included.
std::vector<std::string> ReadFileLines(std::FILE* file)
{
    std::vector<std::string> lines;
    char buffer[kFileLineBuffer];
    while (std::fgets(buffer, sizeof(buffer), file))
        lines.emplace_back(buffer);
    return lines;
}

std::string BackupName(const std::string& fileName, int number)
{
    return fileName + ".bak" + std::to_string(number);
}

void RotateBackups(const std::string& fileName)
{
    // Missing backups are normal (the first saves), so failures are ignored.
    DeleteFileA(BackupName(fileName, kBackupCount).c_str());
    // Runs from the oldest to the newest, because MoveFileA does not overwrite: .bak4 goes to the
    // freed .bak5, and so on down to .bak1 to .bak2. That leaves .bak1 free for Save.
    for (int n = kBackupCount; n >= 2; --n)
        MoveFileA(BackupName(fileName, n - 1).c_str(), BackupName(fileName, n).c_str());
}
}

// m_parser is declared before m_root, so the tree is not constructed yet at this point. The
// loader's constructor may keep the address but must not use the tree.
TuningControl::TuningControl() : m_parser(std::make_unique<CStructLoader>(&m_root))
{
    // Keeps an empty tree visible with one row; an ordinary branch without children counts as
    // hidden and has none.
    m_root.MarkRoot();
}

TuningControl::~TuningControl() = default;

// ---------------------------------------------------------------- loading

bool TuningControl::ParseLines(const std::vector<std::string>& lines, int mode)
{
    // Stops at the first bad line; what earlier lines put into the tree stays there.
    for (const std::string& line : lines)
    {
        if (!m_parser->ParseLine(line, mode))
            return false;
    }
    return true;
}

void TuningControl::FinishLoad()
{
    // The root must be open before the cursor is placed: a closed root counts one row, and
    // MoveCursor would pull the cursor back to it.
    m_root.SetExpanded(true);
    // Index -1 selects the parameter's own row, also for an array.
    SelectPath(m_parser->GetPosition(), -1);
}

bool TuningControl::LoadControlResource(int resourceId, int mode)
{
    std::string text;
    const bool found = ReadControlResource(resourceId, text);
    const bool parsed = found && ParseLines(SplitText(text, "\n"), mode);
    FinishLoad();
    return parsed;
}

bool TuningControl::LoadControlText(const std::string& text, int mode)
{
    const bool parsed = ParseLines(SplitText(text, "\n"), mode);
    FinishLoad();
    return parsed;
}

bool TuningControl::LoadControlFile(const std::string& fileName, int mode)
{
    bool parsed = true;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file)
    {
        LogPrintf(GetMainLog(), "ERROR: File '%s' not found\n", fileName.c_str());
        parsed = false;
    }
    else
    {
        // All lines are read and the file is closed before parsing starts. Binary mode leaves
        // "\r\n" line ends as they are, so the parser receives them.
        const std::vector<std::string> lines = ReadFileLines(file);
        std::fclose(file);
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            if (m_parser->ParseLine(lines[i], mode))
                continue;
            // Counts the pieces that fgets delivers, so a line longer than 1023 characters shifts
            // the numbers after it.
            LogPrintf(GetMainLog(), "ошибка описания параметра в строке %i '%s'\n", static_cast<int>(i + 1),
                      lines[i].c_str());
            parsed = false;
        }
    }
    FinishLoad();
    return parsed;
}

bool TuningControl::LoadControlFileOrResource(const std::string& fileName, int resourceId, int mode)
{
    bool parsed = true;
    std::string text;
    if (std::FILE* file = std::fopen(fileName.c_str(), "rb"))
    {
        const std::vector<std::string> lines = ReadFileLines(file);
        std::fclose(file);
        parsed = ParseLines(lines, mode);
    }
    else if (ReadControlResource(resourceId, text))
    {
        // These pieces carry no "\n", unlike the lines of the disk file, so the parser has to take
        // both forms.
        parsed = ParseLines(SplitLimited(text, kResourceLineLimit), mode);
    }
    FinishLoad();
    return parsed;
}

bool TuningControl::LoadControlFromStorage(const std::string& fileName, int mode)
{
    std::vector<std::string> lines;
    ReadStorageLines(fileName.c_str(), lines);
    const bool parsed = ParseLines(lines, mode);
    FinishLoad();
    return parsed;
}

// ---------------------------------------------------------------- lookup

std::vector<std::string> TuningControl::SplitName(const std::string& name)
{
    return SplitText(name, ".");
}

TuningControl::CLeaf& TuningControl::FindOrCreateNode(const std::string& name, bool array)
{
    const std::vector<std::string> path = SplitName(name);
    // The array flag matters only for a new parameter; an existing one is returned as it is.
    if (CLeaf* leaf = m_root.FindLeaf(path))
        return *leaf;
    CLeafInfo info;
    info.array = array;
    m_root.AddLeaf(path, info, std::vector<float>{0.0f});
    // AddLeaf returns nothing, hence the second search. The path needs at least one name, because
    // AddLeaf ignores an empty one and there would be nothing to find.
    return *m_root.FindLeaf(path);
}

bool TuningControl::HasValue(const std::string& name)
{
    return m_root.FindLeaf(SplitName(name)) != nullptr;
}

float* TuningControl::GetValuePtr(const std::string& name)
{
    return FindOrCreateNode(name, false).UseFirstValue();
}

float* TuningControl::GetValue(const std::string& name, float defaultValue)
{
    return GetValueRecord(name, defaultValue).Use();
}

std::vector<float> TuningControl::GetValues(const std::string& name)
{
    // The caller gets its own vector, so changing it does not change the tree. A missing parameter
    // is created as an array.
    return FindOrCreateNode(name, true).GetCurrentValues();
}

TuningControl::CValue& TuningControl::GetValueRecord(const std::string& name, float defaultValue)
{
    // Must be asked before the next call, which creates the parameter. This way the default never
    // replaces a number that was already loaded.
    const bool existed = HasValue(name);
    CValue& value = FindOrCreateNode(name, false).GetFirstValue();
    if (!existed)
        value.SetValue(defaultValue);
    value.Use();
    return value;
}

bool TuningControl::IsModified() const
{
    return m_root.IsModified();
}

// ---------------------------------------------------------------- cursor

void TuningControl::SelectPath(const std::vector<std::string>& components, int valueIndex)
{
    if (!components.empty())
    {
        // Opens the parents only, not the last name. It comes before FindRow because opening
        // branches changes the row counts that FindRow adds up.
        m_root.ExpandPath(std::vector<std::string>(components.begin(), components.end() - 1));
        m_cursorRow = m_root.FindRow(components, valueIndex);
    }
    // For an empty path this selects the current row again, limited to the rows that exist now.
    MoveCursor(0);
}

void TuningControl::MoveCursor(int delta)
{
    m_root.ClearSelection();
    // Wide arithmetic: a hidden row is the most negative int.
    int64_t row = static_cast<int64_t>(m_cursorRow) + delta;
    const int64_t rows = m_root.GetRowCount();
    // The upper limit is applied first and the lower one last, so the result is never negative.
    // With 10 rows, cursor 8 and delta 5 give 13, which becomes 9; a hidden row becomes 0.
    if (row >= rows - 1)
        row = rows - 1;
    if (row < 0)
        row = 0;
    m_cursorRow = static_cast<int32_t>(row);
    const CRowInfo info = m_root.GetRow(m_cursorRow, std::string());
    m_cursorNode = info.node;
    m_cursorValueIndex = info.valueIndex;
    m_cursorPath = info.path;
    if (!m_cursorNode)
        return;
    m_cursorNode->SetSelected(true);
    // A parameter can span several rows, so it must also know which of its values is selected.
    if (m_cursorNode->GetType() == CNode::TypeLeaf)
        static_cast<CLeaf*>(m_cursorNode)->SetSelectedValue(m_cursorValueIndex);
}

void TuningControl::SetAllExpanded(bool expanded)
{
    m_root.SetExpandedAll(expanded);
    // Old row numbers mean other nodes once branches open or close, so the cursor returns to the
    // root.
    m_cursorRow = 0;
    MoveCursor(0);
}

// ---------------------------------------------------------------- saving

bool TuningControl::WriteTo(std::FILE* file) const
{
    m_root.WriteValues(file, std::string());
    m_root.WriteExpansion(file, std::string());
    if (!m_cursorPath.empty())
        std::fprintf(file, "(%s) \n", m_cursorPath.c_str());
    // Output may still be buffered, so errors such as a full disk can show up only at the flush.
    return std::fflush(file) == 0 && !std::ferror(file);
}

bool TuningControl::Save(const std::string& fileName)
{
    const std::string tempName = fileName + ".tmp";
    std::FILE* file = std::fopen(tempName.c_str(), "w");
    if (!file)
        return false;
    const bool written = WriteTo(file);
    // Closed whether or not the writing worked, so the stream is not leaked and the file can be
    // deleted below. Closing can fail too, and that counts as a failed save.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        // An incomplete text must never replace the file.
        DeleteFileA(tempName.c_str());
        return false;
    }
    RotateBackups(fileName);
    // Fails when there is no file yet, which the first save expects.
    MoveFileA(fileName.c_str(), BackupName(fileName, 1).c_str());
    // The target name must be free by now, since MoveFileA does not overwrite. If the old file
    // could not be moved away, this fails as well and the old file stays in place.
    return MoveFileA(tempName.c_str(), fileName.c_str()) != FALSE;
}
