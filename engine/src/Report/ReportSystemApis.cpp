#include "Report/ReportSystemApis.h"

#include "Utils/DynamicCalls/DynamicCalls.h"

bool IsProcessShuttingDown()
{
    // ntdll is resident: nothing is loaded here, so this is safe to ask
    // during teardown.
    static const auto inProgress = DynamicCalls::RtlDllShutdownInProgress();
    return inProgress && inProgress() != FALSE;
}
