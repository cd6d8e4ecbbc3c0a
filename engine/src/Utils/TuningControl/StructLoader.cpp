/*
 * Parses one line of a settings file with a Boost.Spirit Classic grammar and applies it to the
 * tree under m_root. ParseLine clears the collected state, then actions gather the path, values
 * and description in m_path, m_values and m_info while their parts match. Once a whole statement
 * has matched, CompleteParameter, OpenBranch or SetPosition uses what was gathered. Actions run at
 * once and are not undone when a later part fails, so the gathering ones leave the tree alone.
 */
#include "Utils/TuningControl/StructLoader.h"

#include "Utils/Log.h"
#include "Utils/TuningControl/TuningBranch.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>
#include <boost/spirit/include/classic_position_iterator.hpp>

#include <cmath>
#include <cstddef>

namespace
{
namespace classic = boost::spirit::classic;

using Iterator = classic::position_iterator<const char*>;
using Scanner = classic::scanner<Iterator, classic::scanner_policies<classic::skipper_iteration_policy<>>>;
using Rule = classic::rule<Scanner>;

const char kSourceName[] = "Get";
const int kTabWidth = 4;

// Matches the end of the line after optional blanks. Anything else left there
// is reported and taken as an empty match, so the statement before it stands.
struct ErrorGuard
{
    using result_t = classic::nil_t;

    template <typename ScannerT>
    std::ptrdiff_t operator()(const ScannerT& scan, result_t&) const
    {
        // at_end skips blanks and so moves scan.first; the saved position lets the message name
        // the place right after the last matched part.
        const typename ScannerT::iterator_t remembered = scan.first;
        if (scan.at_end())
            return 0;
        scan.first = remembered;
        const classic::file_position& position = remembered.get_position();
        LogPrintf(GetMainLog(), "%s : %s [Line: %u; Column: %u]\n", position.file.c_str(),
                  "Error: Expected command or object tag", static_cast<unsigned>(position.line),
                  static_cast<unsigned>(position.column));
        // A length of 0 is a successful empty match; a negative one would fail the whole parameter
        // line.
        return 0;
    }
};

std::string JoinPath(const std::vector<std::string>& path)
{
    std::string joined;
    for (const std::string& name : path)
    {
        if (!joined.empty())
            joined += ".";
        joined += name;
    }
    return joined;
}
}

TuningTypes::CStructLoader::CStructLoader(CBranch* root) : m_root(root)
{
}

// m_position is left alone, so a position named by one line survives the parsing of the next ones.
void TuningTypes::CStructLoader::Reset()
{
    m_info.Reset();
    m_values.clear();
    m_path.clear();
}

bool TuningTypes::CStructLoader::ParseLine(const std::string& line, int mode)
{
    if (line.empty() || line[0] == '\n' || line[0] == '\r')
        return true;
    m_loadMode = mode;
    // Drops what an earlier line may have left behind when it failed halfway.
    Reset();

    // These adapters fit the member functions to the argument forms Spirit uses: an iterator pair
    // for matched text, a double for real_p and a char for ch_p.
    auto text = [](auto action) { return [action](Iterator first, Iterator last) { action(std::string(first, last)); }; };
    auto number = [](auto action) { return [action](double x) { action(static_cast<float>(x)); }; };
    auto literal = [](auto action) { return [action](Iterator, Iterator) { action(); }; };
    auto character = [](auto action) { return [action](char) { action(); }; };

    const auto addPathComponent = text([this](const std::string& s) { AddPathComponent(s); });
    const classic::functor_parser<ErrorGuard> lineEnd;

    // lexeme_d switches off blank skipping, so "a b" is not read as one name. A word may start
    // with a digit, an identifier may not.
    Rule word = classic::lexeme_d[+(classic::alnum_p | classic::ch_p('_'))];
    Rule identifier =
        classic::lexeme_d[(classic::alpha_p | classic::ch_p('_')) >> *(classic::alnum_p | classic::ch_p('_'))];
    Rule path = word[addPathComponent] >> *(classic::ch_p('.') >> word[addPathComponent]);
    Rule pathWithArray = path >> !classic::str_p("[]")[literal([this] { SetArray(); })];
    // "inf" is accepted only as the first value and is stored as 0. Further values follow after
    // ';', as in "list[] 1;2;3".
    Rule values = (classic::real_p[number([this](float x) { AddValue(x); })] |
                   classic::str_p("inf")[literal([this] { AddValue(0.0f); })]) >>
                  *(classic::ch_p(';') >> classic::real_p[number([this](float x) { AddValue(x); })]);
    Rule step = classic::real_p[number([this](float x) { SetStep(x); })];
    // Either limit may be left out: "<,10>" sets only the maximum.
    Rule range = classic::ch_p('<') >> !classic::real_p[number([this](float x) { SetMin(x); })] >>
                 classic::ch_p(',') >> !classic::real_p[number([this](float x) { SetMax(x); })] >>
                 classic::ch_p('>');
    // The identifier is tried first: "(int)" sets the type, while "(3)" fails as an identifier and
    // sets the precision.
    Rule typePart = classic::ch_p('(') >>
                    (identifier[text([this](const std::string& s) { SetType(s); })] |
                     classic::int_p[([this](int precision) { SetPrecision(precision); })]) >>
                    classic::ch_p(')');
    Rule constant = classic::ch_p('{') >> identifier[text([this](const std::string& s) { SetConstantName(s); })] >>
                    classic::ch_p('=') >> classic::real_p[number([this](float x) { AddConstant(x); })] >>
                    classic::ch_p('}');
    // Order matters: values, step, range, type, then constants, as in "speed 1.5 0.1 <0,10>
    // (float) {low=1}". Everything after the values is optional. CompleteParameter is attached to
    // the whole sequence, so it runs after all parts have been gathered.
    Rule parameterLine = (!classic::ch_p('#')[character([this] { SetDisabled(); })] >> pathWithArray >> values >>
                          !step >> !range >> !typePart >> *constant >> lineEnd)[literal([this] { CompleteParameter(); })];
    Rule branchLine =
        (classic::ch_p('%')[character([this] { BeginBranchLine(); })] >> pathWithArray)[literal([this] { OpenBranch(); })];
    Rule positionLine =
        (classic::ch_p('(') >> path >> classic::ch_p(')'))[literal([this] { SetPosition(); })];
    Rule comment = classic::lexeme_d[(classic::ch_p('\\') | classic::ch_p('/') | classic::ch_p(';')) >> *classic::anychar_p];
    // Alternatives are tried from left to right, and the first that matches wins.
    Rule statement = parameterLine | branchLine | positionLine | comment;

    // Positions start anew with each call, so the line number in a message counts within this
    // string, not within the file.
    Iterator first(line.data(), line.data() + line.size(), classic::file_position(kSourceName));
    first.set_tabchars(kTabWidth);
    // A default-constructed position_iterator marks the end of input.
    const Iterator last;
    Scanner scan(first, last);
    return static_cast<bool>(statement.parse(scan));
}

