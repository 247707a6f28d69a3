#include "d88/sector_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr int kRecordBits = 23;  // of a slot: the record's number
constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};

std::uint64_t slot_key(int cursor, std::uint32_t label) {
    return static_cast<std::uint64_t>(cursor) << 32 | label;
}

}  // namespace

SectorIndex::SectorIndex() {
    std::fill(std::begin(track_starts_), std::end(track_starts_), -1);
    std::fill(std::begin(table_group_), std::end(table_group_), kNoGroup);
}

SectorIndex::~SectorIndex() {
    release();
}

void SectorIndex::release() {
    prepared_ = false;
    record_count_ = 0;
    std::free(records_);
    records_ = nullptr;
    record_capacity_ = 0;
    std::free(slots_);
    slots_ = nullptr;
    slot_count_ = 0;
    std::free(cursor_walks_);
    cursor_walks_ = nullptr;
    cursor_walks_capacity_ = 0;
}

bool SectorIndex::reserve_cursor_walks(int more) {
    if (cursor_walks_used_ + more <= cursor_walks_capacity_) return true;
    const int grown = std::min(std::max(2 * cursor_walks_capacity_, 4 * kTracks), kMaxCursorWalks);
    if (cursor_walks_used_ + more > grown) return false;
    void* larger = std::realloc(cursor_walks_, sizeof(int) * static_cast<std::size_t>(grown));
    if (larger == nullptr) return false;
    cursor_walks_ = static_cast<int*>(larger);
    cursor_walks_capacity_ = grown;
    return true;
}

void SectorIndex::start_image(const std::int64_t (&track_starts)[kTracks]) {
    std::copy(std::begin(track_starts), std::end(track_starts), std::begin(track_starts_));
    prepared_ = false;
    std::fill(std::begin(table_group_), std::end(table_group_), kNoGroup);
}

// One walk per distinct start, each on a cursor of its own; none has read a record yet.
void SectorIndex::prepare() {
    prepared_ = true;
    mode_ = Mode::sweep;
    walk_count_ = 0;
    cursor_count_ = 0;
    cursor_walks_used_ = 0;
    heap_size_ = 0;
    record_count_ = 0;
    std::free(slots_);
    slots_ = nullptr;
    slot_count_ = 0;
    if (!reserve_cursor_walks(kTracks)) {
        mode_ = Mode::plain;
        return;
    }
    // Tracks in the order of their starts, so that tracks with the same start share a walk.
    int order[kTracks];
    int present = 0;
    for (int t = 0; t < kTracks; ++t) {
        track_walk_[t] = -1;
        if (track_starts_[t] >= 0) order[present++] = t;
    }
    std::sort(order, order + present, [this](int a, int b) { return track_starts_[a] < track_starts_[b]; });
    for (int i = 0; i < present; ++i) {
        const int t = order[i];
        const std::int64_t start = track_starts_[t];
        if (i > 0 && track_starts_[order[i - 1]] == start) {
            track_walk_[t] = track_walk_[order[i - 1]];
            continue;
        }
        const int w = walk_count_++;
        const int c = cursor_count_++;
        walks_[w] = {w, -1, 0, false, 0};
        cursor_walks_[cursor_walks_used_] = w;
        cursors_[c] = {start, start, 0, 1, -1, -1, -1, cursor_walks_used_, cursor_walks_used_ + 1};
        ++cursor_walks_used_;
        track_walk_[t] = w;
        push(c);
    }
}

