#include "engine/one_thread.h"

#include "engine/lines.h"

namespace tavok {

// The room for the answers of one thread's lines between two reads: those
// that begin in a block, each of at least one byte and given at most 2
// bytes of text for each, and a long line's before them.
constexpr size_t turnText = 2 * block + 2 * longestAnswer;

OneThread::OneThread(const Settings& settings, Sink& sink, BeforeWait& before)
    : strict_(settings.strict),
      plain_{settings.level},
      sink_(sink),
      room_(new unsigned char[roomBefore + block + roomAfter]()),
      input_(room_.get() + roomBefore, block, &before),
      turn_(turnText)
{
}

Input& OneThread::start(ByteStream& stream, uint64_t first, bool byOffset)
{
    handOn();
    input_.start(stream, first);
    if (byOffset)
        skipEarlierLine(input_);
    return input_;
}

// Every read of the input hands on the results before it, so the text
// holds at most the answers of the lines that begin in one block and of one
// that began before it: never more than turnText.
int OneThread::answer(const std::string& name, uint64_t until, bool byOffset)
{
    Input& in = input_;
    name_ = name;
    byOffset_ = byOffset;
    lines_ = 0;
    const bool strict = strict_;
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
            if (!handOn())
                break;
        }
        in.endLine();
    }
    return in.error();
}

bool OneThread::handOn()
{
    if (!failed_ && !turn_.empty()) {
        failed_ = !sink_.take(turn_, Lines{name_, lines_, byOffset_});
        reported_ = reported_ || turn_.reported > 0;
        lines_ += turn_.lines;
        turn_.clear();
    }
    return !failed_;
}

}  // namespace tavok
