// A set of inputs on the page, through its controls: each task's set, a
// folder with nested cases, run with "Run all"; the ZIP it offers must hold
// for each program what batch_run of this machine leaves in its results
// folder, byte for byte (the wall times aside). Expected answers with one
// changed answer must be named as batch_run --check names them, the page's
// own ZIP taken as expected answers must match, and Stop must end a set.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const fflate = require('fflate');

// The cases of a set, laid out as test sets are: a folder per case, files
// side by side, and deeper folders; beside them files the folder walk
// leaves out (hidden, not an input).
function layOutSet(folder, task, inputs) {
  const names = inputs.map((input, i) => {
    const number = String(i).padStart(3, '0');
    return [`cases/${number}/${task.input}`, `${number}.in`, `deep/er/${number}.in`][i % 3];
  });
  inputs.forEach((input, i) => {
    fs.mkdirSync(path.join(folder, path.dirname(names[i])), { recursive: true });
    fs.writeFileSync(path.join(folder, names[i]), Buffer.from(input.bytes, 'latin1'));
  });
  fs.writeFileSync(path.join(folder, '.hidden.in'), '1 2\r\n');
  fs.mkdirSync(path.join(folder, '.git'), { recursive: true });
  fs.writeFileSync(path.join(folder, '.git', task.input), '1 2\r\n');
  fs.writeFileSync(path.join(folder, 'notes.txt'), 'not an input\n');
  return names;
}

// Every file of a folder, by its path in it; batch_run's journal left out,
// which the page has no use for.
function folderFiles(folder, prefix = '') {
  const files = new Map();
  for (const entry of fs.readdirSync(path.join(folder, prefix), { withFileTypes: true })) {
    const name = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) for (const [n, b] of folderFiles(folder, name)) files.set(n, b);
    else if (name !== '.batch_run') files.set(name, fs.readFileSync(path.join(folder, name)));
  }
  return files;
}

// report.csv without its wall times: every row's seventh field.
function withoutWallTimes(bytes) {
  return bytes.toString('latin1').split('\n').map((line) => {
    const fields = line.match(/("([^"]|"")*"|[^,]*)(,|$)/g) || [];
    if (fields.length > 6) fields[6] = fields[6].endsWith(',') ? 'WALL,' : 'WALL';
    return fields.join('');
  }).join('\n');
}

function batchRun(batchRunPath, args, cwd) {
  const ran = spawnSync(batchRunPath, args, { cwd, encoding: 'latin1', timeout: 120000 });
  if (ran.error) throw ran.error;
  return ran;
}

// The ZIP the page offers once a set has run, as Node buffers by path.
async function offeredZip(page, before) {
  await page.waitForFunction((n) => Number(document.body.dataset.batchZips || 0) > n, before, { timeout: 120000 });
  const link = page.getByRole('link', { name: 'Download results' });
  const b64 = await link.evaluate(async (a) => {
    const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(text);
  });
  const zip = Buffer.from(b64, 'base64');
  const files = new Map(Object.entries(fflate.unzipSync(zip)).map(([name, data]) => [name, Buffer.from(data)]));
  return { zip, files, name: await link.getAttribute('download') };
}

const zipsSoFar = (page) => page.evaluate(() => Number(document.body.dataset.batchZips || 0));

async function runSet(page, task, control, files) {
  await page.getByRole('radio', { name: new RegExp(`^${task}:`) }).check();
  await page.getByLabel(control, { exact: true }).setInputFiles(files);
  const before = await zipsSoFar(page);
  const started = Date.now();
  await page.getByRole('button', { name: 'Run all' }).click();
  const offered = await offeredZip(page, before);
  return { ...offered, seconds: (Date.now() - started) / 1000 };
}

