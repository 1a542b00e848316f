// Where the tools write their results, handled as careful Unix tools do.
//
// A regular file (or a new name) is written under a temporary name beside it and renamed
// over it only once complete, so that a reader never sees half a file and a failure leaves
// an earlier file as it was. Anything else is written straight into: a device, a FIFO or a
// socket is never replaced by a file, and nothing is renamed over it. A symbolic link is
// followed, and the file is committed where it points; the link itself stays. "-" is
// standard output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

enum class OutputKind {
  renamed,          // a regular file or a new one, written under a temporary name
  direct,           // a device, FIFO or other special file, written straight into
  standard_output,  // "-"
};

struct OutputFile {
  std::string name;    // as given, for messages; "standard output" for "-"
  std::string target;  // where the bytes end up: the name with its symbolic links followed
  OutputKind kind = OutputKind::renamed;
  int fd = -1;    // open for writing once output_open succeeded
  int slot = -1;  // the temporary's entry in the clean-up table, or -1
};

// Decides how to write to the name and opens it: the temporary beside the target, or the
// special file or standard output itself. A file that is replaced keeps its mode. Refuses a
// directory, and (when input is given) the input file itself. Says why on
// standard error as "PROGRAM: cannot write 'NAME': WHY" and returns false.
bool output_open(const char* program, const char* name, OutputFile& out,
                 const char* input = nullptr);

// A scratch file of the tool's own under dir, named after stem, that is never committed:
// made fresh (never through an existing name or link) and removed by output_discard or on
// a signal.
bool output_open_scratch(const char* program, const std::string& dir, const char* stem,
                         OutputFile& out);

// Whether the output is where standard output goes ("-", /dev/stdout, or the same file by
// another name): what the tool has to say must then go elsewhere. Asked before the commit.
bool output_is_standard_output(const OutputFile& out);

// For binary outputs: a terminal is refused, as the bytes would garble the screen. False after
// saying so ("PROGRAM: cannot write 'NAME': it is a terminal ...").
bool output_refuse_terminal(const char* program, const OutputFile& out);

// The path under which the bytes are being written: the temporary, or the target itself.
const char* output_writing_path(const OutputFile& out);

// Writes all of the bytes; false with errno set when that fails. A reader that went away
// (EPIPE) ends the tool, as output_signals_install says.
bool output_write(OutputFile& out, const void* bytes, size_t length);
// The same for any file descriptor, such as a pipe to an encoder.
bool output_write_fd(int fd, const void* bytes, size_t length);

// Closes the output and, for a temporary, renames it over the target. On failure says why,
// removes the temporary and returns false.
bool output_commit(const char* program, OutputFile& out);

// Closes the output and removes its temporary, if any: nothing of it is left.
void output_discard(OutputFile& out);

// A directory to write into, made if it is missing. made says whether this call made it,
// in which case it is removed again should the tool be interrupted before output_dir_keep.
bool output_dir_make(const char* program, const std::string& path, bool& made);
// Removes a directory that output_dir_make made, once whatever was written into it is gone.
void output_dir_remove(const std::string& path, bool made);
// The directory stays: its content is complete.
void output_dir_keep();

// On SIGINT, SIGTERM and SIGHUP (those not ignored when the tool started): stops the child
// named by output_child (if any), removes the temporaries and a directory made for the
// output, and dies of the signal. SIGPIPE and SIGXFSZ are ignored, so that a file-size limit
// is reported as a failed write; a reader going away ends the tool after the same clean-up,
// by SIGPIPE, unless SIGPIPE was ignored when the tool started (see signals_pipe_fatal).
void output_signals_install();
// A child process (an encoder writing into the temporaries) to stop along with the tool
// on those signals; 0 for none.
void output_child(pid_t pid);
