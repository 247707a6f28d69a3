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
// share its records or of IDs asked for. What it notes of the records is allocated as the
// sweep needs it; where memory runs short, each track is walked for itself instead.
#ifndef SOUNDEXT_SECTOR_INDEX_H
#define SOUNDEXT_SECTOR_INDEX_H

#include <cstdint>

#include "d88/d88_layout.h"
#include "d88/file_bytes.h"

// A record header's fields, as the layout places them.
struct RecordHeader {
    SectorId id;
    int sector_count;
    int data_size;

    // Reads the header at `pos`. False when the file does not hold all of it.
    static bool read(FileBytes& file, std::int64_t pos, RecordHeader& header) {
        unsigned char p[SectorRecordLayout::size];
        if (pos < 0 || pos > INT32_MAX || file.copy(pos, p, SectorRecordLayout::size) < SectorRecordLayout::size)
            return false;
        header = decode(p);
        return true;
    }
    // The header whose bytes start at p.
    static RecordHeader decode(const unsigned char* p) {
        using L = SectorRecordLayout;
        return {{p[L::c], p[L::h], p[L::r], p[L::n]}, get_u16le(p + L::sector_count), get_u16le(p + L::data_size)};
    }
};

class SectorIndex {
public:
    static constexpr int kTracks = DiskHeaderLayout::track_count;

    // Where a sector's data lies; data_size is -1 when there is no such sector.
    struct Sector {
        std::int64_t data_pos;
        int data_size;
    };

    // An index of no image: every look-up fails.
    SectorIndex();
    ~SectorIndex();
    SectorIndex(const SectorIndex&) = delete;
    SectorIndex& operator=(const SectorIndex&) = delete;

    // Forgets every walk and takes the new image's track starts (-1: reads on the track fail).
    void start_image(const std::int64_t (&track_starts)[kTracks]);
    // Forgets every walk and frees the memory the walks took.
    void release();
    // The first record with ID `id` that the walk over `track` meets before it ends. With a
    // read error on the way, none (the file then tells of the error).
    Sector find(FileBytes& file, int track, SectorId id) {
        if (track >= 0 && track < kTracks && table_group_[track] == group_of(id)) {
            const TrackTable& table = tables_[track];
            if (table.data_pos[id.r] != kUnknown) return table.sector(id.r);
        }
        return find_walking(file, track, id);
    }
    // find(), for the ID after one the last find() found on the same track with the same
    // cylinder, head and size code: that look-up left the track's table answering for them.
    Sector find_next(FileBytes& file, int track, int r) {
        const TrackTable& table = tables_[track];
        if (table.data_pos[r] != kUnknown) return table.sector(r);
        return find_walking(file, track, id_in_group(table_group_[track], r));
    }

    // What each track has told so far for the one cylinder, head and size code last asked
    // for there: a run reads a track's sectors one after another, and several runs may read
    // the same track, so each sector is looked up once.
    struct TrackTable {
        // A sector's data follows its 16-byte header, so it never lies at these positions.
        static constexpr std::uint32_t kAbsent = 0;   // no such sector
        static constexpr std::uint32_t kUnknown = 1;  // not looked up yet
        std::uint32_t data_pos[256];  // by R
        std::uint16_t data_size[256];

        Sector sector(int r) const {
            return data_pos[r] == kAbsent ? Sector{0, -1} : Sector{data_pos[r], data_size[r]};
        }
        void set(int r, Sector sector) {
            data_pos[r] = sector.data_size < 0 ? kAbsent : static_cast<std::uint32_t>(sector.data_pos);
            data_size[r] = static_cast<std::uint16_t>(sector.data_size);
        }
    };
    // The table find_next() answers from for `track`: what a caller that reads many sectors
    // in a row may read ahead in, without a call per sector.
    const TrackTable& table(int track) const { return tables_[track]; }

private:
    // Records the index holds at most: every record of a 32 MiB file of the shortest records.
    // A file whose walks pass more, or whose records find no memory to be held in, is walked
    // track by track instead.
    static constexpr int kMaxRecords = 1 << 21;
    static constexpr int kFirstRecords = 1 << 12;  // room for a whole real disk's records
    static constexpr int kMaxSlots = 2 * kMaxRecords;
    static constexpr int kMinSlots = 1 << 13;
    // A walk of at most this many records fills its track's table by going over them: no
    // more than the table itself costs to clear. A longer one is looked up by ID.
    static constexpr int kScanLimit = 256;
    // Every track starts a cursor, and each meeting of cursors replaces two or more by one.
    static constexpr int kMaxCursors = 2 * kTracks;
    static constexpr int kMaxCursorWalks = kTracks * kTracks + kTracks;
    static constexpr std::int64_t kToTheEnd = INT64_MAX;

    // The walk from one start (tracks with the same start share it). Walks that meet at a
    // record with the same index are one walk from there: the later ones name the first as
    // their `parent` and end where it ends.
    struct Walk {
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
        int first_record;        // its records, linked by Record::next; -1 while none
        int last_record;
        int walks_begin;         // its walks in cursor_walks_, by lead
        int walks_end;
    };
    enum class Mode {
        sweep,   // the index answers
        plain,   // too many records: each track is walked for itself
        broken,  // a read failed while indexing
    };

    static constexpr std::uint32_t kUnknown = TrackTable::kUnknown;

