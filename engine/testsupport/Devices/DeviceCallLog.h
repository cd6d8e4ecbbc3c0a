#pragma once

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace TestSupport
{
// One recorded argument. Numbers and enums keep their value, interface and
// other pointers their address (nullptr for a null pointer), and the structs
// and arrays a device call reads are copied, so a test can compare them after
// the caller's memory is gone.
using CallArg = std::variant<std::uint32_t, std::int32_t, float, const void*, std::vector<float>,
                             std::vector<std::int32_t>, D3DMATRIX, D3DLIGHT9, D3DVIEWPORT9, D3DMATERIAL9, RECT,
                             D3DCLIPSTATUS9, D3DPRESENT_PARAMETERS, GUID>;

CallArg ToArg(unsigned int value);
CallArg ToArg(unsigned long value);
CallArg ToArg(int value);
CallArg ToArg(float value);
CallArg ToArg(const D3DMATRIX* value);
CallArg ToArg(const D3DLIGHT9* value);
CallArg ToArg(const D3DVIEWPORT9* value);
CallArg ToArg(const D3DMATERIAL9* value);
CallArg ToArg(const RECT* value);
CallArg ToArg(const D3DCLIPSTATUS9* value);
CallArg ToArg(const D3DPRESENT_PARAMETERS* value);
inline CallArg ToArg(D3DPRESENT_PARAMETERS* value)
{
    return ToArg(static_cast<const D3DPRESENT_PARAMETERS*>(value));
}
CallArg ToArg(const GUID& value);
template <class E>
    requires std::is_enum_v<E>
CallArg ToArg(E value)
{
    return static_cast<std::uint32_t>(value);
}
template <class T>
CallArg ToArg(T* value)
{
    return static_cast<const void*>(value);
}
// Arrays with a count: copied (a null pointer is recorded as one).
CallArg ToArgFloats(const float* values, std::size_t count);
CallArg ToArgInts(const int* values, std::size_t count);
// D3DRECTs as x1, y1, x2, y2 quadruples.
CallArg ToArgRects(const D3DRECT* rects, std::size_t count);

std::string FormatArg(const CallArg& arg);

// One call that reached a recording object.
struct DeviceCall
{
    std::string object;  // "Device", "Direct3D", "VertexBuffer", "Texture", ...
    const void* self = nullptr;
    std::string method;
    std::vector<CallArg> args;
    HRESULT result = S_OK;
    // The interface a successful Create*/Get* call handed out, if any.
    const void* created = nullptr;

    // Typed access; a mismatch throws std::logic_error (gtest reports it as a failure).
    template <class T>
    const T& As(std::size_t index) const
    {
        if (index >= args.size())
            throw std::logic_error(method + ": no argument " + std::to_string(index));
        if (const T* value = std::get_if<T>(&args[index]))
            return *value;
        throw std::logic_error(method + ": argument " + std::to_string(index) + " has another type: " + Text());
    }
    std::uint32_t U(std::size_t index) const { return As<std::uint32_t>(index); }
    std::int32_t I(std::size_t index) const { return As<std::int32_t>(index); }
    float F(std::size_t index) const { return As<float>(index); }
    const void* P(std::size_t index) const { return As<const void*>(index); }

    // "SetRenderState(7, 1)"; failed calls end with " -> 0x8876086c".
    std::string Text() const;
    // "Device::SetRenderState"
    std::string QualifiedName() const { return object + "::" + method; }
    // A filter matches either the bare method name or "Object::Method".
    bool Matches(std::string_view filter) const;
};

// The shared record of a test device, its Direct3D object and the fake
// resources they create, plus the faults to inject. Main thread only.
class CDeviceCallLog
{
public:
    static constexpr int kAlways = -1;
    using FaultRule = std::function<std::optional<HRESULT>(const std::string& object, const std::string& method)>;

    // Recording side (used by the recording objects).
    std::size_t Begin(const char* object, const void* self, const char* method, std::vector<CallArg> args);
    void Finish(std::size_t call, HRESULT result, const void* created);
    // A wrapper handed out in place of what the last matching call created.
    void ReplaceCreated(const void* created, const void* replacement);
    // The injected failure for this call, if one is due (consumes one use).
    std::optional<HRESULT> TakeFault(const std::string& object, const std::string& method);

    // Faults: `method` is a bare name ("Lock") or "Object::Method"
    // ("VertexBuffer::Lock"). The call fails with `result` `times` times
    // (kAlways: until StopFailing) after `skip` matching calls went through.
    void Fail(const std::string& method, HRESULT result, int times = 1, int skip = 0);
    void FailAlways(const std::string& method, HRESULT result) { Fail(method, result, kAlways); }
    void StopFailing(const std::string& method);
    void ClearFaults();
    // Rules decide per call (after the fixed faults); return nullopt to let it through.
    void AddFaultRule(FaultRule rule);

    // Reading the record.
    const std::vector<DeviceCall>& Calls() const { return m_calls; }
    std::vector<DeviceCall> Calls(std::string_view filter) const;
    std::vector<DeviceCall> CallsSince(std::size_t mark, std::string_view filter = {}) const;
    std::vector<std::string> Texts(std::string_view filter = {}) const;
    std::vector<std::string> TextsSince(std::size_t mark, std::string_view filter = {}) const;
    std::vector<std::string> Methods() const;
    std::size_t Count(std::string_view filter) const;
    // A position in the record, for CallsSince/TextsSince.
    std::size_t Mark() const { return m_calls.size(); }
    void Clear() { m_calls.clear(); }
    // While off, calls go through (and faults apply) but nothing is recorded.
    void SetRecording(bool on) { m_recording = on; }
    bool IsRecording() const { return m_recording; }
    // Every call, one line each, for failure messages.
    std::string Dump() const;

private:
    struct Fault
    {
        std::string method;
        HRESULT result;
        int remaining;
        int skip;
    };

    std::vector<DeviceCall> m_calls;
    std::vector<Fault> m_faults;
    std::vector<FaultRule> m_rules;
    bool m_recording = true;
};

// Pauses recording for a scope (set-up calls a test does not want to see).
class CPauseRecording
{
public:
    explicit CPauseRecording(CDeviceCallLog& log) : m_log(log), m_was(log.IsRecording()) { log.SetRecording(false); }
    ~CPauseRecording() { m_log.SetRecording(m_was); }
    CPauseRecording(const CPauseRecording&) = delete;
    CPauseRecording& operator=(const CPauseRecording&) = delete;

private:
    CDeviceCallLog& m_log;
    bool m_was;
};
}  // namespace TestSupport
