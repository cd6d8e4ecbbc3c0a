/*
 * Ties callbacks to dotted parameter names and calls them with the parameters' numbers. A callback
 * is stored under each of its names in the multimap for its argument count and called once at
 * once. Later notifications look a name up in these maps; group callbacks get numbers read afresh
 * from the tree, while single ones get the number handed to the notification. Reading goes through
 * FindOrCreateNode and UseFirstValue, so it creates missing parameters and marks values used.
 * Alias rules move single-name bindings only; RemoveBindings works on all five maps.
 */
#include "Utils/TuningControl/TuningControl.h"

#include <set>
#include <tuple>
#include <utility>

namespace
{
// The replacement of an alias rule: "&" is the whole match, a backslash and a
// digit the group of that number, a backslash and any other character that
// character; a backslash at the very end is dropped.
std::string ExpandReplacement(const std::string& replacement, const std::smatch& match)
{
    std::string result;
    for (std::size_t i = 0; i < replacement.size(); ++i)
    {
        const char c = replacement[i];
        if (c == '&')
        {
            result += match[0].str();
        }
        else if (c == '\\')
        {
            // Steps onto the escaped character, so the loop does not handle it a second time. With
            // group 1 holding "Pos", the replacement "\1_x" gives "Pos_x", and "\&" gives a plain
            // "&".
            if (++i == replacement.size())
                break;
            const char next = replacement[i];
            if (next >= '0' && next <= '9')
            {
                const std::size_t group = static_cast<std::size_t>(next - '0');
                // The size counts the whole match as group 0, so a pattern with two groups accepts
                // \0 to \2, and \3 adds nothing.
                if (group < match.size())
                    result += match[group].str();
            }
            else
            {
                result += next;
            }
        }
        else
        {
            result += c;
        }
    }
    return result;
}

// Turns the exception of a malformed pattern into false. The assignment comes after the
// construction, so a failure leaves the expression as it was.
bool CompilePattern(const std::string& pattern, std::regex& expression)
{
    try
    {
        expression = std::regex(pattern, std::regex::ECMAScript);
        return true;
    }
    catch (const std::regex_error&)
    {
        return false;
    }
}

// Tests the key alone. A group is stored once under each of its names, so an entry whose own key
// does not match stays and still calls with all its numbers.
template <typename Map>
void EraseMatching(Map& bindings, const std::regex& expression)
{
    for (auto it = bindings.begin(); it != bindings.end();)
        it = std::regex_match(it->first, expression) ? bindings.erase(it) : std::next(it);
}
}

// ---------------------------------------------------------------- binding

template <std::size_t N>
std::array<float, N> TuningControl::UseValues(const std::array<std::string, N>& names)
{
    // Keeps the order of the names, which is the argument order of the callback that std::apply
    // fills from this array.
    std::array<float, N> numbers{};
    for (std::size_t i = 0; i < N; ++i)
        numbers[i] = *FindOrCreateNode(names[i], false).UseFirstValue();
    return numbers;
}

template <std::size_t N>
void TuningControl::BindGroup(const std::array<std::string, N>& names,
                              const typename TuningBindingDetail::CallbackOf<N>::type& callback,
                              MultiBindingMap<N>& bindings)
{
    // One entry for each name lets a change of any of them find the group. A name given twice gets
    // two entries, so its change calls the callback twice.
    for (const std::string& name : names)
        bindings.emplace(name, CMultiBinding<N>{callback, names});
    // From the last name to the first, so new parameters line up in that order.
    for (std::size_t i = N; i-- > 0;)
        FindOrCreateNode(names[i], false).UseFirstValue();
    std::apply(callback, UseValues(names));
}

void TuningControl::BindValue(const std::string& name, Callback1 callback)
{
    // The map gets a copy and the local one is called, so the callback may remove its own binding
    // while it runs. A parameter that was missing is created first and gives 0.
    m_singleBindings.emplace(name, callback);
    const float value = *FindOrCreateNode(name, false).UseFirstValue();
    callback(value);
}

void TuningControl::BindValues(const std::string& name1, const std::string& name2, Callback2 callback)
{
    BindGroup<2>({name1, name2}, callback, m_pairBindings);
}

void TuningControl::BindValues(const std::string& name1, const std::string& name2, const std::string& name3,
                               Callback3 callback)
{
    BindGroup<3>({name1, name2, name3}, callback, m_tripleBindings);
}

void TuningControl::BindValues(const std::string& name1, const std::string& name2, const std::string& name3,
                               const std::string& name4, Callback4 callback)
{
    BindGroup<4>({name1, name2, name3, name4}, callback, m_quadrupleBindings);
}

void TuningControl::BindValues(const std::string& name1, const std::string& name2, const std::string& name3,
                               const std::string& name4, const std::string& name5, Callback5 callback)
{
    BindGroup<5>({name1, name2, name3, name4, name5}, callback, m_quintupleBindings);
}

// ---------------------------------------------------------------- notifying

// Callbacks are copied out before any is called, so a callback may bind or
// remove bindings without pulling the map from under the walk.
void TuningControl::CallSinglesUnder(const std::string& name, float value)
{
    std::vector<Callback1> callbacks;
    // Equal keys of a multimap keep their insertion order, so callbacks run in the order they were
    // bound.
    const auto range = m_singleBindings.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        callbacks.push_back(it->second);
    // Each callback gets the caller's number, even when an earlier one has changed the parameter
    // meanwhile.
    for (const Callback1& callback : callbacks)
        callback(value);
}

