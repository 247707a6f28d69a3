// The few things the programs need from the operating system beyond standard C++, kept in one
// place: platform_posix.cpp and platform_windows.cpp implement them.
#ifndef SOUNDEXT_PLATFORM_H
#define SOUNDEXT_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// The command line's arguments as UTF-8 strings. On Windows they come from the wide command
// line, so a name opens whatever the code page; elsewhere they are the bytes received.
class Arguments {
public:
    Arguments(int argc, char** argv);
    int count() const { return static_cast<int>(text_.size()); }
    char** values() { return values_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> values_;  // into text_, ending in a null pointer
};

// The program's name for its version line: argv[0] without its directory (and on Windows
// without ".exe"); "soundext" when there is none.
std::string program_name(const char* argv0);

// Opens the file at `path` (UTF-8) for binary reading. Null when it cannot be opened or is a
// directory. `seekable` tells whether reads may seek in it: false for a pipe, a FIFO, a
// terminal or another device that delivers its bytes only once, in order.
std::FILE* open_for_reading(const char* path, bool& seekable);

// What tells one file from another: device and inode, or volume serial and file index.
struct FileId {
    bool exists = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId& other) const {
        return exists && other.exists && volume == other.volume && index == other.index;
    }
};
// The file that `path` names, following symbolic links; `exists` is false when none.
FileId file_id(const char* path);

// What lies at a path that an output is about to replace.
struct ExistingFile {
    FileId id;                     // id.exists is false when nothing is there
    bool write_protected = false;  // the running user may not write it (POSIX: access() says
                                   // so; Windows: its read-only attribute)
    unsigned permissions = 0;      // its POSIX permission bits, when it is a regular file
};
ExistingFile existing_file(const char* path);

// Gives the file at `path` the permission bits of the file it replaces, so that the new file
// keeps who may read and write it (POSIX; on Windows, where a read-only file is never replaced,
// it does nothing).
void keep_permissions(const char* path, const ExistingFile& replaced);

// Writes console text to `stream`: the Shift_JIS bytes wherever the stream is not a terminal;
// on a POSIX terminal whose locale's character set is UTF-8 the UTF-8 form instead; on a
// Windows console the UTF-8 form as Unicode. Both forms hold the same text.
void write_text(std::FILE* stream, const char* shift_jis, const char* utf8);

// ---------------------------------------------------------------------------------------------
// The scratch directory: output files are written in it, then moved over their final names.
// It and the file being written in it exist only while the run does. Whatever ends the run
// removes them: the run itself (remove_scratch), or an interruption while it is watched for
// (POSIX: SIGINT, SIGTERM, SIGHUP, SIGPIPE; Windows: Ctrl-C, Ctrl-Break, closing the console),
// after which the process ends as the interruption would have ended it.

// Starts and stops watching for interruptions; stopping restores what was there before.
// While watched, a write past a file-size limit fails instead of ending the process.
void watch_interruptions();
void stop_watching_interruptions();

// Makes the scratch directory "soundext-<12 random letters and digits>.tmp" in the current
// directory, unless it is made already. A name already in use is never taken: another one is
// drawn. False when no directory can be made.
bool make_scratch_dir();
// The path for the file `name` in the scratch directory, noted as the file an interruption
// removes until forget_scratch_file(). Null when `name` does not fit.
const char* scratch_file(const char* name);
// The scratch file is gone (moved over its final name or removed).
void forget_scratch_file();
// Removes the scratch file and directory, if any, and forgets them.
void remove_scratch();

// A point where the run may end at once: if an interruption has come and has not ended the
// process already (Windows hands it to the run from another thread), removes the scratch and
// ends the process as the interruption would. Call it with no scratch file open.
void end_if_interrupted();

}  // namespace platform

#endif
