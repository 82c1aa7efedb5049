// The engine: it answers the lines of a source, on one thread or on many,
// and hands their results to a sink in the order of the lines. It chooses
// the way each input is read, and owns what those ways share: the settings,
// the threads' pool of pieces and the sink.
//
// On one thread, any input is read by the one-thread loop (one_thread.h).
// On threads, the input is cut into pieces of whole lines, each answered on
// its own by one of the threads; their results go to the sink in the order
// of the input, from one thread, as each piece is done. A regular file is
// read side by side (side_by_side.h), any other input, a pipe or a
// terminal, in turn (in_turn.h).
//
// Memory stays the same on any input: a line passes through fixed buffers,
// however long it is.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/in_turn.h"
#include "engine/one_thread.h"
#include "engine/piece.h"
#include "engine/piece_source.h"
#include "engine/pool.h"
#include "engine/settings.h"
#include "engine/sink.h"
#include "read/level.h"
#include "system/system.h"

namespace tavok {

// How answering one input went.
struct Answered {
    int error = 0;            // the error that stopped its reading, or 0
    bool atSeek = false;      // the error came from the seek to a range's start
    bool cannotSeek = false;  // a range was asked of an input that cannot seek
};

class Engine final : BeforeWait {
public:
    // The threads for `settings.jobs` above 1, with a piece for each and as
    // many again being read and handed on. The system may give fewer
    // threads, or less memory for pieces, than asked: the engine then goes
    // on with what it gave, and with no thread or no piece at all, on the
    // caller's thread alone, rather than fail.
    Engine(const Settings& settings, Sink& sink);
    // Hands on every result, as end() does.
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Answers the lines of an open input in `range`, which needs an input
    // that can seek; `name` is the input's as messages show it. A line cut
    // short by an error gets no answer.
    Answered answer(sys::Handle h, const std::string& name, const Range& range = Range());

    // Returns once every result so far has reached the sink, so that a
    // message may follow them; false once the sink has failed.
    bool settle();

    // Whether the sink has failed, which stops the run.
    bool stopped();

    // Whether a line was reported.
    bool reported() const { return written_.reported || oneThread_.reported(); }

    // Hands on every result and ends the threads.
    void end();

    bool threaded() const { return pool_ != nullptr; }

private:
    // What the sink has been given, on threads, of the input being
    // answered: its lines so far, and whether any was reported.
    struct Written {
        uint64_t lines = 0;
        bool reported = false;
        bool failed = false;  // a piece of the input could not be read
    };

    // Before a read on the caller's thread that may wait.
    bool handOn() override;
    // The threads fill the pool's pieces from `source` until it has no more.
    void fillFrom(PieceSource& source);
    // The threads' last step, for a piece.
    bool handOnPiece(Piece& p);

    Settings settings_;
    PlainReader plain_;
    Sink& sink_;
    OneThread oneThread_;
    Written written_;
    // Given once the sink has failed, it ends the wait of the thread whose
    // turn it is to read a pipe, which then reads no more: the threads'
    // filling ends, and with it the run.
    sys::Wake wake_;
    InTurn inTurn_;
    PieceSource* filling_ = nullptr;
    std::unique_ptr<OrderedPool<Piece>> pool_;
};

}  // namespace tavok
