/* The cost floor of one run's file steps, for the benchmark: each file named
 * is copied to NAME.bakup, which is synced, and the backup is copied back
 * over the file. No rules, no messages, large blocks.
 *
 *   copy_floor [-n] FILE...
 *
 * By default both copies write each LF not already after a CR as CR LF, as
 * the Windows build does; with -n the bytes go as they are, as the POSIX
 * build copies them. Exit status 1 on any failure. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { BLOCK = 1 << 16 };

static char in_block[BLOCK];
static char out_block[2 * BLOCK]; /* every byte an LF at worst */

static int write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) return -1;
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

/* Copies `from` to `to`; with `translate`, LF becomes CR LF where no CR
 * stands before it. Syncs `to` when `sync` is set. */
static int copy(const char *from, const char *to, int translate, int sync) {
    int in = open(from, O_RDONLY);
    if (in < 0) return -1;
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        close(in);
        return -1;
    }
    int failed = 0, after_cr = 0;
    ssize_t got;
    while (!failed && (got = read(in, in_block, BLOCK)) > 0) {
        if (!translate) {
            failed = write_all(out, in_block, (size_t)got) != 0;
            continue;
        }
        size_t n = 0;
        const char *p = in_block, *const end = in_block + got;
        while (p < end) {
            const char *lf = memchr(p, '\n', (size_t)(end - p));
            const size_t len = (size_t)((lf ? lf : end) - p);
            memcpy(out_block + n, p, len);
            n += len;
            if (len > 0) after_cr = p[len - 1] == '\r';
            if (!lf) break;
            if (!after_cr) out_block[n++] = '\r';
            out_block[n++] = '\n';
            after_cr = 0;
            p = lf + 1;
        }
        failed = write_all(out, out_block, n) != 0;
    }
    if (got < 0) failed = 1;
    if (sync && fsync(out) != 0) failed = 1;
    if (close(out) != 0) failed = 1;
    close(in);
    return failed ? -1 : 0;
}

int main(int argc, char **argv) {
    int translate = 1, first = 1;
    if (argc > 1 && strcmp(argv[1], "-n") == 0) {
        translate = 0;
        first = 2;
    }
    for (int i = first; i < argc; ++i) {
        char backup[4096];
        if (snprintf(backup, sizeof backup, "%s.bakup", argv[i]) >= (int)sizeof backup) return 1;
        if (copy(argv[i], backup, translate, 1) != 0 || copy(backup, argv[i], translate, 0) != 0) {
            fprintf(stderr, "copy_floor: %s failed\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
