// A small WASI (preview 1) host for one run of one program: a single folder
// held in memory, preopened as ".", standard input empty, standard output and
// error collected. It answers the calls the programs make; any other call is
// refused with ENOSYS, so a program built with more imports still loads.
'use strict';

const wasiErrno = {
  success: 0, access: 2, badf: 8, exist: 20, inval: 28, isdir: 31, noent: 44, nosys: 52, notdir: 54,
  spipe: 70,
};
const fileType = { unknown: 0, characterDevice: 2, directory: 3, regularFile: 4 };
const rightFdRead = 1n << 1n, rightFdWrite = 1n << 6n;
const openCreate = 1, openDirectory = 2, openExclusive = 4, openTruncate = 8;
const fdflagAppend = 1;
const folderFd = 3;

// Thrown by proc_exit to leave the program's code; the status travels with it.
class ProgramExit {
  constructor(status) { this.status = status; }
}

class MemoryFolder {
  // files: Map of name -> Uint8Array
  constructor(files) {
    this.files = new Map();
    for (const [name, bytes] of files) this.files.set(name, { bytes: Uint8Array.from(bytes), size: bytes.length });
  }
  contents() {
    const out = new Map();
    for (const name of [...this.files.keys()].sort()) {
      const file = this.files.get(name);
      out.set(name, file.bytes.slice(0, file.size));
    }
    return out;
  }
}

// Grows a file's buffer to hold at least `size` bytes, doubling to keep
// repeated small writes cheap.
function reserve(file, size) {
  if (size <= file.bytes.length) return;
  const grown = new Uint8Array(Math.max(size, file.bytes.length * 2, 256));
  grown.set(file.bytes.subarray(0, file.size));
  file.bytes = grown;
}

class WasiRun {
  constructor({ programName, folder }) {
    this.programName = programName;
    this.folder = folder;
    this.stdout = [];
    this.stderr = [];
    this.handles = new Map([
      [0, { kind: 'stdin' }],
      [1, { kind: 'stdout', sink: this.stdout }],
      [2, { kind: 'stderr', sink: this.stderr }],
      [folderFd, { kind: 'folder' }],
    ]);
    this.nextFd = folderFd + 1;
    this.memory = null;
  }

  view() { return new DataView(this.memory.buffer); }
  bytes(ptr, len) { return new Uint8Array(this.memory.buffer, ptr, len); }
  text(ptr, len) { return new TextDecoder().decode(this.bytes(ptr, len)); }

  // Only names in the one folder: "name" or "./name"; anything that climbs
  // out or goes into a subfolder names nothing here.
  fileName(dirFd, ptr, len) {
    if (this.handles.get(dirFd)?.kind !== 'folder') return { errno: wasiErrno.badf };
    let name = this.text(ptr, len);
    while (name.startsWith('./')) name = name.slice(2);
    if (name === '' || name === '.') return { folder: true };
    if (name.includes('/') || name === '..') return { errno: wasiErrno.noent };
    return { name };
  }

  iovecs(iovs, count) {
    const view = this.view(), list = [];
    for (let i = 0; i < count; ++i) list.push([view.getUint32(iovs + 8 * i, true), view.getUint32(iovs + 8 * i + 4, true)]);
    return list;
  }

  writeFilestat(ptr, type, size) {
    const view = this.view();
    this.bytes(ptr, 64).fill(0);
    view.setBigUint64(ptr + 8, 1n, true); // inode
    view.setUint8(ptr + 16, type);
    view.setBigUint64(ptr + 24, 1n, true); // link count
    view.setBigUint64(ptr + 32, BigInt(size), true);
  }

  handleType(handle) {
    if (handle.kind === 'folder') return fileType.directory;
    if (handle.kind === 'file') return fileType.regularFile;
    return fileType.unknown; // the standard streams are pipes to the page, no terminal
  }

  imports(module) {
    const calls = this.calls();
    const wasi = {};
    for (const entry of WebAssembly.Module.imports(module)) {
      if (entry.module !== 'wasi_snapshot_preview1' || entry.kind !== 'function') continue;
      wasi[entry.name] = calls[entry.name] ?? (() => wasiErrno.nosys);
    }
    return { wasi_snapshot_preview1: wasi };
  }

