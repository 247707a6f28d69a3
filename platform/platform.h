// The few things the programs need from the operating system beyond standard C++, kept in one
// place: platform_posix.cpp and platform_windows.cpp implement them.
#ifndef SOUNDEXT_PLATFORM_H
#define SOUNDEXT_PLATFORM_H

#include <cstdio>

namespace platform {

// Opens the file at `path` (UTF-8) for binary reading. Null when it cannot be opened or is
// not a regular file (a directory, say).
std::FILE* open_for_reading(const char* path);

}  // namespace platform

#endif