// Each task's set through "Input folder", held to batch_run; then the check.
async function setsOnThePage(page, { tasks, chosen, work, batchRunPath, check }) {
  // Files dropped together are a set, each named by its name.
  {
    await page.getByRole('radio', { name: /^train:/ }).check();
    const transfer = await page.evaluateHandle(() => {
      const transfer = new DataTransfer();
      for (const name of ['b.in', 'a.txt']) transfer.items.add(new File(['10 1 5 2\r\n'], name));
      return transfer;
    });
    await page.dispatchEvent('#batch-drop', 'drop', { dataTransfer: transfer });
    await page.waitForFunction(() => /2 dropped files/.test(document.getElementById('batch-summary').textContent));
    const summary = await page.textContent('#batch-summary');
    check('dropped files are a set of inputs, each taken as it is',
      /will run on 2 inputs \(2 dropped files\)\.$/.test(summary) && (await page.isEnabled('#run-all')), summary);
  }

  // train last: the checks below hold its set, as it stands, to other answers.
  const timings = [];
  const zips = {};
  for (const taskName of Object.keys(tasks).sort((a, b) => (a === 'train') - (b === 'train'))) {
    const task = tasks[taskName];
    const inputs = chosen.filter((input) => input.task === taskName);
    const folder = path.join(work, taskName);
    layOutSet(folder, task, inputs);
    const ran = await runSet(page, taskName, 'Input folder', folder);
    zips[taskName] = ran;
    timings.push(`${taskName} ${inputs.length} inputs ${ran.seconds.toFixed(1)} s`);
    const summary = await page.textContent('#batch-state');
    check(`${taskName}: the set's ${inputs.length * 2} runs are done and counted`,
      new RegExp(`^Done: ${inputs.length * 2} of ${inputs.length * 2} runs done \\(\\d+ answers?, \\d+ error reports?, 0 without an answer\\)`).test(summary),
      summary);
    for (const program of task.programs) {
      const native = path.join(work, 'native', program);
      const status = batchRun(batchRunPath, [program, taskName, '-q', '-o', native], work).status;
      const want = folderFiles(native);
      const got = new Map([...ran.files].filter(([name]) => name.startsWith(`${program}/`))
        .map(([name, bytes]) => [name.slice(program.length + 1), bytes]));
      const differing = [...new Set([...want.keys(), ...got.keys()])].filter((name) => {
        const [a, b] = [want.get(name), got.get(name)];
        if (!a || !b) return true;
        return name === 'report.csv' ? withoutWallTimes(a) !== withoutWallTimes(b) : !a.equals(b);
      });
      check(`${taskName}: the ZIP's ${program}/ is batch_run's results folder byte for byte (wall times aside)`,
        (status === 0 || status === 1 || status === 3) && want.size > inputs.length && differing.length === 0,
        `batch_run exit ${status}, ${want.size} files natively, ${got.size} in the ZIP; differing: ${differing.slice(0, 5).join(' ')}` +
          (differing[0] ? `: ${JSON.stringify((want.get(differing[0]) || '').toString('latin1').slice(0, 400))} vs ` +
            `${JSON.stringify((got.get(differing[0]) || '').toString('latin1').slice(0, 400))}` : ''));
    }
  }

  // Changed expected answers: the page names each as batch_run --check does,
  // in the same words: a changed byte, an answer cut short and one longer
  // (a long line with bytes to escape), a report line and an exit status.
  {
    const expected = path.join(work, 'expected-train');
    fs.cpSync(path.join(work, 'native', 'train_step'), expected, { recursive: true });
    const names = [...folderFiles(expected).keys()].sort();
    const outs = names.filter((name) => name.endsWith('.out'));
    const edit = (name, change) => fs.writeFileSync(path.join(expected, name), change(fs.readFileSync(path.join(expected, name))));
    edit(outs[1], (b) => {
      b[Math.min(3, b.length - 1)] ^= 1;
      return b;
    });
    edit(outs[4], (b) => b.subarray(0, 0));
    edit(outs[7], (b) => Buffer.concat([b, Buffer.from(`"\x01\\${'x'.repeat(90)}\r\n`, 'latin1')]));
    edit(names.find((name) => name.endsWith('.stdout')), (b) => Buffer.from(b.toString('latin1').replace('Runtime', 'Run-time'), 'latin1'));
    edit('report.csv', (b) => {
      const okRow = /^([^,\n]*,[0-9a-f]{64},)0,/gm;
      const last = b.toString('latin1').match(okRow).length;
      let rows = 0;
      return Buffer.from(b.toString('latin1').replace(okRow, (row, start) => (++rows === last ? `${start}7,` : row)), 'latin1');
    });
    const native = batchRun(batchRunPath, ['train_step', 'train', '-q', '-o', 'check-train', '--check', 'expected-train'], work);
    const want = native.stdout.split('\n').filter(Boolean);
    const differing = new Set(want.map((line) => line.slice(0, line.indexOf(': '))));
    const before = await zipsSoFar(page);
    await page.getByLabel('Expected answers folder').setInputFiles(expected);
    await offeredZip(page, before);
    const heading = await page.getByRole('heading', { name: /^train_step against expected-train: / }).textContent();
    const lines = await page.locator('#batch-check h3[data-program="train_step"] + ul li').allTextContents();
    check('changed answers are named as differing, in the words of batch_run --check',
      native.status === 1 && differing.size === 5 && want.some((line) => / differs at byte \d+ \(line \d+\): expected /.test(line)) &&
        JSON.stringify(lines) === JSON.stringify(want) && heading.endsWith(` match, ${differing.size} differ`),
      JSON.stringify({ native: want, page: lines, heading }));
    const flagged = await page.evaluate(() => {
      document.getElementById('only-failures').click();
      return [...document.querySelectorAll('#batch-table tbody tr')].filter((row) => !row.hidden)
        .map((row) => row.querySelector('th').textContent);
    });
    await page.getByLabel('Only differences and failures').uncheck();
    check('only differences and failures: the inputs with a changed answer are shown',
      [...differing].every((input) => flagged.includes(input)),
      JSON.stringify({ differing: [...differing], flagged: flagged.slice(0, 10) }));
    // Sorted by a column, twice for the other way round; then back by input.
    const sortBy = page.getByRole('button', { name: 'Sort by train_step status' });
    await sortBy.click();
    await sortBy.click();
    const statuses = await page.$$eval('#batch-table tbody tr', (all) => all.map((row) => Number(row.children[1].textContent)));
    const sortedAs = await page.locator('#batch-table th', { has: sortBy }).getAttribute('aria-sort');
    await page.getByRole('button', { name: 'Sort by Input' }).click();
    check('the table sorts by a column, either way round',
      sortedAs === 'descending' && statuses.length === chosen.filter((input) => input.task === 'train').length &&
        statuses.every((status, i) => i === 0 || statuses[i - 1] >= status) && statuses[0] > statuses[statuses.length - 1],
      JSON.stringify({ sortedAs, statuses: statuses.slice(0, 5) }));
  }

  // The page's own ZIP as expected answers: every run of a page run matches.
  {
    const zip = path.join(work, zips.train.name);
    fs.writeFileSync(zip, zips.train.zip);
    const before = await zipsSoFar(page);
    await page.getByLabel('Expected answers', { exact: true }).setInputFiles(zip);
    await offeredZip(page, before);
    const headings = await page.locator('#batch-check h3').allTextContents();
    const runs = chosen.filter((input) => input.task === 'train').length;
    check('the page\'s own ZIP as expected answers: every run matches',
      headings.length === 2 && headings.every((h) => h.endsWith(`: ${runs} match, 0 differ`)), JSON.stringify(headings));
    await page.getByLabel('Expected answers', { exact: true }).setInputFiles([]);
  }
  return timings;
}

