// A set of inputs on the page: both programs of the task on every input, in
// as many workers as the machine has cores (each given the compiled modules
// once, each run in a folder of its own), a table of the runs, the results
// as a ZIP laid out as batch_run's, and the check against expected answers.
'use strict';

const runLimitMs = 60000; // a run's time limit, batch_run's default
const inFlight = 8; // runs handed to a worker ahead, so that it seldom waits for the page

const batch = {
  given: [], // { path, name, direct, file }
  givenHow: '',
  run: null, // the batch running or last run
  expected: null, // { label, entries: Map path -> bytes }
  zipUrl: null,
  sort: { column: 0, descending: false },
};

// ---- what is given

function giveSet(given, how) {
  batch.given = given;
  batch.givenHow = how;
  showSetSummary();
}

function showSetSummary() {
  const task = tasks[currentTask()];
  const chosen = results.batchInputs(task, batch.given);
  const summary = $('batch-summary');
  if (batch.given.length === 0) summary.textContent = 'No set of inputs yet.';
  else if (chosen.refused) summary.textContent = `The set cannot run: ${chosen.refused}.`;
  else if (chosen.inputs.length === 0)
    summary.textContent = `No input files: none named ${task.input} or ending in .in (hidden ones left out) in ${batch.givenHow}.`;
  else {
    const left = batch.given.length - chosen.inputs.length;
    summary.textContent = `${task.programs.join(' and ')} will run on ${chosen.inputs.length} ` +
      `input${chosen.inputs.length === 1 ? '' : 's'} (${batch.givenHow}` +
      `${left ? `; ${left} other file${left === 1 ? '' : 's'} of the folder left out` : ''}).`;
  }
  updateBatchButtons();
}

function updateBatchButtons() {
  const task = tasks[currentTask()];
  const ready = task.programs.every((p) => page.modules.has(p));
  const running = batch.run?.state === 'running' || batch.run?.state === 'reading';
  const chosen = results.batchInputs(task, batch.given);
  $('run-all').disabled = !ready || running || batch.given.length === 0 || Boolean(chosen.refused) ||
    chosen.inputs.length === 0;
  $('stop-all').disabled = !running;
}

function filesGiven(files) {
  return [...files].map((file) => ({ path: file.name, name: file.name, direct: true, file }));
}

// A folder's files by their paths under it: "tests/01/train.in" is 01/train.in in tests.
function folderGiven(files) {
  return [...files].map((file) => {
    const path = file.webkitRelativePath || file.name;
    return { path, name: path.slice(path.indexOf('/') + 1), direct: false, file };
  });
}

// Every file under a dropped folder entry, with its path from the dropped folder.
async function entryFiles(entry) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    return [{ file, path: entry.fullPath.replace(/^\//, '') }];
  }
  const reader = entry.createReader();
  const all = [];
  for (;;) {
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (some.length === 0) break;
    all.push(...some);
  }
  const found = [];
  for (const child of all) found.push(...(await entryFiles(child)));
  return found;
}

async function droppedGiven(transfer) {
  const entries = [...transfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) return filesGiven(transfer.files);
  const given = [];
  for (const entry of entries) {
    if (entry.isFile) {
      given.push(...filesGiven([await new Promise((resolve, reject) => entry.file(resolve, reject))]));
      continue;
    }
    for (const { file, path } of await entryFiles(entry))
      given.push({ path, name: path.slice(path.indexOf('/') + 1), direct: false, file });
  }
  return given;
}

// ---- expected answers

async function zipEntries(bytes) {
  const entries = new Map();
  for (const [path, data] of Object.entries(fflate.unzipSync(bytes)))
    if (!path.endsWith('/')) entries.set(path, data);
  return entries;
}

async function giveExpected(files, folder) {
  const entries = new Map();
  let label;
  try {
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (folder) {
        const path = file.webkitRelativePath || file.name;
        label ??= path.slice(0, path.indexOf('/'));
        entries.set(path.slice(path.indexOf('/') + 1), bytes);
      } else if (/\.zip$/i.test(file.name)) {
        if (typeof fflate === 'undefined') throw new Error('this site was built without its ZIP library');
        for (const [path, data] of await zipEntries(bytes)) entries.set(path, data);
        label ??= file.name;
      } else {
        entries.set(file.name, bytes);
        label ??= 'the chosen files';
      }
    }
  } catch (error) {
    batch.expected = null;
    $('expected-summary').textContent = `The expected answers cannot be read: ${error.message}.`;
    return;
  }
  batch.expected = entries.size ? { label, entries } : null;
  $('expected-summary').textContent = entries.size
    ? `${entries.size} file${entries.size === 1 ? '' : 's'} of expected answers from ${label}.` : 'No expected answers.';
  if (batch.run && batch.run.state !== 'running') finishBatch(batch.run);
}

