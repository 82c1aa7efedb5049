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
    // Once the sink has failed, nothing more is answered: a read asks the
    // sink first, and fails with it, and a report hands on at once.
    if (failed_)
        return in.error();
    while (in.more() && in.offset() < until) {
        const uint64_t left = until - in.offset();
        const size_t held = static_cast<size_t>(in.end - in.next);
        if (!answerHeld(left < held ? in.next + left : in.end))
            break;
        if (in.next == in.end || in.offset() >= until)
            continue;
        // A line that goes on past the buffer, read as it comes.
        const uint64_t at = in.offset();
        int32_t x[4] = {}, y[4] = {};
        char said[sayingSize];
        const char* const wrong = parseLongLine(in, strict_, x, y, said);
        if (in.error() != 0)
            break;
        turn_.add(area(x, y));
        if (!reportOn(at, wrong))
            break;
        in.endLine();
    }
    return in.error();
}

// The lines that lie whole in the buffer, up to their LFs, answered one
// after another with nothing of the loop's state in memory, from the
// input's next byte up to the first line that begins at `stop` or after it,
// or that goes on past the buffer, where the input is left. False once the
// sink has failed.
bool OneThread::answerHeld(const unsigned char* stop)
{
    Input& in = input_;
    const unsigned char* next = in.next;
    const unsigned char* const end = in.end;
    const bool strict = strict_;
    Answers answers(turn_);
    while (next < stop) {
        // The plain lines, as many as there is room for among the areas
        // that wait; then, unless that room ran out first, the line they
        // stopped at, by the rules.
        const size_t room = answers.room();
        const size_t plain = plain_.areas(next, stop, end, answers.free(), room);
        answers.added(plain);
        if (plain == room || next >= stop)
            continue;
        int32_t x[4] = {}, y[4] = {};
        char said[sayingSize];
        const char* wrong = "";
        const unsigned char* const lf =
            parseHeldLineByRules(next, end, false, strict, x, y, said, wrong);
        if (lf == nullptr)
            break;
        answers.add(area(x, y));
        if (*wrong != '\0') {
            answers.put();
            in.next = next;
            const uint64_t at = in.offset();
            in.next = lf;
            if (!reportOn(at, wrong))
                return false;
            answers.get();
        }
        next = lf + 1;
    }
    answers.put();
    in.next = next;
    return true;
}

// The report follows its line's answer at once.
bool OneThread::reportOn(uint64_t at, const char* wrong)
{
    if (*wrong == '\0')
        return true;
    turn_.report(at, wrong);
    return handOn();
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