SectorIndex::Sector SectorIndex::find_walking(FileBytes& file, int track, SectorId id) {
    const Sector none = {0, -1};
    if (track < 0 || track >= kTracks || track_starts_[track] < 0) return none;
    TrackTable& table = tables_[track];
    const std::uint32_t group = group_of(id);
    // A table filled for another group answers for none until it is filled for this one.
    const bool fresh = table_group_[track] != group;
    table_group_[track] = kNoGroup;
    if (!prepared_) prepare();
    if (mode_ == Mode::sweep) {
        const int walk = track_walk_[track];
        while (!walks_[root(walk)].ended && advance(file)) {
        }
        if (mode_ == Mode::sweep && walks_[root(walk)].ended) {
            if (walk_length(walk, kScanLimit) <= kScanLimit) {
                fill_from_walk(walk, group, table);
                table_group_[track] = group;
            } else if (!in_slots(label_of(id))) {
                // An ID whose cylinder and head are no track's is not in the slots: the walk is
                // gone over for its group.
                fill_from_walk(walk, group, table);
                table_group_[track] = group;
            } else if (slots_ != nullptr || rebuild_slots(kMinSlots)) {
                if (fresh) std::fill(std::begin(table.data_pos), std::end(table.data_pos), kUnknown);
                table.set(id.r, look_up(walk, label_of(id)));
                table_group_[track] = group;
            } else {
                mode_ = Mode::plain;
            }
        }
    }
    if (mode_ == Mode::plain) {
        walk_plainly(file, track_starts_[track], group, table);
        table_group_[track] = group;
    }
    // A walk cut short by a read error would tell of sectors missing that are not.
    if (table_group_[track] != group || file.failed()) {
        table_group_[track] = kNoGroup;
        return none;
    }
    return table.sector(id.r);
}

int SectorIndex::walk_length(int walk, int limit) const {
    const std::int64_t end_pos = walks_[root(walk)].end_pos;
    int length = 0;
    for (int c = walks_[walk].entry; c >= 0 && cursors_[c].first_pos <= end_pos && length <= limit;
         c = cursors_[c].next)
        length += cursors_[c].count;
    return length;
}

void SectorIndex::fill_from_walk(int walk, std::uint32_t group, TrackTable& table) const {
    static_assert(TrackTable::kAbsent == 0, "an absent sector's position is all zero bytes");
    std::memset(table.data_pos, 0, sizeof table.data_pos);
    const std::int64_t end_pos = walks_[root(walk)].end_pos;
    for (int c = walks_[walk].entry; c >= 0 && cursors_[c].first_pos <= end_pos; c = cursors_[c].next) {
        for (int at = cursors_[c].first_record; at >= 0 && records_[at].pos <= end_pos; at = records_[at].next) {
            const Record& record = records_[at];
            const int r = (record.label >> 16) & 0xFF;
            if ((record.label & 0xFF00FFFFu) == group && table.data_pos[r] == TrackTable::kAbsent)
                table.set(r, {std::int64_t{record.pos} + SectorRecordLayout::size, record.data_size});
        }
    }
}

int SectorIndex::root(int walk) const {
    while (walks_[walk].parent != walk) walk = walks_[walk].parent;
    return walk;
}

// The walk's records are its entry cursor's, then those of each cursor it went on with, up
// to its end: the first of them with the label is the answer.
SectorIndex::Sector SectorIndex::look_up(int walk, std::uint32_t label) const {
    const std::int64_t end_pos = walks_[root(walk)].end_pos;
    for (int c = walks_[walk].entry; c >= 0 && cursors_[c].first_pos <= end_pos; c = cursors_[c].next) {
        const int record = first_record(c, label);
        if (record < 0) continue;
        if (records_[record].pos > end_pos) break;
        return {std::int64_t{records_[record].pos} + SectorRecordLayout::size, records_[record].data_size};
    }
    return {0, -1};
}

// Appends the record to the cursor's, after `last_record` (-1: it is the cursor's first).
inline bool SectorIndex::add_record(int cursor, int last_record, std::int64_t pos, std::uint32_t label, int data_size) {
    if (record_count_ == record_capacity_ && !grow_records()) return false;
    const int record = record_count_++;
    records_[record] = {static_cast<std::uint32_t>(pos), label, static_cast<std::uint16_t>(data_size),
                        static_cast<std::uint16_t>(cursor), -1};
    if (last_record >= 0)
        records_[last_record].next = record;
    else
        cursors_[cursor].first_record = record;
    return slots_ == nullptr || add_slot(record);
}

