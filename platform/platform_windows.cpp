#include <filesystem>

#include "platform.h"

namespace platform {

std::FILE* open_for_reading(const char* path) {
    // The wide-character call opens any name, whatever the process's ANSI code page.
    return _wfopen(std::filesystem::u8path(path).c_str(), L"rb");
}

}  // namespace platform