// Each program's run of each input held to the expected answers: the
// verdicts go into the table and the report, the differences are listed.
function checkBatch(run) {
  const box = $('batch-check');
  for (const job of run.jobs) job.check = null;
  if (!batch.expected) {
    box.replaceChildren();
    return;
  }
  const allPrograms = Object.values(tasks).flatMap((t) => t.programs);
  const found = results.expectedAnswers(batch.expected.label, batch.expected.entries, run.task.programs, allPrograms);
  const parts = [];
  if (found.problem) {
    const line = document.createElement('p');
    line.textContent = `Not checked: ${found.problem}.`;
    box.replaceChildren(line);
    return;
  }
  const stems = run.inputs.map((input) => input.stem);
  for (const program of run.task.programs) {
    const expected = found.sets.get(program);
    const heading = document.createElement('h3');
    const list = document.createElement('ul');
    list.className = 'differences';
    parts.push(heading, list);
    if (!expected) {
      heading.textContent = `${program}: no expected answers for it`;
      continue;
    }
    expected.folder(stems);
    const counts = { match: 0, differs: 0, missing: 0, 'no answer': 0, 'not checked': 0 };
    for (const job of run.jobs) {
      if (job.program !== program || !job.record) continue;
      job.check = results.checkRun(job.input, job.record, run.task, expected);
      ++counts[job.check.verdict];
      for (const line of job.check.fault ? [job.check.fault] : job.check.lines) {
        const item = document.createElement('li');
        item.textContent = line;
        list.append(item);
      }
    }
    const said = [`${counts.match} match`, `${counts.differs} differ${counts.differs === 1 ? 's' : ''}`];
    if (counts.missing) said.push(`${counts.missing} not in the report`);
    if (counts['no answer']) said.push(`${counts['no answer']} without an answer`);
    if (counts['not checked']) said.push(`${counts['not checked']} not checked`);
    heading.textContent = `${program} against ${expected.label}: ${said.join(', ')}`;
    heading.dataset.program = program;
  }
  box.replaceChildren(...parts);
}

// ---- runs

function newWorker(run, slot) {
  const worker = new Worker(page.workerUrl);
  const modules = {};
  for (const program of run.task.programs) modules[program] = page.modules.get(program);
  worker.postMessage({ modules });
  const entry = { worker, queue: [], timer: null };
  worker.onmessage = (event) => setRunEnded(run, entry, event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    workerFailed(run, slot, entry, event.message || 'the worker failed');
  };
  run.workers[slot] = entry;
  return entry;
}

function startBatch() {
  const task = tasks[currentTask()];
  const chosen = results.batchInputs(task, batch.given);
  if (chosen.refused || !chosen.inputs.length) return;
  const run = {
    task, taskName: currentTask(), inputs: chosen.inputs, jobs: [], pending: [], workers: [], state: 'reading',
    counts: { done: 0, answers: 0, reports: 0, none: 0 }, started: performance.now(),
  };
  batch.run = run;
  if (batch.zipUrl) URL.revokeObjectURL(batch.zipUrl);
  batch.zipUrl = null;
  $('download-results').hidden = true;
  $('batch-check').replaceChildren();
  Promise.all(run.inputs.map(async (input) => {
    input.bytes = new Uint8Array(await input.file.arrayBuffer());
  })).then(() => {
    if (batch.run !== run || run.state !== 'reading') return;
    run.inputs.forEach((input, i) => {
      for (const program of task.programs) run.jobs.push({ input, program, record: null, row: i });
    });
    run.pending = run.jobs.map((job, i) => i);
    run.state = 'running';
    buildTable(run);
    showProgress(run);
    const count = Math.max(1, Math.min(navigator.hardwareConcurrency || 2, run.jobs.length));
    for (let slot = 0; slot < count; ++slot) feed(run, newWorker(run, slot));
    updateBatchButtons();
    $('stop-all').focus();
  }, (error) => {
    run.state = 'stopped';
    $('batch-summary').textContent = `The inputs cannot be read: ${error.message}.`;
    updateBatchButtons();
  });
  updateBatchButtons();
}

