// Output files, each replaced whole or not at all.
#ifndef SOUNDEXT_OUTPUT_FILE_H
#define SOUNDEXT_OUTPUT_FILE_H

// The D88 file being read, which no output may replace; null when none is.
void set_input_file(const char* path);

// Writes the bytes to a file in the run's scratch directory, then moves it over `name`, so a
// file of that name is replaced whole or not at all. The scratch file never outlives the call.
// False, with any old file of that name untouched, when the file cannot be written, is the D88
// file being read, or is one the user may not write.
bool write_file_replacing(const char* name, const unsigned char* data, int length);

#endif
