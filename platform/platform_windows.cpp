#define _CRT_RAND_S  // rand_s: random numbers from the system's generator
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/console_window.h"
#include "platform/platform.h"
#include "platform/scratch_name.h"
#include "platform/scratch_system.h"

namespace platform {

namespace {

std::wstring wide(const char* utf8) {
    int count = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &text[0], count);
    text.resize(static_cast<std::size_t>(count - 1));
    return text;
}

std::string utf8(const wchar_t* text) {
    int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return std::string();
    std::string out(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], count, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(count - 1));
    return out;
}

}  // namespace

Arguments::Arguments(int argc, char** argv) {
    // The narrow argv went through the ANSI code page, which may lack a name's characters.
    int count = 0;
    wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide_argv != nullptr && count == argc) {
        for (int i = 0; i < count; ++i) text_.push_back(utf8(wide_argv[i]));
    } else {
        for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) text_.emplace_back(argv[i]);
    }
    if (wide_argv != nullptr) LocalFree(wide_argv);
    for (std::string& arg : text_) values_.push_back(&arg[0]);
    values_.push_back(nullptr);
}

std::string program_name(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0') return "soundext";
    std::string name = argv0;
    std::string::size_type slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

std::size_t directory_part_length(const char* path) {
    std::size_t length = 0;
    // A drive's letter and colon: "C:game.d88" is game.d88 in drive C's current directory.
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') length = 2;
    for (std::size_t i = length; path[i] != '\0'; ++i)
        if (path[i] == '/' || path[i] == '\\') length = i + 1;
    return length;
}

PathKind path_kind(const char* path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::nothing : PathKind::other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::other;
}

bool make_folder(const char* path) { return CreateDirectoryW(wide(path).c_str(), nullptr) != 0; }

bool is_terminal(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

bool console_window_is_own() {
    DWORD processes[2];
    const DWORD count = GetConsoleProcessList(processes, 2);
    return waits_before_closing(count, is_terminal(stdin));
}

void wait_for_enter() {
    for (int c = std::getchar(); c != EOF && c != '\n';) c = std::getchar();
}

std::FILE* open_for_reading(const char* path, bool& seekable) {
    // The wide-character call opens any name, whatever the process's ANSI code page.
    std::FILE* file = _wfopen(wide(path).c_str(), L"rb");
    if (file == nullptr) return nullptr;
    // Seeking a pipe or a console may appear to work there while reads ignore it.
    seekable = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == FILE_TYPE_DISK;
    return file;
}

std::string Directory::path_of(const char* name) const {
    return path_.empty() ? std::string(name) : path_ + "/" + name;
}

OpenDirectory::OpenDirectory(const char* path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
    directory_ = Directory(path);
    open_ = true;
}

OpenDirectory::~OpenDirectory() {}

FileId file_id(const char* path) {
    FileId id;
    // No access asked for: only the file's identity is read. Backup semantics let a
    // directory be opened too.
    HANDLE handle = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) {
        id.exists = true;
        id.volume = info.dwVolumeSerialNumber;
        id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(handle);
    return id;
}

FileId file_id(const Directory& dir, const char* name) { return file_id(dir.path_of(name).c_str()); }

FileId file_id(const Directory& dir) { return file_id(dir.path().c_str()); }

ExistingFile existing_file(const Directory& dir, const char* name) {
    const std::string whole = dir.path_of(name);
    const char* path = whole.c_str();
    ExistingFile existing;
    existing.id = file_id(path);
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    existing.write_protected = attributes != INVALID_FILE_ATTRIBUTES &&
                               (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                               (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return existing;
}

bool keep_owner_and_permissions(std::FILE*, const ExistingFile&) { return true; }

void write_text(std::FILE* stream, const char* shift_jis, const char* utf8_text) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // A console shows Unicode text right whatever its code page.
        std::fflush(stream);
        std::wstring text = wide(utf8_text);
        DWORD written = 0;
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    std::fputs(shift_jis, stream);
}

// ---------------------------------------------------------------------------------------------
// Scratch directory and interruptions. The console's handler runs on a thread of its own: it
// tells the run, whose next end_if_interrupted() cleans up and ends the process. A run that
// does not get there in time (held by a console or pipe that takes no output) is ended by the
// handler, which then cleans up itself.

namespace {

constexpr DWORD kInterruptedExit = 0xC000013AUL;  // STATUS_CONTROL_C_EXIT, as Ctrl-C ends a program
constexpr DWORD kRunGraceMs = 2000;               // closing the console allows about 5 s in all

volatile LONG interrupted = 0;
volatile LONG ending = 0;  // the one thread that cleans up and ends the process has claimed it
int watchers = 0;  // nested watch_interruptions() calls not yet stopped

[[noreturn]] void clean_up_and_end() {
    if (InterlockedExchange(&ending, 1) == 0) {
        remove_noted_scratch();
        ExitProcess(kInterruptedExit);
    }
    for (;;) Sleep(INFINITE);  // the other thread is ending the process
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        InterlockedExchange(&interrupted, 1);
        Sleep(kRunGraceMs);
        clean_up_and_end();
    default:
        return FALSE;
    }
}

}  // namespace

void watch_interruptions() {
    if (watchers++ > 0) return;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void stop_watching_interruptions() {
    if (watchers == 0 || --watchers > 0) return;
    SetConsoleCtrlHandler(on_console_event, FALSE);
}

void end_if_interrupted() {
    if (interrupted) clean_up_and_end();
}

// ---------------------------------------------------------------------------------------------
// The system calls under the scratch bookkeeping (scratch_file.cpp)

namespace scratch_system {

bool system_random(unsigned char (&random)[kScratchRandomBytes]) {
    for (unsigned char& byte : random) {
        unsigned int number = 0;
        if (rand_s(&number) != 0) return false;
        byte = static_cast<unsigned char>(number);
    }
    return true;
}

std::uint64_t process_number() { return GetCurrentProcessId(); }

DirMade make_private_dir(const Directory& parent, const char* name, ScratchPlace& place) {
    const std::wstring path = wide(parent.path_of(name).c_str());
    // Room for the path, a separator, the longest file name and the terminating NUL.
    if (path.size() + 1 + 32 >= static_cast<std::size_t>(ScratchPlace::kMaxPath)) return DirMade::failed;
    if (!CreateDirectoryW(path.c_str(), nullptr))
        return GetLastError() == ERROR_ALREADY_EXISTS ? DirMade::name_taken : DirMade::failed;
    std::memcpy(place.path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return DirMade::made;
}

namespace {

// The path of the file `name` in the scratch directory, made without allocating, as the
// console's handler needs; false when it does not fit.
bool join(const ScratchPlace& place, const char* name, wchar_t (&path)[ScratchPlace::kMaxPath]) {
    std::size_t length = 0;
    while (place.path[length] != L'\0') {
        path[length] = place.path[length];
        ++length;
    }
    path[length++] = L'/';
    for (const char* c = name; *c != '\0'; ++c) {
        if (length + 1 >= static_cast<std::size_t>(ScratchPlace::kMaxPath)) return false;
        path[length++] = static_cast<wchar_t>(static_cast<unsigned char>(*c));  // ASCII names only
    }
    path[length] = L'\0';
    return true;
}

}  // namespace

std::FILE* create_file(const ScratchPlace& place, const char* name) {
    wchar_t path[ScratchPlace::kMaxPath];
    return join(place, name, path) ? _wfopen(path, L"wb") : nullptr;
}

bool move_file(const ScratchPlace& place, const char* name, const Directory& dir, const char* target) {
    wchar_t path[ScratchPlace::kMaxPath];
    if (!join(place, name, path)) return false;
    std::error_code error;
    std::filesystem::rename(path, wide(dir.path_of(target).c_str()), error);
    return !error;
}

bool remove_file(const ScratchPlace& place, const char* name) {
    wchar_t path[ScratchPlace::kMaxPath];
    return join(place, name, path) && DeleteFileW(path) != 0;
}

bool remove_dir(const ScratchPlace& place) { return RemoveDirectoryW(place.path) != 0; }

// The console's handler waits for the run (end_if_interrupted) before it cleans up.
void hold_interruptions() {}
void release_interruptions() {}

}  // namespace scratch_system

}  // namespace platform
