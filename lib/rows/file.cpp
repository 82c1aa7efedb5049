// A file read in blocks of a bounded size, never mapped: a mapping of a
// file that another process truncates faults (SIGBUS) on the pages past
// its new end, where a read only ends early.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/fork_join.h"
#include "read/level.h"
#include "rows/blocks.h"
#include "rows/out.h"
#include "rows/rows.h"
#include "system/system.h"

namespace tavok::rows {

namespace {

// The buffer of each thread: within a core's own cache, and large enough
// that the calls cost little beside the reading of their bytes.
constexpr size_t kBlock = size_t{1} << 18;

struct Closer {
    sys::Handle handle;
    ~Closer() { sys::closeFile(handle); }
};

// The file on one thread, read once, as it comes or at offsets.
Rows readInTurn(const Source& source, bool strict)
{
    const PlainReader plain{levelSupported()};
    Rows rows;
    LineBlocks in(source, kBlock, 0);
    Growing out;
    if (in.refill() && source.atOffsets) {
        // Room for as many rows as the first block promises, and a thirty-
        // second more, so that the rows are seldom moved as they grow: room
        // not filled costs no memory, and is given back at the end.
        const uint64_t block = static_cast<uint64_t>(in.end - in.next);
        const uint64_t promised = source.size / block * countLines(in.next, in.end);
        out.reserve(static_cast<size_t>(promised + promised / 32 + 4096));
    }
    readLines(plain, in, UINT64_MAX, out, strict, rows.reports, 1);
    rows.error = in.error();
    rows.count = out.count;
    rows.data = out.release();
    return rows;
}

// A piece of the file at offsets, the lines that begin in [begin, end).
struct Piece {
    uint64_t begin, end;
    size_t lines = 0, first = 0;
    int error = 0;
    bool changed = false;
    std::vector<Report> reports;
};

// Counts the lines that begin in the piece: one at offset 0, and one after
// each LF before its last byte. A file that ends before the piece does has
// changed since its size was taken.
void countPiece(const Source& source, Piece& piece, unsigned char* buffer)
{
    uint64_t at = piece.begin > 0 ? piece.begin - 1 : 0;
    const uint64_t to = piece.end - 1;
    piece.lines = piece.begin == 0;
    while (at < to) {
        const long n =
            source.read(buffer, static_cast<size_t>(std::min<uint64_t>(kBlock, to - at)), at);
        if (n <= 0) {
            piece.error = n < 0 ? errno : 0;
            piece.changed = n == 0;
            return;
        }
        const unsigned char* const e = buffer + n;
        piece.lines += countLines(buffer, e) - (e[-1] != '\n');
        at += static_cast<uint64_t>(n);
    }
}

// Reads the lines of a counted piece into their places. The byte before
// the piece says whether a line begins at its start: if not, that line is
// an earlier piece's.
void fillPiece(const PlainReader& plain, const Source& source, Piece& piece, int32_t* place,
               bool strict)
{
    LineBlocks in(source, kBlock, piece.begin > 0 ? piece.begin - 1 : 0);
    if (piece.begin > 0)
        in.skipLine(piece.end);
    Counted out{place, place + 8 * piece.lines, false, {}};
    readLines(plain, in, piece.end, out, strict, piece.reports, piece.first + 1);
    piece.error = in.error();
    piece.changed = out.over || out.at != out.end;
}

}  // namespace

Rows readFile(const char* path, int threads, bool strict, Watch& watch)
{
    Rows rows;
    sys::Handle h;
    while ((h = sys::openFile(path)) == sys::noHandle) {
        // An open that waits (of a FIFO with no writer yet) is interrupted
        // by a signal as a read is.
        if (errno != EINTR) {
            rows.error = errno;
            return rows;
        }
        if (!watch.goOnNow())
            return rows;
    }
    const Closer closer{h};
    uint64_t origin = 0, size = 0;
    const bool atOffsets = sys::readsAtOffsets(h, origin, size);
    const Source source{h, atOffsets, size, watch};
    // A thread for each MiB at most: below that, starting one costs more
    // than it saves.
    const uint64_t most = std::max<uint64_t>(1, size >> 20);
    const size_t count = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(std::max(threads, 1)), most));
    if (!atOffsets || count == 1)
        return readInTurn(source, strict);

    // On threads: the lines of each piece counted first, so that each is
    // read straight into its place in the result.
    std::vector<Piece> pieces(count);
    for (size_t k = 0; k < count; ++k)
        pieces[k] = {size / count * k, k + 1 < count ? size / count * (k + 1) : size, 0, 0, 0, false, {}};
    const int n = static_cast<int>(count);
    forkJoin(n, [&](int k) {
        const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
        countPiece(source, pieces[static_cast<size_t>(k)], buffer.get());
    });
    for (Piece& piece : pieces) {
        piece.first = rows.count;
        rows.count += piece.lines;
    }
    Growing out;
    out.reserve(rows.count);
    // Asked between the two, for a file that was counted for long.
    if (watch.goOnNow()) {
        const PlainReader plain{levelSupported()};
        forkJoin(n, [&](int k) {
            Piece& piece = pieces[static_cast<size_t>(k)];
            if (piece.error == 0 && !piece.changed)
                fillPiece(plain, source, piece, out.data + 8 * piece.first, strict);
        });
    }
    out.count = rows.count;
    rows.data = out.release();
    for (Piece& piece : pieces) {
        rows.error = rows.error != 0 ? rows.error : piece.error;
        rows.changed = rows.changed || piece.changed;
        for (Report& each : piece.reports)
            rows.reports.push_back(std::move(each));
    }
    return rows;
}

}  // namespace tavok::rows
