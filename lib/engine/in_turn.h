// A pipe on threads, or any input that cannot be read at offsets, read in
// turn: the thread whose turn it is reads into a piece of its own, which it
// then answers while the next reads. A piece holds a read's bytes as they
// came, up to its last LF, so that the lines are answered as soon as they
// arrive; what follows that LF starts the next piece. A line longer than a
// piece is read through as it comes by the thread whose turn it is, and its
// answer begins that piece.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/input.h"
#include "engine/piece_source.h"
#include "engine/streams.h"
#include "system/system.h"

namespace tavok {

class InTurn final : public PieceSource {
public:
    // `wake`, once given, ends the wait of a read, which then gives up as at
    // the input's end: it is given once the sink has failed.
    InTurn(bool strict, const sys::Wake& wake) : strict_(strict), wake_(wake) {}

    // Reads on from the bytes that `in` holds of the input `h`, and from
    // where it stands: they start the first piece.
    void take(const Input& in, sys::Handle h);

private:
    bool fillNext(Piece& p) override;
    bool readLongLine(Piece& p);
    long readCarried(unsigned char* to, size_t size);
    bool moreWaiting();

    // The carried bytes, then the input's handle, as a stream.
    struct CarriedStream final : ByteStream {
        InTurn& source;
        explicit CarriedStream(InTurn& s) : source(s) {}
        long next(unsigned char* to, size_t size) override { return source.readCarried(to, size); }
    };

    bool strict_;
    const sys::Wake& wake_;
    sys::Handle handle_ = sys::noHandle;
    // What the last piece left after its last LF starts the next, read as
    // if it came from the system.
    std::vector<unsigned char> carried_;
    size_t delivered_ = 0;  // the bytes of it already in a piece
    uint64_t offset_ = 0;   // of the next piece's first byte
    bool ended_ = false;
};

}  // namespace tavok
