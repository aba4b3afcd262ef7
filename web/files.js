// The worker's two folders for the module's file system.
//
// mountImage: the chosen File, read through a cache of a few blocks of 4 MiB. Reading a File in
// small pieces costs milliseconds a call, so the core's small reads are served from the cache.
//
// mountOutputs: the outputs in the Origin Private File System. Sync access handles can only be
// opened asynchronously, so the worker opens a few before the synchronous build; each file the
// build creates takes a free one, a rename only renames, and a delete empties its handle again.
// Nothing of an output is held in memory.
'use strict';

const BLOCK = 4 << 20;
const CACHED_BLOCKS = 2;
const S_IFDIR = 0o040000;
const S_IFREG = 0o100000;
// The module's errno numbers (WASI's).
const E = { ENOENT: 44, EEXIST: 20, ENOSPC: 51, EPERM: 63, EIO: 29, EINVAL: 28, EISDIR: 31 };

function seekFrom(FS, stream, offset, whence, size) {
  let position = offset;
  if (whence === 1) position += stream.position;
  else if (whence === 2) position += size;
  if (position < 0) throw new FS.ErrnoError(E.EINVAL);
  return position;
}

function attributes(node, size, time) {
  const date = new Date(time);
  return {
    dev: node.devNumber, ino: node.id, mode: node.mode, nlink: 1, uid: 0, gid: 0, rdev: 0, size,
    atime: date, mtime: date, ctime: date, blksize: 4096, blocks: Math.ceil(size / 4096),
  };
}

// The module's errno for what the browser threw at a storage call: a full quota is a full disk,
// a refusal (a private window, storage turned off) a denied permission, the rest a failed I/O.
// The core tells these kinds apart by errno, as it does natively.
function storageErrno(e) {
  const name = e && e.name;
  if (name === 'QuotaExceededError') return E.ENOSPC;
  if (name === 'NotAllowedError' || name === 'SecurityError') return E.EPERM;
  return E.EIO;
}

// Runs a call of a sync access handle and turns what the browser throws into the module's errno,
// so that the core ends the job as it ends it on a full disk natively (its outputs removed, the
// earlier ones kept, the catalogue's message). An exception of the browser's own would pass
// through the module's C++ frames without running their cleanup.
function storage(call) {
  try {
    return call();
  } catch (e) {
    const FS = self.Module.FS;
    if (e instanceof FS.ErrnoError) throw e;
    throw new FS.ErrnoError(storageErrno(e));
  }
}

// The File as `name` in a new folder at `mountPoint`. Returns {reads, bytes} counters.
function mountImage(FS, mountPoint, file) {
  const reader = new FileReaderSync();
  const cache = new Map(); // block number -> Uint8Array, oldest first
  const stats = { reads: 0, bytes: 0 };
  const time = file.lastModified || Date.now();

  function block(n) {
    let data = cache.get(n);
    if (data) {
      cache.delete(n);
    } else {
      const start = n * BLOCK;
      data = new Uint8Array(reader.readAsArrayBuffer(file.slice(start, Math.min(file.size, start + BLOCK))));
      stats.reads++;
      stats.bytes += data.length;
      if (cache.size >= CACHED_BLOCKS) cache.delete(cache.keys().next().value);
    }
    cache.set(n, data);
    return data;
  }

  const fileOps = {
    read(stream, buffer, offset, length, position) {
      let done = 0;
      while (done < length && position + done < file.size) {
        const at = position + done;
        const data = block(Math.floor(at / BLOCK));
        const from = at % BLOCK;
        const n = Math.min(length - done, data.length - from);
        if (n <= 0) break;
        buffer.set(data.subarray(from, from + n), offset + done);
        done += n;
      }
      return done;
    },
    write() { throw new FS.ErrnoError(E.EPERM); },
    llseek(stream, offset, whence) { return seekFrom(FS, stream, offset, whence, file.size); },
  };
  const nodeOps = {
    getattr(node) { return attributes(node, node.isImage ? file.size : 4096, time); },
    setattr() { throw new FS.ErrnoError(E.EPERM); },
    lookup() { throw new FS.ErrnoError(E.ENOENT); },
    mknod() { throw new FS.ErrnoError(E.EPERM); },
    rename() { throw new FS.ErrnoError(E.EPERM); },
    unlink() { throw new FS.ErrnoError(E.EPERM); },
    rmdir() { throw new FS.ErrnoError(E.EPERM); },
    readdir(node) { return node.isImage ? [] : ['.', '..', file.name]; },
  };
  const type = {
    mount() {
      const root = FS.createNode(null, '/', S_IFDIR | 0o555, 0);
      root.node_ops = nodeOps;
      root.stream_ops = {};
      root.devNumber = 3;
      const node = FS.createNode(root, file.name, S_IFREG | 0o444, 0);
      node.node_ops = nodeOps;
      node.stream_ops = fileOps;
      node.isImage = true;
      node.devNumber = 3;
      return root;
    },
  };
  FS.mkdir(mountPoint);
  FS.mount(type, {}, mountPoint);
  return stats;
}