template <std::size_t N>
void TuningControl::CallBindingsUnder(const std::string& name, const MultiBindingMap<N>& bindings)
{
    std::vector<CMultiBinding<N>> matching;
    const auto range = bindings.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        matching.push_back(it->second);
    // The numbers are read just before each call, so a change made by one callback is seen by the
    // next.
    for (const CMultiBinding<N>& binding : matching)
        std::apply(binding.callback, UseValues(binding.names));
}

template <std::size_t N>
void TuningControl::CallAll(const MultiBindingMap<N>& bindings)
{
    std::vector<CMultiBinding<N>> all;
    // Walks entries, not groups: a binding of three names is stored three times and so is called
    // three times.
    for (const auto& entry : bindings)
        all.push_back(entry.second);
    for (const CMultiBinding<N>& binding : all)
        std::apply(binding.callback, UseValues(binding.names));
}

void TuningControl::CallGroupsUnder(const std::string& name)
{
    CallBindingsUnder(name, m_pairBindings);
    CallBindingsUnder(name, m_tripleBindings);
    CallBindingsUnder(name, m_quadrupleBindings);
    CallBindingsUnder(name, m_quintupleBindings);
}

void TuningControl::NotifyChange(const std::string& path, float value)
{
    // The handler is optional and hears of the change before the bound callbacks do.
    if (m_changeHandler)
        m_changeHandler->OnValueChanged(path, value);
    CallSinglesUnder(path, value);
    CallGroupsUnder(path);
}

void TuningControl::NotifyName(const std::string& name)
{
    // Takes the number from the tree, creating the parameter if needed, and leaves the change
    // handler out.
    CallSinglesUnder(name, *FindOrCreateNode(name, false).UseFirstValue());
    CallGroupsUnder(name);
}

void TuningControl::NotifyBindings()
{
    // The names are copied too, since each value is looked up by name only when its callback's
    // turn comes.
    std::vector<std::pair<std::string, Callback1>> singles(m_singleBindings.begin(), m_singleBindings.end());
    for (const auto& [name, callback] : singles)
        callback(*FindOrCreateNode(name, false).UseFirstValue());
    CallAll(m_pairBindings);
    CallAll(m_tripleBindings);
    CallAll(m_quadrupleBindings);
    CallAll(m_quintupleBindings);
}

// ---------------------------------------------------------------- aliases

std::string TuningControl::GetAliasName(const std::string& name) const
{
    // The first rule that matches the whole name wins, in the order of adding. With pattern
    // "Cam(.*)" and replacement "View\1", "CamSpeed" becomes "ViewSpeed". An empty result means no
    // alias, whether no rule matched or the replacement came out empty.
    for (const CAliasRule& rule : m_aliasRules)
    {
        std::smatch match;
        if (std::regex_match(name, match, rule.expression))
            return ExpandReplacement(rule.replacement, match);
    }
    return std::string();
}

bool TuningControl::AddBindingAlias(const std::string& pattern, const std::string& replacement)
{
    CAliasRule rule;
    if (!CompilePattern(pattern, rule.expression))
        return false;
    rule.replacement = replacement;
    m_aliasRules.push_back(std::move(rule));

    // Every rule applies, also those added earlier. A name that maps to itself
    // keeps its bindings: moving them onto the same name would drop them.
    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> newNames;
    // Only collects here, because moving entries would change the map during the walk. Equal keys
    // lie next to each other, so comparing with the last move is enough to list a name with
    // several bindings once.
    for (const auto& entry : m_singleBindings)
    {
        const std::string newName = GetAliasName(entry.first);
        if (newName.empty() || newName == entry.first)
            continue;
        const std::pair<std::string, std::string> move(entry.first, newName);
        if (moves.empty() || moves.back() != move)
            moves.push_back(move);
        newNames.insert(newName);
    }

    for (const auto& [oldName, newName] : moves)
    {
        // The callbacks must be taken out before the erase, which destroys the stored ones.
        std::vector<Callback1> callbacks;
        const auto range = m_singleBindings.equal_range(oldName);
        for (auto it = range.first; it != range.second; ++it)
            callbacks.push_back(it->second);
        m_singleBindings.erase(oldName);
        for (Callback1& callback : callbacks)
            m_singleBindings.emplace(newName, std::move(callback));
        // The old parameter stays in the tree, so pointers to its number remain valid.
        FindOrCreateNode(oldName, false).Disable();
    }

    // Being a set, this holds a new name once even when several old names lead to it. The
    // notification reaches everything bound under that name, including bindings that were there
    // before the move.
    for (const std::string& newName : newNames)
    {
        FindOrCreateNode(newName, false).UseFirstValue();
        NotifyName(newName);
    }
    return true;
}

bool TuningControl::RemoveBindings(const std::string& pattern)
{
    std::regex expression;
    // Compiling comes before any erasing, so a bad pattern removes nothing. True says only that
    // the pattern was valid, not that something matched.
    if (!CompilePattern(pattern, expression))
        return false;
    EraseMatching(m_singleBindings, expression);
    EraseMatching(m_pairBindings, expression);
    EraseMatching(m_tripleBindings, expression);
    EraseMatching(m_quadrupleBindings, expression);
    EraseMatching(m_quintupleBindings, expression);
    return true;
}
