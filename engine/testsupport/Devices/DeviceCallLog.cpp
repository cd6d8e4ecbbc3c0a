/*
 * Keeps a record of calls made on device objects and decides which of them should fail. Arguments
 * pass through ToArg and its relatives, which copy what pointers refer to, so an entry keeps the
 * state at the time of the call. Begin adds an entry and returns its index, and Finish uses that
 * index to fill in the result. TakeFault is separate from the recording: it looks through the
 * counted faults first and the rules after them. The query methods share one filter, a bare method
 * name or "Object::Method", and text is produced only when asked for.
 */
#include "Devices/DeviceCallLog.h"

#include <cstdio>

namespace TestSupport
{
namespace
{
// Copies the structure, because the caller may change or release it before the log is read.
template <class T>
CallArg CopyOrNull(const T* value)
{
    // The cast selects the pointer alternative of CallArg, so a null argument is kept as such and
    // later prints as "null".
    if (!value)
        return static_cast<const void*>(nullptr);
    return *value;
}

// "%g" keeps six significant digits and drops trailing zeros, so 1 prints as "1" and 0.79f as
// "0.79". This keeps expected texts short and hides the rounding of floats.
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

std::string Hex(unsigned long value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%lx", value);
    return text;
}

// Builds text such as "{1, 2.5}". With a count of 0 it returns "{}" and does not read the pointer.
template <class T>
std::string List(const T* values, std::size_t count)
{
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i)
            text += ", ";
        // Decided at compile time for each element type. std::to_string would print a float with
        // six decimals, "1.000000" instead of "1".
        if constexpr (std::is_floating_point_v<T>)
            text += Number(values[i]);
        else
            text += std::to_string(values[i]);
    }
    return text + "}";
}

std::string Colour(const D3DCOLORVALUE& c)
{
    return "(" + Number(c.r) + " " + Number(c.g) + " " + Number(c.b) + " " + Number(c.a) + ")";
}

// Whether `name` is the bare method name or "Object::Method".
bool NamesCall(std::string_view name, std::string_view object, std::string_view method)
{
    // The length check comes first and makes the three parts fill the name exactly. For the object
    // "Texture" and the method "LockRect" the name must have 7 + 2 + 8 = 17 characters. It also
    // ensures that substr starts inside the name, as it throws when the start lies past the end.
    return name == method || (name.size() == object.size() + 2 + method.size() && name.starts_with(object) &&
                              name.substr(object.size(), 2) == "::" && name.ends_with(method));
}

std::string Vector(const D3DVECTOR& v)
{
    return "(" + Number(v.x) + " " + Number(v.y) + " " + Number(v.z) + ")";
}

// std::visit picks the overload for the type an argument holds, so a new alternative in CallArg
// needs a matching overload here.
struct ArgFormatter
{
    std::string operator()(std::uint32_t v) const { return std::to_string(v); }
    std::string operator()(std::int32_t v) const { return std::to_string(v); }
    std::string operator()(float v) const { return Number(v); }
    std::string operator()(const void* v) const
    {
        return v ? Hex(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(v))) : "null";
    }
    std::string operator()(const std::vector<float>& v) const { return List(v.data(), v.size()); }
    std::string operator()(const std::vector<std::int32_t>& v) const { return List(v.data(), v.size()); }
    // The 16 floats lie row after row, so the element m[1][0] is the fifth number in the text.
    std::string operator()(const D3DMATRIX& m) const { return List(&m.m[0][0], 16); }
    std::string operator()(const D3DLIGHT9& l) const
    {
        return "{type " + std::to_string(l.Type) + ", diffuse " + Colour(l.Diffuse) + ", specular " +
               Colour(l.Specular) + ", ambient " + Colour(l.Ambient) + ", position " + Vector(l.Position) +
               ", direction " + Vector(l.Direction) + ", range " + Number(l.Range) + ", falloff " +
               Number(l.Falloff) + ", attenuation " + Number(l.Attenuation0) + " " + Number(l.Attenuation1) + " " +
               Number(l.Attenuation2) + ", theta " + Number(l.Theta) + ", phi " + Number(l.Phi) + "}";
    }
    std::string operator()(const D3DVIEWPORT9& v) const
    {
        return "{" + std::to_string(v.X) + ", " + std::to_string(v.Y) + ", " + std::to_string(v.Width) + ", " +
               std::to_string(v.Height) + ", " + Number(v.MinZ) + ", " + Number(v.MaxZ) + "}";
    }
    std::string operator()(const D3DMATERIAL9& m) const
    {
        return "{diffuse " + Colour(m.Diffuse) + ", ambient " + Colour(m.Ambient) + ", specular " +
               Colour(m.Specular) + ", emissive " + Colour(m.Emissive) + ", power " + Number(m.Power) + "}";
    }
    std::string operator()(const RECT& r) const
    {
        return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
               ", " + std::to_string(r.bottom) + "}";
    }
    std::string operator()(const D3DCLIPSTATUS9& c) const
    {
        return "{union " + Hex(c.ClipUnion) + ", intersection " + Hex(c.ClipIntersection) + "}";
    }
    // Leaves out the multisample settings and the device window, so two sets that differ only
    // there give the same text.
    std::string operator()(const D3DPRESENT_PARAMETERS& p) const
    {
        return "{" + std::to_string(p.BackBufferWidth) + "x" + std::to_string(p.BackBufferHeight) + " format " +
               std::to_string(p.BackBufferFormat) + " count " + std::to_string(p.BackBufferCount) + " swap " +
               std::to_string(p.SwapEffect) + " windowed " + std::to_string(p.Windowed) + " depth " +
               std::to_string(p.EnableAutoDepthStencil) + " " + std::to_string(p.AutoDepthStencilFormat) +
               " flags " + Hex(p.Flags) + " refresh " + std::to_string(p.FullScreen_RefreshRateInHz) +
               " interval " + Hex(p.PresentationInterval) + "}";
    }
    // Prints the first three fields; the dots stand for the last eight bytes. GUIDs that differ
    // only in those bytes look alike.
    std::string operator()(const GUID& g) const
    {
        char text[48];
        std::snprintf(text, sizeof(text), "{%08lx-%04x-%04x-...}", g.Data1, g.Data2, g.Data3);
        return text;
    }
};
}  // namespace

