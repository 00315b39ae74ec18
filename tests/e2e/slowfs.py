"""A FUSE passthrough that makes storage slow: every read and write of a file's data waits as
long as moving its bytes at RATE bytes a second would take (shared by all callers, as one
slow disk is), and every fsync of a file waits SYNC_MS (a directory's is the kernel's: the
python3-fuse binding has no safe fsyncdir). For the stress suites on slow storage.

    /usr/bin/python3 slowfs.py ROOT MOUNTPOINT [RATE] [SYNC_MS]

runs in the foreground until the mount point is unmounted (fusermount3 -u MOUNTPOINT).
Locks (flock and byte ranges) are the kernel's own, as on a local disk. Needs python3-fuse and
fuse3 (scripts/setup.sh) and /dev/fuse."""

import errno
import os
import sys
import threading
import time

import fuse

fuse.fuse_python_api = (0, 2)

ROOT = None
RATE = 8 * 1024 * 1024
SYNC_S = 0.02
_disk = threading.Lock()
_busy_until = [0.0]


def slow(nbytes):
    """Waits for `nbytes` to pass through the one slow disk."""
    with _disk:
        start = max(time.monotonic(), _busy_until[0])
        _busy_until[0] = start + nbytes / RATE
        until = _busy_until[0]
    delay = until - time.monotonic()
    if delay > 0:
        time.sleep(delay)


def real(path):
    return ROOT + path


class SlowFile:
    def __init__(self, path, flags, *mode):
        self.fd = os.open(real(path), flags, *mode)

    def read(self, size, offset):
        data = os.pread(self.fd, size, offset)
        slow(len(data))
        return data

    def write(self, buf, offset):
        slow(len(buf))
        return os.pwrite(self.fd, buf, offset)

    def fgetattr(self):
        return os.fstat(self.fd)

    def ftruncate(self, length):
        os.ftruncate(self.fd, length)

    def fsync(self, isfsyncfile):
        time.sleep(SYNC_S)
        os.fsync(self.fd)

    def flush(self):
        return 0

    def release(self, flags):
        os.close(self.fd)


class SlowFS(fuse.Fuse):
    def getattr(self, path):
        return os.lstat(real(path))

    def readdir(self, path, offset):
        for name in [".", ".."] + os.listdir(real(path)):
            yield fuse.Direntry(name)

    def readlink(self, path):
        return os.readlink(real(path))

    def unlink(self, path):
        os.unlink(real(path))

    def rmdir(self, path):
        os.rmdir(real(path))

    def mkdir(self, path, mode):
        os.mkdir(real(path), mode)

    def rename(self, old, new):
        os.rename(real(old), real(new))

    def symlink(self, target, path):
        os.symlink(target, real(path))

    def link(self, target, path):
        os.link(real(target), real(path))

    def chmod(self, path, mode):
        os.chmod(real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(real(path), uid, gid)

    def truncate(self, path, length):
        os.truncate(real(path), length)

    def utimens(self, path, atime, mtime):
        os.utime(real(path), ns=(atime.tv_sec * 10**9 + atime.tv_nsec,
                                 mtime.tv_sec * 10**9 + mtime.tv_nsec))

    def access(self, path, mode):
        if not os.access(real(path), mode):
            return -errno.EACCES

    def statfs(self):
        return os.statvfs(ROOT)


def main():
    global ROOT, RATE, SYNC_S
    ROOT = os.path.abspath(sys.argv[1])
    mountpoint = sys.argv[2]
    if len(sys.argv) > 3:
        RATE = int(sys.argv[3])
    if len(sys.argv) > 4:
        SYNC_S = int(sys.argv[4]) / 1000.0
    server = SlowFS(version="slowfs", usage=__doc__, dash_s_do="setsingle")
    server.file_class = SlowFile
    server.multithreaded = True
    server.fuse_args.mountpoint = mountpoint
    server.fuse_args.setmod("foreground")
    server.fuse_args.add("default_permissions")
    server.main()


if __name__ == "__main__":
    main()
