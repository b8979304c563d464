// The page: takes an input file, runs both programs of the task on it, each
// in a worker, shows what each left behind and draws the input and answers.
// Everything it needs is fetched once at load, so it goes on working offline.
'use strict';

// The tasks (their files and programs) come from tasks.js, which the build
// writes from the table of tasks.

const page = {
  modules: new Map(), // program -> WebAssembly.Module
  examples: new Map(), // path -> Uint8Array
  exampleAnswers: new Map(), // path -> Uint8Array: the expected answers beside the examples
  workerUrl: null,
  spareWorkers: [], // started ahead, so that a run need not wait for one
  input: null, // { bytes, source }
  running: new Map(), // program -> Worker
  results: new Map(), // program -> what its run left, for the picture
  runInput: null, // the input of the last run
  downloads: [], // object URLs of the shown results
  errorCauses: null, // run-time error number -> its cause, from the README's table
};

const $ = (id) => document.getElementById(id);

function currentTask() {
  return document.querySelector('input[name="task"]:checked').value;
}

// Bytes as text with CR, LF and other control bytes made visible as marks;
// a line break follows each line end, as the programs see them (CR LF, CR
// alone) and as an editor shows them (LF alone). Each of `marks` ({ start,
// end, label }, in order, apart) wraps its bytes in a <mark>.
function visibleBytes(bytes, limit = Infinity, marks = []) {
  const shown = bytes.length > limit ? bytes.subarray(0, limit) : bytes;
  const out = document.createDocumentFragment();
  let target = out, text = '', next = 0, open = null;
  const flush = () => {
    if (text !== '') target.append(text);
    text = '';
  };
  const mark = (name, lineEnd) => {
    flush();
    const span = document.createElement('span');
    span.className = 'mark';
    span.textContent = name;
    target.append(span);
    if (lineEnd) text = '\n';
  };
  // Opens and closes the marks at byte i.
  const markAt = (i) => {
    if (open && i >= open.end) {
      flush();
      target = out;
      open = null;
    }
    if (!open && next < marks.length && marks[next].start <= i) {
      flush();
      open = marks[next++];
      target = document.createElement('mark');
      target.title = open.label;
      out.append(target);
      if (open.start >= bytes.length) target.append('(end of file)');
    }
  };
  for (let i = 0; i < shown.length; ++i) {
    markAt(i);
    const b = shown[i];
    if (b === 13 && shown[i + 1] === 10) {
      mark('CR', false);
      mark('LF', true);
      ++i;
    } else if (b === 13 || b === 10) {
      mark(b === 13 ? 'CR' : 'LF', true);
    } else if (b < 32 && b !== 9) {
      mark(b === 26 ? '^Z' : `x${b.toString(16).toUpperCase().padStart(2, '0')}`, false);
    } else if (b < 127) {
      text += String.fromCharCode(b);
    } else {
      // UTF-8 text shows as such; a stray byte as its code.
      const end = b === 127 ? -1 : utf8SequenceEnd(shown, i);
      if (end > i) {
        text += new TextDecoder().decode(shown.subarray(i, end + 1));
        i = end;
      } else {
        mark(`x${b.toString(16).toUpperCase()}`, false);
      }
    }
  }
  markAt(shown.length);
  flush();
  if (bytes.length > limit) out.append(`\n… (${bytes.length - limit} more bytes)`);
  return out;
}

// The last index of a well-formed UTF-8 sequence starting at i, or -1.
function utf8SequenceEnd(bytes, i) {
  const b = bytes[i];
  const length = b >= 0xf5 ? 0 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
  if (!length) return -1;
  for (let k = 1; k < length; ++k) if ((bytes[i + k] & 0xc0) !== 0x80) return -1;
  return i + length - 1;
}

function plainText(bytes) {
  return new TextDecoder().decode(bytes);
}

