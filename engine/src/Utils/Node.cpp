#include "Utils/Node.h"

#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Utils/TextEncoding.h"
#include "Utils/TextSplit.h"

namespace
{
// Lines of the text form longer than this end the reading.
constexpr std::streamsize FileLineSize = 200;

// Values the settings key holds beside the tree, each read raw by the
// program that uses it (the day of the last crash report, "ddMMyy", is the
// crash path's); not being in the typed form is no fault of theirs.
constexpr const char* kRawValueNames[] = {"AppPath", "PlayList", "LastErrorReportTime"};

struct PathParts
{
    std::string head;
    std::string rest;
};

// Cut at the first "/": "a/" names a itself, "/a" names a inside the entry
// whose name is empty.
PathParts SplitPath(const std::string& path)
{
    const std::string::size_type slash = path.find('/');
    if (slash == std::string::npos)
        return {path, std::string()};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// The registry data of a value, or an empty text for values that are not
// written (empty values and empty texts).
std::string FormatRegistryData(const NodeValue& value)
{
    char number[512];
    switch (value.GetType())
    {
    case NodeValue::TypeFloat:
        std::snprintf(number, sizeof(number), "%u: %f", unsigned(NodeValue::TypeFloat), double(value.GetFloat()));
        return number;
    case NodeValue::TypeInt:
        std::snprintf(number, sizeof(number), "%u: %i", unsigned(NodeValue::TypeInt), int(value.GetInt()));
        return number;
    case NodeValue::TypeString: {
        const std::string text = value.GetString();
        if (text.empty())
            return std::string();
        return "3: " + std::string(text.c_str());
    }
    default:
        return std::string();
    }
}

bool IsRegistryFormPrefix(const std::string& data)
{
    return data.size() >= 3 && (data[0] == '1' || data[0] == '2' || data[0] == '3') && data[1] == ':' &&
           data[2] == ' ';
}

// The text after "<type>:": leading white space dropped, cut at the first tab.
std::string RegistryFormText(const std::string& data)
{
    std::size_t start = 2;
    while (start < data.size() && IsTextBlank(data[start]))
        ++start;
    return data.substr(start, data.find('\t', start) - start);
}

// A decimal whole number of the 32 bits an integer setting holds.
bool ParseInt(std::string_view text, int32_t& value)
{
    const std::optional<long long> number = WholeNumberFromText(text);
    if (!number || *number < INT32_MIN || *number > INT32_MAX)
        return false;
    value = static_cast<int32_t>(*number);
    return true;
}

// The whole text, blanks around it aside, is one finite decimal number:
// infinities and NaN are refused, as no setting means either.
bool ParseFloat(std::string_view text, float& value)
{
    text = TrimmedText(text);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    float parsed = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// A text value "<type>: <value>" as the tree holds it; false, and why not,
// when it is not in that form.
bool ParseRegistryText(const std::string& data, NodeValue& value, std::string& why)
{
    if (!IsRegistryFormPrefix(data))
    {
        why = QuotedForLog(data) + " is not of the form \"<type>: <value>\" with type 1, 2 or 3";
        return false;
    }
    float number = 0.0f;
    int32_t integer = 0;
    if (data[0] == '3')
        value = NodeValue(RegistryFormText(data));
    else if (data[0] == '2' && ParseInt(data.substr(2), integer))
        value = NodeValue(int(integer));
    else if (data[0] == '1' && ParseFloat(data.substr(2), number))
        value = NodeValue(number);
    else
    {
        why = QuotedForLog(data) + (data[0] == '2' ? " is not a whole number from -2147483648 to 2147483647"
                                                   : " is not a finite number");
        return false;
    }
    return true;
}

// A stored value as the tree holds it: the text form, or a number of the
// registry's own for a whole number; false, and why not, for anything else.
bool ParseRegistryValue(const RegistryValue& stored, NodeValue& value, std::string& why)
{
    if (stored.type == REG_SZ)
        return ParseRegistryText(stored.text, value, why);
    if (stored.type != REG_DWORD && stored.type != REG_QWORD)
    {
        why = "a " + RegistryTypeName(stored.type) + " value, where a REG_SZ \"<type>: <value>\" or a REG_DWORD is "
                                                     "expected";
        return false;
    }
    if (stored.number > static_cast<uint64_t>(INT32_MAX))
    {
        why = "a " + RegistryTypeName(stored.type) + " of " + std::to_string(stored.number) + ", more than " +
              std::to_string(INT32_MAX);
        return false;
    }
    value = NodeValue(static_cast<int>(stored.number));
    return true;
}

bool IsRawValueName(const std::string& name)
{
    return std::any_of(std::begin(kRawValueNames), std::end(kRawValueNames),
                       [&name](const char* raw) { return name == raw; });
}

// The level of the deepest node a name creates when it is looked up in a node
// at the given level: "a/b" makes a subtree "a" one level down holding "b".
unsigned LevelOfName(const std::string& name, unsigned nodeLevel)
{
    return nodeLevel + static_cast<unsigned>(std::count(name.begin(), name.end(), '/'));
}

bool ReadFileLine(std::istream& in, std::string& line)
{
    char buffer[FileLineSize];
    if (!in.getline(buffer, FileLineSize))
        return false;
    line = buffer;
    return true;
}
}

void LogRefusedSetting(const std::string& name, const std::string& why)
{
    LogPrintf(GetMainLog(), "Setting %s ignored: %s\n", name.c_str(), why.c_str());
}

NodeValue::NodeValue() = default;

NodeValue::NodeValue(int value) : m_int(value), m_type(TypeInt) {}

NodeValue::NodeValue(float value) : m_float(value), m_type(TypeFloat) {}

NodeValue::NodeValue(double value) : NodeValue(static_cast<float>(value)) {}

NodeValue::NodeValue(const char* value) : NodeValue(std::string(value ? value : "")) {}

NodeValue::NodeValue(std::string value) : m_text(std::move(value)), m_type(TypeString) {}

NodeValue::NodeValue(Node* subtree) : m_subtree(subtree), m_type(TypeSubtree) {}

NodeValue::~NodeValue() = default;

NodeValue NodeValue::MakeEmptyString()
{
    return NodeValue(std::string());
}

NodeValue::NodeValue(NodeValue&& other) noexcept
{
    *this = std::move(other);
}

NodeValue& NodeValue::operator=(NodeValue&& other) noexcept
{
    if (this == &other)
        return *this;
    m_subtree = std::move(other.m_subtree);
    m_float = other.m_float;
    m_int = other.m_int;
    m_text = std::move(other.m_text);
    other.m_text.clear();
    m_type = other.m_type;
    // A subtree cannot stay in two places; the source is left empty.
    if (other.m_type == TypeSubtree)
        other.m_type = TypeEmpty;
    return *this;
}

Node::Node() : m_use64BitView(Is64BitWindows()) {}

Node::~Node() = default;

NodeValue& Node::GetValue(const std::string& path)
{
    const PathParts parts = SplitPath(path);
    auto found = m_entries.find(parts.head);
    if (found == m_entries.end())
    {
        if (parts.rest.empty())
            return m_entries[parts.head];
        NodeValue& branch = m_entries[parts.head];
        branch = NodeValue(new Node());
        return branch.GetNode()->GetValue(parts.rest);
    }
    if (parts.rest.empty())
        return found->second;
    Node* child = found->second.GetNode();
    if (!child)
        throw KeyNotFound();
    return child->GetValue(parts.rest);
}

NodeValue& Node::GetValueOr(const std::string& path, const std::string& fallbackPath)
{
    NodeValue& value = GetValue(path);
    if (value.GetType() != NodeValue::TypeEmpty)
        return value;
    return GetValue(fallbackPath);
}

bool Node::HasValue(const std::string& path, uint32_t type) const
{
    const PathParts parts = SplitPath(path);
    auto found = m_entries.find(parts.head);
    if (found == m_entries.end())
        return false;
    if (parts.rest.empty())
        return found->second.GetType() == type;
    const Node* child = found->second.GetNode();
    return child && child->HasValue(parts.rest, type);
}

REGSAM Node::ViewAccess() const
{
    return RegistryViewAccess(true, m_use64BitView);
}

bool Node::SaveToRegistry(HKEY hive, const std::string& subkey) const
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(hive, Utf8ToWide(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewAccess(), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;

    for (const auto& [name, value] : m_entries)
    {
        if (const Node* child = value.GetNode())
        {
            if (!child->SaveToRegistry(key, name))
            {
                RegCloseKey(key);
                return false;
            }
            continue;
        }
        const std::string data = FormatRegistryData(value);
        if (data.empty())
            continue;
        if (SetRegistryText(key, name.c_str(), data) != ERROR_SUCCESS)
        {
            RegCloseKey(key);
            return false;
        }
    }
    RegFlushKey(key);
    RegCloseKey(key);
    return true;
}

bool Node::LoadFromRegistry(HKEY hive, const std::string& subkey)
{
    unsigned skipped = 0;
    const bool loaded = LoadLevel(hive, subkey, std::string(), 0, skipped);
    if (skipped != 0)
        LogPrintf(GetMainLog(), "Warning: %u settings keys or values nested deeper than %u levels skipped\n", skipped,
                  kMaxRegistryDepth);
    return loaded;
}

bool Node::LoadLevel(HKEY hive, const std::string& subkey, const std::string& path, unsigned depth,
                     unsigned& skipped)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, Utf8ToWide(subkey).c_str(), 0, KEY_READ | ViewAccess(), &key) != ERROR_SUCCESS)
        return false;

