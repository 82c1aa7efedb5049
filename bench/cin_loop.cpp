// What a user who needs many areas might write first: a C++ loop over
// std::cin with the usual speed-ups. It is the benchmark's yardstick for
// tavok-batch, not a second implementation: it stops at the first token
// that is not a number in range of int64_t and knows no other rules.

#include <algorithm>
#include <cstdint>
#include <iostream>

int main()
{
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    int64_t x0, y0, x1, y1, x2, y2, x3, y3;
    while (std::cin >> x0 >> y0 >> x1 >> y1 >> x2 >> y2 >> x3 >> y3) {
        const int64_t dx = std::min(x1, x3) - std::max(x0, x2);
        const int64_t dy = std::min(y0, y2) - std::max(y1, y3);
        std::cout << (dx > 0 && dy > 0 ? static_cast<uint64_t>(dx) * static_cast<uint64_t>(dy) : 0)
                  << '\n';
    }
}