bool SectorIndex::advance(FileBytes& file) {
    if (heap_size_ == 0) return false;
    // Every cursor at the lowest position reads the record there together. One alone there
    // (no child of the heap's top is at the same position) stays on the heap's top.
    std::int64_t pos = cursors_[heap_[0]].pos;
    const bool alone = (heap_size_ < 2 || cursors_[heap_[1]].pos != pos) &&
                       (heap_size_ < 3 || cursors_[heap_[2]].pos != pos);
    int cursor = heap_[0];
    if (!alone) {
        // The cursor that goes on carries at most every walk.
        if (!reserve_cursor_walks(kTracks)) {
            mode_ = Mode::plain;
            return false;
        }
        int meeting[kMaxCursors];
        int met = 0;
        while (heap_size_ > 0 && cursors_[heap_[0]].pos == pos) meeting[met++] = pop();
        cursor = merge(meeting, met, pos);
    }
    Cursor& cur = cursors_[cursor];
    if (cur.count == 0)
        for (int i = cur.walks_begin; i < cur.walks_end; ++i)
            if (walks_[cursor_walks_[i]].entry < 0) walks_[cursor_walks_[i]].entry = cursor;
    // The cursor reads on while it lies below every other and none of its walks ends.
    std::int64_t others = kToTheEnd;
    for (int child = alone ? 1 : 0; child <= (alone ? 2 : 0) && child < heap_size_; ++child)
        others = std::min(others, cursors_[heap_[child]].pos);

    // A failure before this sweep breaks it as one in it would.
    if (file.failed()) {
        mode_ = Mode::broken;
        return false;
    }
    // Headers are decoded where they lie whole in the kept bytes, else read from the file.
    FileBytes::Span kept = {nullptr, 0};
    std::int64_t kept_start = 0;
    std::uint64_t kept_headers = 0;  // the headers start below this offset into the kept bytes
    // The walks on the cursor, by lead. Most cursors carry one, still going, which needs no
    // search: its lead is at hand (a walk that ends ends the loop).
    const int* first = cursor_walks_ + cur.walks_begin;
    const int* last = cursor_walks_ + cur.walks_end;
    const bool single = last - first == 1 && !walks_[*first].ended;
    const int single_lead = single ? walks_[*first].lead : 0;
    // The cursor's count and last record, held here while it reads and stored as it stops.
    int count = cur.count;
    int last_record = cur.last_record;
    const auto stop = [&] {
        cur.pos = pos;
        cur.count = count;
        cur.last_record = last_record;
    };
    for (;;) {
        using L = SectorRecordLayout;
        const unsigned char* header;
        unsigned char copied[L::size];
        const std::uint64_t at = static_cast<std::uint64_t>(pos - kept_start);
        if (at < kept_headers) {
            header = kept.bytes + at;
        } else {
            const bool held = pos <= INT32_MAX && file.copy(pos, copied, L::size) == L::size;
            if (file.failed()) {
                stop();
                mode_ = Mode::broken;
                return false;
            }
            if (!held) std::memset(copied, 0, sizeof copied);
            header = copied;
            kept = file.kept_from(pos);
            kept_start = pos;
            kept_headers = static_cast<std::uint64_t>(std::max(kept.length - L::size + 1, 0));
        }
        // A header cut short (read as zeros) or a sector count of 0 ends every walk here,
        // before this record.
        const int sector_count = get_u16le(header + L::sector_count);
        if (sector_count == 0) {
            stop();
            end_walks(cursor, kToTheEnd);
            if (alone) pop();
            return true;
        }
        const int data_size = get_u16le(header + L::data_size);
        if (!add_record(cursor, last_record, pos, label_at(header), data_size)) {
            stop();
            mode_ = Mode::plain;
            return false;
        }
        last_record = record_count_ - 1;
        // The walk whose index here is the record's sector count less one ends with it.
        const int lead = sector_count - 1 - count;
        const int* ending = first;
        bool ends = single && lead == single_lead;
        if (!single) {
            ending = std::lower_bound(first, last, lead, [this](int w, int value) { return walks_[w].lead < value; });
            ends = ending != last && walks_[*ending].lead == lead && !walks_[*ending].ended;
        }
        if (ends) {
            walks_[*ending].ended = true;
            walks_[*ending].end_pos = pos;
            --cur.alive;
        }
        ++count;
        pos += L::size + data_size;
        if (ends || pos >= others) break;
    }
    stop();
    if (cur.alive == 0 && alone) pop();
    if (cur.alive > 0 && alone) sift_down_top();
    if (cur.alive > 0 && !alone) push(cursor);
    return true;
}

