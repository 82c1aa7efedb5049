/* The floor for tavok's benchmark: the least a static C program must do to
 * answer the same question on a small "tavok.inp". It opens, reads once,
 * parses eight integers, opens "tavok.out" and writes the area, and does
 * nothing else: no buffering library, no range checks, no error handling.
 * It is a yardstick, not a second implementation. */
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

static char in[4096];

int main(void)
{
    int64_t v[8] = {0};
    int fd = open("tavok.inp", O_RDONLY);
    ssize_t n = fd < 0 ? 0 : read(fd, in, sizeof in);
    const char *p = in, *end = in + (n > 0 ? n : 0);
    for (int i = 0; i < 8; ++i) {
        while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
            ++p;
        int neg = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        int64_t m = 0;
        while (p < end && *p >= '0' && *p <= '9')
            m = m * 10 + (*p++ - '0');
        v[i] = neg ? -m : m;
    }
    if (fd >= 0)
        close(fd);
    int64_t x1 = v[2] < v[6] ? v[2] : v[6], x0 = v[0] > v[4] ? v[0] : v[4];
    int64_t y0 = v[1] < v[5] ? v[1] : v[5], y1 = v[3] > v[7] ? v[3] : v[7];
    int64_t dx = x1 - x0, dy = y0 - y1;
    uint64_t res = dx > 0 && dy > 0 ? (uint64_t)dx * (uint64_t)dy : 0;
    char out[24], *q = out + sizeof out;
    do
        *--q = (char)('0' + res % 10);
    while (res /= 10);
    int fo = open("tavok.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fo >= 0) {
        if (write(fo, q, (size_t)(out + sizeof out - q)) < 0)
            return 1;
        close(fo);
    }
    return 0;
}
