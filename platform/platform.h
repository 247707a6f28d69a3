// The few things the programs need from the operating system beyond standard C++, kept in one
// place: platform_posix.cpp and platform_windows.cpp implement them.
#ifndef SOUNDEXT_PLATFORM_H
#define SOUNDEXT_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>  // AT_FDCWD
#endif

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

// A directory that names are found in: the current directory, or one the caller holds open.
// POSIX: a descriptor (not owned here), so every name is resolved against the directory itself
// whatever becomes of its path; Windows: its path, put before each name.
class Directory {
public:
    // The process's current directory.
    Directory() = default;
#ifdef _WIN32
    explicit Directory(std::string path) : path_(std::move(path)) {}
    // The path of `name` in the directory.
    std::string path_of(const char* name) const;
    // The directory's own path: "." for the current directory.
    std::string path() const { return path_.empty() ? std::string(".") : path_; }
#else
    explicit Directory(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
#endif

private:
#ifdef _WIN32
    std::string path_;  // "" for the current directory
#else
    int fd_ = AT_FDCWD;
#endif
};

// A directory opened by its path (UTF-8) and held until this object goes: what a caller hands
// a run as its output directory.
class OpenDirectory {
public:
    explicit OpenDirectory(const char* path);
    ~OpenDirectory();
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    // False when `path` names no directory that can be opened.
    bool is_open() const { return open_; }
    Directory directory() const { return directory_; }

private:
    bool open_ = false;
    Directory directory_;
};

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
// The file `name` in `dir`, the same way; and the directory itself.
FileId file_id(const Directory& dir, const char* name);
FileId file_id(const Directory& dir);

// What lies at a path that an output is about to replace.
struct ExistingFile {
    FileId id;                     // id.exists is false when nothing is there
    bool write_protected = false;  // the running user may not write it (POSIX: access() says
                                   // so; Windows: its read-only attribute)
    int permissions = -1;          // its POSIX permission bits (0777 at most) when it is a
                                   // regular file, else -1
    long long owner = -1;          // POSIX: the user and group owning the name's entry
    long long group = -1;
};
ExistingFile existing_file(const Directory& dir, const char* name);

// Gives the newly written `file` (flushed, still open) the permission bits, owner and group of
// the file it replaces. Never a set-user-ID, set-group-ID or sticky bit; the owner and group
// where the system allows (else the group alone, else the running user's). False when the
// permission bits cannot be applied and the file's own would grant a right the old file did
// not: the file must then not replace the old one. On Windows, where a read-only file is never
// replaced, there is nothing to keep.
bool keep_owner_and_permissions(std::FILE* file, const ExistingFile& replaced);

// Writes console text to `stream`: the Shift_JIS bytes wherever the stream is not a terminal.
// On a POSIX terminal the encoding follows the name of the user's locale (LC_ALL, else
// LC_CTYPE, else LANG, whether or not it is installed): Shift_JIS for a Shift_JIS codeset,
// EUC-JP for an EUC-JP one, UTF-8 otherwise. On a Windows console the UTF-8 form as Unicode.
// Both forms hold the same text; text the same in both forms is written as it is.
void write_text(std::FILE* stream, const char* shift_jis, const char* utf8);

// The characters that end a directory in a path.
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\";
#else
constexpr const char* kPathSeparators = "/";
#endif

// How much of `path` names its directory: up to and including the last separator (on Windows
// also a drive's "C:"); 0 for a name in the current directory.
std::size_t directory_part_length(const char* path);

// What a path names, following symbolic links.
enum class PathKind { nothing, folder, other };
PathKind path_kind(const char* path);
// Makes the folder `path`, whose parent must exist, with the rights a new folder gets there
// (the umask's; on Windows the parent's); false when it cannot be made.
bool make_folder(const char* path);
// Whether `stream` is a terminal (on Windows, a console).
bool is_terminal(std::FILE* stream);

// Whether this process has its console window to itself, with standard input reading from it
// (see console_window.h): on Windows, as when Explorer starts it; never elsewhere.
bool console_window_is_own();
// Waits for a line of standard input (Enter), or its end.
void wait_for_enter();

// ---------------------------------------------------------------------------------------------
// The scratch directory: output files are written in it, then moved over their final names.
// It and the file being written in it exist only while the run does. Whatever ends the run
// removes them: the run itself (ScratchDir::remove), or an interruption while it is watched for,
// after which the process ends as the interruption would have ended it. POSIX: every signal
// that would end the process and may be caught (a crash's too); Windows: Ctrl-C, Ctrl-Break,
// closing the console.

// Starts and stops watching for interruptions; stopping restores what was there before.
// While watched, a write past a file-size limit fails instead of ending the process. Calls
// nest: only the outermost pair starts and stops, so a program may watch for the whole of its
// work and each run inside it for its own.
void watch_interruptions();
void stop_watching_interruptions();

// Watches for interruptions while it lives.
class InterruptionsWatched {
public:
    InterruptionsWatched() { watch_interruptions(); }
    ~InterruptionsWatched() { stop_watching_interruptions(); }
    InterruptionsWatched(const InterruptionsWatched&) = delete;
    InterruptionsWatched& operator=(const InterruptionsWatched&) = delete;
};

// A scratch directory "soundext-<12 random letters and digits>.tmp" in a given directory, made
// when first needed. A name already in use is never taken: another one is drawn. On POSIX it is
// readable and writable by this user alone whatever the umask, and held by a descriptor from
// then on, so its files never go through whatever may be put at its name later; on Windows it
// has the rights its directory passes on. One at a time in a process: an interruption's
// handler finds it (and the file being written in it) in storage of its own. The object removes
// it as it goes, if remove() did not.
class ScratchDir {
public:
    explicit ScratchDir(Directory parent) : parent_(std::move(parent)) {}
    ~ScratchDir() { remove(); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Makes the directory, unless it is made already. False when none can be made (or another
    // scratch directory of this process is there).
    bool make();
    // Removes the scratch file and directory, if any, and forgets them. False when the
    // directory was there and could not be removed.
    bool remove();
    // Whether the directory is there, made by this object and not removed since.
    bool made() const { return made_; }
    // Its name, "" before any is made; still there after a failed removal.
    const char* name() const { return name_.c_str(); }
    const Directory& parent() const { return parent_; }

private:
    Directory parent_;
    std::string name_;
    bool made_ = false;
};

// A file in a scratch directory (made first when need be), which an interruption removes for
// as long as this object lives; the object removes it too as it goes, unless it was moved over
// its final name. One at a time.
class ScratchFile {
public:
    ScratchFile(ScratchDir& dir, const char* name);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // False when there is no scratch directory or the name does not fit.
    bool ready() const { return ready_; }
    // The file, made empty for writing, with the mode that opening it with "wb" gives; null
    // when it cannot be made. Closed by the caller before move_to().
    std::FILE* create();
    // Moves the file over `target` in `dir`, which must lie on the scratch directory's file
    // system: its parent, or a folder beside or below it.
    bool move_to(const Directory& dir, const char* target);

private:
    ScratchDir* dir_ = nullptr;
    bool ready_ = false;
};

// A point where the run may end at once: if an interruption has come and has not ended the
// process already (Windows hands it to the run from another thread), removes the scratch and
// ends the process as the interruption would. Call it with no scratch file open. (On POSIX a
// signal ends the process as it comes, so there is nothing to do.)
void end_if_interrupted();

}  // namespace platform

#endif