// UINT and DWORD are different types on Windows, unsigned int and unsigned long. Both have 32 bits
// there, so the two overloads can share one alternative without losing anything.
CallArg ToArg(unsigned int value)
{
    return static_cast<std::uint32_t>(value);
}
CallArg ToArg(unsigned long value)
{
    return static_cast<std::uint32_t>(value);
}
CallArg ToArg(int value)
{
    return static_cast<std::int32_t>(value);
}
CallArg ToArg(float value)
{
    return value;
}
// This and the pointer overloads below keep a copy of the structure, or null when there is none.
CallArg ToArg(const D3DMATRIX* value)
{
    return CopyOrNull(value);
}
CallArg ToArg(const D3DLIGHT9* value)
{
    return CopyOrNull(value);
}
CallArg ToArg(const D3DVIEWPORT9* value)
{
    return CopyOrNull(value);
}
CallArg ToArg(const D3DMATERIAL9* value)
{
    return CopyOrNull(value);
}
CallArg ToArg(const RECT* value)
{
    return CopyOrNull(value);
}
CallArg ToArg(const D3DCLIPSTATUS9* value)
{
    return CopyOrNull(value);
}
CallArg ToArg(const D3DPRESENT_PARAMETERS* value)
{
    return CopyOrNull(value);
}
// Takes a reference, so there is no null case to handle.
CallArg ToArg(const GUID& value)
{
    return value;
}

// The pointer carries no length, so `count` must be the number of readable floats. Null is kept as
// null, whatever the count.
CallArg ToArgFloats(const float* values, std::size_t count)
{
    if (!values)
        return static_cast<const void*>(nullptr);
    return std::vector<float>(values, values + count);
}

CallArg ToArgInts(const int* values, std::size_t count)
{
    if (!values)
        return static_cast<const void*>(nullptr);
    return std::vector<std::int32_t>(values, values + count);
}

// Flattens each rectangle to four numbers, x1, y1, x2, y2, so two rectangles give one list of
// eight. The result has the same form as that of ToArgInts.
CallArg ToArgRects(const D3DRECT* rects, std::size_t count)
{
    if (!rects)
        return static_cast<const void*>(nullptr);
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < count; ++i)
    {
        values.push_back(rects[i].x1);
        values.push_back(rects[i].y1);
        values.push_back(rects[i].x2);
        values.push_back(rects[i].y2);
    }
    return values;
}

std::string FormatArg(const CallArg& arg)
{
    return std::visit(ArgFormatter{}, arg);
}

// Gives the method with its arguments and adds the result only for a failure, for example
// "Present(null) -> 0x80004005". Success codes other than S_OK are not shown either. The object's
// name is left out; Dump puts it in front.
std::string DeviceCall::Text() const
{
    std::string text = method + "(";
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        if (i)
            text += ", ";
        text += FormatArg(args[i]);
    }
    text += ")";
    if (FAILED(result))
        text += " -> " + Hex(static_cast<unsigned long>(result));
    return text;
}

// An empty filter matches each call, which is how the queries return the whole log.
bool DeviceCall::Matches(std::string_view filter) const
{
    return filter.empty() || NamesCall(filter, object, method);
}

std::size_t CDeviceCallLog::Begin(const char* object, const void* self, const char* method,
                                  std::vector<CallArg> args)
{
    // The largest index stands for "not recorded". The caller can pass it on to Finish without
    // checking, because Finish ignores an index past the end.
    if (!m_recording)
        return static_cast<std::size_t>(-1);
    DeviceCall call;
    call.object = object;
    call.self = self;
    call.method = method;
    call.args = std::move(args);
    m_calls.push_back(std::move(call));
    // The index of the new entry, not a pointer to it, since the vector may move its entries when
    // it grows. Other calls may be added before this one is finished.
    return m_calls.size() - 1;
}

