// Runs a WASI program under Node as if it were a program of this machine:
//   node --no-warnings wasi_run.mjs PROGRAM.wasm [ARGUMENT...]
// The current folder is preopened as ".", the three standard streams are the
// runner's own, and the runner ends with the program's exit status. A program
// that traps ends with status 134, as a native one that aborts.
//
//   node --no-warnings wasi_run.mjs --each FOLDERS [--recycle N] PROGRAM.wasm [ARGUMENT...]
// runs the program once in each folder named in the file FOLDERS (one a
// line), in their order, with no standard input, its standard output and
// error kept in the folder's .stdout and .stderr and its exit status in
// .status. Starting Node takes longer than most runs, so one start serves
// many of them: each worker process runs N folders (100 by default, or
// WASI_RUN_RECYCLE) and then makes way for a fresh one. A Node process that
// has run some hundreds of WASI instances can crash (SIGSEGV) in its garbage
// collector, whether or not the compiled module is shared; a process never
// gets that far here. The next worker starts while the current one runs, so
// the change costs no wait. Should a worker end abnormally all the same, the
// folder it was running is run again once in a fresh one, and the runner
// says so on its standard error.
import { fork } from 'node:child_process';
import { closeSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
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

function compile(program) {
  try {
    return new WebAssembly.Module(readFileSync(program));
  } catch (error) {
    process.stderr.write(`wasi_run: ${program}: ${error.message}\n`);
    process.exit(127);
  }
}

function runInFolder(module, program, args, folder) {
  const stdio = {
    stdin: openSync('/dev/null', 'r'),
    stdout: openSync(`${folder}/.stdout`, 'w'),
    stderr: openSync(`${folder}/.stderr`, 'w'),
  };
  const status = run(module, program, args, folder, stdio);
  for (const fd of Object.values(stdio)) closeSync(fd);
  writeFileSync(`${folder}/.status`, `${status}\n`);
}

// A worker: compiles the program, says it is ready, runs the one list of
// folders it is given, telling each one done, and ends when the runner lets
// it go. A message that came before the listener would be lost, hence ready.
function worker(program, args) {
  const module = compile(program);
  process.once('message', ({ folders }) => {
    folders.forEach((folder, index) => {
      runInFolder(module, program, args, folder);
      process.send({ done: index });
    });
  });
  process.send({ ready: true });
}

function startWorker(program, args) {
  const child = fork(fileURLToPath(import.meta.url), ['--worker', program, ...args], {
    execArgv: process.execArgv, // --no-warnings, and what an older Node needs for WASI
    stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
  });
  const state = { child, done: 0 };
  // The messages of a worker are all in once its channel has closed.
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const closed = new Promise((resolve) => child.on('disconnect', resolve));
  state.ended = Promise.all([exited, closed]).then(([how]) => how);
  state.ready = new Promise((resolve) => {
    child.on('message', (message) => {
      if (message.ready) return resolve();
      state.done = message.done + 1;
      if (state.done === state.given) child.disconnect();
    });
  });
  child.on('error', () => {}); // a worker that has already ended: its exit tells
  return state;
}

async function runEach(list, recycle, program, args) {
  const folders = readFileSync(list, 'utf8').split('\n').filter((line) => line !== '');
  let next = 0, retried = -1;
  let spare = startWorker(program, args);
  while (next < folders.length) {
    const current = spare;
    const part = folders.slice(next, next + recycle);
    spare = next + part.length < folders.length ? startWorker(program, args) : null;
    await Promise.race([current.ready, current.ended]);
    current.given = part.length;
    current.child.send({ folders: part });
    const { code, signal } = await current.ended;
    if (current.done === 0 && code === 127) {
      spare?.child.kill();
      process.exit(127); // the program could not be compiled; the worker said why
    }
    next += current.done;
    if (current.done === part.length) continue;
    const how = signal ? `by ${signal}` : `with status ${code}`;
    if (retried === next) {
      spare?.child.kill();
      process.stderr.write(`wasi_run: ${program}: the worker ended ${how} again in ${folders[next]}; giving up\n`);
      process.exit(1);
    }
    process.stderr.write(`wasi_run: ${program}: the worker ended ${how} in ${folders[next]}; running it again\n`);
    retried = next;
    spare ??= startWorker(program, args);
  }
}

const argv = process.argv.slice(2);
if (argv[0] === '--worker') {
  worker(argv[1], argv.slice(2));
} else {
  const options = {};
  while (argv[0] === '--each' || argv[0] === '--recycle') options[argv.shift().slice(2)] = argv.shift();
  const [program, ...args] = argv;
  const recycle = Number(options.recycle ?? process.env.WASI_RUN_RECYCLE ?? 100);
  if (program === undefined || !(Number.isInteger(recycle) && recycle > 0)) {
    process.stderr.write('usage: wasi_run.mjs [--each FOLDERS [--recycle N]] PROGRAM.wasm [ARGUMENT...]\n');
    process.exit(2);
  }
  if (options.each === undefined) {
    process.exitCode = run(compile(program), program, args, '.', {});
  } else {
    await runEach(options.each, recycle, program, args);
  }
}
