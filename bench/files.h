// Files and directories for the benchmark, through POSIX calls; any failure ends it.
#ifndef SOUNDEXT_BENCH_FILES_H
#define SOUNDEXT_BENCH_FILES_H

#include <string>
#include <vector>

#include "tools/d88_builder.h"

namespace bench {

using d88test::Bytes;

// Prints what failed, with the system's reason, and ends the benchmark with status 2.
[[noreturn]] void die(const std::string& what);

Bytes read_all(const std::string& path);  // empty when the file cannot be read
void write_file(const std::string& path, const Bytes& bytes);
std::vector<std::string> list_dir(const std::string& dir);  // sorted, without "." and ".."
void make_dir(const std::string& dir);
bool is_dir(const std::string& path);  // not following a symbolic link
void remove_tree(const std::string& dir);
std::string fresh_temp_dir(const char* prefix);  // under $TMPDIR or /tmp
std::string on_path(const char* name);           // a program found on PATH, or empty
std::string self_path(const char* argv0);        // this program's own file

}  // namespace bench

#endif
