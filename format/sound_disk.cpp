#include "format/sound_disk.h"

#include <cstdio>

DirectoryEntry directory_entry(const unsigned char* directory, int index) {
    const unsigned char* bytes = directory + sound_format::kDirectoryEntrySize * index;
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::string music_file_name(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "MUS%03d", index);
    return name;
}
