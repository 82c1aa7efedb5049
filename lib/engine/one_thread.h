// The one-thread loop: an input answered on the caller's thread, a block at
// a time, whatever it is; before every read that may wait, the results of
// all complete lines so far go to the sink, so that answers come out as the
// input arrives.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/input.h"
#include "engine/results.h"
#include "engine/settings.h"
#include "engine/sink.h"
#include "engine/streams.h"
#include "read/level.h"

namespace tavok {

class OneThread final {
public:
    // `before` is asked before every read of an input, which may wait: it
    // hands on this loop's results, through handOn().
    OneThread(const Settings& settings, Sink& sink, BeforeWait& before);
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;

    // Starts on `stream`, whose next byte is at `first`, the byte before a
    // range's start, and reads past the line that holds it when `byOffset`
    // says that the lines before the range's are not read; what the last
    // input left for the sink goes first. Gives the input, whose bytes read
    // so far the threads take over for an input that they read in turn.
    Input& start(ByteStream& stream, uint64_t first, bool byOffset);

    // Answers the lines of the input started that begin before `until`;
    // gives the error that stopped its reading, or 0. A line cut short by
    // an error gets no answer.
    int answer(const std::string& name, uint64_t until, bool byOffset);

    // Hands on the results so far; false once the sink has failed.
    bool handOn();

    bool failed() const { return failed_; }
    bool reported() const { return reported_; }

private:
    bool answerHeld(const unsigned char* stop);
    bool reportOn(uint64_t at, const char* wrong);

    bool strict_;
    PlainReader plain_;
    Sink& sink_;
    // The buffer of a read, with room around it, the input read into it,
    // and the results waiting for the sink.
    std::unique_ptr<unsigned char[]> room_;
    Input input_;
    Results turn_;
    // The input's name, whether its lines before these were all read, and
    // what the sink has been given of it.
    std::string name_;
    bool byOffset_ = false;
    uint64_t lines_ = 0;
    bool reported_ = false;
    bool failed_ = false;
};

}  // namespace tavok