// Keeps a worker's queue full; the run at its head has the time limit.
function feed(run, entry) {
  while (entry.queue.length < inFlight && run.pending.length) {
    const index = run.pending.shift();
    const job = run.jobs[index];
    entry.queue.push(index);
    entry.worker.postMessage({ job: index, program: job.program, input: job.input.bytes,
      inputName: run.task.input, outputName: run.task.output });
  }
  clearTimeout(entry.timer);
  if (entry.queue.length) entry.timer = setTimeout(() => timedOut(run, entry), runLimitMs);
}

function recordRun(run, index, result) {
  const job = run.jobs[index];
  job.record = result;
  ++run.counts.done;
  if (result.outcome === 'ok') ++run.counts.answers;
  else if (results.gaveAnswer(result)) ++run.counts.reports;
  else ++run.counts.none;
  laterRow(run, job.row);
}

// The table follows the runs twice a second: laid out after every run, a
// table of a thousand rows would keep the page from handing out the next runs.
const tableEvery = 500;

function laterRow(run, row) {
  run.dirtyRows ??= new Set();
  run.dirtyRows.add(row);
  run.tableTimer ??= setTimeout(() => {
    run.tableTimer = null;
    for (const dirty of run.dirtyRows) markRow(run, dirty);
    run.dirtyRows.clear();
  }, tableEvery);
}

function setRunEnded(run, entry, answer) {
  if (batch.run !== run || run.state !== 'running') return;
  const index = entry.queue.shift();
  if (index !== answer.job) return; // not this worker's head: cannot happen
  const job = run.jobs[index];
  const ended = results.runRecord(answer, job.input.stem);
  // A program that could not be made or stopped abnormally may have met a
  // shortage of the worker's (memory for one more instance): it runs once
  // more in a fresh worker before it counts.
  if (!results.gaveAnswer(ended) && !job.again) {
    job.again = true;
    const slot = run.workers.indexOf(entry);
    entry.worker.terminate();
    clearTimeout(entry.timer);
    run.pending.unshift(index, ...entry.queue);
    feed(run, newWorker(run, slot));
    return;
  }
  recordRun(run, index, ended);
  feed(run, entry);
  if (run.counts.done === run.jobs.length) finishBatch(run);
  else showProgress(run);
}

// The run at the head went past its time: its worker is ended with it, and
// the runs queued behind it go to a fresh one.
function timedOut(run, entry) {
  if (batch.run !== run || run.state !== 'running' || !entry.queue.length) return;
  const slot = run.workers.indexOf(entry);
  entry.worker.terminate();
  const [index, ...rest] = entry.queue;
  recordRun(run, index, results.runRecord({ sha256: sha256Hex(run.jobs[index].input.bytes), milliseconds: runLimitMs },
    run.jobs[index].input.stem, true));
  run.pending.unshift(...rest);
  feed(run, newWorker(run, slot));
  if (run.counts.done === run.jobs.length) finishBatch(run);
  else showProgress(run);
}

function workerFailed(run, slot, entry, message) {
  if (batch.run !== run || run.state !== 'running') return;
  entry.worker.terminate();
  clearTimeout(entry.timer);
  const [index, ...rest] = entry.queue;
  if (index !== undefined) {
    const failed = results.runRecord({ sha256: sha256Hex(run.jobs[index].input.bytes) }, '', false);
    failed.outcome = 'batch_failed';
    failed.fault = message;
    recordRun(run, index, failed);
  }
  run.pending.unshift(...rest);
  feed(run, newWorker(run, slot));
  if (run.counts.done === run.jobs.length) finishBatch(run);
  else showProgress(run);
}

function endWorkers(run) {
  for (const entry of run.workers) {
    clearTimeout(entry.timer);
    entry.worker.terminate();
  }
  run.workers = [];
}

function stopBatch() {
  const run = batch.run;
  if (run?.state === 'reading') {
    run.state = 'stopped';
    $('batch-summary').textContent = 'Stopped by the user before the runs began.';
    updateBatchButtons();
    return;
  }
  if (!run || run.state !== 'running') return;
  endWorkers(run);
  run.state = 'stopped';
  finishBatch(run);
}

// The end of a batch, or a new check of it: the verdicts, the ZIP of the
// finished runs and the state.
function finishBatch(run) {
  if (run.seconds === undefined) run.seconds = (performance.now() - run.started) / 1000;
  if (run.state === 'running') {
    endWorkers(run);
    run.state = 'done';
  }
  checkBatch(run);
  clearTimeout(run.tableTimer);
  run.tableTimer = null;
  run.dirtyRows?.clear();
  for (let i = 0; i < run.inputs.length; ++i) markRow(run, i);
  showProgress(run);
  offerZip(run);
  sortTable(run);
  updateBatchButtons();
  if (document.activeElement === $('stop-all') || document.activeElement === document.body) $('run-all').focus();
}