    std::vector<NamedRegistryValue> values;
    if (ReadRegistryValues(key, values) != S_OK)
    {
        RegCloseKey(key);
        return false;
    }

    // Subkeys first: a value of the same name as a subkey takes its place.
    const bool subkeysLoaded = LoadSubkeys(key, path, depth, skipped);
    for (const NamedRegistryValue& stored : values)
    {
        // A name is placed one level down per "/": a long one nests as deep
        // as a chain of keys.
        if (LevelOfName(stored.name, depth) > kMaxRegistryDepth)
            ++skipped;
        else
            LoadValue(stored.name, path, stored.value);
    }

    RegCloseKey(key);
    return subkeysLoaded;
}

bool Node::LoadSubkeys(HKEY key, const std::string& path, unsigned depth, unsigned& skipped)
{
    std::vector<std::string> names;
    if (ReadRegistrySubkeyNames(key, names) != S_OK)
        return false;
    bool allLoaded = true;
    for (const std::string& name : names)
    {
        const unsigned level = LevelOfName(name, depth + 1);
        if (level > kMaxRegistryDepth)
        {
            ++skipped;
            continue;
        }
        try
        {
            NodeValue& value = GetValue(name);
            if (!value.GetNode())
                value = NodeValue(new Node());
            if (!value.GetNode()->LoadLevel(key, name, path + name + "/", level, skipped))
                allLoaded = false;
        }
        catch (const KeyNotFound&)
        {
            // A key name with "/" whose leading part is a plain setting here
            // has no place in the tree.
            allLoaded = false;
        }
    }
    return allLoaded;
}

