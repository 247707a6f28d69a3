// The soundext-which program: command line, the report on each disk image, exit status.
#ifndef SOUNDEXT_WHICH_RUN_H
#define SOUNDEXT_WHICH_RUN_H

// Tells which programs fit each disk image of the D88 file named by argv[1]; writes no file.
// Returns the exit status: 0 when some program fits some disk, else 1.
int run_which(int argc, char** argv);

#endif
