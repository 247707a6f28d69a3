#include "format/sound_disk.h"

DirectoryEntry directory_entry(const unsigned char* directory, int index) {
    const unsigned char* bytes = directory + sound_format::kDirectoryEntrySize * index;
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::string music_file_name(int index) {
    // Digits by hand: formatting through printf costs more than the rest of a file's work.
    if (index < 0 || index >= sound_format::kDirectoryEntries) return "MUS???";
    char name[] = "MUS000";
    name[4] = static_cast<char>('0' + index / 10);
    name[5] = static_cast<char>('0' + index % 10);
    return name;
}
