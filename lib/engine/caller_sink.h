// A sink that hands each run of lines' results to the caller, in the order
// of the lines: the areas, or the pairs themselves, as a front end that
// keeps them in arrays wants them.

#pragma once

#include <functional>
#include <utility>

#include "engine/sink.h"

namespace tavok {

class CallerSink final : public Sink {
public:
    using Take = std::function<bool(const Results&, const Lines&)>;
    CallerSink(Form form, Take take) : form_(form), take_(std::move(take)) {}
    Form form() const override { return form_; }
    bool take(const Results& results, const Lines& lines) override { return take_(results, lines); }

private:
    Form form_;
    Take take_;
};

}  // namespace tavok
