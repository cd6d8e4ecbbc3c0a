#pragma once

// Dialog 199 of the crash report and its controls.
#define IDD_CRASH_REPORT 199
#define IDC_CRASH_DONT_SEND 200
#define IDC_CRASH_TEXT 201
#define IDC_CRASH_SEND 202
#define IDC_CRASH_DETAILS 203
