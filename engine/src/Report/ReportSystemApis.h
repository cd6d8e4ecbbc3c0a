#pragma once

// The system's state the usage statistics ask at run time. The functions come
// through the dynamic-call list (Utils/DynamicCalls).

// True while the process is ending and its libraries are being unloaded: the
// network library may already be gone.
bool IsProcessShuttingDown();
