// Where the sound of each file of a collection goes: a folder named after the file, beside it
// or under the folder given with -o, and a folder per disk inside it for a file of several.
#ifndef SOUNDEXT_FOLDER_NAME_H
#define SOUNDEXT_FOLDER_NAME_H

#include <string>

namespace collection {

// The name of a file's folder: the file's name without its directory and its last extension
// ("Disk A.D88" -> "Disk A"), or with "-sound" added when it has no extension ("game" ->
// "game-sound"), so that the folder never takes the file's own name. A leading dot starts no
// extension (".d88" -> ".d88-sound").
std::string folder_name(const char* file_path);

// The path of the folder where the file's folder is made: the file's directory, as the path
// names it ("" for the current directory), or `output_dir` when that is not null.
std::string parent_path(const char* file_path, const char* output_dir);

// The path of the file's folder: beside the file, or in `output_dir` when that is not null.
std::string folder_path(const char* file_path, const char* output_dir);

// `name` inside the folder `dir`, joined by one separator.
std::string inside(const std::string& dir, const std::string& name);

// The folder of disk `number`, counted from 1, inside a file's folder: "disk2".
std::string disk_folder_name(int number);

}  // namespace collection

#endif
