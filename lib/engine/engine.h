// The engine: it answers the lines of a source, on one thread or on many,
// and hands their results to a sink in the order of the lines.
//
// On one thread, the lines are read a block at a time, and before every
// read that may wait the results of all complete lines so far go to the
// sink, so that answers come out as the input arrives.
//
// On threads, the input is cut into pieces of whole lines, each answered on
// its own by one of the threads; their results go to the sink in the order
// of the input, from one thread, as each piece is done.
//
// An input that can be read at offsets, a regular file, is cut at fixed
// offsets, and each thread reads its piece there, side by side with the
// others: the piece owns the lines that begin in it, and reads from the
// byte before it, which says whether a line begins at its first byte, and
// on past its end, where its last line ends.
//
// Any other input, a pipe or a terminal, is read in turn by the threads,
// each into a piece of its own, which it then answers while the next reads:
// a piece holds a read's bytes as they came, up to its last LF, so that the
// lines are answered as soon as they arrive. A line longer than a piece is
// read through as it comes by the thread whose turn it is, and its answer
// begins that piece.
//
// Memory stays the same on any input: a line passes through fixed buffers,
// however long it is.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/piece.h"
#include "engine/pool.h"
#include "engine/results.h"
#include "engine/settings.h"
#include "engine/sink.h"
#include "engine/streams.h"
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
    bool reported() const { return written_.reported; }

    // Hands on every result and ends the threads.
    void end();

    bool threaded() const { return pool_ != nullptr; }

private:
    // What the sink has been given of the input being answered: its lines
    // so far, and whether any was reported.
    struct Written {
        uint64_t lines = 0;
        bool reported = false;
        bool failed = false;  // a piece of the input could not be read
    };

    // What the threads read: one input, and how far they have read it.
    struct Source {
        std::string name;
        uint64_t until = 0;
        bool byOffset = false;
        bool first = false;  // nothing of the input is in a piece yet

        // Read side by side: the offset of the next piece, and the input's
        // size as last seen. The error of the first piece that could not
        // be read ends it.
        const AtOffsets* from = nullptr;
        uint64_t origin = 0, offset = 0, size = 0;
        std::atomic<int> failure{0};

        // Read in turn: what the last piece left after its last LF starts
        // the next, read as if it came from the system.
        sys::Handle handle = sys::noHandle;
        std::vector<unsigned char> carried;
        size_t delivered = 0;  // the bytes of it already in a piece
        bool ended = false;
        int error = 0;
    };

    // The one-thread loop: answers the lines that begin before `until`.
    int answerInTurn(Input& in, const std::string& name, uint64_t until, bool byOffset);
    bool handOn() override;
    bool handOnTurn();

    int answerSideBySide(const AtOffsets& from, const std::string& name, uint64_t origin,
                         uint64_t start, uint64_t size, uint64_t until, bool byOffset);
    int answerInPieces(Input& in, sys::Handle h, const std::string& name, uint64_t until,
                       bool byOffset);

    // The threads' three steps, for a piece.
    bool fillPiece(Piece& p);
    void answerPiece(Piece& p);
    bool handOnPiece(Piece& p);

    // Filling, in turn and side by side.
    bool fillInTurn(Piece& p);
    bool fillSideBySide(Piece& p);
    bool readLongLine(Piece& p);
    long readCarried(unsigned char* to, size_t size);
    bool moreWaiting();
    void loadPiece(Piece& p);
    size_t loadBytes(Piece& p, size_t at, uint64_t offset);
    size_t pieceStep() const { return settings_.pieceSize - settings_.pieceSize / 16; }

    // The carried bytes, then the source's handle, as a stream.
    struct CarriedStream final : ByteStream {
        Engine& engine;
        explicit CarriedStream(Engine& e) : engine(e) {}
        long next(unsigned char* to, size_t size) override { return engine.readCarried(to, size); }
    };

    Settings settings_;
    PlainReader plain_;
    Sink& sink_;

    // On one thread: the buffer of a read, with room around it, the input
    // read into it, and the results waiting for the sink.
    std::unique_ptr<unsigned char[]> room_;
    Input input_;
    Results turn_;
    std::string turnName_;
    bool turnByOffset_ = false;
    bool failed_ = false;

    Written written_;
    Source source_;
    // Given once the sink has failed, it ends the wait of the thread whose
    // turn it is to read a pipe, which then reads no more: the threads'
    // filling ends, and with it the run.
    sys::Wake wake_;
    std::unique_ptr<OrderedPool<Piece>> pool_;
};

}  // namespace tavok
