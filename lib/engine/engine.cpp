// The engine's choice of how to read an input, and the threads' handing on.

#include "engine/engine.h"

#include <cerrno>
#include <new>

#include "engine/input.h"
#include "engine/side_by_side.h"
#include "engine/streams.h"

namespace tavok {

Engine::Engine(const Settings& settings, Sink& sink)
    : settings_(settings),
      plain_{settings.level},
      sink_(sink),
      oneThread_(settings, sink, *this),
      inTurn_(settings.strict, wake_)
{
    if (!TAVOK_THREADS || settings_.jobs <= 1)
        return;
    const size_t jobs = static_cast<size_t>(settings_.jobs);
    wake_ = sys::openWake();
    try {
        pool_ = std::make_unique<OrderedPool<Piece>>(
            settings_.jobs, 2 * jobs + 2,
            [this] { return std::make_unique<Piece>(settings_.pieceSize); },
            [this](Piece& p) { return filling_->fill(p); },
            [this](Piece& p) { p.answer(plain_, settings_.strict); },
            [this](Piece& p) { return handOnPiece(p); });
    } catch (const std::bad_alloc&) {
        pool_ = nullptr;
        return;
    }
    if (!pool_->running())
        pool_ = nullptr;
}

Engine::~Engine()
{
    end();
    sys::closeWake(wake_);
}

Answered Engine::answer(sys::Handle h, const std::string& name, const Range& range)
{
    // A range starts reading at the byte before it. An offset further than
    // the file system lets a file grow is refused as invalid: no line can
    // begin there.
    const uint64_t first = byteBefore(range.start);
    if (range.given && !sys::seekTo(h, first)) {
        const int error = errno;
        if (error == EINVAL)
            return {};
        return {error == ESPIPE ? 0 : error, true, error == ESPIPE};
    }
    sys::widenPipe(h);
    // With threads, a regular file is read side by side, from its position
    // or from the range's start.
    uint64_t origin = 0, size = 0;
    const bool byOffset = range.start > 0;
    if (pool_ != nullptr && sys::readsAtOffsets(h, origin, size)) {
        const FileAtOffsets file(h);
        SideBySide pieces(file, range.given ? 0 : origin, range.given ? range.start : origin,
                          size, settings_.pieceSize);
        pieces.begin(name, range.end, byOffset);
        fillFrom(pieces);
        // The pieces read `file`, which lives only as long as this call.
        pool_->drain();
        const int error = pieces.error();
        // Where reading it through would have left it: at its end, for a
        // standard input that is named again.
        if (error == 0)
            sys::seekTo(h, pieces.size());
        return {error};
    }
    // Any other input is started on this thread, and read on by the threads
    // in turn, or answered here.
    HandleStream stream(h);
    Input& in = oneThread_.start(stream, first, byOffset);
    if (pool_ == nullptr)
        return {oneThread_.answer(name, range.end, byOffset)};
    if (in.error() != 0)
        return {in.error()};
    inTurn_.begin(name, range.end, byOffset);
    inTurn_.take(in, h);
    fillFrom(inTurn_);
    return {inTurn_.error()};
}

// Before a read that may wait: the answers of one thread go out, and once
// the threads' sink has failed nothing more is read.
bool Engine::handOn() { return oneThread_.handOn() && !(pool_ != nullptr && pool_->stopped()); }

void Engine::fillFrom(PieceSource& source)
{
    filling_ = &source;
    pool_->fillAll();
}

// Hands a piece's results to the sink, each report after its line's
// answer; false once the sink has failed. A piece in which no line begins
// gives it nothing. The lines of an input after a piece that could not be
// read are not handed on. On threads, the count of lines is the finishing
// thread's, which may still be handing on the pieces of the input before.
bool Engine::handOnPiece(Piece& p)
{
    if (p.first) {
        written_.lines = 0;
        written_.failed = false;
    }
    if (written_.failed)
        return true;
    for (;;) {
        const Results& r = p.results;
        if (!r.empty() && !sink_.take(r, Lines{p.name, written_.lines, p.byOffset})) {
            sys::giveWake(wake_);
            return false;
        }
        written_.reported = written_.reported || r.reported > 0;
        written_.lines += r.lines;
        if (p.error != 0) {
            written_.failed = true;
            p.source->fail(p.error);
            return true;
        }
        if (!r.reportsFull())
            return true;
        p.answer(plain_, settings_.strict);
    }
}

bool Engine::settle()
{
    if (pool_ != nullptr) {
        pool_->drain();
        if (pool_->stopped())
            return false;
    }
    return oneThread_.handOn();
}

bool Engine::stopped() { return pool_ != nullptr ? pool_->stopped() : oneThread_.failed(); }

void Engine::end()
{
    if (pool_ != nullptr)
        pool_->end();
    oneThread_.handOn();
}

}  // namespace tavok
