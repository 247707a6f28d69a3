// Entry point of soundext-which, which tells which edition's program fits a D88 file.
#include "platform/platform.h"
#include "which/which_run.h"

int main(int argc, char** argv) {
    platform::Arguments arguments(argc, argv);
    return run_which(arguments.count(), arguments.values());
}
