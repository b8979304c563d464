// One run of one program in its own worker, so that a long run leaves the
// page responsive and Stop can end it by ending the worker. The page hands
// over the compiled module and the input file; the worker answers once.
'use strict';

self.onmessage = (event) => {
  const { module, programName, files } = event.data;
  const folder = new MemoryFolder(files);
  const run = new WasiRun({ programName, folder });
  const start = performance.now();
  let status = null, trap = null;
  try {
    status = run.run(module);
  } catch (thrown) {
    trap = String(thrown && thrown.message ? thrown.message : thrown);
  }
  const milliseconds = performance.now() - start;
  self.postMessage({
    status,
    trap,
    milliseconds,
    stdout: joinChunks(run.stdout),
    stderr: joinChunks(run.stderr),
    files: [...folder.contents()],
  });
};
