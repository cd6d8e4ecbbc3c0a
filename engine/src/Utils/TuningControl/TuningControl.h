#pragma once

#include "Utils/TuningControl/StructLoader.h"
#include "Utils/TuningControl/TuningBranch.h"
#include "Utils/TuningControl/TuningLeaf.h"
#include "Utils/TuningControl/TuningTypes.h"
#include "Utils/TuningControl/TuningValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

// Told of every value the console changes; the application implements it.
class TuningTypes::CChangeHandler
{
public:
    virtual void OnValueChanged(const std::string& path, float value) = 0;

protected:
    virtual ~CChangeHandler() = default;
};

namespace TuningBindingDetail
{
// The callback type of a binding of N names.
template <std::size_t N>
struct CallbackOf;
template <>
struct CallbackOf<1>
{
    using type = std::function<void(float)>;
};
template <>
struct CallbackOf<2>
{
    using type = std::function<void(float, float)>;
};
template <>
struct CallbackOf<3>
{
    using type = std::function<void(float, float, float)>;
};
template <>
struct CallbackOf<4>
{
    using type = std::function<void(float, float, float, float)>;
};
template <>
struct CallbackOf<5>
{
    using type = std::function<void(float, float, float, float, float)>;
};
}

// The renderer's named float parameters under dotted names ("CameraSpeed",
// "Tuning.Pos.x"): read from the tuning-control file, handed to code as
// pointers to the live numbers, with callbacks bound by name, and written back
// to a text file with five backups.
//
// Lookups by name create what is missing: there is no "not found" case for
// FindOrCreateNode, GetValuePtr, GetValue or GetValues. A pointer to a number
// stays valid for the life of the control.
class TuningControl : public TuningTypes
{
public:
    using Callback1 = TuningBindingDetail::CallbackOf<1>::type;
    using Callback2 = TuningBindingDetail::CallbackOf<2>::type;
    using Callback3 = TuningBindingDetail::CallbackOf<3>::type;
    using Callback4 = TuningBindingDetail::CallbackOf<4>::type;
    using Callback5 = TuningBindingDetail::CallbackOf<5>::type;

    // The shipped control file: resource type "CONTROLFILE", this id.
    static constexpr int kControlResourceId = 106;

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // Each loader parses with the given mode (CStructLoader::LoadMode), then
    // opens the root and puts the cursor on the last position line read.
    // Parses the program's "CONTROLFILE" resource up to its first bad line.
    bool LoadControlResource(int resourceId = kControlResourceId, int mode = CStructLoader::KeepDisabled);
    // The same over a text held in memory.
    bool LoadControlText(const std::string& text, int mode);
    // Parses every line of a disk file and logs each bad one.
    bool LoadControlFile(const std::string& fileName, int mode);
    // The disk file when it opens, else the resource; stops at the first bad line.
    bool LoadControlFileOrResource(const std::string& fileName, int resourceId, int mode);
    // A file of the main storage; stops at the first bad line.
    bool LoadControlFromStorage(const std::string& fileName, int mode);

    // The parameter at the dotted name, created with one 0 when missing. It
    // neither puts the parameter in use nor marks a value used: take the value
    // through a CLeaf accessor (GetFirstValue, UseFirstValue ...) for that.
    CLeaf& FindOrCreateNode(const std::string& name, bool array = false);
    bool HasValue(const std::string& name);
    // The first value's number, the parameter in use and the value marked used.
    float* GetValuePtr(const std::string& name);
    // As GetValuePtr; a missing parameter is created holding the default.
    float* GetValue(const std::string& name, float defaultValue);
    std::vector<float> GetValues(const std::string& name);
    CValue& GetValueRecord(const std::string& name, float defaultValue);
    bool IsModified() const;