function offerZip(run) {
  const link = $('download-results');
  if (batch.zipUrl) URL.revokeObjectURL(batch.zipUrl);
  batch.zipUrl = null;
  if (typeof fflate === 'undefined') {
    link.hidden = true;
    $('batch-state').textContent += ' No ZIP: this site was built without its ZIP library.';
    return;
  }
  const files = {};
  for (const program of run.task.programs) {
    const rows = run.jobs.filter((job) => job.program === program && job.record).map((job) => ({
      input: job.input, record: job.record,
      verdict: ['match', 'differs', 'missing', 'no answer'].includes(job.check?.verdict) ? job.check.verdict : '',
    }));
    for (const [name, bytes] of results.resultFiles(rows)) files[`${program}/${name}`] = bytes;
  }
  // Stored: results are small files, which deflate makes little smaller at ten times the cost.
  const zip = fflate.zipSync(files, { level: 0 });
  batch.zipUrl = URL.createObjectURL(new Blob([zip], { type: 'application/zip' }));
  link.href = batch.zipUrl;
  link.download = `results-${run.taskName}.zip`;
  link.hidden = false;
  document.body.dataset.batchZips = Number(document.body.dataset.batchZips || 0) + 1;
}

function showProgress(run) {
  if (run.progressFrame) return;
  run.progressFrame = requestAnimationFrame(() => {
    run.progressFrame = null;
    $('batch-progress-box').hidden = false;
    const progress = $('batch-progress');
    progress.max = run.jobs.length;
    progress.value = run.counts.done;
    const c = run.counts;
    const counts = `${c.answers} answer${c.answers === 1 ? '' : 's'}, ${c.reports} error report${c.reports === 1 ? '' : 's'}, ` +
      `${c.none} without an answer`;
    const state = run.state === 'running' ? 'Running' : run.state === 'stopped' ? 'Stopped by the user' : 'Done';
    $('batch-state').textContent = `${state}: ${c.done} of ${run.jobs.length} runs done (${counts})` +
      (run.state === 'running' ? '.' : ` in ${run.seconds.toFixed(1)} s.`) +
      (run.state === 'stopped' ? ' The runs that did not finish are left out of the results.' : '');
    $('batch-state').dataset.state = run.state;
    // Told once the set ends, not at every run.
    $('batch-state').setAttribute('aria-busy', String(run.state === 'running'));
  });
}

// ---- the table

const columns = ['status', 'report line', 'outcome', 'check'];

function buildTable(run) {
  const table = $('batch-table');
  const head = document.createElement('thead');
  const top = document.createElement('tr');
  const names = document.createElement('tr');
  const th = (text, span) => {
    const cell = document.createElement('th');
    cell.textContent = text;
    if (span) cell.colSpan = span;
    cell.scope = span ? 'colgroup' : 'col';
    return cell;
  };
  top.append(th('', 0));
  run.sortKeys = [(i) => run.inputs[i].path];
  const sortButton = (text, column, name = text) => {
    const cell = th('', 0);
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    button.setAttribute('aria-label', `Sort by ${name}`);
    button.addEventListener('click', () => {
      batch.sort = { column, descending: batch.sort.column === column && !batch.sort.descending };
      sortTable(run);
    });
    cell.append(button);
    return cell;
  };
  names.append(sortButton('Input', 0));
  run.task.programs.forEach((program, p) => {
    top.append(th(program, columns.length));
    columns.forEach((column, c) => {
      names.append(sortButton(column, 1 + p * columns.length + c, `${program} ${column}`));
      run.sortKeys.push((i) => cellText(run, i, p, c));
    });
  });
  head.append(top, names);
  const body = document.createElement('tbody');
  run.rows = run.inputs.map((input, i) => {
    const row = document.createElement('tr');
    const name = document.createElement('th');
    name.scope = 'row';
    name.textContent = input.path;
    row.append(name);
    for (let k = 0; k < run.task.programs.length * columns.length; ++k) row.append(document.createElement('td'));
    row.dataset.index = i;
    body.append(row);
    return row;
  });
  table.replaceChildren(head, body);
  $('batch-table-box').hidden = false;
  for (const cell of table.querySelectorAll('thead tr:last-child th')) cell.removeAttribute('aria-sort');
}

