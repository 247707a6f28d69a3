#define _CRT_RAND_S  // rand_s: random numbers from the system's generator
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform.h"
#include "scratch_name.h"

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

std::FILE* open_for_reading(const char* path, bool& seekable) {
    // The wide-character call opens any name, whatever the process's ANSI code page.
    std::FILE* file = _wfopen(wide(path).c_str(), L"rb");
    if (file == nullptr) return nullptr;
    // Seeking a pipe or a console may appear to work there while reads ignore it.
    seekable = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == FILE_TYPE_DISK;
    return file;
}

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

ExistingFile existing_file(const char* path) {
    ExistingFile existing;
    existing.id = file_id(path);
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    existing.write_protected = attributes != INVALID_FILE_ATTRIBUTES &&
                               (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                               (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return existing;
}

void keep_permissions(const char*, const ExistingFile&) {}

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

char dir_path[kScratchNameSize];
char file_path[64];
volatile LONG dir_made = 0;
volatile LONG file_noted = 0;
volatile LONG interrupted = 0;
volatile LONG ending = 0;  // the one thread that cleans up and ends the process has claimed it
bool watching = false;

void remove_scratch_paths() {
    if (file_noted) DeleteFileA(file_path);
    if (dir_made) RemoveDirectoryA(dir_path);
}

[[noreturn]] void clean_up_and_end() {
    if (InterlockedExchange(&ending, 1) == 0) {
        remove_scratch_paths();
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
    if (watching) return;
    watching = true;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void stop_watching_interruptions() {
    if (!watching) return;
    watching = false;
    SetConsoleCtrlHandler(on_console_event, FALSE);
}

bool make_scratch_dir() {
    if (dir_made) return true;
    for (long draw = 0; draw < kScratchNameDraws; ++draw) {
        unsigned char random[kScratchRandomBytes];
        for (unsigned char& byte : random) {
            unsigned int number = 0;
            if (rand_s(&number) != 0) return false;
            byte = static_cast<unsigned char>(number);
        }
        char name[kScratchNameSize];
        scratch_dir_name(random, name);
        if (CreateDirectoryA(name, nullptr)) {
            std::memcpy(dir_path, name, sizeof name);
            InterlockedExchange(&dir_made, 1);
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

const char* scratch_file(const char* name) {
    if (!dir_made) return nullptr;
    char path[sizeof file_path];
    int length = std::snprintf(path, sizeof path, "%s/%s", dir_path, name);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return nullptr;
    InterlockedExchange(&file_noted, 0);
    std::memcpy(file_path, path, sizeof path);
    InterlockedExchange(&file_noted, 1);
    return file_path;
}

void forget_scratch_file() { InterlockedExchange(&file_noted, 0); }

void remove_scratch() {
    remove_scratch_paths();
    InterlockedExchange(&file_noted, 0);
    InterlockedExchange(&dir_made, 0);
}

void end_if_interrupted() {
    if (interrupted) clean_up_and_end();
}

}  // namespace platform
