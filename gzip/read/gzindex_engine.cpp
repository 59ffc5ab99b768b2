// The read-ahead engine of the seekable gzip reader (gzindex_engine.h).
//
// Span s of the index is job s of the library's worker pool (worker_pool.h)
// and lives in slot s % slots while it is held. The caller's thread holds
// spans [head, pool.next()): it reads a span's compressed bytes into its
// slot and submits it; workers decode submitted spans in order into the
// slot's output. A slot's buffers belong to the caller until the span is
// submitted and to one worker until the pool has it done; a slot is
// refilled only when no worker is busy with it (the pool's acquire), so a
// dropped span can still be finishing.

#include "gzindex_engine.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "holder.h"
#include "index/gzindex_members.h"
#include "worker_pool.h"

namespace ek::gzindex {
namespace {

constexpr uint64_t kNone = UINT64_MAX;
// The base is read in pieces an int32_t count can hold.
constexpr size_t kReadPiece = size_t{1} << 30;
// Most output and compressed bytes a slot holds: a longer span (a spacing
// far above the default, one long deflate block, an index that lies) is
// decoded by the reader's own decoder as it is handed out, so memory never
// grows with what an index claims.
constexpr uint64_t kSlotOut = uint64_t{16} << 20;
constexpr uint64_t kSlotIn = uint64_t{17} << 20;

struct Slot {
    uint8_t *in = nullptr;  // the span's compressed bytes
    size_t in_cap = 0;
    size_t in_len = 0;
    uint8_t *out = nullptr;  // its decoded bytes
    size_t out_cap = 0;
    // What the decoder found about the member the span begins in.
    bool member_ended = false;
    uint64_t member_len = 0;
    uint32_t member_crc = 0;
    uint32_t trailer_crc = 0;
    uint32_t trailer_size = 0;
    uint32_t span_crc = 0;   // the CRC-32 of the whole span's output
    size_t tail_len = 0;     // the decoder's tail_len: a member begun inside that goes on
    bool ends_data = false;  // a chain's last span whose data was seen to end the file
};

// What one worker of the pool decodes with.
struct Worker {
    void *state = nullptr;  // the decoder's
    uint8_t *window = nullptr;
};

}  // namespace

struct Engine {
    const ek_gzindex_decoder *decoder = nullptr;
    // One per worker of the pool, and with threads one more for the caller,
    // which decodes queued spans itself rather than wait.
    Worker *workers = nullptr;
    int32_t worker_count = 0;
    bool threaded = false;  // false: no threads, the caller decodes each span at submit
    Slot *slots = nullptr;
    size_t slot_count = 0;
    ek::WorkerPool pool;
    // The index the submitted spans are of: set before a submit, read by
    // the workers after they claim.
    const Index *index = nullptr;

