// The engine's choice of how to read an input, and the one-thread loop.

#include "engine/engine.h"

#include <cerrno>
#include <new>

#include "engine/lines.h"

namespace tavok {

// The room for the answers of one thread's lines between two reads: those
// that begin in a block, each of at least one byte and given at most 2
// bytes of text for each, and a long line's before them.
constexpr size_t turnText = 2 * block + 2 * longestAnswer;

Engine::Engine(const Settings& settings, Sink& sink)
    : settings_(settings),
      plain_{settings.level},
      sink_(sink),
      room_(new unsigned char[roomBefore + block + roomAfter]()),
      input_(room_.get() + roomBefore, block, this),
      turn_(turnText)
{
    if (!TAVOK_THREADS || settings_.jobs <= 1)
        return;
    const size_t jobs = static_cast<size_t>(settings_.jobs);
    wake_ = sys::openWake();
    try {
        pool_ = std::make_unique<OrderedPool<Piece>>(
            settings_.jobs, 2 * jobs + 2,
            [this] { return std::make_unique<Piece>(settings_.pieceSize); },
            [this](Piece& p) { return fillPiece(p); }, [this](Piece& p) { answerPiece(p); },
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
        const int error =
            answerSideBySide(file, name, range.given ? 0 : origin,
                             range.given ? range.start : origin, size, range.end, byOffset);
        // Where reading it through would have left it: at its end, for a
        // standard input that is named again.
        if (error == 0)
            sys::seekTo(h, source_.size);
        return {error};
    }
    // What the last input left for the sink goes first; once that fails,
    // nothing more is read.
    handOnTurn();
    HandleStream stream(h);
    input_.start(stream, first);
    if (byOffset)
        skipEarlierLine(input_);
    if (pool_ != nullptr)
        return {answerInPieces(input_, h, name, range.end, byOffset)};
    return {answerInTurn(input_, name, range.end, byOffset)};
}

// Every read of the input hands on the results before it, so the text
// holds at most the answers of the lines that begin in one block and of one
// that began before it: never more than turnText. On threads, the count of
// lines is the finishing thread's, which may still be handing on the pieces
// of the input before.
int Engine::answerInTurn(Input& in, const std::string& name, uint64_t until, bool byOffset)
{
    turnName_ = name;
    turnByOffset_ = byOffset;
    written_.lines = 0;
    const bool strict = settings_.strict;
    // Once the sink has failed, nothing more is answered: a read asks the
    // sink first, and fails with it, and a report hands on at once.
    if (failed_)
        return in.error();
    while (in.more() && in.offset() < until) {
        const uint64_t at = in.offset();
        int32_t x[4] = {}, y[4] = {};
        char said[sayingSize];
        const char* wrong = "";
        const unsigned char* const held =
            parseHeldLine(plain_, in.next, in.end, false, strict, x, y, said, wrong);
        if (held != nullptr)
            in.next = held;
        else
            wrong = parseLongLine(in, strict, x, y, said);
        if (in.error() != 0)
            break;
        turn_.add(area(x, y));
        // The report follows its line's answer at once.
        if (*wrong != '\0') {
            turn_.report(at, wrong);
            if (!handOnTurn())
                break;
        }
        in.endLine();
    }
    return in.error();
}

bool Engine::handOnTurn()
{
    if (!failed_ && !turn_.empty()) {
        failed_ = !sink_.take(turn_, Lines{turnName_, written_.lines, turnByOffset_});
        written_.reported = written_.reported || turn_.reported > 0;
        written_.lines += turn_.lines;
        turn_.clear();
    }
    return !failed_;
}

// Before a read that may wait: the answers of one thread go out, and once
// the threads' sink has failed nothing more is read.
bool Engine::handOn() { return handOnTurn() && !(pool_ != nullptr && pool_->stopped()); }

bool Engine::settle()
{
    if (pool_ != nullptr) {
        pool_->drain();
        if (pool_->stopped())
            return false;
    }
    return handOnTurn();
}

bool Engine::stopped() { return pool_ != nullptr ? pool_->stopped() : failed_; }

void Engine::end()
{
    if (pool_ != nullptr)
        pool_->end();
    handOnTurn();
}

}  // namespace tavok