  calls() {
    const encoder = new TextEncoder();
    const args = [encoder.encode(this.programName + '\0')];
    return {
      args_sizes_get: (countPtr, sizePtr) => {
        this.view().setUint32(countPtr, args.length, true);
        this.view().setUint32(sizePtr, args.reduce((sum, a) => sum + a.length, 0), true);
        return wasiErrno.success;
      },
      args_get: (argvPtr, bufPtr) => {
        for (const [i, arg] of args.entries()) {
          this.view().setUint32(argvPtr + 4 * i, bufPtr, true);
          this.bytes(bufPtr, arg.length).set(arg);
          bufPtr += arg.length;
        }
        return wasiErrno.success;
      },
      environ_sizes_get: (countPtr, sizePtr) => {
        this.view().setUint32(countPtr, 0, true);
        this.view().setUint32(sizePtr, 0, true);
        return wasiErrno.success;
      },
      environ_get: () => wasiErrno.success,
      clock_res_get: (id, resPtr) => {
        this.view().setBigUint64(resPtr, 1000n, true);
        return wasiErrno.success;
      },
      clock_time_get: (id, precision, timePtr) => {
        const ms = id === 0 ? Date.now() : performance.now();
        this.view().setBigUint64(timePtr, BigInt(Math.round(ms * 1e6)), true);
        return wasiErrno.success;
      },
      random_get: (ptr, len) => {
        for (let at = 0; at < len; at += 65536) crypto.getRandomValues(this.bytes(ptr + at, Math.min(65536, len - at)));
        return wasiErrno.success;
      },
      sched_yield: () => wasiErrno.success,
      proc_exit: (status) => { throw new ProgramExit(status); },

      fd_prestat_get: (fd, ptr) => {
        if (fd !== folderFd) return wasiErrno.badf;
        this.view().setUint8(ptr, 0); // a directory
        this.view().setUint32(ptr + 4, 1, true);
        return wasiErrno.success;
      },
      fd_prestat_dir_name: (fd, ptr, len) => {
        if (fd !== folderFd) return wasiErrno.badf;
        if (len < 1) return wasiErrno.inval;
        this.bytes(ptr, 1)[0] = 0x2e; // "."
        return wasiErrno.success;
      },
      fd_fdstat_get: (fd, ptr) => {
        const handle = this.handles.get(fd);
        if (!handle) return wasiErrno.badf;
        const view = this.view();
        this.bytes(ptr, 24).fill(0);
        view.setUint8(ptr, this.handleType(handle));
        view.setUint16(ptr + 2, handle.append ? fdflagAppend : 0, true);
        view.setBigUint64(ptr + 8, handle.rights ?? (rightFdRead | rightFdWrite), true);
        view.setBigUint64(ptr + 16, ~0n & 0xffffffffffffffffn, true);
        return wasiErrno.success;
      },
      fd_fdstat_set_flags: (fd) => (this.handles.has(fd) ? wasiErrno.success : wasiErrno.badf),
      fd_filestat_get: (fd, ptr) => {
        const handle = this.handles.get(fd);
        if (!handle) return wasiErrno.badf;
        this.writeFilestat(ptr, this.handleType(handle), handle.file ? handle.file.size : 0);
        return wasiErrno.success;
      },
      path_filestat_get: (dirFd, flags, pathPtr, pathLen, ptr) => {
        const target = this.fileName(dirFd, pathPtr, pathLen);
        if (target.errno !== undefined) return target.errno;
        if (target.folder) {
          this.writeFilestat(ptr, fileType.directory, 0);
          return wasiErrno.success;
        }
        const file = this.folder.files.get(target.name);
        if (!file) return wasiErrno.noent;
        this.writeFilestat(ptr, fileType.regularFile, file.size);
        return wasiErrno.success;
      },
      path_open: (dirFd, dirFlags, pathPtr, pathLen, oflags, rightsBase, rightsInheriting, fdflags, fdPtr) => {
        const target = this.fileName(dirFd, pathPtr, pathLen);
        if (target.errno !== undefined) return target.errno;
        const opened = this.openFile(target, oflags, BigInt.asUintN(64, rightsBase), fdflags);
        if (typeof opened === 'number') return opened;
        const fd = this.nextFd++;
        this.handles.set(fd, opened);
        this.view().setUint32(fdPtr, fd, true);
        return wasiErrno.success;
      },
      fd_close: (fd) => {
        if (!this.handles.delete(fd)) return wasiErrno.badf;
        return wasiErrno.success;
      },
      fd_read: (fd, iovs, count, nreadPtr) => {
        const handle = this.handles.get(fd);
        if (!handle) return wasiErrno.badf;
        let total = 0;
        if (handle.kind === 'file') {
          if (!(handle.rights & rightFdRead)) return wasiErrno.badf;
          for (const [ptr, len] of this.iovecs(iovs, count)) {
            const take = Math.max(0, Math.min(len, handle.file.size - handle.position));
            this.bytes(ptr, take).set(handle.file.bytes.subarray(handle.position, handle.position + take));
            handle.position += take;
            total += take;
            if (take < len) break;
          }
        } else if (handle.kind === 'folder') {
          return wasiErrno.isdir;
        } else if (handle.kind !== 'stdin') {
          return wasiErrno.badf;
        }
        this.view().setUint32(nreadPtr, total, true);
        return wasiErrno.success;
      },
      fd_write: (fd, iovs, count, nwrittenPtr) => {
        const handle = this.handles.get(fd);
        if (!handle) return wasiErrno.badf;
        let total = 0;
        if (handle.sink) {
          for (const [ptr, len] of this.iovecs(iovs, count)) {
            handle.sink.push(this.bytes(ptr, len).slice());
            total += len;
          }
        } else if (handle.kind === 'file') {
          if (!(handle.rights & rightFdWrite)) return wasiErrno.badf;
          const file = handle.file;
          for (const [ptr, len] of this.iovecs(iovs, count)) {
            if (handle.append) handle.position = file.size;
            reserve(file, handle.position + len);
            file.bytes.set(this.bytes(ptr, len), handle.position);
            handle.position += len;
            file.size = Math.max(file.size, handle.position);
            total += len;
          }
        } else {
          return wasiErrno.badf;
        }
        this.view().setUint32(nwrittenPtr, total, true);
        return wasiErrno.success;
      },
      fd_seek: (fd, offset, whence, newPtr) => {
        const handle = this.handles.get(fd);
        if (!handle) return wasiErrno.badf;
        if (handle.kind !== 'file') return wasiErrno.spipe;
        const base = [0, handle.position, handle.file.size][whence];
        if (base === undefined) return wasiErrno.inval;
        const position = BigInt(base) + BigInt(offset);
        if (position < 0n || position > BigInt(Number.MAX_SAFE_INTEGER)) return wasiErrno.inval;
        handle.position = Number(position);
        this.view().setBigUint64(newPtr, position, true);
        return wasiErrno.success;
      },
      fd_tell: (fd, ptr) => {
        const handle = this.handles.get(fd);
        if (!handle) return wasiErrno.badf;
        if (handle.kind !== 'file') return wasiErrno.spipe;
        this.view().setBigUint64(ptr, BigInt(handle.position), true);
        return wasiErrno.success;
      },
      fd_filestat_set_size: (fd, size) => {
        const handle = this.handles.get(fd);
        if (handle?.kind !== 'file' || !(handle.rights & rightFdWrite)) return wasiErrno.badf;
        const wanted = Number(size);
        reserve(handle.file, wanted);
        handle.file.bytes.fill(0, handle.file.size, wanted);
        handle.file.size = wanted;
        return wasiErrno.success;
      },
      fd_sync: (fd) => (this.handles.has(fd) ? wasiErrno.success : wasiErrno.badf),
      fd_datasync: (fd) => (this.handles.has(fd) ? wasiErrno.success : wasiErrno.badf),
      path_unlink_file: (dirFd, pathPtr, pathLen) => {
        const target = this.fileName(dirFd, pathPtr, pathLen);
        if (target.errno !== undefined) return target.errno;
        if (target.folder) return wasiErrno.isdir;
        return this.folder.files.delete(target.name) ? wasiErrno.success : wasiErrno.noent;
      },
    };
  }