// `example`: the example's path in examples/, whose answers the runs are held to.
function setInput(bytes, source, example = null) {
  page.input = { bytes, source, example };
  document.body.dataset.inputsTaken = Number(document.body.dataset.inputsTaken || 0) + 1;
  const task = tasks[currentTask()];
  $('input-summary').textContent = `${task.programs.join(' and ')} will run on ${task.input}: ` +
    `${bytes.length} bytes, ${source}.`;
  showInput([]);
  updateRunButton();
  drawPicture();
}

// The input file, with the places that the runs' errors name marked.
function showInput(places) {
  const bytes = page.input.bytes;
  const marks = [];
  for (const place of places) {
    const last = marks[marks.length - 1];
    if (last && last.start === place.start) last.label += `; ${place.label}`;
    else marks.push({ ...place });
  }
  const limit = Math.max(8192, ...marks.map((m) => m.end + 512));
  $('input-preview').replaceChildren(visibleBytes(bytes, limit, marks));
  const note = $('input-marks');
  note.hidden = marks.length === 0;
  note.textContent = marks.length ? `Marked in the input file: ${marks.map((m) => m.label).join('; ')}.` : '';
  const first = $('input-preview').querySelector('mark');
  if (first) $('input-preview').scrollTop = Math.max(0, first.offsetTop - $('input-preview').offsetTop - 40);
}

// Each source of the input clears the others, so that the controls show what will run.
function clearOtherSources(kept) {
  if (kept !== 'file') $('file-choice').value = '';
  if (kept !== 'example') $('example-choice').value = '';
  if (kept !== 'typed') $('typed-input').value = '';
}

// The task's input format beside the box, and a sample of it in the empty box.
function showFormat() {
  const taskName = currentTask();
  for (const format of document.querySelectorAll('#input-formats .format')) {
    format.hidden = format.dataset.task !== taskName;
    if (!format.hidden) {
      $('typed-input').placeholder = format.dataset.placeholder;
      $('typed-input').setAttribute('aria-describedby', `${format.id} line-end-note`);
    }
  }
}

function typedInput() {
  const text = $('typed-input').value;
  const convert = $('convert-line-ends').checked;
  const bytes = new TextEncoder().encode(convert ? text.replace(/\r\n|\r|\n/g, '\r\n') : text);
  setInput(bytes, convert ? 'typed in the box, line ends turned into CR LF' : 'typed in the box, LF line ends kept');
}

async function takeFile(file, how) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  setInput(bytes, `${how} ${file.name}`);
}

function updateRunButton() {
  const ready = tasks[currentTask()].programs.every((p) => page.modules.has(p));
  $('run').disabled = !ready || !page.input || page.running.size > 0;
  $('stop').disabled = page.running.size === 0;
}

// ---- runs

function startRun() {
  const taskName = currentTask();
  const task = tasks[taskName];
  clearResults();
  page.results.clear();
  page.runInput = page.input;
  const files = [[task.input, page.input.bytes]];
  for (const program of task.programs) {
    const panel = resultPanel(program);
    $('results').append(panel);
    const worker = takeWorker();
    page.running.set(program, worker);
    worker.onmessage = (event) => {
      worker.terminate();
      page.running.delete(program);
      showResult(panel, task, event.data);
      page.results.set(program, event.data);
      runEnded();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      page.running.delete(program);
      showFailure(panel, event.message || 'the worker failed');
      runEnded();
    };
    worker.postMessage({ module: page.modules.get(program), programName: program, files });
  }
  $('results').dataset.task = taskName;
  $('results').dataset.state = 'running';
  updateRunButton();
  $('stop').focus();
}

// Each run has a worker of its own, ended after it; the next ones are
// started while the page waits for input.
function takeWorker() {
  return page.spareWorkers.pop() || new Worker(page.workerUrl);
}

function startSpareWorkers() {
  while (page.spareWorkers.length < 2) page.spareWorkers.push(new Worker(page.workerUrl));
}

