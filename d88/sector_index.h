// Where each sector of the current image lies: the walks over the tracks' records, and what
// they find.
//
// A track's records lie back to back from its start. The walk over them ends before a header
// that the file does not hold whole or whose sector count is 0, and after the record whose
// index in the walk is its own sector count less one. A look-up of an ID gives the first
// record with that ID before the walk ends.
//
// Where each record's successor lies depends only on the record, so walks from different
// starts that reach the same record go on together from there; only where each ends depends
// on its start, through the index. The index walks every track of the image at once, in the
// order of the file: each record is read once however many tracks pass it, and one walk
// answers every ID. So the cost grows with the file, not with the number of tracks that
// share its records or of IDs asked for.
#ifndef SOUNDEXT_SECTOR_INDEX_H
#define SOUNDEXT_SECTOR_INDEX_H

#include <cstdint>

#include "d88_layout.h"
#include "file_bytes.h"

// A record header's fields, as the layout places them.
struct RecordHeader {
    SectorId id;
    int sector_count;
    int data_size;

    // Reads the header at `pos`. False when the file does not hold all of it.
    static bool read(FileBytes& file, std::int64_t pos, RecordHeader& header);
};

class SectorIndex {
public:
    static constexpr int kTracks = DiskHeaderLayout::track_count;

    // Where a sector's data lies; data_size is -1 when there is no such sector.
    struct Sector {
        std::int64_t data_pos;
        int data_size;
    };

    // Forgets every walk and takes the new image's track starts (-1: reads on the track fail).
    void start_image(const std::int64_t (&track_starts)[kTracks]);
    // The first record with ID `id` that the walk over `track` meets before it ends. With a
    // read error on the way, none (the file then tells of the error).
    Sector find(FileBytes& file, int track, SectorId id);

private:
    // Records the index holds at most: every record of a 32 MiB file of the shortest records.
    // A file whose walks pass more is walked track by track instead.
    static constexpr int kMaxRecords = 1 << 21;
    static constexpr int kMaxSlots = 2 * kMaxRecords;
    static constexpr int kMinSlots = 1 << 12;
    // Every track starts a cursor, and each meeting of cursors replaces two or more by one.
    static constexpr int kMaxCursors = 2 * kTracks;
    static constexpr int kMaxCursorWalks = kTracks * kTracks + kTracks;
    static constexpr std::int64_t kToTheEnd = INT64_MAX;

    // The walk from one start (tracks with the same start share it). Walks that meet at a
    // record with the same index are one walk from there: the later ones name the first as
    // their `parent` and end where it ends.
    struct Walk {
        std::int64_t start;
        int parent;   // itself, or the walk it goes on with
        int entry;    // the cursor that read the walk's first record; -1 while none has
        int lead;     // the walk's index at its cursor's first record
        bool ended;
        std::int64_t end_pos;  // the position of its last record, or kToTheEnd
    };
    // A run of records read in turn from one start or meeting point, carrying the walks that
    // go along it. A cursor's records are one stretch of each of its walks.
    struct Cursor {
        std::int64_t pos;        // where its next record lies
        std::int64_t first_pos;  // where its first record lies
        int count;               // records read
        int alive;               // walks on it that have not ended
        int next;                // the cursor that went on from where it met others, or -1
        int walks_begin;         // its walks in cursor_walks_, by lead
        int walks_end;
    };
    enum class Mode {
        sweep,   // the index answers
        plain,   // too many records: each look-up walks its track
        broken,  // a read failed while indexing
    };

    void prepare();
    // Reads the records at the lowest position any cursor has reached: false when no cursor
    // is left or the index cannot go on.
    bool advance(FileBytes& file);
    int merge(const int* cursors, int count, std::int64_t pos);
    void end_walks(int cursor, std::int64_t end_pos);
    bool add_record(int cursor, std::int64_t pos, const RecordHeader& header);
    int root(int walk);
    Sector look_up(int walk, std::uint32_t label) const;
    Sector plain_find(FileBytes& file, std::int64_t start, SectorId id);

    // The heap of cursors still going, lowest position first.
    void push(int cursor);
    int pop();

    // The first record of `cursor` with this label, or -1.
    int first_record(int cursor, std::uint32_t label) const;
    void insert_first(std::uint64_t key, int record);
    void rebuild_slots(int slots);

    std::int64_t track_starts_[kTracks] = {};
    bool prepared_ = false;
    Mode mode_ = Mode::sweep;

    int track_walk_[kTracks] = {};
    Walk walks_[kTracks];
    int walk_count_ = 0;
    Cursor cursors_[kMaxCursors];
    int cursor_count_ = 0;
    int cursor_walks_[kMaxCursorWalks];
    int cursor_walks_used_ = 0;
    int heap_[kMaxCursors];
    int heap_size_ = 0;

    // The records read, in the order of the file.
    std::uint32_t record_pos_[kMaxRecords];
    std::uint16_t record_size_[kMaxRecords];
    std::uint16_t record_cursor_[kMaxRecords];
    std::uint32_t record_label_[kMaxRecords];
    int record_count_ = 0;
    // The first record of each cursor and label, by open addressing: the cursor and the
    // label in the high bits, the record's number in the low bits; all bits set: empty.
    std::uint64_t slots_[kMaxSlots];
    int slot_count_ = 0;
    int slots_used_ = 0;

    // Walking track by track: the sectors of one start, cylinder, head and size code.
    struct PlainTable {
        std::int64_t start;
        std::uint32_t group;
        bool valid;
        std::int32_t data_size[256];  // -1: no record of this R before the walk ends
        std::int64_t data_pos[256];
    };
    PlainTable plain_ = {};
};

#endif