    // An ID as one number: C, H, R and N from the low byte up.
    static std::uint32_t label_of(SectorId id) {
        return static_cast<std::uint32_t>(id.c) | static_cast<std::uint32_t>(id.h) << 8 |
               static_cast<std::uint32_t>(id.r) << 16 | static_cast<std::uint32_t>(id.n) << 24;
    }
    // The label of the ID at the start of a record header's bytes.
    static std::uint32_t label_at(const unsigned char* p) {
        using L = SectorRecordLayout;
        return static_cast<std::uint32_t>(p[L::c]) | static_cast<std::uint32_t>(p[L::h]) << 8 |
               static_cast<std::uint32_t>(p[L::r]) << 16 | static_cast<std::uint32_t>(p[L::n]) << 24;
    }
    // The (C, H, N) of an ID, which one track table answers for: the label without R.
    static std::uint32_t group_of(SectorId id) { return label_of(id) & 0xFF00FFFFu; }
    // Whether the slots hold the label: when its cylinder and head are those of a track
    // (2C + H is the track), as a disk's own sectors are and as runs ask for them. Look-ups
    // of other IDs on a long walk go over its records instead, so that records carrying
    // arbitrary IDs cost no slots.
    static bool in_slots(std::uint32_t label) {
        // With H 0 or 1, 2C + H is below the (even) number of tracks when C is below half of it.
        static_assert(kTracks % 2 == 0, "a cylinder holds two tracks");
        return (label & 0xFE00) == 0 && (label & 0xFF) < kTracks / 2;
    }
    static SectorId id_in_group(std::uint32_t group, int r) {
        return {static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(r),
                static_cast<std::uint8_t>(group >> 24)};
    }

    // A record read: where it lies, its ID as a label, its data's size, the cursor that read it
    // and that cursor's next record (-1 while none).
    struct Record {
        std::uint32_t pos;
        std::uint32_t label;
        std::uint16_t data_size;
        std::uint16_t cursor;
        std::int32_t next;
    };

    // find(), for a sector its track has not told of yet: walks as far as it must.
    Sector find_walking(FileBytes& file, int track, SectorId id);
    // The records on `walk` up to its end, counted until they pass `limit`.
    int walk_length(int walk, int limit) const;
    // Fills `table` with the first record of each R of `group` on the ended `walk`.
    void fill_from_walk(int walk, std::uint32_t group, TrackTable& table) const;
    void prepare();
    // Reads the records at the lowest position any cursor has reached: false when no cursor
    // is left or the index cannot go on.
    bool advance(FileBytes& file);
    int merge(const int* cursors, int count, std::int64_t pos);
    // Makes room for `more` walks on cursors; false when there is no memory for them.
    bool reserve_cursor_walks(int more);
    void end_walks(int cursor, std::int64_t end_pos);
    bool add_record(int cursor, int last_record, std::int64_t pos, std::uint32_t label, int data_size);
    bool grow_records();
    // Enters a record in the slots; false when they cannot grow to hold it.
    bool add_slot(int record);
    int root(int walk) const;
    Sector look_up(int walk, std::uint32_t label) const;
    // Fills `table` with the first record of each R of `group` that the walk from `start`
    // meets, reading the walk itself.
    void walk_plainly(FileBytes& file, std::int64_t start, std::uint32_t group, TrackTable& table);

    // The heap of cursors still going, lowest position first.
    void push(int cursor);
    int pop();
    // Moves the heap's top down to its place once its position has grown.
    void sift_down_top();

    // The first record of `cursor` with this label, or -1.
    int first_record(int cursor, std::uint32_t label) const;
    void insert_first(std::uint64_t key, int record);
    // Holds every record read so far in at least `slots` slots; false when there is no memory for them.
    bool rebuild_slots(int slots);
    std::uint64_t home_slot(std::uint64_t key) const;

    std::int64_t track_starts_[kTracks];
    bool prepared_ = false;
    Mode mode_ = Mode::sweep;

    int track_walk_[kTracks] = {};
    Walk walks_[kTracks];
    int walk_count_ = 0;
    Cursor cursors_[kMaxCursors];
    int cursor_count_ = 0;
    // The walks on each cursor, allocated as merges need them.
    int* cursor_walks_ = nullptr;
    int cursor_walks_capacity_ = 0;
    int cursor_walks_used_ = 0;
    int heap_[kMaxCursors];
    int heap_size_ = 0;

    // The records read, in the order of the file; allocated as the walks need them, doubling.
    Record* records_ = nullptr;
    int record_capacity_ = 0;
    int record_count_ = 0;
    // The first record of each cursor and label, by open addressing: the cursor and the
    // label in the high bits, the record's number in the low bits; all bits set: empty.
    // Allocated when a long walk is first looked up in, and kept up from then on. Only the
    // labels of in_slots() are entered.
    std::uint64_t* slots_ = nullptr;
    int slot_count_ = 0;
    int slot_bits_ = 0;  // slot_count_ is 2 to this power
    int slots_used_ = 0;

    TrackTable tables_[kTracks];
    // The group each track's table answers for; kNoGroup while it answers for none.
    static constexpr std::uint32_t kNoGroup = 0x00FF0000;  // a group holds no R
    std::uint32_t table_group_[kTracks];
};

#endif