function stopRun() {
  for (const [program, worker] of page.running) {
    worker.terminate();
    const panel = document.querySelector(`.result[data-program="${program}"]`);
    panel.dataset.state = 'stopped';
    field(panel, 'state').textContent = 'Ended by the user: no answer.';
  }
  page.running.clear();
  runEnded();
}

function runEnded() {
  if (page.running.size > 0) return;
  startSpareWorkers();
  $('results').dataset.state = 'done';
  updateRunButton();
  if (document.activeElement === $('stop') || document.activeElement === document.body) $('run').focus();
  drawPicture();
}

function clearResults() {
  for (const url of page.downloads) URL.revokeObjectURL(url);
  page.downloads = [];
  $('results').replaceChildren();
}

const fields = [
  ['state', 'State'],
  ['error', 'The error'],
  ['status', 'Exit status'],
  ['report', 'Report line (standard output)'],
  ['stderr', 'Standard error'],
  ['output', 'Output file'],
  ['downloads', 'Downloads'],
  ['time', 'Time taken'],
  ['check', 'Expected answer'],
];

function resultPanel(program) {
  const panel = document.createElement('article');
  panel.className = 'result';
  panel.dataset.program = program;
  panel.dataset.state = 'running';
  const heading = document.createElement('h3');
  heading.textContent = program;
  heading.id = `result-${program}`;
  panel.setAttribute('aria-labelledby', heading.id);
  const list = document.createElement('dl');
  for (const [name, title] of fields) {
    const dt = document.createElement('dt');
    dt.textContent = title;
    const dd = document.createElement('dd');
    dd.dataset.field = name;
    list.append(dt, dd);
  }
  panel.append(heading, list);
  field(panel, 'state').textContent = 'Running…';
  showError(panel, null);
  field(panel, 'check').hidden = field(panel, 'check').previousElementSibling.hidden = true;
  return panel;
}

function field(panel, name) {
  return panel.querySelector(`[data-field="${name}"]`);
}

// `what` tells a file of the folder from the standard streams: "file" or "stream".
function downloadLink(name, bytes, label, what = 'file') {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  page.downloads.push(url);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.dataset[what] = what === 'file' ? name : label;
  link.textContent = label;
  return link;
}

function showResult(panel, task, result) {
  const files = new Map(result.files);
  const output = files.get(task.output);
  const report = /^Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$/.exec(plainText(result.stdout));
  const failed = result.trap !== null || result.status !== 0;
  panel.dataset.state = failed ? 'failed' : 'done';
  const left = output ? `${task.output} is as the run left it` : `no ${task.output}`;
  field(panel, 'state').textContent = result.trap ? `Failed: stopped abnormally (${result.trap}); ${left}.`
    : failed ? `Failed with run-time error ${report ? Number(report[1]) : result.status}; ${left}.`
      : `Ended normally: the answer is in ${task.output}.`;
  if (failed && !result.trap) {
    const number = report ? Number(report[1]) : result.status;
    showError(panel, { number, place: errorPlace(panel.dataset.program, task, result.stderr) });
  }
  field(panel, 'status').textContent = result.status === null ? '(none)' : String(result.status);
  field(panel, 'report').replaceChildren(result.stdout.length ? visibleBytes(result.stdout) : '(nothing)');
  const lines = plainText(result.stderr).split('\n').filter((line, i, all) => line !== '' || i < all.length - 1);
  const list = document.createElement('ul');
  for (const line of lines) {
    const item = document.createElement('li');
    item.textContent = line;
    list.append(item);
  }
  field(panel, 'stderr').replaceChildren(lines.length ? list : '(nothing)');
  const shown = document.createElement('pre');
  shown.className = 'bytes';
  if (output) shown.append(visibleBytes(output, 65536));
  field(panel, 'output').replaceChildren(output ? shown : `(no ${task.output})`);
  const downloads = field(panel, 'downloads');
  downloads.className = 'downloads';
  if (output) downloads.append(downloadLink(task.output, output, task.output));
  const program = panel.dataset.program;
  downloads.append(downloadLink(`${program}.stdout.txt`, result.stdout, 'standard output', 'stream'));
  downloads.append(downloadLink(`${program}.stderr.txt`, result.stderr, 'standard error', 'stream'));
  // The rest of the folder: the input, and whatever else the run left there.
  for (const [name, bytes] of files)
    if (name !== task.output) downloads.append(downloadLink(name, bytes, `${name} after the run`));
  field(panel, 'time').textContent = `${result.milliseconds.toFixed(1)} ms`;
  showCheck(panel, task, result);
}