// A new cursor goes on from where `count` cursors meet, with the walks still going on them.
// Walks that arrive with the same index are one walk from here.
int SectorIndex::merge(const int* cursors, int count, std::int64_t pos) {
    const int merged = cursor_count_++;
    const int begin = cursor_walks_used_;
    for (int i = 0; i < count; ++i) {
        Cursor& from = cursors_[cursors[i]];
        from.next = merged;
        for (int k = from.walks_begin; k < from.walks_end; ++k) {
            Walk& walk = walks_[cursor_walks_[k]];
            if (walk.ended) continue;
            walk.lead += from.count;
            cursor_walks_[cursor_walks_used_++] = cursor_walks_[k];
        }
    }
    int* first = cursor_walks_ + begin;
    int* last = cursor_walks_ + cursor_walks_used_;
    std::sort(first, last, [this](int a, int b) { return walks_[a].lead < walks_[b].lead; });
    // Walks that are one from here still need their entry when this is their first record.
    for (int* at = first; at != last; ++at)
        if (walks_[*at].entry < 0) walks_[*at].entry = merged;
    int* kept = first;
    for (int* at = first; at != last; ++at) {
        if (kept != first && walks_[kept[-1]].lead == walks_[*at].lead)
            walks_[*at].parent = kept[-1];
        else
            *kept++ = *at;
    }
    cursor_walks_used_ = static_cast<int>(kept - cursor_walks_);
    cursors_[merged] = {pos, pos, 0, static_cast<int>(kept - first), -1, -1, -1, begin, cursor_walks_used_};
    return merged;
}

void SectorIndex::end_walks(int cursor, std::int64_t end_pos) {
    Cursor& cur = cursors_[cursor];
    for (int i = cur.walks_begin; i < cur.walks_end; ++i) {
        Walk& walk = walks_[cursor_walks_[i]];
        if (walk.ended) continue;
        walk.ended = true;
        walk.end_pos = end_pos;
    }
    cur.alive = 0;
}

bool SectorIndex::grow_records() {
    if (record_capacity_ == kMaxRecords) return false;
    const int grown = record_capacity_ == 0 ? kFirstRecords : 2 * record_capacity_;
    void* larger = std::realloc(records_, sizeof(Record) * static_cast<std::size_t>(grown));
    if (larger == nullptr) return false;
    records_ = static_cast<Record*>(larger);
    record_capacity_ = grown;
    return true;
}

bool SectorIndex::add_slot(int record) {
    if (2 * (slots_used_ + 1) > slot_count_ && !rebuild_slots(2 * slot_count_)) return false;
    insert_first(slot_key(records_[record].cursor, records_[record].label), record);
    return true;
}

int SectorIndex::first_record(int cursor, std::uint32_t label) const {
    const std::uint64_t key = slot_key(cursor, label);
    const std::uint64_t mask = static_cast<std::uint64_t>(slot_count_ - 1);
    for (std::uint64_t at = home_slot(key);; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (slot == kEmptySlot) return -1;
        if (slot >> kRecordBits == key) return static_cast<int>(slot & ((1u << kRecordBits) - 1));
    }
}

