#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

// The anonymous identity of usage statistics, shared by both programs through
// the registry values of ReportSettings.h. Main thread only.

// True when "DisableAnalytics" exists, whatever its type or content.
bool IsAnalyticsDisabled();

struct ClientGuidResult
{
    std::string id;
    // This call made the id (the run is a first visit).
    bool isNew = false;
};

// The stored "ClientGuid" (possibly empty, never replaced). When there is
// none a fresh one is made and stored; when it cannot be stored the id is
// empty and nothing is remembered.
ClientGuidResult GetClientGuid();

// "SessionCount" plus one (1 when missing or not a plain decimal number that
// fits), written back; a failed write still returns the new count.
int32_t IncrementSessionCount();

// The count that follows a stored text: 1 unless the text is decimal and the
// next number still fits a signed 32-bit integer.
int32_t NextSessionCount(const std::optional<std::string>& stored);

// 36 upper-case characters: "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
std::string FormatClientGuid(const GUID& guid);

// True when the text is not empty and holds only the digits 0 to 9.
bool IsDigitString(const std::string& text);
