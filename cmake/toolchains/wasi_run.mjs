// Runs a WASI program under Node as if it were a program of this machine:
//   node --no-warnings wasi_run.mjs PROGRAM.wasm [ARGUMENT...]
// The current folder is preopened as ".", the three standard streams are the
// runner's own, and the runner ends with the program's exit status. A program
// that traps ends with status 134, as a native one that aborts.
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';

const [program, ...rest] = process.argv.slice(2);
if (program === undefined) {
  process.stderr.write('usage: wasi_run.mjs PROGRAM.wasm [ARGUMENT...]\n');
  process.exit(2);
}
const wasi = new WASI({
  version: 'preview1',
  args: [program, ...rest],
  env: process.env,
  preopens: { '.': '.' },
  returnOnExit: true,
});
try {
  const module = await WebAssembly.compile(await readFile(program));
  const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
  process.exitCode = wasi.start(instance);
} catch (error) {
  process.stderr.write(`wasi_run: ${program}: ${error.message}\n`);
  process.exitCode = 134;
}
