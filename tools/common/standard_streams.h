// The tools' standard input, output and error, checked as careful tools check them.
#pragma once

// A standard stream the tool was started without (closed by the caller, as with ">&-") gets
// /dev/null opened the wrong way round in its place, so that the tool's own files never take
// its number and a write to it fails (EBADF) as it would have. Standard output's writes then go
// through the tool's own function, which keeps the reason of the first that failed: stdio's
// buffer may go out mid-text, and errno is long overwritten when the tool ends. Call first thing.
void standard_streams_guard();

// Flushes standard output and says on standard error when anything written to it was lost
// ("> /dev/full", a closed output), with the first failed write's reason: exit_failure then,
// exit_ok otherwise.
int standard_output_finish(const char* program);
