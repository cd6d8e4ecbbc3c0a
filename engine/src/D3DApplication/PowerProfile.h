#pragma once

// The system's power header has no include guard: every source takes it
// through here so sources built together see it once.
#include <windows.h>

#include <powrprof.h>
