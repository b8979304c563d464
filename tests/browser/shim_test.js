// The page's own WASI host (web/wasi.js), under Node without a browser: the
// six programs of the site on every shared input of the agreement, each in
// a folder in memory holding the input's files, must give the native
// build's bytes. The browser tests take a sample through the page; this
// takes them all, old output files and missing inputs included.
//
//   node shim_test.js --site SITE --source SOURCE -- COMMAND...
// COMMAND prints the generated inputs of the agreement, one encoded line each.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { siteTasks, sharedInputs, generatedInputLines, readReference, outcomeDigest } = require('./agreement.js');

const separator = process.argv.indexOf('--');
const options = {};
for (let i = 2; i < (separator < 0 ? process.argv.length : separator); i += 2)
  options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!options.site || !options.source || separator < 0) {
  console.error('usage: node shim_test.js --site SITE --source SOURCE -- COMMAND...');
  process.exit(2);
}
const tasks = siteTasks(options.site);

// The host as the worker has it: a classic script of the page.
function loadHost(site) {
  const context = vm.createContext({ TextDecoder, TextEncoder, WebAssembly, performance, crypto, Date });
  vm.runInContext(`${fs.readFileSync(path.join(site, 'wasi.js'), 'utf8')}
    ;this.host = { MemoryFolder, WasiRun, joinChunks };`, context, { filename: 'wasi.js' });
  return context.host;
}

function main() {
  const started = Date.now();
  const host = loadHost(options.site);
  const reference = readReference(options.source);
  const inputs = sharedInputs(options.source, generatedInputLines(process.argv.slice(separator + 1)), tasks);
  const modules = new Map();
  for (const task of Object.values(tasks))
    for (const program of task.programs)
      modules.set(program, new WebAssembly.Module(fs.readFileSync(path.join(options.site, 'wasm', `${program}.wasm`))));

  const shown = 10;
  let compared = 0, failed = 0;
  for (const input of inputs) {
    for (const program of tasks[input.task].programs) {
      const files = [...input.files].map(([name, text]) => [name, Buffer.from(text, 'latin1')]);
      const folder = new host.MemoryFolder(files);
      const run = new host.WasiRun({ programName: program, folder });
      let status;
      try {
        status = run.run(modules.get(program));
      } catch (error) {
        status = `trap: ${error.message}`;
      }
      const outcome = {
        status, out: Buffer.from(host.joinChunks(run.stdout)), err: Buffer.from(host.joinChunks(run.stderr)),
        files: new Map([...folder.contents()].map(([name, bytes]) => [name, Buffer.from(bytes)])),
      };
      ++compared;
      if (reference.get(`${program} ${input.key}`) === outcomeDigest(outcome)) continue;
      if (++failed <= shown)
        console.log(`FAIL ${program} on input ${input.key}: status ${status}, ` +
          `stdout ${JSON.stringify(outcome.out.toString('latin1'))}, ` +
          `stderr ${JSON.stringify(outcome.err.toString('latin1').slice(0, 300))}, files ${[...outcome.files.keys()].join(' ')}`);
    }
  }
  console.log(`${compared} runs on ${inputs.length} shared inputs in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  console.log(`${compared - failed} passed, ${failed} failed`);
  process.exit(failed === 0 && compared > 1000 ? 0 : 1);
}

main();
