#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class Node;
struct RegistryValue;

// One typed setting: a number, an integer, a text, a subtree, or nothing yet.
// Accessors never convert between types: a value of another type reads as 0,
// false, an empty text or null.
class NodeValue
{
public:
    enum Type : uint32_t
    {
        TypeSubtree = 0,
        TypeFloat = 1,
        TypeInt = 2,
        TypeString = 3,
        TypeEmpty = 4,
    };

    NodeValue();
    NodeValue(int value);
    NodeValue(float value);
    // Numbers written as double literals are stored as floats.
    NodeValue(double value);
    NodeValue(const char* value);
    NodeValue(std::string value);
    // Takes ownership of the subtree.
    explicit NodeValue(Node* subtree);
    ~NodeValue();

    static NodeValue MakeEmptyString();

    NodeValue(NodeValue&& other) noexcept;
    // Takes over the other value; its text is left empty.
    NodeValue& operator=(NodeValue&& other) noexcept;
    NodeValue(const NodeValue&) = delete;
    NodeValue& operator=(const NodeValue&) = delete;

    uint32_t GetType() const { return m_type; }
    int32_t GetInt() const { return m_type == TypeInt ? m_int : 0; }
    bool GetBool() const { return m_type == TypeInt && m_int != 0; }
    float GetFloat() const { return m_type == TypeFloat ? m_float : 0.0f; }
    std::string GetString() const { return m_type == TypeString ? m_text : std::string(); }
    Node* GetNode() const { return m_type == TypeSubtree ? m_subtree.get() : nullptr; }

private:
    // The value owns its subtree, so that assigning another value over a
    // subtree frees it instead of leaking it.
    std::unique_ptr<Node> m_subtree;
    float m_float = 0.0f;
    int32_t m_int = 0;
    std::string m_text;
    uint32_t m_type = TypeEmpty;
};

// The log line of a setting that is there but cannot be used, which then
// keeps its default: "Setting <name> ignored: <why>".
void LogRefusedSetting(const std::string& name, const std::string& why);

// A level of the settings tree: names mapped to values, addressed by paths
// whose components are separated by "/". The tree is kept in the registry as
// one key per level and one REG_SZ value "<type>: <value>" per setting.
class Node
{
public:
    // Thrown by GetValue when a path runs through a value that is no subtree.
    class KeyNotFound
    {
    };

    Node();
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The value at the path; whatever is missing is created (branches as
    // subtrees, the final entry empty). Throws KeyNotFound, leaving the tree
    // unchanged, when a path component other than the last is not a subtree.
    NodeValue& GetValue(const std::string& path);
    // The value at path unless it is empty, else the value at fallbackPath.
    NodeValue& GetValueOr(const std::string& path, const std::string& fallbackPath);
    // Whether the path exists and ends in a value of exactly this type;
    // creates nothing.
    bool HasValue(const std::string& path, uint32_t type) const;

    // Writes every non-empty value. Stops at the first failure; what was
    // written up to then stays written.
    bool SaveToRegistry(HKEY hive, const std::string& subkey) const;
    // Merges the registry form into the tree: values found replace the tree's,
    // entries the registry does not mention keep theirs (the defaults). Keys
    // and value paths that would nest deeper than kMaxRegistryDepth levels
    // below the key are skipped, with one log line for the whole load.
    // A value is read as the REG_SZ text "<type>: <value>" or as a REG_DWORD
    // or REG_QWORD whole number up to 2147483647. Numbers are decimal and
    // take the whole text (blanks around them aside); floats are finite. Any
    // other value (a REG_EXPAND_SZ too) is refused: the tree keeps its
    // entry, and the log names the value and why ("Setting <path> ignored:
    // ..."). The raw values the settings key holds beside the tree
    // ("AppPath", "PlayList", "LastErrorReportTime") are passed over without
    // a line.
    bool LoadFromRegistry(HKEY hive, const std::string& subkey);

    // The settings of both programs are flat; the registry form allows
    // subtrees, but anything nested this deep is no setting. The bound keeps
    // a key nested hundreds of levels deep from exhausting the stack of the
    // recursive load.
    static constexpr unsigned kMaxRegistryDepth = 16;

    // A line-based text form: path, type tag, and the value for types 1 to 3,
    // whose numbers follow the registry form's rules.
    bool SaveToFile(const std::string& fileName) const;
    bool LoadFromFile(const std::string& fileName);

private:
    using Entries = std::map<std::string, NodeValue>;

    REGSAM ViewAccess() const;
    // path: this node's path from the loaded key ("" or "a/b/"), for the
    // log; depth: its level below the loaded key (0 for the key itself);
    // skipped counts what lay too deep.
    bool LoadLevel(HKEY hive, const std::string& subkey, const std::string& path, unsigned depth,
                   unsigned& skipped);
    bool LoadSubkeys(HKEY key, const std::string& path, unsigned depth, unsigned& skipped);
    void LoadValue(const std::string& name, const std::string& path, const RegistryValue& stored);
    bool SaveEntriesToFile(std::ostream& out, const std::string& prefix) const;

    Entries m_entries;
    bool m_use64BitView;
};
