#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/console_encoding.h"
#include "platform/platform.h"
#include "platform/scratch_name.h"
#include "platform/scratch_system.h"

namespace platform {

Arguments::Arguments(int argc, char** argv) {
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) text_.emplace_back(argv[i]);
    for (std::string& arg : text_) values_.push_back(&arg[0]);
    values_.push_back(nullptr);
}

std::string program_name(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0') return "soundext";
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

std::size_t directory_part_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? static_cast<std::size_t>(slash - path) + 1 : 0;
}

PathKind path_kind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::nothing : PathKind::other;
    return S_ISDIR(info.st_mode) ? PathKind::folder : PathKind::other;
}

bool make_folder(const char* path) { return mkdir(path, 0777) == 0; }

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool console_window_is_own() { return false; }

void wait_for_enter() {}

std::FILE* open_for_reading(const char* path, bool& seekable) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    seekable = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
    return file;
}

namespace {

FileId id_of(const struct stat& info) {
    FileId id;
    id.exists = true;
    id.volume = static_cast<std::uint64_t>(info.st_dev);
    id.index = static_cast<std::uint64_t>(info.st_ino);
    return id;
}

}  // namespace

OpenDirectory::OpenDirectory(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    directory_ = Directory(fd);
    open_ = true;
}

OpenDirectory::~OpenDirectory() {
    if (open_) close(directory_.fd());
}

FileId file_id(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 ? id_of(info) : FileId();
}

FileId file_id(const Directory& dir, const char* name) {
    struct stat info;
    return fstatat(dir.fd(), name, &info, 0) == 0 ? id_of(info) : FileId();
}

FileId file_id(const Directory& dir) {
    struct stat info;
    return fstatat(dir.fd(), ".", &info, 0) == 0 ? id_of(info) : FileId();
}

ExistingFile existing_file(const Directory& dir, const char* name) {
    ExistingFile existing;
    struct stat info;
    if (fstatat(dir.fd(), name, &info, 0) != 0) return existing;
    existing.id = id_of(info);
    // As access() judges: for the real user, whom the run acts for.
    existing.write_protected = faccessat(dir.fd(), name, W_OK, 0) != 0;
    if (S_ISREG(info.st_mode)) existing.permissions = static_cast<int>(info.st_mode & 0777);
    // The entry that goes is the name's own (a symbolic link's, when it is one).
    struct stat entry;
    if (fstatat(dir.fd(), name, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        existing.owner = entry.st_uid;
        existing.group = entry.st_gid;
    }
    return existing;
}

bool keep_owner_and_permissions(std::FILE* file, const ExistingFile& replaced) {
    const int fd = fileno(file);
    if (replaced.owner >= 0 && replaced.group >= 0) {
        const uid_t owner = static_cast<uid_t>(replaced.owner);
        const gid_t group = static_cast<gid_t>(replaced.group);
        // Only root may give a file away, and an owner may give it only a group of theirs.
        if (fchown(fd, owner, group) != 0 && fchown(fd, static_cast<uid_t>(-1), group) != 0) {
            // Neither is allowed: the file stays the running user's, as a new file would.
        }
    }
    if (replaced.permissions < 0) return true;
    const mode_t kept = static_cast<mode_t>(replaced.permissions);
    if (fchmod(fd, kept) == 0) return true;
    // A file system that keeps no modes (FAT, say) refuses any change: what it gives the new
    // file will do, as long as that grants nobody a right the old file did not.
    struct stat info;
    return fstat(fd, &info) == 0 && (info.st_mode & 0777 & ~kept) == 0;
}

// ---------------------------------------------------------------------------------------------
// Console text

namespace {

TerminalEncoding terminal_encoding() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return encoding_of_locale(value);
    }
    return TerminalEncoding::utf8;
}

}  // namespace

