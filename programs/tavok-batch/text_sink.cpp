#include "text_sink.h"

#include <cerrno>
#include <string>

#include "system/system.h"

namespace tavok::batch {

bool TextSink::put(const char* from, size_t size)
{
    for (size_t done = 0; done < size && error_ == 0;) {
        const long n = sys::writeOutput(from + done, size - done);
        if (n <= 0)
            error_ = n < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(n);
    }
    return error_ == 0;
}

// A report names its line by its number, or where the lines before it were
// not all read, by the offset where it begins.
bool TextSink::take(const Results& results, const Lines& lines)
{
    size_t done = 0;
    for (int k = 0; k < results.reported; ++k) {
        const Results::Report& r = results.reports[k];
        if (!put(results.text.get() + done, r.ends - done))
            return false;
        done = r.ends;
        const std::string where = lines.byOffset ? ": line at byte " + std::to_string(r.at)
                                                 : ":" + std::to_string(lines.before + r.line);
        sys::writeError((program_ + (": " + lines.name) + where + ": " + r.said + "\n").c_str());
    }
    return put(results.text.get() + done, results.used - done);
}

bool TextSink::close()
{
    if (error_ != 0)
        return false;
    if (!sys::closeOutput() && errno != EBADF)
        error_ = errno;
    return error_ == 0;
}

}  // namespace tavok::batch