void CDeviceCallLog::Finish(std::size_t call, HRESULT result, const void* created)
{
    if (call >= m_calls.size())
        return;
    m_calls[call].result = result;
    m_calls[call].created = created;
}

// Searches from the newest entry back and changes one entry at most. An address can be used again
// after an object is gone, and the latest call that returned it is the one meant. Without a match
// the log stays as it is.
void CDeviceCallLog::ReplaceCreated(const void* created, const void* replacement)
{
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
    {
        if (it->created == created)
        {
            it->created = replacement;
            return;
        }
    }
}

// Has a side effect: asking uses up the counters. After Fail("Present", E_FAIL, 2, 1) the first
// call passes, the second and third fail, and the fourth passes because the fault was removed.
// Works the same whether or not calls are being recorded.
std::optional<HRESULT> CDeviceCallLog::TakeFault(const std::string& object, const std::string& method)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it)
    {
        if (!NamesCall(it->method, object, method))
            continue;
        // A fault that is still skipping counts this call and lets the search go on, so a later
        // fault for the same method can fire on the same call or count it too.
        if (it->skip > 0)
        {
            --it->skip;
            continue;
        }
        // Copied before the erase below, which makes `it` invalid.
        const HRESULT result = it->result;
        // A permanent fault is tested first and is not counted down; others are removed after
        // their last use.
        if (it->remaining != kAlways && --it->remaining <= 0)
            m_faults.erase(it);
        return result;
    }
    // Reached when no counted fault fired. The first rule that returns a value decides, and rules
    // are not used up.
    for (const FaultRule& rule : m_rules)
    {
        if (std::optional<HRESULT> result = rule(object, method))
            return result;
    }
    return std::nullopt;
}

void CDeviceCallLog::Fail(const std::string& method, HRESULT result, int times, int skip)
{
    // Needed because TakeFault returns the result before it considers the entry used up, so a
    // fault with a count of 0 would still fire.
    if (times == 0)
        return;
    // A negative count makes the fault permanent; it stays until StopFailing or ClearFaults
    // removes it.
    m_faults.push_back({method, result, times < 0 ? kAlways : times, skip});
}

// Compares the name exactly as it was given to Fail: a fault set for "Device::Present" is not
// removed by "Present". Rules are not touched.
void CDeviceCallLog::StopFailing(const std::string& method)
{
    std::erase_if(m_faults, [&](const Fault& fault) { return fault.method == method; });
}

// Removes counted faults and rules together; the recorded calls stay.
void CDeviceCallLog::ClearFaults()
{
    m_faults.clear();
    m_rules.clear();
}

void CDeviceCallLog::AddFaultRule(FaultRule rule)
{
    m_rules.push_back(std::move(rule));
}

std::vector<DeviceCall> CDeviceCallLog::Calls(std::string_view filter) const
{
    return CallsSince(0, filter);
}

// `mark` is an index into the log, so the number of calls recorded at some moment selects those
// made after it. A mark past the end gives an empty list. The entries are copies, and later calls
// do not change them.
std::vector<DeviceCall> CDeviceCallLog::CallsSince(std::size_t mark, std::string_view filter) const
{
    std::vector<DeviceCall> calls;
    for (std::size_t i = mark; i < m_calls.size(); ++i)
    {
        if (m_calls[i].Matches(filter))
            calls.push_back(m_calls[i]);
    }
    return calls;
}

std::vector<std::string> CDeviceCallLog::Texts(std::string_view filter) const
{
    return TextsSince(0, filter);
}

// Formats only the entries that pass the filter, in the order of the calls.
std::vector<std::string> CDeviceCallLog::TextsSince(std::size_t mark, std::string_view filter) const
{
    std::vector<std::string> texts;
    for (std::size_t i = mark; i < m_calls.size(); ++i)
    {
        if (m_calls[i].Matches(filter))
            texts.push_back(m_calls[i].Text());
    }
    return texts;
}

std::vector<std::string> CDeviceCallLog::Methods() const
{
    std::vector<std::string> names;
    for (const DeviceCall& call : m_calls)
        names.push_back(call.method);
    return names;
}

std::size_t CDeviceCallLog::Count(std::string_view filter) const
{
    std::size_t count = 0;
    for (const DeviceCall& call : m_calls)
        count += call.Matches(filter) ? 1 : 0;
    return count;
}

// One line per call with the object's name in front, such as "Device: Present(null)", since Text
// alone does not tell which object was called.
std::string CDeviceCallLog::Dump() const
{
    std::string text;
    for (const DeviceCall& call : m_calls)
        text += call.object + ": " + call.Text() + "\n";
    return text;
}
}  // namespace TestSupport
