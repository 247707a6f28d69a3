// One file of a collection: its disks judged, its folder made, each disk that a program fits
// extracted into it.
#ifndef SOUNDEXT_FILE_JOB_H
#define SOUNDEXT_FILE_JOB_H

#include <string>
#include <vector>

#include "collection/console.h"
#include "collection/options.h"
#include "collection/shared_scratch.h"
#include "platform/platform.h"

namespace collection {

// The folders the files of this run have taken, and whose each is: a second file whose folder
// is one of them is refused, so that no folder mixes the files of two. A folder that exists is
// known by its identity (so two spellings of one folder are one); one a dry run would make, by
// its path.
class FoldersInUse {
public:
    // The file whose folder `folder` already is, or null.
    const char* owner_of(const std::string& folder) const;
    void add(const std::string& folder, const char* file);

private:
    struct Use {
        platform::FileId id;
        std::string path;
        const char* file;
    };
    std::vector<Use> uses_;
};

// Extracts the file at `path` as `options` say, saying on `console` what became of it, its
// outputs going through `scratch` where it can serve. True when at least one disk was
// extracted and every output written (with --dry-run: would be).
bool extract_file(const char* path, const Options& options, Console& console, FoldersInUse& folders,
                  SharedScratch& scratch);

}  // namespace collection

#endif
