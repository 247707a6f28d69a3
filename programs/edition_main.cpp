// Entry point of one edition: the build compiles this file once per row of editions.def,
// naming the row in SOUNDEXT_EDITION_INDEX.
#include "editions/editions.h"
#include "extract/extraction_run.h"
#include "platform/platform.h"

static_assert(SOUNDEXT_EDITION_INDEX < kEditionCount, "no such edition");

int main(int argc, char** argv) {
    platform::Arguments arguments(argc, argv);
    return run_extraction(kEditions[SOUNDEXT_EDITION_INDEX].profile, arguments.count(), arguments.values());
}
