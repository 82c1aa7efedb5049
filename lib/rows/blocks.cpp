#include "rows/blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/lines.h"
#include "rows/out.h"
#include "tavok/rules.h"

namespace tavok::rows {

long Source::read(unsigned char* to, size_t most, uint64_t offset) const
{
    for (;;) {
        if (!watch.goOn()) {
            errno = 0;
            return -1;
        }
        if (atOffsets)
            return offset < size
                       ? sys::readAt(handle, to, static_cast<size_t>(std::min<uint64_t>(most, size - offset)),
                                     offset)
                       : 0;
        const long n = sys::readOnce(handle, to, most);
        if (n >= 0 || errno != EINTR)
            return n;
        // A signal came while the read waited (on a pipe, say): its handler
        // may stop the read (Ctrl-C); else the read is made again.
        if (!watch.goOnNow()) {
            errno = 0;
            return -1;
        }
    }
}

LineBlocks::LineBlocks(const Source& source, size_t capacity, uint64_t at)
    : source_(source),
      base_(new unsigned char[kBefore + capacity + kAfter]),
      capacity_(capacity),
      read_(at)
{
    std::memset(base_, '\n', kBefore + kAfter);
    next = end = data();
}

LineBlocks::~LineBlocks() { delete[] base_; }

bool LineBlocks::refill()
{
    const size_t held = static_cast<size_t>(end - next);
    if (ended_ || held == capacity_)
        return false;
    if (next != data())
        std::memmove(data(), next, held);
    next = data();
    unsigned char* const to = data() + held;
    const long n = source_.read(to, capacity_ - held, read_);
    end = to + std::max<long>(n, 0);
    std::memset(data() + held + std::max<long>(n, 0), '\n', kAfter);
    if (n <= 0) {
        ended_ = true;
        error_ = n < 0 ? errno : 0;
        return false;
    }
    read_ += static_cast<uint64_t>(n);
    return true;
}

bool LineBlocks::skipLine(uint64_t until)
{
    for (;;) {
        const void* lf = std::memchr(next, '\n', static_cast<size_t>(end - next));
        if (lf != nullptr) {
            next = static_cast<const unsigned char*>(lf) + 1;
            return true;
        }
        next = end;
        if (offsetOf(next) >= until || !refill())
            return false;
    }
}

template <class Out>
void readLines(const PlainReader& plain, LineBlocks& in, uint64_t until, Out& out, bool strict,
               std::vector<Report>& reports, uint64_t line)
{
    char said[sayingSize];
    for (;; ++line) {
        if (in.offsetOf(in.next) >= until || (in.next == in.end && !in.refill()))
            return;
        int32_t x[4], y[4];
        const char* wrong = "";
        const unsigned char* stop;
        // The line held whole, with more read until it is, or the buffer
        // is full of it.
        for (;;) {
            std::fill(x, x + 4, 0);
            std::fill(y, y + 4, 0);
            stop = parseHeldLine(plain, in.next, in.end, in.ended(), strict, x, y, said, wrong);
            if (stop != nullptr || in.full())
                break;
            in.refill();
        }
        if (stop != nullptr) {
            in.next = stop < in.end ? stop + 1 : in.end;
        } else {
            LineBytes<LineBlocks> bytes{in};
            wrong = parseLine(bytes, strict, x, y, said);
            in.skipLine();
        }
        if (*wrong != '\0')
            reports.push_back({line, wrong});
        putRow(out.next(), x, y);
    }
}

template void readLines<Counted>(const PlainReader&, LineBlocks&, uint64_t, Counted&, bool,
                                 std::vector<Report>&, uint64_t);
template void readLines<Growing>(const PlainReader&, LineBlocks&, uint64_t, Growing&, bool,
                                 std::vector<Report>&, uint64_t);

}  // namespace tavok::rows
