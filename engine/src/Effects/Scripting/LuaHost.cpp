#include "Effects/Scripting/LuaHost.h"

#include "Storage/IStorage.h"
#include "Utils/Log.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace
{
// The per-run state behind the host functions; runs never overlap.
struct LuaHostContext
{
    Storage::IStorage* storage = nullptr;
    std::vector<std::string> requirePatterns;
    VariableNameSet requiredFiles;
    const StaticVariableMap* staticVariables = nullptr;
    VariableNameSet unresolvedNames;
    std::string blockOutput;
    int32_t blockIndex = 0;
    std::string effectFilePath;
    int64_t instructionBudget = kDefaultLuaInstructionBudget;
    int64_t instructionsLeft = kDefaultLuaInstructionBudget;
};

LuaHostContext& Context()
{
    static LuaHostContext context;
    return context;
}

// ------------------------------------------------------------ error raising
//
// A Lua error unwinds past C frames without running C++ destructors, and a
// C++ exception must never travel through Lua's own unwinding. So every host
// function runs its body to completion inside a try block, and only when the
// body has returned (no C++ object of it left alive) is the error raised, from
// a plain character buffer.

constexpr int kRaiseError = -1;
char g_errorText[256];

int FailWith(const char* text)
{
    std::snprintf(g_errorText, sizeof(g_errorText), "%s", text);
    return kRaiseError;
}

using HostBody = int (*)(lua_State*);

int RunBody(lua_State* state, HostBody body) noexcept
{
    try
    {
        return body(state);
    }
    catch (const std::exception& error)
    {
        std::snprintf(g_errorText, sizeof(g_errorText), "host function failed: %s", error.what());
    }
    catch (...)
    {
        std::snprintf(g_errorText, sizeof(g_errorText), "host function failed");
    }
    return kRaiseError;
}

int RunHostFunction(lua_State* state, HostBody body)
{
    const int results = RunBody(state, body);
    if (results != kRaiseError)
        return results;
    lua_pushstring(state, g_errorText);
    return lua_error(state);
}

constexpr const char* kIncorrectArgument = "incorrect argument";

// Strings and numbers only: Lua's own test also accepts numbers.
bool IsTextArgument(lua_State* state, int index)
{
    const int type = lua_type(state, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

std::string ArgumentText(lua_State* state, int index)
{
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    return text ? std::string(text, length) : std::string();
}

// ------------------------------------------------------------ bodies

int PrintToLogBody(lua_State* state)
{
    const int count = lua_gettop(state);
    LuaHostContext& context = Context();
    for (int index = 1; index <= count; ++index)
    {
        if (!IsTextArgument(state, index))
            return FailWith(kIncorrectArgument);
        LogPrintf(GetMainLog(), "%s(%i) ", context.effectFilePath.c_str(), static_cast<int>(context.blockIndex));
        LogPrintf(GetMainLog(), "- %s \n", ArgumentText(state, index).c_str());
    }
    return 0;
}

int PrintBody(lua_State* state)
{
    const int count = lua_gettop(state);
    for (int index = 1; index <= count; ++index)
    {
        if (!IsTextArgument(state, index))
            return FailWith(kIncorrectArgument);
        Context().blockOutput += ArgumentText(state, index);
    }
    return 0;
}

// Runs one library file; a failure is logged and otherwise ignored.
void RunLibraryFile(lua_State* state, Storage::IStorage& storage, const std::string& name)
{
    Storage::IStorageFile* file = storage.Open(name.c_str());
    if (!file)
        return;
    const uint32_t size = file->GetSize();
    // Zero-terminated: the chunk is the text up to the first zero byte.
    std::unique_ptr<char[]> buffer(new char[size + 1]());
    file->Read(buffer.get(), size);
    storage.Close(file);

    const int top = lua_gettop(state);
    const std::string chunkName = "@" + name;
    int status = luaL_loadbuffer(state, buffer.get(), std::strlen(buffer.get()), chunkName.c_str());
    if (status == 0)
        status = lua_pcall(state, 0, LUA_MULTRET, 0);
    if (status != 0)
        LogPrintf(GetMainLog(), "Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
    lua_settop(state, top);
}

void RequireModule(lua_State* state, const std::string& module)
{
    LuaHostContext& context = Context();
    // Indexed: a library that requires another may append patterns meanwhile.
    for (size_t i = 0; i < context.requirePatterns.size(); ++i)
    {
        const std::string path = ExpandRequirePattern(context.requirePatterns[i], module);
        if (!context.requiredFiles.insert(path).second || !context.storage)
            continue;
        std::vector<std::string> names;
        context.storage->List(path.c_str(), &names);
        for (const std::string& name : names)
            RunLibraryFile(state, *context.storage, name);
    }
}

int RequireBody(lua_State* state)
{
    const int count = lua_gettop(state);
    for (int index = 1; index <= count; ++index)
    {
        if (!IsTextArgument(state, index))
            return FailWith(kIncorrectArgument);
        RequireModule(state, ArgumentText(state, index));
    }
    return 0;
}

int VariableIndexBody(lua_State* state)
{
    if (!IsTextArgument(state, 2))
    {
        lua_pushvalue(state, 2);
        return 1;
    }
    const std::string name = ArgumentText(state, 2);
    LuaHostContext& context = Context();
    lua_Number value = 0;
    const auto entry = context.staticVariables ? context.staticVariables->find(name) : StaticVariableMap::const_iterator();
    if (!context.staticVariables || entry == context.staticVariables->end())
        context.unresolvedNames.insert(name);
    else if (entry->second)
        value = static_cast<lua_Number>(*entry->second);
    lua_pushnumber(state, value);
    return 1;
}

// Libraries scripts may use. The os library stays for its clock and date
// functions; what would let a script run programs, touch files, read the
// environment or end the process is taken out, and so is reading Lua files
// from disk: require through the storage is the only loader.
void RemoveFields(lua_State* state, const char* table, std::initializer_list<const char*> fields)
{
    if (table)
        lua_getglobal(state, table);
    else
        lua_pushvalue(state, LUA_GLOBALSINDEX);
    if (lua_istable(state, -1))
    {
        for (const char* field : fields)
        {
            lua_pushnil(state);
            lua_setfield(state, -2, field);
        }
    }
    lua_pop(state, 1);
}

// How often the count hook runs, in virtual-machine instructions.
constexpr int kHookInterval = 1000;

// Stops a script that never ends (an endless loop in an effect file would
// otherwise hang the program while it loads its materials). Nothing of C++ is
// alive in this frame, so raising the error here is safe.
void CountHook(lua_State* state, lua_Debug*)
{
    LuaHostContext& context = Context();
    context.instructionsLeft -= kHookInterval;
    if (context.instructionsLeft >= 0)
        return;
    lua_pushstring(state, "script ran too long");
    lua_error(state);
}

void LimitRunTime(lua_State* state)
{
#if defined(LUAJIT_VERSION)
    // Compiled traces skip the count hook: scripts only generate text, so the
    // interpreter is fast enough.
    luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
#endif
    lua_sethook(state, CountHook, LUA_MASKCOUNT, kHookInterval);
}

void OpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

lua_State* NewScriptState()
{
    lua_State* state = luaL_newstate();
    if (!state)
    {
        LogPrintf(GetMainLog(), "Error: cannot create the Lua state\n");
        return nullptr;
    }
    OpenLibrary(state, luaopen_base, "");
    OpenLibrary(state, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(state, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(state, luaopen_os, LUA_OSLIBNAME);
    RemoveFields(state, LUA_OSLIBNAME, {"execute", "remove", "rename", "exit", "getenv"});
    RemoveFields(state, nullptr, {"dofile", "loadfile"});
    LimitRunTime(state);
    return state;
}
}

// ---------------------------------------------------------------- host functions

int LuaPrintToLog(lua_State* state)
{
    return RunHostFunction(state, PrintToLogBody);
}

int LuaRequire(lua_State* state)
{
    return RunHostFunction(state, RequireBody);
}

int LuaPrint(lua_State* state)
{
    return RunHostFunction(state, PrintBody);
}

int LuaVariableIndex(lua_State* state)
{
    return RunHostFunction(state, VariableIndexBody);
}

// ---------------------------------------------------------------- CLuaState

CLuaState::CLuaState()
{
    m_state = NewScriptState();
}

CLuaState::~CLuaState()
{
    Close();
}

void CLuaState::Close()
{
    if (m_state)
        lua_close(m_state);
    m_state = nullptr;
}

void CLuaState::OpenLibraries()
{
    Close();
    m_state = NewScriptState();
}

void CLuaState::SetVariableTableName(const std::string& name)
{
    m_variableTableName = name;
    CreateVariableTable();
}

void CLuaState::CreateVariableTable()
{
    if (m_variableTableName.empty() || !m_state)
        return;
    lua_newtable(m_state);
    lua_setglobal(m_state, m_variableTableName.c_str());
    lua_pushcfunction(m_state, LuaVariableIndex);
    lua_setglobal(m_state, "__variable_index");

    lua_getglobal(m_state, m_variableTableName.c_str());
    lua_newtable(m_state);
    lua_getglobal(m_state, "__variable_index");
    lua_setfield(m_state, -2, "__index");
    lua_setmetatable(m_state, -2);
    // Nothing else reads the table from the stack, so it is not left there.
    lua_pop(m_state, 1);
}

void CLuaState::Register(LuaHostFunction function, const std::string& name)
{
    m_functions.push_back({function, name});
    if (!m_state)
        return;
    lua_pushcclosure(m_state, function, 0);
    lua_setglobal(m_state, name.c_str());
}

void CLuaState::RegisterAll()
{
    if (!m_state)
        return;
    for (const RegisteredFunction& record : m_functions)
    {
        lua_pushcclosure(m_state, record.function, 0);
        lua_setglobal(m_state, record.name.c_str());
    }
}

void CLuaState::Reset()
{
    OpenLibraries();
    CreateVariableTable();
    RegisterAll();
}

// ---------------------------------------------------------------- process-wide state

void SetLuaMainStorage(Storage::IStorage* storage)
{
    Context().storage = storage;
}

Storage::IStorage* GetLuaMainStorage()
{
    return Context().storage;
}

void AddRequirePattern(const std::string& pattern)
{
    std::vector<std::string>& patterns = Context().requirePatterns;
    for (const std::string& present : patterns)
    {
        if (present == pattern)
            return;
    }
    patterns.push_back(pattern);
}

const std::vector<std::string>& GetRequirePatterns()
{
    return Context().requirePatterns;
}

void ClearRequiredFiles()
{
    Context().requiredFiles.clear();
}

const VariableNameSet& GetRequiredFiles()
{
    return Context().requiredFiles;
}

void SetStaticVariableMap(const StaticVariableMap* map)
{
    Context().staticVariables = map;
}

const VariableNameSet& GetUnresolvedVariableNames()
{
    return Context().unresolvedNames;
}

void ClearUnresolvedVariableNames()
{
    Context().unresolvedNames.clear();
}

const std::string& GetLuaBlockOutput()
{
    return Context().blockOutput;
}

void ClearLuaBlockOutput()
{
    Context().blockOutput.clear();
}

int32_t GetLuaBlockIndex()
{
    return Context().blockIndex;
}

void SetLuaBlockIndex(int32_t index)
{
    Context().blockIndex = index;
}

void SetLuaEffectFilePath(const std::string& path)
{
    Context().effectFilePath = path;
}

const std::string& GetLuaEffectFilePath()
{
    return Context().effectFilePath;
}

// ---------------------------------------------------------------- text helpers

void SetLuaInstructionBudget(int64_t instructions)
{
    Context().instructionBudget = instructions;
}

int64_t GetLuaInstructionBudget()
{
    return Context().instructionBudget;
}

void RestartLuaInstructionBudget()
{
    Context().instructionsLeft = Context().instructionBudget;
}

std::string ExpandRequirePattern(const std::string& pattern, const std::string& name)
{
    std::string result;
    for (const char c : pattern)
    {
        if (c == '?')
            result += name;
        else
            result += c;
    }
    return result;
}

std::string ConvertToCRLF(const std::string& text)
{
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result += '\r';
        result += text[i];
    }
    return result;
}