// A run of an example held to the answer shipped beside it, as a set's runs are held to theirs.
function showCheck(panel, task, result) {
  const item = field(panel, 'check');
  const example = page.runInput.example;
  const folder = example ? example.slice(0, example.lastIndexOf('/') + 1) : '';
  const entries = new Map([...page.exampleAnswers].filter(([path]) => path.startsWith(folder))
    .map(([path, bytes]) => [path.slice(folder.length), bytes]));
  const program = panel.dataset.program;
  const all = Object.values(tasks).flatMap((t) => t.programs);
  const expected = example && results.expectedAnswers(`examples/${folder.replace(/\/$/, '')}`, entries, [program], all).sets?.get(program);
  const name = example?.slice(folder.length);
  const input = name && { path: `examples/${example}`, name, stem: results.resultStem(name) };
  if (expected) expected.folder([input.stem]);
  item.hidden = item.previousElementSibling.hidden = !expected || expected.answer(input.stem) === undefined;
  if (item.hidden) return;
  const record = results.runRecord({ ...result, output: new Map(result.files).get(task.output) ?? null }, input.stem);
  const checked = results.checkRun(input, record, task, expected);
  item.dataset.verdict = checked.verdict;
  item.textContent = checked.verdict === 'match' ? `Matches the expected answer in ${expected.label}.`
    : [checked.fault, ...checked.lines].filter(Boolean).join(' ');
}

// The line and column of the input file that the error line on standard
// error names, as bytes of the file: the programs count lines by CR (with
// the LF after it) and columns in bytes.
function errorPlace(program, task, stderr) {
  const pattern = /^([^:]+): ([^:]+):(\d+)(?::(\d+))?: .*\(run-time error \d+\)$/;
  const found = plainText(stderr).split('\n').map((line) => pattern.exec(line))
    .find((m) => m && m[1] === program && m[2] === task.input);
  if (!found) return null;
  const line = Number(found[3]), column = found[4] === undefined ? null : Number(found[4]);
  const bytes = page.runInput.bytes;
  let start = 0;
  for (let l = 1; l < line; ++l) {
    const cr = bytes.indexOf(13, start);
    if (cr < 0) return null;
    start = cr + (bytes[cr + 1] === 10 ? 2 : 1);
  }
  let end = start;
  if (column === null) {
    while (end < bytes.length && bytes[end] !== 13) ++end; // the whole line
  } else {
    start += column - 1;
    end = start;
    while (end < bytes.length && end - start < 32 && bytes[end] > 32) ++end; // the token
  }
  return { line, column, start: Math.min(start, bytes.length), end: Math.max(end, start + 1) };
}

