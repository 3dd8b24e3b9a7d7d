// Small helpers for tests that work with files: fresh temporary folders, whole-file reads and
// writes, and running a command.
#pragma once

#include <string>

// A new empty folder under the test output folder (KX_TEST_OUTPUT, else /tmp), unique per call.
// It is removed with everything in it when the process that made it exits.
std::string make_temp_folder(const char *tag);

// Whole file as bytes; empty when it cannot be read.
std::string read_file_bytes(const std::string &path);

// Writes bytes to path (creating or emptying it); false on failure.
bool write_file_bytes(const std::string &path, const std::string &bytes);

// The names in folder (not "." nor ".."), sorted byte-wise, each followed by a newline, as
// "ls -A" lists them in the C locale; empty when folder cannot be read.
std::string folder_names(const std::string &folder);

// The names in folder that end in ".new", as folder_names gives them: the temporary files
// that whole-file saves left there.
std::string temporaries_left(const std::string &folder);

// name with the letters picked by the bits of k in capitals: the file layer finds a file
// whatever the letter case of its name.
std::string letter_case(const std::string &name, int k);

// path in single quotes for a shell command line, whatever it holds.
std::string shell_quoted(const std::string &path);

// A name for path (a file or folder) without spaces, for tools that cannot take a space in a
// path even when it is quoted (povray's switches): a link to it in a new folder under /tmp,
// removed with the other temporary folders. The checkout, and with it the test output, may
// lie anywhere.
std::string spaceless_alias(const std::string &path);

// Runs a shell command line written by the test itself and returns its standard output; the
// exit status goes to *status when given.
std::string run_command(const std::string &command, int *status = nullptr);

// Runs tool (a path) with arguments (already quoted for the shell, may be empty) and then a new
// temporary folder named after tag, into which the tool writes; returns the folder. The tool's
// exit status goes to *status, its output (standard error included) to *output.
std::string run_tool_into_temp_folder(const std::string &tool, const std::string &arguments,
                                      const char *tag, int *status, std::string *output);