void write_text(std::FILE* stream, const char* shift_jis, const char* utf8) {
    if (isatty(fileno(stream)) != 1 || std::strcmp(shift_jis, utf8) == 0) {
        std::fputs(shift_jis, stream);
        return;
    }
    switch (terminal_encoding()) {
    case TerminalEncoding::shift_jis:
        std::fputs(shift_jis, stream);
        break;
    case TerminalEncoding::euc_jp: {
        // In pieces as large as a message, so that an unbuffered stream writes each at once.
        char piece[256];
        std::size_t used = 0;
        euc_jp_from_shift_jis(shift_jis, [&](char byte) {
            if (used == sizeof piece) {
                std::fwrite(piece, 1, used, stream);
                used = 0;
            }
            piece[used++] = byte;
        });
        std::fwrite(piece, 1, used, stream);
        break;
    }
    case TerminalEncoding::utf8:
        std::fputs(utf8, stream);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Interruptions: every signal that would end the process and may be caught. The handler
// removes the scratch paths and puts back what was there before (for a program on its own the
// default action); then the signal ends the process as it would have, with a core dump where
// that is its way. A program that embeds the run (a fuzzer, say) keeps its own crash reports.

namespace {

constexpr int kFixedSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGVTALRM,
    SIGPROF,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#if defined(SIGPOLL) && (!defined(SIGIO) || SIGPOLL != SIGIO)
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSYS
    SIGSYS,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Calls `act` with each signal watched for: the fixed ones, then the real-time ones.
template <typename Act>
void for_each_caught_signal(Act act) {
    for (int s : kFixedSignals) act(s);
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) act(s);
#endif
}

sigset_t caught_set() {
    sigset_t set;
    sigemptyset(&set);
    for_each_caught_signal([&set](int s) { sigaddset(&set, s); });
    return set;
}

constexpr int kMaxSignal = 128;  // above any signal number of a POSIX system here
struct sigaction previous[kMaxSignal];
bool replaced[kMaxSignal];
struct sigaction previous_xfsz;
int watchers = 0;  // nested watch_interruptions() calls not yet stopped
sigset_t held_from;

bool is_fault(int signal_number) {
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
           signal_number == SIGFPE;
}

extern "C" void on_interruption(int signal_number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    remove_noted_scratch();
    if (signal_number > 0 && signal_number < kMaxSignal) sigaction(signal_number, &previous[signal_number], nullptr);
    // A fault comes again as its instruction is retried. Any other signal is sent again: it is
    // blocked until this handler returns, and then meets what was there before.
    const bool fault_comes_again = is_fault(signal_number) && info != nullptr && info->si_code > 0;
    if (!fault_comes_again) raise(signal_number);
    errno = saved_errno;
}

}  // namespace

void watch_interruptions() {
    if (watchers++ > 0) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_interruption;
    action.sa_flags = SA_SIGINFO;
    action.sa_mask = caught_set();  // one clean-up at a time
    // Held while the handlers go in, so that a signal the process ignores, which meets the
    // handler for a moment below, is still ignored: putting SIG_IGN back discards it.
    sigset_t unheld;
    sigprocmask(SIG_BLOCK, &action.sa_mask, &unheld);
    for_each_caught_signal([&action](int s) {
        if (s <= 0 || s >= kMaxSignal) return;
        replaced[s] = sigaction(s, &action, &previous[s]) == 0;
        // A signal the process was started to ignore (say SIGHUP under nohup) stays ignored:
        // put back at once, in the rare case, rather than looked at first for every signal.
        if (replaced[s] && (previous[s].sa_flags & SA_SIGINFO) == 0 && previous[s].sa_handler == SIG_IGN) {
            sigaction(s, &previous[s], nullptr);
            replaced[s] = false;
        }
    });
    sigprocmask(SIG_SETMASK, &unheld, nullptr);
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_xfsz);
}

void stop_watching_interruptions() {
    if (watchers == 0 || --watchers > 0) return;
    for_each_caught_signal([](int s) {
        if (s > 0 && s < kMaxSignal && replaced[s]) sigaction(s, &previous[s], nullptr);
    });
    sigaction(SIGXFSZ, &previous_xfsz, nullptr);
}

void end_if_interrupted() {}

// ---------------------------------------------------------------------------------------------
// The system calls under the scratch bookkeeping (scratch_file.cpp)

namespace scratch_system {

bool system_random(unsigned char (&random)[kScratchRandomBytes]) {
    if (getentropy(random, sizeof random) == 0) return true;
    // Without the system call (an old kernel, a filter that refuses it), the device.
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = read(fd, random + got, sizeof random - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return got == sizeof random;
}

std::uint64_t process_number() { return static_cast<std::uint64_t>(getpid()); }

DirMade make_private_dir(const Directory& parent, const char* name, ScratchPlace& place) {
    // Made with no rights for anyone else and all of them for the owner, whatever the umask.
    const mode_t umask_before = umask(077);
    const int made = mkdirat(parent.fd(), name, 0700);
    umask(umask_before);
    if (made != 0) return errno == EEXIST ? DirMade::name_taken : DirMade::failed;
    // Held from here on: in a directory that others may write, the name may be given to a
    // symbolic link or another directory while the run goes on.
    const int fd = openat(parent.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
        if (fd >= 0) close(fd);
        unlinkat(parent.fd(), name, AT_REMOVEDIR);
        return DirMade::failed;
    }
    // A default ACL may still have taken some away.
    if ((info.st_mode & 0700) != 0700 && fchmod(fd, 0700) != 0) {
        // A file system without modes (FAT, say) refuses the change, and needs none.
    }
    place.parent_fd = parent.fd();
    place.fd = fd;
    std::snprintf(place.name, sizeof place.name, "%s", name);
    return DirMade::made;
}

std::FILE* create_file(const ScratchPlace& place, const char* name) {
    const int fd = openat(place.fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    // Each file is written with one call: a buffer of the stream's own would only copy it.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

bool move_file(const ScratchPlace& place, const char* name, const Directory& dir, const char* target) {
    return renameat(place.fd, name, dir.fd(), target) == 0;
}

bool remove_file(const ScratchPlace& place, const char* name) { return unlinkat(place.fd, name, 0) == 0; }

bool remove_dir(const ScratchPlace& place) {
    // In the current directory, by the call that removes a directory by its name there.
    const bool removed = (place.parent_fd == AT_FDCWD ? rmdir(place.name)
                                                      : unlinkat(place.parent_fd, place.name, AT_REMOVEDIR)) == 0;
    close(place.fd);
    return removed;
}

void hold_interruptions() {
    const sigset_t set = caught_set();
    sigprocmask(SIG_BLOCK, &set, &held_from);
}

void release_interruptions() { sigprocmask(SIG_SETMASK, &held_from, nullptr); }

}  // namespace scratch_system

}  // namespace platform
