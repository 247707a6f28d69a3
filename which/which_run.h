// The soundext-which program: command line, the report on each disk image, exit status.
#ifndef SOUNDEXT_WHICH_RUN_H
#define SOUNDEXT_WHICH_RUN_H

#include <string>

namespace which {

struct EditionFit;

// What the disk lacks of what the edition reads, as the report appends it to the edition's
// reason ("; missing: PMD 1 of 32 sectors, ..."); empty when nothing.
std::string missing_text(const EditionFit& fit);

// Whether the path names one of the process's own descriptors (/dev/stdin, /dev/fd/N): another
// process would read its own, so no command can name the file again.
bool names_a_descriptor(const char* path);

}  // namespace which

// Tells which programs fit each disk image of the D88 file named by argv[1]; writes no file.
// Returns the exit status: 0 when some program fits some disk, else 1.
int run_which(int argc, char** argv);

#endif
