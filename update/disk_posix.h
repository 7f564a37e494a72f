// What the POSIX disk decides from an errno alone, apart so that it can be
// tested where the call itself cannot be made.
#pragma once

namespace treeshift {

// Whether a failed F_FULLFSYNC (macOS) means the file system cannot do it,
// so that the plain fsync is the best there is. Any other failure is a
// failed sync.
bool full_sync_unsupported(int err);

}  // namespace treeshift
