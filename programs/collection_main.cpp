// Entry point of soundext, which extracts the sound data of a whole collection of D88 files.
#include "collection/collection_run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::Arguments arguments(argc, argv);
    return collection::run_collection(arguments.count(), arguments.values());
}
