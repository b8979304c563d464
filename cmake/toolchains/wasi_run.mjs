// Runs a WASI program under Node as if it were a program of this machine:
//   node --no-warnings wasi_run.mjs PROGRAM.wasm [ARGUMENT...]
// The current folder is preopened as ".", the three standard streams are the
// runner's own, and the runner ends with the program's exit status. A program
// that traps ends with status 134, as a native one that aborts.
//
//   node --no-warnings wasi_run.mjs --each FOLDERS PROGRAM.wasm
// runs the program once in each folder named in the file FOLDERS (one a
// line), with no standard input, its standard output and error kept in the
// folder's .stdout and .stderr and its exit status in .status. Starting Node
// takes longer than most runs, so one start serves thousands of them.
import { closeSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import { WASI } from 'node:wasi';

function run(module, program, args, folder, stdio) {
  const wasi = new WASI({
    version: 'preview1',
    args: [program, ...args],
    env: process.env,
    preopens: { '.': folder },
    returnOnExit: true,
    ...stdio,
  });
  try {
    // Node before 20 has no getImportObject.
    const imports = wasi.getImportObject?.() ?? { wasi_snapshot_preview1: wasi.wasiImport };
    return wasi.start(new WebAssembly.Instance(module, imports));
  } catch (error) {
    writeFileSync(stdio.stderr ?? 2, `wasi_run: ${program}: ${error.message}\n`);
    return 134;
  }
}

const argv = process.argv.slice(2);
const each = argv[0] === '--each' ? argv[1] : undefined;
const [program, ...args] = each === undefined ? argv : argv.slice(2);
if (program === undefined) {
  process.stderr.write('usage: wasi_run.mjs [--each FOLDERS] PROGRAM.wasm [ARGUMENT...]\n');
  process.exit(2);
}
let module;
try {
  module = new WebAssembly.Module(readFileSync(program));
} catch (error) {
  process.stderr.write(`wasi_run: ${program}: ${error.message}\n`);
  process.exit(127);
}

if (each === undefined) {
  process.exitCode = run(module, program, args, '.', {});
} else {
  const folders = readFileSync(each, 'utf8').split('\n').filter((line) => line !== '');
  for (const folder of folders) {
    const stdio = {
      stdin: openSync('/dev/null', 'r'),
      stdout: openSync(`${folder}/.stdout`, 'w'),
      stderr: openSync(`${folder}/.stderr`, 'w'),
    };
    const status = run(module, program, args, folder, stdio);
    for (const fd of Object.values(stdio)) closeSync(fd);
    writeFileSync(`${folder}/.status`, `${status}\n`);
  }
}