    // Callbacks are called once at once with the current numbers, and again
    // whenever one of the named values changes through NotifyChange.
    void BindValue(const std::string& name, Callback1 callback);
    void BindValues(const std::string& name1, const std::string& name2, Callback2 callback);
    void BindValues(const std::string& name1, const std::string& name2, const std::string& name3, Callback3 callback);
    void BindValues(const std::string& name1, const std::string& name2, const std::string& name3,
                    const std::string& name4, Callback4 callback);
    void BindValues(const std::string& name1, const std::string& name2, const std::string& name3,
                    const std::string& name4, const std::string& name5, Callback5 callback);
    void NotifyChange(const std::string& path, float value);
    void NotifyBindings();
    void NotifyName(const std::string& name);
    // Moves the single-name bindings whose names the ECMAScript pattern matches
    // as a whole to the replacement ("&" the match, "\1" .. "\9" its groups).
    // False, and nothing changes, when the pattern does not compile.
    bool AddBindingAlias(const std::string& pattern, const std::string& replacement);
    std::string GetAliasName(const std::string& name) const;
    // Removes every binding whose name the pattern matches as a whole.
    bool RemoveBindings(const std::string& pattern);
    void SetChangeHandler(CChangeHandler* handler) { m_changeHandler = handler; }

    void SelectPath(const std::vector<std::string>& components, int valueIndex);
    void MoveCursor(int delta);
    void SetAllExpanded(bool expanded);

    // Writes the tree to the file through a temporary file and keeps the five
    // previous versions as name.bak1 (newest) to name.bak5. False when the
    // text could not be written completely or could not replace the file.
    bool Save(const std::string& fileName);
    // The value lines, the expansion lines and the position line; false when
    // the stream reports an error.
    bool WriteTo(std::FILE* file) const;

    CBranch& GetRoot() { return m_root; }
    const CBranch& GetRoot() const { return m_root; }
    CStructLoader& GetParser() { return *m_parser; }
    CNode* GetCursorNode() const { return m_cursorNode; }
    int32_t GetCursorValueIndex() const { return m_cursorValueIndex; }
    const std::string& GetCursorPath() const { return m_cursorPath; }
    int32_t GetCursorRow() const { return m_cursorRow; }
    bool IsShowDetails() const { return m_showDetails; }
    void SetShowDetails(bool show) { m_showDetails = show; }

    // The components of a dotted name; empty components stay.
    static std::vector<std::string> SplitName(const std::string& name);

private:
    template <std::size_t N>
    struct CMultiBinding
    {
        typename TuningBindingDetail::CallbackOf<N>::type callback;
        std::array<std::string, N> names;
    };

    template <std::size_t N>
    using MultiBindingMap = std::multimap<std::string, CMultiBinding<N>>;

    struct CAliasRule
    {
        std::regex expression;
        std::string replacement;
    };

    bool ParseLines(const std::vector<std::string>& lines, int mode);
    void FinishLoad();

    template <std::size_t N>
    void BindGroup(const std::array<std::string, N>& names, const typename TuningBindingDetail::CallbackOf<N>::type& callback,
                   MultiBindingMap<N>& bindings);
    template <std::size_t N>
    std::array<float, N> UseValues(const std::array<std::string, N>& names);
    template <std::size_t N>
    void CallBindingsUnder(const std::string& name, const MultiBindingMap<N>& bindings);
    template <std::size_t N>
    void CallAll(const MultiBindingMap<N>& bindings);
    void CallSinglesUnder(const std::string& name, float value);
    void CallGroupsUnder(const std::string& name);

    std::unique_ptr<CStructLoader> m_parser;
    CBranch m_root;
    CChangeHandler* m_changeHandler = nullptr;
    CNode* m_cursorNode = nullptr;
    int32_t m_cursorValueIndex = 0;
    std::string m_cursorPath;
    int32_t m_cursorRow = 0;
    bool m_showDetails = true;
    std::multimap<std::string, Callback1> m_singleBindings;
    MultiBindingMap<2> m_pairBindings;
    MultiBindingMap<3> m_tripleBindings;
    MultiBindingMap<4> m_quadrupleBindings;
    MultiBindingMap<5> m_quintupleBindings;
    std::vector<CAliasRule> m_aliasRules;
};
