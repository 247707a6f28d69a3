/*
 * Builds the paths where a file's sound goes. folder_path joins parent_path, which is the -o
 * folder or the file's own directory, with folder_name. inside joins with a "/" only when
 * platform::directory_part_length shows the directory does not already end in a separator.
 */
#include "collection/folder_name.h"

#include <cstring>

#include "platform/platform.h"

namespace collection {

std::string folder_name(const char* file_path) {
    // The name starts past the directory part. For "games/Disk A.D88" that is "Disk A.D88", whose
    // last dot at index 6 gives "Disk A".
    const std::string name = file_path + platform::directory_part_length(file_path);
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "-sound";
    return name.substr(0, dot);
}

std::string parent_path(const char* file_path, const char* output_dir) {
    return output_dir != nullptr ? std::string(output_dir)
                                 : std::string(file_path, platform::directory_part_length(file_path));
}

std::string folder_path(const char* file_path, const char* output_dir) {
    return inside(parent_path(file_path, output_dir), folder_name(file_path));
}

std::string inside(const std::string& dir, const std::string& name) {
    // "" is the current directory; "dir/" (and on Windows "C:") needs no separator added.
    if (platform::directory_part_length(dir.c_str()) == dir.size()) return dir + name;
    // A path like "out" has a directory part of length 0, short of its size 3, so this gives
    // "out/name".
    return dir + "/" + name;
}

std::string disk_folder_name(int number) { return "disk" + std::to_string(number); }

}  // namespace collection