    // The caller's alone.
    uint64_t head = 0;  // the oldest span held; pool.next() is one past the newest
    // The member being handed out: its CRC-32 and length so far, valid when
    // every span of it from its start was taken in order (run_next is the
    // span that continues it).
    bool run_valid = false;
    uint32_t run_crc = 0;
    uint64_t run_len = 0;
    uint64_t run_next = UINT64_MAX;
    uint64_t run_from = 0;        // the span where the member being handed out began
    uint64_t taken = UINT64_MAX;  // the last span whose member was checked
    bool end_seen = false;        // the last span was taken, and it ended the data
    // For spans of the index that hold no CRC: each one's CRC-32 as decoded,
    // and 1 once a member trailer checked against the member read from its
    // start (or the decoder's own check of the members inside the span) has
    // vouched for every byte of it. Made at the first such span taken; kept
    // into the index by engine_keep_checked(), dropped with the index.
    uint32_t *record_crc = nullptr;
    uint8_t *record_vouched = nullptr;
    size_t record_count = 0;
    bool record_failed = false;  // no memory for them: nothing is recorded
};

namespace {

// Drops what was recorded of the spans' CRCs.
void forget_recorded(Engine *e) {
    std::free(e->record_crc);
    std::free(e->record_vouched);
    e->record_crc = nullptr;
    e->record_vouched = nullptr;
    e->record_count = 0;
    e->record_failed = false;
}

Slot &slot_of(const Engine *e, uint64_t span) {
    return e->slots[span % e->slot_count];
}

// Whether the output of span s ends where its member's data ends.
[[nodiscard]] bool ends_member(const Index &index, size_t s) {
    return s + 1 >= index.count() || (index.point(s + 1).flags & kMemberStart) != 0;
}

// Whether the last bytes of span s's output (`out`, `len` bytes) are those
// of the window the next point restarts with: a window that lies is caught
// where no span CRC would catch it. `scratch` takes the expanded window.
[[nodiscard]] int32_t check_next_window(const Index &index, size_t s, const uint8_t *out,
                                        uint64_t len, uint8_t *scratch) {
    if (s + 1 >= index.count() || index.point(s + 1).window_raw == 0)
        return EK_OK;
    const int32_t raw = expand_window(index, s + 1, scratch);
    if (raw < 0)
        return raw;
    const uint64_t n = len < static_cast<uint64_t>(raw) ? len : static_cast<uint64_t>(raw);
    return std::memcmp(out + (len - n), scratch + (static_cast<uint64_t>(raw) - n),
                       static_cast<size_t>(n)) == 0
               ? EK_OK
               : EK_DATA_ERROR;
}

// Decodes the span a worker claimed into its slot.
int32_t decode(const ek_gzindex_decoder *decoder, Worker &w, const Index &index, uint64_t s,
               Slot &slot) {
    const Point &p = index.point(static_cast<size_t>(s));
    ek_gzindex_span span{};
    span.in = slot.in;
    span.in_len = slot.in_len;
    span.skip_bits = p.bits > 0 ? 8u - p.bits : 0u;
    if (p.window_raw > 0) {
        const int32_t raw = expand_window(index, static_cast<size_t>(s), w.window);
        if (raw < 0)
            return raw;
        span.window = w.window;
        span.window_len = static_cast<size_t>(raw);
    }
    span.out = slot.out;
    span.out_len = static_cast<size_t>(span_length(index, static_cast<size_t>(s)));
    span.must_end = ends_member(index, static_cast<size_t>(s)) ? 1 : 0;
    uint32_t crc = 0;
    const int32_t status = decoder->decode(w.state, &span, &crc);
    if (status != EK_OK)
        return status;
    if ((p.flags & kSpanCrcKnown) != 0 && crc != p.span_crc)
        return EK_DATA_ERROR;
    if (span.member_len > span.out_len)
        return EK_DATA_ERROR;  // a decoder that reports more than it made
    slot.span_crc = crc;
    slot.tail_len = span.tail_len <= span.out_len ? span.tail_len : 0;
    slot.member_ended = span.member_ended != 0;
    slot.member_len = span.member_len;
    slot.member_crc = span.member_crc;
    slot.trailer_crc = span.trailer_crc;
    slot.trailer_size = span.trailer_size;
    slot.ends_data = false;
    if (index.member_chain && s + 1 >= index.count() && span.in_used <= slot.in_len) {
        // Nothing after the last member, or BGZF's empty last member alone:
        // the data ends here, with no need to decode the span again.
        const size_t rest = slot.in_len - span.in_used;
        slot.ends_data = rest == 0 || is_bgzf_end(slot.in + span.in_used, rest);
    }
    if (index.member_chain && s + 1 < index.count()) {
        // The next point's member must follow this span's last one at once.
        MemberHeader header;
        if (span.in_used > slot.in_len ||
            parse_member_header(slot.in + span.in_used, slot.in_len - span.in_used, &header) !=
                EK_OK ||
            header.length != slot.in_len - span.in_used)
            return EK_DATA_ERROR;
    }
    return check_next_window(index, static_cast<size_t>(s), slot.out, span.out_len, w.window);
}

// The pool's work: decodes span `job` into its slot.
int32_t decode_job(void *context, int32_t worker, uint64_t job) {
    auto *e = static_cast<Engine *>(context);
    return decode(e->decoder, e->workers[worker], *e->index, job, slot_of(e, job));
}

[[nodiscard]] bool make_workers(Engine *e) {
    e->workers =
        static_cast<Worker *>(std::calloc(static_cast<size_t>(e->worker_count), sizeof(Worker)));
    if (e->workers == nullptr)
        return false;
    for (int32_t i = 0; i < e->worker_count; i++) {
        Worker &w = e->workers[i];
        w = Worker{};
        w.state = e->decoder->create();
        w.window = static_cast<uint8_t *>(std::malloc(kWindowSize));
        if (w.state == nullptr || w.window == nullptr)
            return false;
    }
    e->slots = static_cast<Slot *>(std::calloc(e->slot_count, sizeof(Slot)));
    if (e->slots == nullptr)
        return false;
    for (size_t i = 0; i < e->slot_count; i++)
        e->slots[i] = Slot{};
    return true;
}

// Whether span s fits a slot: its output and its compressed bytes within
// the bounds of what one slot holds.
[[nodiscard]] bool span_fits_slot(const Index &index, size_t s) {
    const uint64_t from = index.point(s).in;
    const uint64_t to = span_input_end(index, s);
    return span_length(index, s) <= kSlotOut && (to > from ? to - from : 0) <= kSlotIn;
}

// Gives a buffer at least `need` bytes; false when memory runs out.
[[nodiscard]] bool ensure(uint8_t *&buffer, size_t &cap, size_t need) {
    if (need <= cap && buffer != nullptr)
        return true;
    auto *grown = static_cast<uint8_t *>(std::realloc(buffer, need > 0 ? need : 1));
    if (grown == nullptr)
        return false;
    buffer = grown;
    cap = need;
    return true;
}

// Reads exactly len bytes at offset `at` of the base.
[[nodiscard]] int32_t read_base(ek_stream *base, uint64_t at, uint8_t *dest, size_t len) {
    const int32_t sought = ek_stream_seek(base, static_cast<int64_t>(at), EK_SEEK_SET);
    if (sought != EK_OK)
        return sought;
    while (len > 0) {
        const auto want = static_cast<int32_t>(len < kReadPiece ? len : kReadPiece);
        const int32_t got = read_base_some(base, dest, want);
        if (got < 0)
            return got;
        if (got == 0)
            return EK_BUF_ERROR;  // the file is shorter than when it was indexed
        dest += got;
        len -= static_cast<size_t>(got);
    }
    return EK_OK;
}

// Drops every span held and every one submitted but not claimed; the next
// span submitted is `s`.
void drop_all(Engine *e, uint64_t s) {
    e->head = s;
    e->pool.drop(s);
}

// Reads span tail's compressed bytes into its slot and submits it. A slot a
// worker is still busy with (a dropped span) is waited for first.
[[nodiscard]] int32_t submit_next(Engine *e, Reader *r) {
    const Index &index = r->index;
    const uint64_t s = e->pool.next();
    Slot &slot = slot_of(e, s);
    e->pool.acquire(s);
    const uint64_t from = index.point(static_cast<size_t>(s)).in;
    const uint64_t to = span_input_end(index, static_cast<size_t>(s));
    const auto in_len = static_cast<size_t>(to > from ? to - from : 0);
    const auto out_len = static_cast<size_t>(span_length(index, static_cast<size_t>(s)));
    if (!ensure(slot.in, slot.in_cap, in_len) || !ensure(slot.out, slot.out_cap, out_len))
        return EK_MEM_ERROR;
    const int32_t status = read_base(r->base, from, slot.in, in_len);
    if (status != EK_OK)
        return status;
    slot.in_len = in_len;
    r->total_in += static_cast<int64_t>(in_len);
    // The index changes only while no worker runs (engine_forget): set
    // it then, never under a worker's feet.
    if (e->index != &index)
        e->index = &index;
    // Without threads the span is decoded here and now.
    e->pool.submit();
    return EK_OK;
}

// Waits until span s (held, submitted) is decoded; its status. Until it is,
// the caller's thread decodes spans no worker has taken yet (s first, when
// it is one of them) instead of sleeping: on a busy machine the workers may
// not run for a while, and the caller's core is as good as theirs.
int32_t wait_for(Engine *e, uint64_t s) {
    int32_t status = EK_OK;
    while (!e->pool.done(s, &status)) {
        if (!e->pool.help())
            return e->pool.wait(s);
    }
    return status;
}

// Makes span s (one the engine takes) the oldest held, submitting spans
// after it up to the limit of held ones, the index's end, or the first span
// the engine does not take. A span after s whose bytes cannot be read now is
// left for later: its failure is the failure of the read that reaches it.
[[nodiscard]] int32_t hold_from(Engine *e, Reader *r, uint64_t s) {
    if (s < e->head || s >= e->pool.next()) {
        drop_all(e, s);
    } else {
        e->head = s;
    }
    const Index &index = r->index;
    while (e->pool.next() < index.count() && e->pool.next() - e->head < e->slot_count &&
           engine_takes(index, static_cast<size_t>(e->pool.next()))) {
        const uint64_t next = e->pool.next();
        const int32_t status = submit_next(e, r);
        if (status == EK_OK)
            continue;
        if (next != s)
            break;
        // Nothing read from the base since is trusted: submit again later.
        drop_all(e, s);
        return status;
    }
    return EK_OK;
}

// Whether span s's CRC is recorded (see record_crc): the arrays are made at
// the first span of a complete index that lacks its CRC.
[[nodiscard]] bool start_recording(Engine *e, const Index &index, uint64_t s) {
    if (e->record_crc == nullptr) {
        if (e->record_failed || (index.point(static_cast<size_t>(s)).flags & kSpanCrcKnown) != 0)
            return false;
        e->record_crc = static_cast<uint32_t *>(std::calloc(index.count(), sizeof(uint32_t)));
        e->record_vouched = static_cast<uint8_t *>(std::calloc(index.count(), 1));
        if (e->record_crc == nullptr || e->record_vouched == nullptr) {
            forget_recorded(e);
            e->record_failed = true;
            return false;
        }
        e->record_count = index.count();
    }
    return s < e->record_count;
}

// Span s, decoded, is about to be handed out for the first time: the member
// it continues gains its bytes, and a member that ends in it is checked
// against its trailer when every byte of it was decoded here in order.
[[nodiscard]] int32_t take(Engine *e, const Index &index, uint64_t s) {
    if (s == e->taken)
        return EK_OK;
    const Slot &slot = slot_of(e, s);
    if ((index.point(static_cast<size_t>(s)).flags & kMemberStart) != 0) {
        e->run_valid = true;
        e->run_crc = 0;
        e->run_len = 0;
        e->run_from = s;
    } else if (e->run_next != s) {
        e->run_valid = false;
    }
    if (e->run_valid) {
        e->run_crc = static_cast<uint32_t>(
            crc32_combine64(e->run_crc, slot.member_crc, static_cast<z_off64_t>(slot.member_len)));
        e->run_len += slot.member_len;
    }
    const bool recording = start_recording(e, index, s);
    if (recording)
        e->record_crc[s] = slot.span_crc;
    // Whether every byte of the span before its tail has been checked: the
    // member it began in by its trailer here, those begun and ended inside
    // it by the decoder.
    bool head_checked = false;
    if (slot.member_ended) {
        if (e->run_valid &&
            (slot.trailer_crc != e->run_crc || slot.trailer_size != (e->run_len & 0xFFFFFFFFu)))
            return EK_DATA_ERROR;
        head_checked = e->run_valid;
        if (recording && e->run_valid) {
            // The trailer matched the member read from its start: the spans
            // before this one in it are right.
            for (uint64_t k = e->run_from; k < s; k++)
                e->record_vouched[k] = 1;
        }
        e->run_valid = false;
    } else if (slot.tail_len > 0) {
        head_checked = true;  // the span began at a header: its members so far were checked
    }
    if (slot.tail_len > 0) {
        // A member begun inside the span goes on: it is followed from its
        // first byte, so that its trailer is checked where it ends.
        const uint64_t out_len = span_length(index, static_cast<size_t>(s));
        e->run_valid = true;
        e->run_crc =
            static_cast<uint32_t>(crc32_z(0, slot.out + (out_len - slot.tail_len), slot.tail_len));
        e->run_len = slot.tail_len;
        e->run_from = head_checked ? s : s + 1;
    } else if (recording && head_checked && ends_member(index, static_cast<size_t>(s))) {
        e->record_vouched[s] = 1;
    }
    e->run_next = s + 1;
    e->taken = s;
    if (s + 1 == index.count() && slot.ends_data)
        e->end_seen = true;
    return EK_OK;
}

}  // namespace

int32_t engine_start(int32_t threads, const ek_gzindex_decoder *decoder, Engine **out) {
    *out = nullptr;
    if (threads < 1 || threads > kMaxThreads || decoder == nullptr)
        return EK_PARAM_ERROR;
    // Whatever start gets so far, the holder stops and frees on failure.
    ek::Holder<Engine, engine_stop> held(static_cast<Engine *>(std::calloc(1, sizeof(Engine))));
    if (!held)
        return EK_MEM_ERROR;
    Engine *e = new (held.get()) Engine;
    e->decoder = decoder;
    e->threaded = threads > 1;
    e->worker_count = e->threaded ? threads + 1 : 1;
    e->slot_count = e->threaded ? 2 * static_cast<size_t>(threads) : 1;
    if (!make_workers(e) || !e->pool.start(threads, e->slot_count, decode_job, e))
        return EK_MEM_ERROR;
    *out = held.release();
    return EK_OK;
}

void engine_stop(Engine *e) {
    if (e == nullptr)
        return;
    e->pool.stop();
    forget_recorded(e);
    if (e->workers != nullptr) {
        for (int32_t i = 0; i < e->worker_count; i++) {
            Worker &w = e->workers[i];
            if (w.state != nullptr)
                e->decoder->destroy(w.state);
            std::free(w.window);
        }
        std::free(e->workers);
    }
    if (e->slots != nullptr) {
        for (size_t i = 0; i < e->slot_count; i++) {
            std::free(e->slots[i].in);
            std::free(e->slots[i].out);
        }
        std::free(e->slots);
    }
    e->~Engine();
    std::free(e);
}

int32_t engine_read(Engine *e, Reader *r, uint8_t *dest, int32_t size, size_t *confirmed) {
    const Index &index = r->index;
    int32_t given = 0;
    // The base is moved here: the reader's own decoder restarts if used.
    reader_lost_base(r);
    while (given < size && r->failure == EK_OK && r->pos < index.uncompressed_size) {
        const uint64_t s = index.find(r->pos);
        if (!engine_takes(index, static_cast<size_t>(s)))
            break;
        int32_t status = hold_from(e, r, s);
        if (status == EK_OK)
            status = wait_for(e, s);
        if (status == EK_OK && confirmed != nullptr && s >= *confirmed)
            status = EK_DATA_ERROR;  // never reached in order: its point is not confirmed
        if (status == EK_OK)
            status = take(e, index, s);
        if (status == EK_OK && confirmed != nullptr && s + 2 > *confirmed)
            *confirmed = static_cast<size_t>(s + 2);
        if (status != EK_OK) {
            r->failure = status;
            break;
        }
        const Point &p = index.point(static_cast<size_t>(s));
        const uint64_t skip = r->pos - p.out;
        const uint64_t left = span_length(index, static_cast<size_t>(s)) - skip;
        const auto want = static_cast<uint64_t>(size - given);
        const auto n = static_cast<int32_t>(left < want ? left : want);
        std::memcpy(dest + given, slot_of(e, s).out + skip, static_cast<size_t>(n));
        given += n;
        r->pos += static_cast<uint64_t>(n);
    }
    if (given == 0 && r->failure != EK_OK)
        return r->failure;
    return given;
}

bool engine_takes(const Index &index, size_t s) {
    return span_fits_slot(index, s);
}

void engine_moved(Engine *e, const Reader *r) {
    if (e == nullptr)
        return;
    const uint64_t s = r->pos < r->index.uncompressed_size ? r->index.find(r->pos) : kNone;
    if (s == kNone || s < e->head || s >= e->pool.next())
        drop_all(e, s == kNone ? e->pool.next() : s);
    else
        e->head = s;
}

int64_t engine_vouched(const Engine *e, const Index &index) {
    if (e == nullptr || e->record_vouched == nullptr || e->record_count != index.count())
        return 0;
    int64_t n = 0;
    for (size_t s = 0; s < e->record_count; s++)
        if (e->record_vouched[s] != 0 && (index.point(s).flags & kSpanCrcKnown) == 0)
            n++;
    return n;
}

bool engine_end_seen(const Engine *e) {
    return e != nullptr && e->end_seen;
}

void engine_forget(Engine *e) {
    if (e == nullptr)
        return;
    drop_all(e, 0);
    e->pool.quiesce();
    // The spans the slots hold are of the old index: forget them.
    for (size_t i = 0; i < e->slot_count; i++)
        e->pool.acquire(i);
    e->index = nullptr;
    e->run_valid = false;
    e->run_next = kNone;
    e->taken = kNone;
    e->end_seen = false;
    forget_recorded(e);
}

void engine_keep_checked(Engine *e, Index &index, bool trusted) {
    if (e == nullptr || e->record_crc == nullptr)
        return;
    uint32_t *crcs = e->record_crc;
    uint8_t *vouched = e->record_vouched;
    const size_t count = e->record_count;
    e->record_crc = nullptr;  // kept from engine_forget
    e->record_vouched = nullptr;
    engine_forget(e);
    if (index.complete && trusted && index.count() == count) {
        for (size_t s = 0; s < count; s++) {
            Point &p = index.point(s);
            if ((p.flags & kSpanCrcKnown) == 0 && vouched[s] != 0) {
                p.span_crc = crcs[s];
                p.flags |= kSpanCrcKnown;
            }
        }
    }
    std::free(crcs);
    std::free(vouched);
}

}  // namespace ek::gzindex
