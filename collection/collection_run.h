// soundext, the collection program: every disk of every file named, extracted in one run.
#ifndef SOUNDEXT_COLLECTION_RUN_H
#define SOUNDEXT_COLLECTION_RUN_H

namespace collection {

// Runs soundext with the command line's arguments; returns the exit status: 0 when every file
// gave at least one disk and every output file was written, else 1.
int run_collection(int argc, char** argv);

}  // namespace collection

#endif