  openFile(target, oflags, rights, fdflags) {
    if (target.folder) {
      if (oflags & (openCreate | openTruncate)) return wasiErrno.isdir;
      return { kind: 'folder' };
    }
    if (oflags & openDirectory) return this.folder.files.has(target.name) ? wasiErrno.notdir : wasiErrno.noent;
    let file = this.folder.files.get(target.name);
    if (file && (oflags & openCreate) && (oflags & openExclusive)) return wasiErrno.exist;
    if (!file) {
      if (!(oflags & openCreate)) return wasiErrno.noent;
      file = { bytes: new Uint8Array(0), size: 0 };
      this.folder.files.set(target.name, file);
    }
    if (oflags & openTruncate) file.size = 0;
    return { kind: 'file', file, position: 0, rights, append: (fdflags & fdflagAppend) !== 0 };
  }

  // Runs the program's _start to its end; answers the exit status.
  run(module) {
    this.instantiate(module);
    return this.start();
  }

  // Apart, so that a program that cannot be made (no memory for it) is told
  // from one that stops abnormally.
  instantiate(module) {
    this.instance = new WebAssembly.Instance(module, this.imports(module));
    this.memory = this.instance.exports.memory;
  }

  start() {
    try {
      this.instance.exports._start();
      return 0;
    } catch (thrown) {
      if (thrown instanceof ProgramExit) return thrown.status;
      throw thrown;
    }
  }
}

function joinChunks(chunks) {
  const all = new Uint8Array(chunks.reduce((sum, c) => sum + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
}