// Records arrive in the order of the file, so the first one stored for a key is its first.
void SectorIndex::insert_first(std::uint64_t key, int record) {
    if (!in_slots(static_cast<std::uint32_t>(key))) return;
    const std::uint64_t mask = static_cast<std::uint64_t>(slot_count_ - 1);
    for (std::uint64_t at = home_slot(key);; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (slot == kEmptySlot) {
            slots_[at] = key << kRecordBits | static_cast<std::uint64_t>(record);
            ++slots_used_;
            return;
        }
        if (slot >> kRecordBits == key) return;
    }
}

// Fibonacci hashing: the top bits of the key times 2^64 / phi.
std::uint64_t SectorIndex::home_slot(std::uint64_t key) const {
    return (key * 0x9E3779B97F4A7C15u) >> (64 - slot_bits_);
}

bool SectorIndex::rebuild_slots(int slots) {
    // Records that share a cursor and a label share a slot, so the slots needed are known
    // only once the records are in: too many for `slots`, they are entered again in more. How
    // many more follows from the records that filled half of these: the rest, bringing new keys
    // at the same rate, fill at most half of that many (and never fewer than twice as many).
    for (int count = std::min(slots, kMaxSlots);;) {
        void* memory = std::malloc(sizeof(std::uint64_t) * static_cast<std::size_t>(count));
        if (memory == nullptr) return false;
        std::free(slots_);
        slots_ = static_cast<std::uint64_t*>(memory);
        slot_count_ = count;
        slot_bits_ = 0;
        while ((1 << slot_bits_) < slot_count_) ++slot_bits_;
        slots_used_ = 0;
        std::fill(slots_, slots_ + slot_count_, kEmptySlot);
        int record = 0;
        for (; record < record_count_ && 2 * (slots_used_ + 1) <= slot_count_; ++record)
            insert_first(slot_key(records_[record].cursor, records_[record].label), record);
        if (record == record_count_) return true;
        if (count == kMaxSlots) return false;
        const std::int64_t needed = std::int64_t{count} * record_count_ / record;
        int more = 2 * count;
        while (more < needed && more < kMaxSlots) more *= 2;
        count = std::min(more, kMaxSlots);
    }
}

void SectorIndex::push(int cursor) {
    int at = heap_size_++;
    while (at > 0 && cursors_[heap_[(at - 1) / 2]].pos > cursors_[cursor].pos) {
        heap_[at] = heap_[(at - 1) / 2];
        at = (at - 1) / 2;
    }
    heap_[at] = cursor;
}

int SectorIndex::pop() {
    const int top = heap_[0];
    heap_[0] = heap_[--heap_size_];
    sift_down_top();
    return top;
}

void SectorIndex::sift_down_top() {
    const int moving = heap_[0];
    int at = 0;
    for (;;) {
        int child = 2 * at + 1;
        if (child >= heap_size_) break;
        if (child + 1 < heap_size_ && cursors_[heap_[child + 1]].pos < cursors_[heap_[child]].pos) ++child;
        if (cursors_[heap_[child]].pos >= cursors_[moving].pos) break;
        heap_[at] = heap_[child];
        at = child;
    }
    heap_[at] = moving;
}

void SectorIndex::walk_plainly(FileBytes& file, std::int64_t start, std::uint32_t group, TrackTable& table) {
    std::fill(std::begin(table.data_pos), std::end(table.data_pos), TrackTable::kAbsent);
    RecordHeader header;
    std::int64_t pos = start;
    for (int i = 0; RecordHeader::read(file, pos, header) && header.sector_count != 0; ++i) {
        if (group_of(header.id) == group && table.data_pos[header.id.r] == TrackTable::kAbsent)
            table.set(header.id.r, {pos + SectorRecordLayout::size, header.data_size});
        if (i == header.sector_count - 1) break;
        pos += SectorRecordLayout::size + header.data_size;
    }
}
