// The WebAssembly runner's --each: with a fresh worker every few runs, and
// with a worker that crashes in the middle, every folder must hold what a
// run of the program on its own (one runner start a run) leaves there,
// byte for byte: its files, standard output, standard error and status.
//
//   node wasi_run_test.mjs --runner wasi_run.mjs --bin BIN --examples EXAMPLES
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = path.resolve(process.argv[i + 1]);
if (!options.runner || !options.bin || !options.examples) {
  console.error('usage: node wasi_run_test.mjs --runner wasi_run.mjs --bin BIN --examples EXAMPLES');
  process.exit(2);
}
const probe = path.join(path.dirname(fileURLToPath(import.meta.url)), 'worker_probe.cjs');
const example = (task) => readFileSync(path.join(options.examples, task, `${task}.in`), 'latin1');

// One program of each task, on inputs that end in each way: an answer, a
// refusal of the input, no input at all, an old output file.
const cases = {
  train_step: { input: 'train.in', output: 'train.out', inputs: [example('train'), '1x2\r\n', null, '10\r\n1\r\n5 1\r\n',
    '$1F 2 3 4 5 6\r\n', '', '1001\r\n'] },
  vorta_ring: { input: 'vorta.in', output: 'vorta.out', inputs: [example('vorta'), '60 200\r\n', '2 1\r\n', null, '3 x\r\n',
    '1000 5000\r\n', '7'] },
  kesmo_flood: { input: 'kesmo.in', output: 'kesmo.out', inputs: [example('kesmo'), '123\r\n', null,
    example('kesmo').replace('1', '2'), example('kesmo').split('').reverse().join(''), ''] },
};
const recycle = 3;

const results = { passed: 0, failed: 0 };
function check(name, ok, detail = '') {
  if (ok) ++results.passed;
  else ++results.failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
}

const work = mkdtempSync(path.join(tmpdir(), 'wasi-run-test-'));

// Fresh folders of the program's inputs (an old output file beside the
// first), under one name per use.
function folders(use, program) {
  const { input, output, inputs } = cases[program];
  return inputs.map((contents, i) => {
    const folder = path.join(work, use, program, String(i));
    mkdirSync(folder, { recursive: true });
    if (contents !== null) writeFileSync(path.join(folder, input), Buffer.from(contents, 'latin1'));
    if (i === 0) writeFileSync(path.join(folder, output), 'old answer\r\n');
    return folder;
  });
}

// Every file of the folder, the runner's .stdout, .stderr and .status among them.
function contents(folder, streams = {}) {
  const all = { ...streams };
  for (const name of readdirSync(folder).sort()) all[name] = readFileSync(path.join(folder, name)).toString('latin1');
  return all;
}

const wasm = (program) => path.join(options.bin, `${program}.wasm`);

function alone(program) {
  return folders('alone', program).map((folder) => {
    const run = spawnSync(process.execPath, ['--no-warnings', options.runner, wasm(program)], { cwd: folder, encoding: 'latin1' });
    return contents(folder, { '.stdout': run.stdout, '.stderr': run.stderr, '.status': `${run.status}\n` });
  });
}

function each(use, program, crashAfter) {
  const list = folders(use, program);
  const listFile = path.join(work, use, `${program}.folders`);
  writeFileSync(listFile, list.map((folder) => `${folder}\n`).join(''));
  const log = path.join(work, use, `${program}.workers`);
  const run = spawnSync(process.execPath, ['--no-warnings', options.runner, '--each', listFile, '--recycle', String(recycle),
    wasm(program)], {
    encoding: 'utf8',
    env: { ...process.env, NODE_OPTIONS: `--require ${probe}`, WASI_RUN_PROBE_LOG: log,
      WASI_RUN_PROBE_CRASH_AFTER: String(crashAfter) },
  });
  const workers = readFileSync(log, 'utf8').split('\n').filter(Boolean).length;
  return { run, workers, folders: list.map((folder) => contents(folder)) };
}

function differences(got, want) {
  const found = [];
  const shown = (text) => JSON.stringify(text?.slice(0, 200));
  want.forEach((files, i) => {
    for (const name of new Set([...Object.keys(files), ...Object.keys(got[i])]))
      if (files[name] !== got[i][name]) found.push(`folder ${i}: ${name} ${shown(got[i][name])}, alone ${shown(files[name])}`);
  });
  return found.slice(0, 3);
}

try {
  for (const program of Object.keys(cases)) {
    const want = alone(program);
    const count = want.length, workers = Math.ceil(count / recycle);

    const recycled = each('recycled', program, 0);
    const found = differences(recycled.folders, want);
    check(`${program}: ${count} runs, a fresh worker every ${recycle}, give the bytes of runs alone`,
      recycled.run.status === 0 && found.length === 0, `status ${recycled.run.status} ${recycled.run.stderr} ${found.join('; ')}`);
    check(`${program}: ${count} runs take ${workers} workers`, recycled.workers === workers, `${recycled.workers} workers`);

    // The first worker crashes after its second run: the third folder is run again.
    const crashed = each('crashed', program, 2);
    const again = differences(crashed.folders, want);
    check(`${program}: a worker crashing after two runs changes no result`,
      crashed.run.status === 0 && again.length === 0, `status ${crashed.run.status} ${again.join('; ')}`);
    check(`${program}: the runner tells of the crash and the run made again`,
      /ended by SIGSEGV in \S*\/2; running it again/.test(crashed.run.stderr) &&
        crashed.workers === 1 + Math.ceil((count - 2) / recycle),
      `${crashed.workers} workers, ${JSON.stringify(crashed.run.stderr)}`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed ? 1 : 0);
