// Writes the benchmark's pairs to standard output: BYTES bytes of lines of
// eight coordinates, each of 1 to 10 digits, of either sign, some with
// leading zeros, in range. Half of the pairs have their corners in their
// roles, so that many areas are positive and the answers are of every
// length. The seed is fixed: the same BYTES give the same bytes.
//
//   pairs BYTES > pairs.txt

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pairs BYTES\n");
        return 2;
    }
    const long long bytes = std::atoll(argv[1]);
    std::mt19937_64 random(20261221);
    // The smallest number of each length; 10 digits stop at 2147483647.
    const int64_t lowest[] = {0, 0, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                              1000000000, 2147483648};
    for (long long written = 0; written < bytes;) {
        int64_t c[8];
        for (int64_t& v : c) {
            const int digits = 1 + static_cast<int>(random() % 10);
            const int64_t low = lowest[digits], high = lowest[digits + 1];
            v = low + static_cast<int64_t>(random() % static_cast<uint64_t>(high - low));
            if (random() % 2)
                v = -v;
        }
        if (random() % 2)
            for (int r = 0; r < 8; r += 4) {
                if (c[r] > c[r + 2])
                    std::swap(c[r], c[r + 2]);
                if (c[r + 1] < c[r + 3])
                    std::swap(c[r + 1], c[r + 3]);
            }
        char line[160];
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            const char* zeros = random() % 10 == 0 ? "000" + random() % 3 : "";
            n += std::snprintf(line + n, sizeof line - n, "%s%s%s%" PRIu64, i ? " " : "",
                               c[i] < 0 ? "-" : "", zeros,
                               static_cast<uint64_t>(c[i] < 0 ? -c[i] : c[i]));
        }
        line[n++] = '\n';
        std::fwrite(line, 1, static_cast<size_t>(n), stdout);
        written += n;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
