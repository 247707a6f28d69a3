// The name of the run's scratch directory, drawn the same way on every platform.
#ifndef SOUNDEXT_SCRATCH_NAME_H
#define SOUNDEXT_SCRATCH_NAME_H

#include <cstring>

namespace platform {

// "soundext-" + 12 letters and digits + ".tmp": 36^12 (about 2^62) names, so one in use can be
// neither guessed ahead nor used up, and a collision only means another draw.
constexpr int kScratchRandomBytes = 12;
constexpr int kScratchNameSize = 9 + kScratchRandomBytes + 4 + 1;
// Draws stop only so that a file system that calls every name taken cannot hold a run for ever.
constexpr long kScratchNameDraws = 100000;

// Writes the name that the random bytes stand for, NUL included, into `name`.
inline void scratch_dir_name(const unsigned char (&random)[kScratchRandomBytes], char (&name)[kScratchNameSize]) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::memcpy(name, "soundext-", 9);
    for (int i = 0; i < kScratchRandomBytes; ++i) name[9 + i] = kDigits[random[i] % 36];
    std::memcpy(name + 9 + kScratchRandomBytes, ".tmp", 5);
}

}  // namespace platform

#endif
