#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform.h"
#include "scratch_name.h"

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

FileId file_id(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 ? id_of(info) : FileId();
}

ExistingFile existing_file(const char* path) {
    ExistingFile existing;
    struct stat info;
    if (stat(path, &info) != 0) return existing;
    existing.id = id_of(info);
    existing.write_protected = access(path, W_OK) != 0;
    if (S_ISREG(info.st_mode)) existing.permissions = info.st_mode & 07777;
    return existing;
}

void keep_permissions(const char* path, const ExistingFile& replaced) {
    if (replaced.permissions != 0) chmod(path, static_cast<mode_t>(replaced.permissions));
}

namespace {

// Whether the user's locale (LANG, LC_ALL, LC_CTYPE) writes its characters in UTF-8. The
// process's own locale is put back as it was.
bool locale_is_utf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

}  // namespace

void write_text(std::FILE* stream, const char* shift_jis, const char* utf8) {
    const bool terminal = isatty(fileno(stream)) == 1;
    std::fputs(terminal && locale_is_utf8() ? utf8 : shift_jis, stream);
}

// ---------------------------------------------------------------------------------------------
// Scratch directory and interruptions. A signal handler can reach only static storage, so the
// paths it removes live here, written in full before they are marked as present.

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kCaughtCount = sizeof kCaught / sizeof kCaught[0];
struct sigaction previous[kCaughtCount];
struct sigaction previous_xfsz;
bool watching = false;

char dir_path[kScratchNameSize];
char file_path[64];
volatile sig_atomic_t dir_made = 0;
volatile sig_atomic_t file_noted = 0;

// Only calls that are safe in a signal handler.
void remove_scratch_paths() {
    if (file_noted) unlink(file_path);
    if (dir_made) rmdir(dir_path);
}

extern "C" void on_interruption(int signal_number) {
    remove_scratch_paths();
    // The handler was reset to the default on entry (SA_RESETHAND), and the signal stays
    // blocked until the handler returns: then it ends the process as it would have.
    raise(signal_number);
}

// Blocks the caught signals for as long as it lives, so that a path is never made without
// being noted.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kCaught) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

void watch_interruptions() {
    if (watching) return;
    watching = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_interruption;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : kCaught) sigaddset(&action.sa_mask, s);  // one clean-up at a time
    for (int i = 0; i < kCaughtCount; ++i) {
        sigaction(kCaught[i], nullptr, &previous[i]);
        // A signal the process was started to ignore (say SIGHUP under nohup) stays ignored.
        if (previous[i].sa_handler != SIG_IGN) sigaction(kCaught[i], &action, nullptr);
    }
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_xfsz);
}

void stop_watching_interruptions() {
    if (!watching) return;
    watching = false;
    for (int i = 0; i < kCaughtCount; ++i) sigaction(kCaught[i], &previous[i], nullptr);
    sigaction(SIGXFSZ, &previous_xfsz, nullptr);
}

bool make_scratch_dir() {
    if (dir_made) return true;
    for (long draw = 0; draw < kScratchNameDraws; ++draw) {
        unsigned char random[kScratchRandomBytes];
        if (getentropy(random, sizeof random) != 0) return false;
        char name[kScratchNameSize];
        scratch_dir_name(random, name);
        SignalsHeld held;
        // Private to this user, so nobody else can put anything in it.
        if (mkdir(name, 0700) == 0) {
            std::memcpy(dir_path, name, sizeof name);
            dir_made = 1;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

const char* scratch_file(const char* name) {
    if (!dir_made) return nullptr;
    char path[sizeof file_path];
    int length = std::snprintf(path, sizeof path, "%s/%s", dir_path, name);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return nullptr;
    // The file does not exist yet, so the handler may see the path before it is made; it must
    // only never see a path half written.
    file_noted = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(file_path, path, sizeof path);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    file_noted = 1;
    return file_path;
}

void forget_scratch_file() { file_noted = 0; }

void remove_scratch() {
    SignalsHeld held;
    remove_scratch_paths();
    file_noted = 0;
    dir_made = 0;
}

void end_if_interrupted() {}

}  // namespace platform
