#pragma once

#include <string>

// Unmounts the file system mounted at `mountPoint`, as the user who runs this. With `force`, a
// mount that the plain unmount cannot release is forced (a lazy detach where the system refuses
// to force), but only when its device has gone: forcing a live volume would lose its unwritten
// data. A caller who is not root releases a FUSE mount of their own through the FUSE tools, whose
// messages reach this process's output. Returns the empty text on success, or why the mount
// stays.
std::string unmountMountPoint(const std::string& mountPoint, bool force);
