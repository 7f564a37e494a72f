/* The cost floor of the tool's crash-safe step, for the benchmark: the two
 * copies of copy_floor -n, in the journal's order and with all of its
 * renames and syncs. For each file named: the bytes go to NAME.bakup.tmp,
 * created new, which is synced, renamed to NAME.bakup.new, and the
 * directory synced; they are then written back over the file in place,
 * which is synced; the .new is renamed over NAME.bakup, and the directory
 * synced. No rules, no messages, bytes as they are (the POSIX form).
 *
 *   journal_floor FILE...
 *
 * Exit status 1 on any failure. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

enum { BLOCK = 1 << 16 }; /* as copy_floor's, so that only the journal differs */

static char block[BLOCK];

/* Makes the bytes of `from` the whole content of `to`, in place. */
static int copy(int from, int to) {
    off_t at = 0;
    ssize_t got;
    while ((got = pread(from, block, BLOCK, at)) > 0) {
        for (ssize_t done = 0; done < got;) {
            ssize_t n = pwrite(to, block + done, (size_t)(got - done), at + done);
            if (n <= 0) return -1;
            done += n;
        }
        at += got;
    }
    return got < 0 ? -1 : ftruncate(to, at);
}

static int step(int dir, const char *name) {
    char tmp[4096], fresh[4096], backup[4096];
    if (snprintf(tmp, sizeof tmp, "%s.bakup.tmp", name) >= (int)sizeof tmp ||
        snprintf(fresh, sizeof fresh, "%s.bakup.new", name) >= (int)sizeof fresh ||
        snprintf(backup, sizeof backup, "%s.bakup", name) >= (int)sizeof backup)
        return -1;
    int file = open(name, O_RDWR);
    if (file < 0) return -1;
    int bak = open(tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    int failed = bak < 0 || copy(file, bak) != 0 || fsync(bak) != 0 || rename(tmp, fresh) != 0 ||
                 fsync(dir) != 0 || copy(bak, file) != 0 || fsync(file) != 0;
    if (bak >= 0 && close(bak) != 0) failed = 1;
    if (!failed) failed = rename(fresh, backup) != 0 || fsync(dir) != 0;
    if (close(file) != 0) failed = 1;
    return failed ? -1 : 0;
}

int main(int argc, char **argv) {
    int dir = open(".", O_RDONLY | O_DIRECTORY);
    if (dir < 0) return 1;
    for (int i = 1; i < argc; ++i) {
        if (step(dir, argv[i]) != 0) {
            fprintf(stderr, "journal_floor: %s failed\n", argv[i]);
            return 1;
        }
    }
    return close(dir) != 0;
}
