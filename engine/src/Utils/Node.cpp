#include "Utils/Node.h"

#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace
{
// Registry names and data are read into buffers of this many bytes; longer
// ones are not in the registry form and are skipped.
constexpr DWORD RegistryBufferSize = 2048;
// Lines of the text form longer than this end the reading.
constexpr std::streamsize FileLineSize = 200;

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

bool IsRegistryFormPrefix(const char* data)
{
    return (data[0] == '1' || data[0] == '2' || data[0] == '3') && data[1] == ':' && data[2] == ' ';
}

// The text after "<type>:": leading white space dropped, cut at the first tab.
std::string RegistryFormText(const char* data)
{
    const char* text = data + 2;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    return std::string(text, std::strcspn(text, "\t"));
}

bool ParseFloat(const std::string& text, float& value)
{
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return end != text.c_str();
}

// Base 0 like "%i": 0x1F reads 31 and 010 reads 8.
bool ParseInt(const std::string& text, int32_t& value)
{
    char* end = nullptr;
    value = static_cast<int32_t>(std::strtol(text.c_str(), &end, 0));
    return end != text.c_str();
}

// The level of the deepest node a name creates when it is looked up in a node
// at the given level: "a/b" makes a subtree "a" one level down holding "b".
unsigned LevelOfName(const char* name, unsigned nodeLevel)
{
    unsigned level = nodeLevel;
    for (const char* c = name; *c; ++c)
        level += *c == '/';
    return level;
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
    char noClass[] = "";
    if (RegCreateKeyExA(hive, subkey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | ViewAccess(),
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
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
    const bool loaded = LoadLevel(hive, subkey, 0, skipped);
    if (skipped != 0)
        LogPrintf(GetMainLog(), "Warning: %u settings keys or values nested deeper than %u levels skipped\n", skipped,
                  kMaxRegistryDepth);
    return loaded;
}

bool Node::LoadLevel(HKEY hive, const std::string& subkey, unsigned depth, unsigned& skipped)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, subkey.c_str(), 0, KEY_READ | ViewAccess(), &key) != ERROR_SUCCESS)
        return false;

    DWORD valueCount = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
    {
        RegCloseKey(key);
        return false;
    }

    const bool subkeysLoaded = LoadSubkeys(key, depth, skipped);

    for (DWORD index = 0; index < valueCount; ++index)
    {
        char name[RegistryBufferSize];
        DWORD nameSize = sizeof(name);
        // One byte beyond the data the registry may fill, so that data of the
        // full size still ends in a zero.
        char data[RegistryBufferSize + 1] = {};
        DWORD dataSize = RegistryBufferSize;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &dataSize) !=
            ERROR_SUCCESS)
            continue;
        data[dataSize < RegistryBufferSize ? dataSize : RegistryBufferSize] = '\0';
        if (!IsRegistryFormPrefix(data))
            continue;
        // A name is placed one level down per "/": a long one nests as deep
        // as a chain of keys.
        if (LevelOfName(name, depth) > kMaxRegistryDepth)
            ++skipped;
        else
            LoadValue(name, data);
    }

    RegCloseKey(key);
    return subkeysLoaded;
}

bool Node::LoadSubkeys(HKEY key, unsigned depth, unsigned& skipped)
{
    bool allLoaded = true;
    char name[RegistryBufferSize];
    for (DWORD index = 0; RegEnumKeyA(key, index, name, sizeof(name)) == ERROR_SUCCESS; ++index)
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
            if (!value.GetNode()->LoadLevel(key, name, level, skipped))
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

void Node::LoadValue(const std::string& name, const char* data)
{
    const unsigned type = unsigned(data[0] - '0');
    const std::string text = RegistryFormText(data);
    try
    {
        float number = 0.0f;
        int32_t integer = 0;
        // Numbers that do not parse are not in the registry form: the tree
        // keeps what it had.
        if (type == NodeValue::TypeFloat && ParseFloat(text, number))
            GetValue(name) = NodeValue(number);
        else if (type == NodeValue::TypeInt && ParseInt(text, integer))
            GetValue(name) = NodeValue(int(integer));
        else if (type == NodeValue::TypeString)
            GetValue(name) = NodeValue(text);
    }
    catch (const KeyNotFound&)
    {
        // A name "a/b" where a is a plain setting: ignored like any other
        // value that is not in the form.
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
            std::istringstream number(line);
            float f = 0.0f;
            int32_t i = 0;
            if (type == NodeValue::TypeString)
                value = NodeValue(line);
            else if (type == NodeValue::TypeFloat && (number >> f))
                value = NodeValue(f);
            else if (type == NodeValue::TypeInt && (number >> i))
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
