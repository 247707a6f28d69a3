// The editions' layout profiles, as listed in editions.def.
#ifndef SOUNDEXT_EDITIONS_H
#define SOUNDEXT_EDITIONS_H

#include <cstddef>

#include "format/sound_disk.h"

struct Edition {
    char letter;  // the program is soundext-<letter>
    LayoutProfile profile;
};

constexpr Edition kEditions[] = {
#define EDITION(letter, pmd_track, adpcm_length, directory_track, first_entry) \
    {#letter[0], {pmd_track, adpcm_length, directory_track, first_entry}},
#include "editions/editions.def"
#undef EDITION
};

constexpr std::size_t kEditionCount = sizeof kEditions / sizeof kEditions[0];

#endif
