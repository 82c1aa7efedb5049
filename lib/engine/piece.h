// A piece of an input: the lines that begin in it, answered on their own by
// one of the threads, with the results they give. What fills it is one way
// of reading on threads (piece_source.h); a piece read at offsets is read
// by the thread that answers it, here.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/results.h"
#include "engine/settings.h"
#include "engine/streams.h"
#include "read/level.h"

namespace tavok {

class PieceSource;

struct Piece {
    // The bytes, with room around them as the plain-line reader needs; the
    // answers' text has room for 2 bytes for each byte and an answer each
    // for the long line and the last.
    explicit Piece(size_t capacity)
        : capacity(capacity),
          room(new unsigned char[roomBefore + capacity + roomAfter]),
          results(2 * capacity + 2 * longestAnswer)
    {
        std::memset(room.get(), 0, roomBefore);
        std::memset(room.get() + roomBefore + capacity, 0, roomAfter);
    }

    // Answers its lines from `resume`, reading it first if it is read at
    // offsets, until there is no room for another report: then `resume`
    // says where the next pass begins.
    void answer(const PlainReader& plain, bool strict);

    size_t capacity;
    std::unique_ptr<unsigned char[]> room;
    unsigned char* data() { return room.get() + roomBefore; }
    size_t size = 0;
    std::string name;     // its input's, as messages show it
    uint64_t offset = 0;  // of its first byte in its input
    uint64_t until = 0;   // the offset from which no line is answered
    bool first = false;   // its input's first lines
    bool byOffset = false;
    PieceSource* source = nullptr;  // what filled it

    // For a piece read at offsets, by the thread that answers it.
    const AtOffsets* from = nullptr;
    bool loaded = false;   // its bytes have been read
    uint64_t origin = 0;   // where the input's first line begins
    bool atEnd = false;    // its bytes reach the end of the input
    int error = 0;         // the error that stopped its reading

    // A line longer than a piece, read in turn before the bytes: its
    // answer, and what --strict says of it, come first.
    struct Long {
        bool read = false;
        int32_t x[4] = {}, y[4] = {};
        uint64_t area = 0;
        uint64_t at = 0;
        char said[sayingSize];
        const char* wrong = "";
    } longLine;

    // Where the next pass over its lines begins, and what it gives.
    size_t resume = 0;
    Results results;

private:
    void load();
    size_t loadBytes(size_t at, uint64_t start);
};

}  // namespace tavok
