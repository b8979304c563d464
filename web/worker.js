// Runs of the programs in a worker, so that a long run leaves the page
// responsive and Stop can end it by ending the worker. Each run has a folder
// in memory of its own holding the input file.
//
// One input: the page hands over the compiled module and the input file; the
// worker answers once. A batch: the page hands over the task's modules once,
// then one run after another by number; the worker answers each with the
// run's record.
'use strict';

const keptStream = 16 * 1024 * 1024; // of each standard stream, as batch_run keeps

let batchModules = null;

function runOnce(module, programName, files) {
  const folder = new MemoryFolder(files);
  const run = new WasiRun({ programName, folder });
  const start = performance.now();
  let status = null, trap = null, notStarted = null;
  try {
    run.instantiate(module);
  } catch (thrown) {
    notStarted = String(thrown && thrown.message ? thrown.message : thrown);
  }
  if (notStarted === null) {
    try {
      status = run.start();
    } catch (thrown) {
      trap = String(thrown && thrown.message ? thrown.message : thrown);
    }
  }
  const milliseconds = performance.now() - start;
  // The instance goes with the run, so that its memory can be collected.
  run.instance = run.memory = null;
  return {
    status,
    trap,
    notStarted,
    milliseconds,
    stdout: joinChunks(run.stdout),
    stderr: joinChunks(run.stderr),
    files: [...folder.contents()],
  };
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.modules) {
    batchModules = message.modules;
    return;
  }
  if (message.job !== undefined) {
    const result = runOnce(batchModules[message.program], message.program, [[message.inputName, message.input]]);
    // Of the folder only the output file is kept, as batch_run keeps it.
    result.output = new Map(result.files).get(message.outputName) ?? null;
    delete result.files;
    const cut = result.stdout.length > keptStream;
    if (cut) result.stdout = result.stdout.slice(0, keptStream);
    if (result.stderr.length > keptStream) result.stderr = result.stderr.slice(0, keptStream);
    result.stdoutCut = cut;
    result.sha256 = sha256Hex(message.input);
    result.job = message.job;
    self.postMessage(result);
    return;
  }
  const { module, programName, files } = message;
  const result = runOnce(module, programName, files);
  if (result.notStarted !== null) result.trap = `could not start: ${result.notStarted}`;
  self.postMessage(result);
};