// What the report's number means, from the README's table, and where it arose.
function showError(panel, error) {
  const item = field(panel, 'error');
  item.hidden = item.previousElementSibling.hidden = error === null;
  if (error === null) return;
  const cause = page.errorCauses?.get(error.number);
  const words = document.createElement('p');
  words.append(`Run-time error ${error.number}: `);
  if (cause) words.append(...inlineCode(cause), ' (from the README\'s table of run-time errors).');
  else if (page.errorCauses) words.append('not in the README\'s table of run-time errors.');
  else words.append('the table of run-time errors could not be loaded.');
  item.replaceChildren(words);
  const place = error.place;
  if (!place) return;
  const at = `line ${place.line}${place.column === null ? '' : `, column ${place.column}`}`;
  const shown = page.input === page.runInput; // not on an input given since
  const where = document.createElement('p');
  where.textContent = `It arose at ${at} of the input file${shown ? ', marked in the input above' : ''}.`;
  item.append(where);
  if (!shown) return;
  const label = `${panel.dataset.program}'s run-time error ${error.number} at ${at}`;
  panel.dataset.place = JSON.stringify({ ...place, label });
  showInput([...document.querySelectorAll('.result[data-place]')].map((p) => JSON.parse(p.dataset.place))
    .sort((a, b) => a.start - b.start));
}

// Text with `code` spans of the README as <code> elements.
function inlineCode(markdown) {
  return markdown.split('`').map((part, i) => {
    if (i % 2 === 0) return part;
    const code = document.createElement('code');
    code.textContent = part;
    return code;
  });
}

// The README's table of run-time errors: each row's numbers ("151, 153 to
// 159") and its cause, or where it has none its causes on Windows.
function readErrorTable(markdown) {
  const causes = new Map();
  const lines = markdown.split('\n');
  const first = lines.findIndex((line) => line.startsWith('|'));
  const end = lines.findIndex((line, i) => i > first && !line.startsWith('|'));
  const rows = first < 0 ? [] : lines.slice(first + 2, end < 0 ? lines.length : end); // no header, no rule
  for (const row of rows) {
    const [numbers, cause, windows] = row.split('|').slice(1, -1).map((cell) => cell.trim());
    // "(see the programs below)" points into the README, not here.
    const text = (cause || (windows ? `on Windows, ${windows}` : '')).replace(/\s*\(see [^)]*\)/, '');
    for (const part of numbers.split(',')) {
      const [from, to = from] = part.split(' to ').map(Number);
      for (let n = from; n <= to; ++n) causes.set(n, text);
    }
  }
  return causes;
}

function showFailure(panel, message) {
  panel.dataset.state = 'failed';
  field(panel, 'state').textContent = `Could not run: ${message}`;
}

// ---- pictures

function drawPicture() {
  const taskName = currentTask();
  const task = tasks[taskName];
  const answers = new Map();
  if ($('results').dataset.task === taskName)
    for (const program of task.programs) {
      const result = page.results.get(program);
      const output = result && new Map(result.files).get(task.output);
      answers.set(program, output || null);
    }
  const picture = $('picture');
  picture.dataset.task = taskName;
  const note = $('picture-note');
  if (!page.input) {
    picture.replaceChildren();
    note.textContent = 'Give an input to see it drawn.';
    return;
  }
  note.textContent = pictures.draw(taskName, picture, page.input.bytes, answers);
}

// ---- loading