void TuningTypes::CStructLoader::SetDisabled()
{
    // Here the flag is only noted; CompleteParameter decides whether the parameter is dropped.
    if (m_loadMode != IgnoreDisabled)
        m_info.disabled = true;
}

void TuningTypes::CStructLoader::AddPathComponent(const std::string& text)
{
    m_path.push_back(text);
}

void TuningTypes::CStructLoader::SetArray()
{
    m_info.array = true;
}

void TuningTypes::CStructLoader::AddValue(float value)
{
    // Without "[]" each new value replaces the one before: "a 1;2" logs a message and keeps 2.
    // This relies on SetArray having run before the values are read.
    if (!m_values.empty() && !m_info.array)
    {
        LogPrintf(GetMainLog(),
                  "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_values.clear();
    }
    m_values.push_back(value);
}

void TuningTypes::CStructLoader::SetStep(float step)
{
    // Zero, negative and tiny steps give power 0 and never reach the logarithm.
    if (step < 1e-10f)
    {
        m_info.stepPower = 0;
        return;
    }
    // The logarithm is rounded to single precision before it is truncated, so
    // a step written as 0.1 or 0.01 gives exactly -1 or -2.
    const float power = static_cast<float>(std::log10(static_cast<double>(step)));
    // The cast truncates toward zero: a step of 0.05 has a logarithm near -1.3 and gives -1, and
    // 50 gives 1.
    m_info.stepPower = static_cast<int32_t>(power);
}

void TuningTypes::CStructLoader::SetMin(float value)
{
    m_info.min = value;
    // The flag tells a limit of 0 apart from one that was not given.
    m_info.hasMin = true;
}

void TuningTypes::CStructLoader::SetMax(float value)
{
    m_info.max = value;
    m_info.hasMax = true;
}

void TuningTypes::CStructLoader::SetType(const std::string& text)
{
    if (text == "bool")
        m_info.type = CLeafInfo::TypeBool;
    else if (text == "int")
        m_info.type = CLeafInfo::TypeInt;
    else if (text == "float")
        m_info.type = CLeafInfo::TypeFloat;
    else
    {
        // An unknown type name does not reject the line; the parameter becomes a float.
        LogPrintf(GetMainLog(), "Ошибка файла настроек: неизвестный тип параметра: %s \n", text.c_str());
        m_info.type = CLeafInfo::TypeFloat;
    }
}

void TuningTypes::CStructLoader::SetPrecision(int precision)
{
    m_info.precision = precision;
}

void TuningTypes::CStructLoader::SetConstantName(const std::string& text)
{
    // Kept until AddConstant pairs it with the number after '='.
    m_constantName = text;
}

void TuningTypes::CStructLoader::AddConstant(float value)
{
    m_info.constants.push_back(CNamedConstant{m_constantName, value});
}

void TuningTypes::CStructLoader::CompleteParameter()
{
    if (m_path.empty() || (m_loadMode == DropDisabled && m_info.disabled))
    {
        Reset();
        return;
    }
    // A duplicate path is only logged; AddLeaf is called for it all the same.
    if (m_root->FindLeaf(m_path))
        LogPrintf(GetMainLog(), "ошибка файла настроек: неуникальное имя параметра ...%s\n", JoinPath(m_path).c_str());
    m_root->AddLeaf(m_path, m_info, m_values);
    Reset();
}

void TuningTypes::CStructLoader::BeginBranchLine()
{
    // OpenBranch depends on both the path and the array mark, so both start empty.
    m_path.clear();
    m_info.array = false;
}

void TuningTypes::CStructLoader::OpenBranch()
{
    // "%a.b[]" expands the leaf a.b, "%a.b" the branch. A name not in the tree is ignored, so the
    // line works only once its target exists.
    if (m_info.array)
    {
        if (CLeaf* leaf = m_root->FindLeaf(m_path))
            leaf->SetExpanded(true);
        return;
    }
    if (CBranch* branch = m_root->FindBranch(m_path))
        branch->SetExpanded(true);
}

void TuningTypes::CStructLoader::SetPosition()
{
    // Runs only after the closing parenthesis has matched, so an unclosed line keeps the earlier
    // position.
    m_position = m_path;
}