// A folder at `mountPoint` whose files live in the sync access handles `slots`
// ([{name, handle}], name being the file's name in the private file system). Returns a function
// that lists the files there now: [{name, slot}].
function mountOutputs(FS, mountPoint, slots) {
  const used = new Array(slots.length).fill(false);
  let root = null;
  const time = Date.now();

  const fileOps = {
    read(stream, buffer, offset, length, position) {
      return slots[stream.node.slot].handle.read(buffer.subarray(offset, offset + length), { at: position });
    },
    write(stream, buffer, offset, length, position) {
      const h = slots[stream.node.slot].handle;
      let done = 0;
      while (done < length) {
        const want = length - done;
        const n = storage(() => h.write(buffer.subarray(offset + done, offset + length), { at: position + done }));
        // A count that is not a whole number from 1 to what was asked is a failed write: a private
        // window has been seen to return -8 read as an unsigned number (4294967288).
        if (!Number.isInteger(n) || n <= 0 || n > want) throw new FS.ErrnoError(E.ENOSPC);
        done += n;
      }
      return done;
    },
    llseek(stream, offset, whence) {
      return seekFrom(FS, stream, offset, whence, slots[stream.node.slot].handle.getSize());
    },
  };
  const nodeOps = {
    getattr(node) {
      return attributes(node, node.slot === undefined ? 4096 : slots[node.slot].handle.getSize(), time);
    },
    setattr(node, attr) {
      if (attr.mode !== undefined) node.mode = attr.mode;
      if (attr.size !== undefined) {
        if (node.slot === undefined) throw new FS.ErrnoError(E.EISDIR);
        storage(() => slots[node.slot].handle.truncate(attr.size));
      }
    },
    lookup(parent, name) {
      const node = parent.contents[name];
      if (!node) throw new FS.ErrnoError(E.ENOENT);
      return node;
    },
    mknod(parent, name, mode) {
      if (parent !== root || (mode & S_IFREG) !== S_IFREG) throw new FS.ErrnoError(E.EPERM);
      const slot = used.indexOf(false);
      if (slot < 0) throw new FS.ErrnoError(E.ENOSPC);
      used[slot] = true;
      storage(() => slots[slot].handle.truncate(0));
      const node = FS.createNode(parent, name, S_IFREG | 0o666, 0);
      node.node_ops = nodeOps;
      node.stream_ops = fileOps;
      node.slot = slot;
      node.devNumber = 4;
      parent.contents[name] = node;
      return node;
    },
    rename(node, newDir, newName) {
      if (newDir !== root) throw new FS.ErrnoError(E.EPERM);
      const replaced = root.contents[newName];
      if (replaced && replaced !== node) {
        release(replaced);
        FS.hashRemoveNode(replaced);
      }
      delete root.contents[node.name];
      node.name = newName;
      root.contents[newName] = node;
    },
    unlink(parent, name) {
      const node = parent.contents[name];
      if (!node) throw new FS.ErrnoError(E.ENOENT);
      release(node);
    },
    rmdir() { throw new FS.ErrnoError(E.EPERM); },
    readdir() { return ['.', '..', ...Object.keys(root.contents)]; },
  };
  function release(node) {
    storage(() => slots[node.slot].handle.truncate(0));
    used[node.slot] = false;
    delete root.contents[node.name];
  }
  const type = {
    mount() {
      root = FS.createNode(null, '/', S_IFDIR | 0o777, 0);
      root.node_ops = nodeOps;
      root.stream_ops = {};
      root.contents = {};
      root.devNumber = 4;
      return root;
    },
  };
  FS.mkdir(mountPoint);
  FS.mount(type, {}, mountPoint);
  return () => Object.values(root.contents).map((node) => ({ name: node.name, slot: node.slot }));
}
