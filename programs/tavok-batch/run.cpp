#include "run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "messages.h"
#include "options.h"
#include "system/system.h"
#include "tavok/rules.h"
#include "text_sink.h"

namespace tavok::batch {

namespace {

// The last step of every run that gets going: standard output is closed,
// and only if that succeeded, after every write before it, can the run end
// well.
int finish(TextSink& out, bool unread, bool reported)
{
    if (!out.close()) {
        say(std::string("cannot write standard output: ") + std::strerror(out.error()));
        return 1;
    }
    return unread ? 1 : reported ? 3 : 0;
}

// Writes what --help or --version asks for.
int inform(TextSink& out, Command::Action action)
{
    const std::string text = action == Command::Action::help
                                 ? helpText()
                                 : versionText(program);
    out.put(text.data(), text.size());
    return finish(out, false, false);
}

// The answers so far go out first, so that the report follows them as the
// FILE follows the ones before it. Once standard output has failed, the
// run stops, and only that is said.
void cannotRead(Engine& engine, const std::string& shown, int error)
{
    if (engine.settle())
        say("cannot read " + shown + ": " + std::strerror(error));
}

// How one FILE went.
enum class Outcome { answered, unread, misused };

// Answers one FILE, or standard input for "-", or the lines of the range in
// FILE. A failure is reported here.
Outcome answerFile(Engine& engine, const char* name, const Range& range)
{
    const bool standard = std::strcmp(name, "-") == 0;
    const std::string shown = quoted(name);
    const sys::Handle h = standard ? sys::standardInput() : sys::openFile(name);
    if (h == sys::noHandle) {
        cannotRead(engine, shown, errno);
        return Outcome::unread;
    }
    const Answered a = engine.answer(h, shown, range);
    if (a.atSeek)
        sys::closeFile(h);
    if (a.cannotSeek) {
        usage("option '--range' needs a FILE that can seek, and " + shown + " cannot");
        return Outcome::misused;
    }
    if (a.error != 0)
        cannotRead(engine, shown, a.error);
    if (!standard && !a.atSeek)
        sys::closeFile(h);
    return a.error != 0 ? Outcome::unread : Outcome::answered;
}

}  // namespace

int run(int argc, char** argv, size_t pieceSize)
{
    sys::binaryStandardStreams();
    Command command;
    command.settings.jobs = sys::processors();
    command.settings.level = chooseLevel(std::getenv("TAVOK_BATCH_SIMD"));
    command.settings.pieceSize = pieceSize;
    const std::string wrong = parseCommand(argc, argv, command);
    if (!wrong.empty())
        return usage(wrong);
    TextSink out(program);
    if (command.action != Command::Action::answer)
        return inform(out, command.action);

    // A FILE that cannot be read is reported and the run goes on with the
    // next; standard output that cannot be written stops it.
    Engine engine(command.settings, out);
    bool unread = false;
    for (size_t k = 0; k < command.files.size() && !engine.stopped(); ++k) {
        switch (answerFile(engine, command.files[k], command.range)) {
        case Outcome::answered:
            break;
        case Outcome::unread:
            unread = true;
            break;
        case Outcome::misused:
            return 2;
        }
    }
    engine.end();
    return finish(out, unread, engine.reported());
}

}  // namespace tavok::batch
