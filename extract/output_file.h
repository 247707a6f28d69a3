// Output files, each replaced whole or not at all.
#ifndef SOUNDEXT_OUTPUT_FILE_H
#define SOUNDEXT_OUTPUT_FILE_H

// The D88 file being read, which no output may replace; null when none is.
void set_input_file(const char* path);

// Writes the bytes to a file in the run's scratch directory, then moves it over `name`, so a
// file of that name is replaced whole or not at all. A replaced file's permission bits (never
// a set-ID or sticky bit), owner and group are kept where the system allows. The scratch file
// never outlives the call. False, with any old file of that name untouched, when the file
// cannot be written, is the D88 file being read, is one the user may not write, or its
// permission bits cannot be kept.
bool write_file_replacing(const char* name, const unsigned char* data, int length);

// Whether the D88 file being read lies in the current directory under `name` but for the case
// of its letters. Where the directory folds case, that name is the D88 file whatever the file
// ids say (a folding file system may give each spelling an id of its own).
bool input_spelled_as(const char* name);

#endif