void Node::LoadValue(const std::string& name, const std::string& path, const RegistryValue& stored)
{
    NodeValue value;
    std::string why;
    if (!ParseRegistryValue(stored, value, why))
    {
        // The tree keeps what it had, its default.
        if (!path.empty() || !IsRawValueName(name))
            LogRefusedSetting(path + name, why);
        return;
    }
    try
    {
        GetValue(name) = std::move(value);
    }
    catch (const KeyNotFound&)
    {
        LogRefusedSetting(path + name, "its path runs through a setting that is no key");
    }
}

bool Node::SaveToFile(const std::string& fileName) const
{
    std::ofstream out(fileName, std::ios::out | std::ios::trunc);
    if (!out)
        return false;
    return SaveEntriesToFile(out, std::string());
}

bool Node::SaveEntriesToFile(std::ostream& out, const std::string& prefix) const
{
    for (const auto& [name, value] : m_entries)
    {
        const std::string path = prefix + name;
        if (const Node* child = value.GetNode())
        {
            if (!child->SaveEntriesToFile(out, path + "/"))
                return false;
            continue;
        }
        out << path << std::endl;
        out << value.GetType() << std::endl;
        if (value.GetType() == NodeValue::TypeFloat)
            out << value.GetFloat() << std::endl;
        else if (value.GetType() == NodeValue::TypeInt)
            out << value.GetInt() << std::endl;
        else if (value.GetType() == NodeValue::TypeString)
            out << value.GetString() << std::endl;
    }
    return bool(out);
}

bool Node::LoadFromFile(const std::string& fileName)
{
    std::ifstream in(fileName);
    if (!in)
        return false;

    std::string path;
    std::string typeLine;
    while (ReadFileLine(in, path) && ReadFileLine(in, typeLine))
    {
        char* end = nullptr;
        const unsigned long type = std::strtoul(typeLine.c_str(), &end, 10);
        if (end == typeLine.c_str() || type < NodeValue::TypeFloat || type > NodeValue::TypeEmpty)
            break;

        NodeValue value;
        if (type != NodeValue::TypeEmpty)
        {
            std::string line;
            if (!ReadFileLine(in, line))
                break;
            float f = 0.0f;
            int32_t i = 0;
            if (type == NodeValue::TypeString)
                value = NodeValue(line);
            else if (type == NodeValue::TypeFloat && ParseFloat(line, f))
                value = NodeValue(f);
            else if (type == NodeValue::TypeInt && ParseInt(line, i))
                value = NodeValue(int(i));
            else
                continue;
        }
        try
        {
            GetValue(path) = std::move(value);
        }
        catch (const KeyNotFound&)
        {
            // The path runs through a plain setting: the record has no place.
        }
    }
    return true;
}