async function loadSite() {
  const parts = await Promise.all(['wasi.js', 'sha256.js', 'worker.js'].map((f) => fetch(f).then((r) => r.text())));
  // The worker comes from memory, so that a run needs no further fetch.
  page.workerUrl = URL.createObjectURL(new Blob(parts.flatMap((part) => [part, '\n']), { type: 'text/javascript' }));

  const programs = Object.values(tasks).flatMap((t) => t.programs);
  const failed = [];
  await Promise.all(programs.map(async (program) => {
    try {
      const response = await fetch(`wasm/${program}.wasm`);
      if (!response.ok) throw new Error(response.statusText);
      page.modules.set(program, await WebAssembly.compile(await response.arrayBuffer()));
    } catch (error) {
      failed.push(`${program} (${error.message})`);
    }
  }));

  try {
    const response = await fetch('errors.md');
    if (response.ok) page.errorCauses = readErrorTable(await response.text());
  } catch {
    // the explanations say that the table is missing
  }

  const answers = await fetch('examples/answers.json').then((r) => r.json());
  for (const path of Object.values(answers).flat())
    page.exampleAnswers.set(path, new Uint8Array(await fetch(`examples/${path}`).then((r) => r.arrayBuffer())));
  const index = await fetch('examples/index.json').then((r) => r.json());
  const select = $('example-choice');
  for (const [taskName, paths] of Object.entries(index)) {
    const group = document.createElement('optgroup');
    group.label = taskName;
    for (const path of paths) {
      page.examples.set(path, new Uint8Array(await fetch(`examples/${path}`).then((r) => r.arrayBuffer())));
      const option = document.createElement('option');
      option.value = path;
      option.textContent = `examples/${path}`;
      group.append(option);
    }
    select.append(group);
  }
  $('load-state').textContent = failed.length
    ? `These programs could not be loaded: ${failed.join(', ')}.`
    : 'The six programs are loaded; the page needs no network from here on.';
  document.body.dataset.loaded = failed.length ? 'partly' : 'yes';
  startSpareWorkers();
  updateRunButton();
  document.dispatchEvent(new Event('programs-loaded'));
}

// A choice for each task, the first one taken: "train: train_step and
// train_segments read train.in".
function taskChoices() {
  const code = (text) => {
    const element = document.createElement('code');
    element.textContent = text;
    return element;
  };
  Object.entries(tasks).forEach(([name, task], i) => {
    const radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = 'task';
    radio.value = name;
    radio.checked = i === 0;
    const label = document.createElement('label');
    label.append(radio, ` ${name}: `);
    task.programs.forEach((program, k) => {
      if (k > 0) label.append(k === task.programs.length - 1 ? ' and ' : ', ');
      label.append(code(program));
    });
    label.append(' read ', code(task.input));
    $('task-choice').append(label);
  });
}

function wireControls() {
  // The form is never sent anywhere: Run starts the programs in the page.
  $('run-form').addEventListener('submit', (event) => event.preventDefault());
  $('run').addEventListener('click', () => {
    if (!$('run').disabled) startRun();
  });
  $('stop').addEventListener('click', stopRun);
  for (const radio of document.querySelectorAll('input[name="task"]'))
    radio.addEventListener('change', () => {
      showFormat();
      if (page.input) setInput(page.input.bytes, page.input.source, page.input.example);
      updateRunButton();
      drawPicture();
    });
  $('file-choice').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (!file) return;
    clearOtherSources('file');
    takeFile(file, 'chosen file');
  });
  $('example-choice').addEventListener('change', (event) => {
    const path = event.target.value;
    if (!path) return;
    const taskName = path.split('/')[0];
    const radio = document.querySelector(`input[name="task"][value="${taskName}"]`);
    if (radio) radio.checked = true;
    showFormat();
    clearOtherSources('example');
    setInput(page.examples.get(path), `example examples/${path}`, path);
  });
  $('typed-input').addEventListener('input', () => {
    clearOtherSources('typed');
    typedInput();
  });
  $('convert-line-ends').addEventListener('change', () => {
    if ($('typed-input').value !== '') typedInput();
  });
  const zone = $('drop-zone');
  // A file dropped anywhere else must not make the browser leave the page.
  for (const type of ['dragover', 'drop']) window.addEventListener(type, (event) => event.preventDefault());
  zone.addEventListener('dragover', () => zone.classList.add('over'));
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (event) => {
    zone.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (!file) return;
    clearOtherSources('file');
    // The file control shows the dropped file as its choice.
    const chosen = new DataTransfer();
    chosen.items.add(file);
    $('file-choice').files = chosen.files;
    takeFile(file, 'dropped file');
  });
}

taskChoices();
wireControls();
showFormat();
drawPicture();
loadSite().catch((error) => {
  $('load-state').textContent = `The page could not load what it needs: ${error.message}. ` +
    'Serve the site folder over http (see the README), not as a file.';
});
