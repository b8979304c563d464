// Loaded into every process of the runner through NODE_OPTIONS. A worker
// (a process with a channel to the runner) notes its process id in the file
// WASI_RUN_PROBE_LOG; with WASI_RUN_PROBE_CRASH_AFTER=K, the worker given
// the first folder of the list ends itself by SIGSEGV right after it has told
// of its K-th run, as the crash that the recycling keeps away would.
'use strict';
const fs = require('node:fs');

const log = process.env.WASI_RUN_PROBE_LOG;
const crashAfter = Number(process.env.WASI_RUN_PROBE_CRASH_AFTER || 0);
if (process.send && log) {
  fs.appendFileSync(log, `${process.pid}\n`);
  // Heard before the runner's own listener, which runs the folders.
  process.once('message', ({ folders }) => {
    if (crashAfter === 0 || !folders[0].endsWith('/0')) return;
    const send = process.send.bind(process);
    let told = 0;
    process.send = (...message) => {
      const sent = send(...message);
      if (++told === crashAfter) process.kill(process.pid, 'SIGSEGV');
      return sent;
    };
  });
}