// Stop in the middle: with a program that never ends, the set stalls; Stop
// ends it, the finished runs alone are in the ZIP, and Run all is offered again.
async function stopASet(page, { tasks, chosen, work, check }) {
  const inputs = chosen.filter((input) => input.task === 'train').slice(0, 20);
  const folder = path.join(work, 'stop');
  fs.mkdirSync(folder, { recursive: true });
  const files = inputs.map((input, i) => {
    const file = path.join(folder, `${String(i).padStart(2, '0')}.in`);
    fs.writeFileSync(file, Buffer.from(input.bytes, 'latin1'));
    return file;
  });
  await page.getByRole('radio', { name: /^train:/ }).check();
  await page.getByLabel('Input files', { exact: true }).setInputFiles(files);
  const before = await zipsSoFar(page);
  await page.getByRole('button', { name: 'Run all' }).click();
  await page.waitForFunction(() => document.getElementById('batch-state').dataset.state === 'running');
  await page.locator('#batch-form').getByRole('button', { name: 'Stop' }).click();
  const { files: zipped } = await offeredZip(page, before);
  const state = await page.textContent('#batch-state');
  const done = Number(/(\d+) of 40 runs done/.exec(state)?.[1]);
  const rows = (program) => zipped.get(`${program}/report.csv`)?.toString('latin1').split('\n').filter(Boolean).length - 1;
  check('Stop ends a set: the finished runs alone are in the ZIP',
    /^Stopped by the user: \d+ of 40 runs done/.test(state) && done < 40 && rows('train_step') === 0 &&
      rows('train_segments') === done && await page.isEnabled('#run-all'),
    JSON.stringify({ state, steps: rows('train_step'), segments: rows('train_segments') }));
}

module.exports = { setsOnThePage, stopASet, folderFiles, withoutWallTimes, offeredZip, layOutSet };
