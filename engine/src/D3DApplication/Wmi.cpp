/*
 * Connects to a WMI namespace and passes the objects a WQL query finds to a callback.
 * ForEachWmiObject takes the services pointer that WithWmiNamespace lends to its callback. Both
 * release their interfaces once the callback returns, so one that is to be kept needs its own
 * AddRef. COM must already be initialised on the calling thread, or creating the locator fails.
 */
#include "D3DApplication/Wmi.h"

#include "Graphics/D3DUtil.h"
#include "Utils/DynamicCalls/DynamicCalls.h"

namespace
{
void SetWmiProxyBlanket(IWbemServices* services)
{
    // When the function cannot be had, the proxy keeps its default security and the queries are
    // still tried.
    if (const auto setBlanket = DynamicCalls::CoSetProxyBlanket())
        setBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}
}  // namespace

bool WithWmiNamespace(const wchar_t* nameSpace, const std::function<void(IWbemServices*)>& use)
{
    IWbemLocator* locator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator))))
        return false;
    IWbemServices* services = nullptr;
    const ScopedBstr name(nameSpace);
    const bool connected =
        SUCCEEDED(locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) && services;
    if (connected)
    {
        SetWmiProxyBlanket(services);
        use(services);
    }
    ReleaseAndClear(services);
    ReleaseAndClear(locator);
    // True means that the connection was made and the callback ran, not that a query found
    // anything.
    return connected;
}

void ForEachWmiObject(IWbemServices* services, const wchar_t* query,
                      const std::function<bool(IWbemClassObject*)>& visit)
{
    IEnumWbemClassObject* enumerator = nullptr;
    const ScopedBstr language(L"WQL");
    const ScopedBstr text(query);
    if (FAILED(services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                   &enumerator)) ||
        !enumerator)
        return;
    for (;;)
    {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        // The end of the results is a success code with a count of 0, so FAILED alone would not
        // end the loop. The query returns before it has finished, so its errors can also turn up
        // here and end the loop the same way.
        if (FAILED(enumerator->Next(WBEM_INFINITE, 1, &object, &returned)) || returned == 0 || !object)
            break;
        const bool more = visit(object);
        object->Release();
        if (!more)
            break;
    }
    enumerator->Release();
}
