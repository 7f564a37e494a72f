// Descriptor limits for the tool's process, set in the child before it
// starts. POSIX only.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace treeshift::testing {

// Descriptors past the standard ones that a process started by a test
// runner may have inherited, closed before a limit is set.
inline constexpr int kInheritedDescriptorsClosed = 1 << 16;

// The tool gets `limit` descriptors, and has only the standard ones open
// when it starts, whatever the test runner left open to this process.
inline void limit_descriptors(rlim_t limit) {
    for (int fd = 3; fd < kInheritedDescriptorsClosed; ++fd) ::close(fd);
    const struct rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::_exit(125);
}

}  // namespace treeshift::testing
