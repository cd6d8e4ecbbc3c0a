#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Crash capture: the unhandled-exception filter writes a minidump of the
// process and hands over to the crash hook, which the shell fills to offer a
// report from a fresh copy of the program.

// A hook slot: a callback without arguments, or nothing. A hook may run on
// any thread, in a damaged process; one that returns lets the caller go on.
using CrashHookFunction = void (*)();

// Called after the dump (written or not), by LogException, and by the frame
// after each fatal start-up error it logs.
extern CrashHookFunction CrashHook;
// Called when the user chose to send a crash report, before the mail is built.
extern CrashHookFunction PreSendHook;

// The unhandled-exception filter. Notes the crash and its exception code in
// the crash note file (below), writes "minidump.dmp" into the
// temporary folder with the system's DbgHelp, then calls CrashHook; returns
// EXCEPTION_EXECUTE_HANDLER when the dump was written, else
// EXCEPTION_CONTINUE_SEARCH. It does nothing else: no dialog, no network.
// One crash is handled per process: a second thread that crashes meanwhile
// waits until the hook (or the system) ends the process.
LONG WINAPI WriteMiniDump(EXCEPTION_POINTERS* exception);

// How long the handling of one crash (the dump, then the hook) may take
// before the process is ended anyway, with exit code 1. A dump takes some
// seconds, many more on a loaded machine; a handling past this is stuck: a
// thread that crashed while holding the heap's lock, say, keeps the dump
// writer or the start of the report copy waiting for ever.
constexpr DWORD kCrashHandlingLimitMs = 120000;

// Makes the crash capture ready at start-up, so that a crash neither loads a
// library in a damaged process nor waits for the symbols of every module:
// loads DbgHelp from the system folder, makes the process known to its
// symbol handler and fixes the dump's path. It also starts a thread that
// waits for a stack overflow of any thread: such a crash leaves its thread
// no stack for the dump (under Wine not even for the system to call the
// filter), so it is caught as it happens and this thread writes the dump and
// calls CrashHook; when the hook returns the process ends with the
// exception's code. A third thread ends the process once the handling of a
// crash has taken longer than the limit (counted from the crash, never from
// the start), after a line in the crash note file. Optional: without it the
// filter does what it can on the crashed thread, for as long as that takes.
// True when the dump function is there.
//
// The crash note file, in which a crash says that it happened and, when its
// handling ran out of time, that too, is the file the main log writes at the
// moment of the crash, the one a crash report attaches: the notes follow the
// log when it moves off a full disk, and go nowhere while it has no file.
bool PrepareMiniDump(DWORD handlingLimitMs = kCrashHandlingLimitMs);

// A crash note file of the caller's own instead of the main log's (UTF-8
// path; empty: none, as for a run that hands its log over to another copy).
// It is opened here, because by the crash the heap may not be usable.
void SetCrashNoteFile(const std::string& path);

// "<temporary folder>minidump.dmp", or ".\minidump.dmp" when the temporary
// folder cannot be had; UTF-8.
std::string MiniDumpPath();
// The same from a given temporary folder (null: it could not be had), into a
// caller's buffer without touching the heap; false when it does not fit.
bool BuildMiniDumpPath(const char* temporaryFolder, char* buffer, std::size_t size);

// Writes the exception, the faulting thread's stack (40 lines of 10 words,
// never past the stack's end) and its registers to the log, then calls
// CrashHook; returns 1.
LONG LogException(EXCEPTION_POINTERS* exception);