function jobOf(run, row, program) {
  return run.jobs[row * run.task.programs.length + program];
}

function cellText(run, row, program, column) {
  const job = jobOf(run, row, program);
  const r = job.record;
  if (!r) return column === 2 ? (run.state === 'running' ? 'waiting' : 'not run') : '';
  switch (column) {
  case 0: return results.statusText(r);
  case 1: return new TextDecoder().decode(results.bytesOf(r.reportLine));
  case 2: return results.outcomeText(r);
  default: return job.check ? job.check.verdict : '';
  }
}

// A row is flagged when a run gave no plain answer or the check found a difference.
function flagged(run, row) {
  return run.task.programs.some((p, k) => {
    const job = jobOf(run, row, k);
    return (job.record && job.record.outcome !== 'ok') || (job.check && job.check.verdict !== 'match');
  });
}

function markRow(run, row) {
  const cells = run.rows[row].children;
  run.task.programs.forEach((program, p) => {
    columns.forEach((column, c) => {
      const cell = cells[1 + p * columns.length + c];
      const text = cellText(run, row, p, c);
      if (cell.textContent !== text) cell.textContent = text;
      const fault = c === 2 ? jobOf(run, row, p).record?.fault : '';
      if (fault) cell.title = fault;
      else cell.removeAttribute('title');
    });
  });
  run.rows[row].dataset.flagged = flagged(run, row) ? 'yes' : 'no';
  run.rows[row].hidden = $('only-failures').checked && run.rows[row].dataset.flagged !== 'yes';
}

function sortTable(run) {
  if (!run.rows) return;
  const { column, descending } = batch.sort;
  const keys = run.rows.map((row, i) => run.sortKeys[column](i));
  const numbers = keys.map((text) => (/^-?\d+$/.test(text) ? Number(text) : null));
  const order = run.rows.map((row, i) => i).sort((a, b) => {
    const by = numbers[a] !== null && numbers[b] !== null ? numbers[a] - numbers[b] : results.byteOrder(keys[a], keys[b]);
    return (descending ? -by : by) || a - b;
  });
  // Reordered apart from the page, so that the page sees one change, not one a row.
  const body = $('batch-table').tBodies[0];
  if (order.some((i, at) => body.children[at] !== run.rows[i])) {
    const after = body.nextSibling;
    body.remove();
    body.append(...order.map((i) => run.rows[i]));
    $('batch-table').insertBefore(body, after);
  }
  const heads = $('batch-table').querySelectorAll('thead tr:last-child th');
  heads.forEach((cell, i) => {
    if (i === column) cell.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
    else cell.removeAttribute('aria-sort');
  });
}

function filterTable() {
  const run = batch.run;
  if (!run?.rows) return;
  for (const row of run.rows) row.hidden = $('only-failures').checked && row.dataset.flagged !== 'yes';
}

// ---- the controls

function wireBatch() {
  $('batch-form').addEventListener('submit', (event) => event.preventDefault());
  $('batch-files').addEventListener('change', (event) => {
    $('batch-folder').value = '';
    const files = event.target.files;
    giveSet(filesGiven(files), `${files.length} chosen file${files.length === 1 ? '' : 's'}`);
  });
  $('batch-folder').addEventListener('change', (event) => {
    $('batch-files').value = '';
    const given = folderGiven(event.target.files);
    giveSet(given, `the folder ${given[0]?.path.split('/')[0] ?? ''}`);
  });
  const zone = $('batch-drop');
  zone.addEventListener('dragover', () => zone.classList.add('over'));
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', async (event) => {
    zone.classList.remove('over');
    $('batch-files').value = '';
    $('batch-folder').value = '';
    const given = await droppedGiven(event.dataTransfer);
    giveSet(given, `${given.length} dropped file${given.length === 1 ? '' : 's'}`);
  });
  $('expected-files').addEventListener('change', (event) => {
    $('expected-folder').value = '';
    giveExpected([...event.target.files], false);
  });
  $('expected-folder').addEventListener('change', (event) => {
    $('expected-files').value = '';
    giveExpected([...event.target.files], true);
  });
  $('run-all').addEventListener('click', () => {
    if (!$('run-all').disabled) startBatch();
  });
  $('stop-all').addEventListener('click', stopBatch);
  $('only-failures').addEventListener('change', filterTable);
  for (const radio of document.querySelectorAll('input[name="task"]')) radio.addEventListener('change', showSetSummary);
  document.addEventListener('programs-loaded', updateBatchButtons);
}

wireBatch();
