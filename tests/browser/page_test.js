// The page in a real browser: Debian's Chromium, headless, driven through the
// page's own controls. Every example and a spread of the agreement inputs of
// each task must give the native build's bytes (the digests of
// tests/agreement/reference.txt), the text box must hand the programs the
// line ends the page says, Stop must end a run, each task's picture must
// show something, and the console must stay free of errors.
//
// It also takes a file by the keyboard alone and by dropping it, lists a ring
// above 50 nodes, and runs offline once loaded.
//
// A set of each task runs through "Run all", its ZIP held to the results
// of BATCH_RUN (this machine's batch_run and programs), with a check and a Stop.
//
//   node page_test.js --site SITE --source SOURCE --batch-run BATCH_RUN [--per-task N] [--set-size N]
//                     [--shots DIR] [--browser PATH] -- COMMAND...
// COMMAND prints the generated inputs of the agreement, one encoded line each.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve } = require('./serve.js');
const { setsOnThePage, stopASet } = require('./sets.js');
const { siteTasks, sharedInputs, generatedInputLines, readReference, encodeInput, textHash, outcomeDigest } = require('./agreement.js');

// The one-input path takes 20 inputs of each task, spread over them; the sets
// below hold 300 of each to the native programs' bytes, at a small part of
// the cost a run (a run alone starts its programs afresh).
const options = { perTask: 20, setSize: 300, browser: '/usr/bin/chromium', inputsCommand: [] };
for (let i = 2; i < process.argv.length; i += 2) {
  if (process.argv[i] === '--') {
    options.inputsCommand = process.argv.slice(i + 1);
    break;
  }
  const name = process.argv[i].replace(/^--/, '').replace(/-(.)/g, (_, c) => c.toUpperCase());
  options[name] = process.argv[i + 1];
}
options.perTask = Number(options.perTask);
options.setSize = Number(options.setSize);
if (!options.site || !options.source || !options.batchRun || options.inputsCommand.length === 0) {
  console.error('usage: node page_test.js --site SITE --source SOURCE --batch-run BATCH_RUN [--per-task N] [--set-size N] ' +
    '[--shots DIR] -- COMMAND...');
  process.exit(2);
}
const tasks = siteTasks(options.site);

let playwright;
try {
  playwright = require('playwright-core');
} catch {
  console.error(`playwright-core is not installed: run npm ci in ${__dirname}`);
  process.exit(77); // skipped
}

const runLimitMs = 60000;

// A WASI command whose _start loops for ever: memory, and one function.
const endlessProgram = Buffer.from([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // magic, version
  0x01, 0x04, 0x01, 0x60, 0x00, 0x00, // types: () -> ()
  0x03, 0x02, 0x01, 0x00, // functions: one of type 0
  0x05, 0x03, 0x01, 0x00, 0x01, // memory: one page
  0x07, 0x13, 0x02, 0x06, ...Buffer.from('memory'), 0x02, 0x00, 0x06, ...Buffer.from('_start'), 0x00, 0x00,
  0x0a, 0x09, 0x01, 0x07, 0x00, 0x03, 0x40, 0x0c, 0x00, 0x0b, 0x0b, // code: loop br 0 end end
]);

const results = { passed: 0, failed: 0 };
function check(name, ok, detail = '') {
  if (ok) ++results.passed;
  else ++results.failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
  return ok;
}


// Inputs of one file under the task's name, the only kind the page's
// controls can give; spread evenly over the suite's and the generated ones.
function chooseInputs(shared, perTask) {
  const byTask = new Map(Object.keys(tasks).map((t) => [t, []]));
  for (const input of shared) {
    if (!byTask.has(input.task)) continue;
    const names = [...input.files.keys()];
    if (names.length !== 1 || names[0] !== tasks[input.task].input) continue;
    byTask.get(input.task).push({ key: input.key, task: input.task, bytes: input.files.get(names[0]) });
  }
  const chosen = [];
  for (const [task, all] of byTask) {
    if (all.length < perTask) throw new Error(`only ${all.length} ${task} inputs of one file`);
    for (let i = 0; i < perTask; ++i) chosen.push(all[Math.floor((i * all.length) / perTask)]);
  }
  return chosen;
}

// What the page shows for each program of the last run, with the bytes of
// every download it offers.
async function collectRun(page) {
  // Polled at every frame: waitForSelector's growing pauses would cost more than the runs.
  await page.waitForFunction(() => document.getElementById('results').dataset.state === 'done', null,
    { timeout: runLimitMs });
  return page.evaluate(async () => {
    const base64 = (buffer) => {
      let text = '';
      for (const b of new Uint8Array(buffer)) text += String.fromCharCode(b);
      return btoa(text);
    };
    const runs = {};
    for (const panel of document.querySelectorAll('.result')) {
      const field = (name) => panel.querySelector(`[data-field="${name}"]`);
      const run = { state: panel.dataset.state, stateText: field('state').textContent,
        statusText: field('status').textContent, files: {}, streams: {} };
      for (const link of field('downloads').querySelectorAll('a')) {
        const bytes = base64(await (await fetch(link.href)).arrayBuffer());
        if (link.dataset.file) run.files[link.dataset.file] = bytes;
        else run.streams[link.dataset.stream] = bytes;
      }
      runs[panel.dataset.program] = run;
    }
    return runs;
  });
}

function decoded(run) {
  const from = (b64) => Buffer.from(b64 ?? '', 'base64');
  const files = new Map(Object.entries(run.files).map(([n, b]) => [n, from(b)]));
  return {
    status: Number(run.statusText),
    out: from(run.streams['standard output']),
    err: from(run.streams['standard error']),
    files,
  };
}

async function giveFile(page, task, name, bytes) {
  await page.check(`input[name="task"][value="${task}"]`);
  const before = await page.evaluate(() => Number(document.body.dataset.inputsTaken || 0));
  await page.setInputFiles('#file-choice', { name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
  await page.waitForFunction((n) => Number(document.body.dataset.inputsTaken || 0) > n, before);
}

async function runAndCollect(page) {
  await page.click('#run');
  return collectRun(page);
}

function compareWithReference(reference, key, task, runs, label) {
  let ok = true;
  for (const program of tasks[task].programs) {
    const run = runs[program];
    const want = reference.get(`${program} ${key}`);
    if (!run) {
      ok = check(`${label}: ${program} ran`, false, 'no result on the page') && ok;
      continue;
    }
    const got = outcomeDigest(decoded(run));
    if (want !== got) {
      const d = decoded(run);
      ok = check(`${label}: ${program} gives the native bytes`, false,
        want === undefined ? 'the reference has no entry' :
          `status ${run.statusText}, stdout ${JSON.stringify(d.out.toString('latin1'))}, ` +
          `stderr ${JSON.stringify(d.err.toString('latin1').slice(0, 300))}, files ${[...d.files.keys()].join(' ')}`) && ok;
    }
  }
  return ok;
}

// Counts the distinct colours of a PNG by drawing it in a blank page.
async function distinctColours(context, png) {
  const blank = await context.newPage();
  try {
    return await blank.evaluate(async (b64) => {
      const image = new Image();
      image.src = `data:image/png;base64,${b64}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const draw = canvas.getContext('2d');
      draw.drawImage(image, 0, 0);
      const pixels = draw.getImageData(0, 0, image.width, image.height).data;
      const seen = new Set();
      for (let i = 0; i < pixels.length && seen.size < 64; i += 4)
        seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
      return seen.size;
    }, png.toString('base64'));
  } finally {
    await blank.close();
  }
}

// The cause of a run-time error in the README's table, without its code marks.
function readmeCause(number) {
  const readme = fs.readFileSync(path.join(options.source, 'README.md'), 'utf8');
  const row = new RegExp(`^\\| ${number} \\| ([^|]*) \\|`, 'm').exec(readme);
  return row && row[1].trim().replace(/`/g, '');
}

// A grid of task kesmo: 41 lines of 45 colours, a few of them given.
function kesmoGrid(fill, cells = {}) {
  const rows = Array.from({ length: 41 }, () => Array(45).fill(fill));
  for (const [at, colour] of Object.entries(cells)) {
    const [r, c] = at.split(',').map(Number);
    rows[r - 1][c - 1] = colour;
  }
  return Buffer.from(rows.map((row) => `${row.join('')}\r\n`).join(''));
}

// The page explains one input: what to give, what will run, how a run
// failed and where, what decides an answer; and fits a phone's width.
async function oneInputExplained(page, context) {
  const box = page.getByLabel('Or type or paste the input');
  const fileControl = page.getByLabel('Choose a file (its bytes are used exactly)');
  const exampleMenu = page.getByLabel('Or take an example');
  const inputView = page.getByLabel('The input file with its line ends shown');
  const taken = () => page.evaluate(() => Number(document.body.dataset.inputsTaken || 0));
  const nextInput = (before) => page.waitForFunction((n) => Number(document.body.dataset.inputsTaken || 0) > n, before);

  // Each task tells its input format beside the box and shows a sample in it.
  {
    const seen = new Map();
    for (const task of Object.keys(tasks)) {
      await page.getByRole('radio', { name: new RegExp(`^${task}:`) }).check();
      const told = await box.evaluate((b) => b.getAttribute('aria-describedby').split(' ')
        .map((id) => document.getElementById(id)).filter((e) => e && !e.hidden).map((e) => e.textContent).join(' '));
      seen.set(task, await box.getAttribute('placeholder'));
      check(`the ${task} input format is told beside the box`, told.includes(tasks[task].input) && /\d/.test(seen.get(task)),
        JSON.stringify({ told, placeholder: seen.get(task) }));
    }
    check('each task has a placeholder of its own', new Set(seen.values()).size === seen.size, JSON.stringify([...seen]));
  }

  // Choosing one source of the input clears the others, and the page says what will run.
  {
    const sources = async () => ({ file: await fileControl.inputValue(), example: await exampleMenu.inputValue(),
      box: await box.inputValue(), summary: await page.textContent('#input-summary') });
    let before = await taken();
    await exampleMenu.selectOption('train/train.in');
    await nextInput(before);
    await box.fill('10 1 5 2');
    const typed = await sources();
    before = await taken();
    await fileControl.setInputFiles({ name: 'chosen.in', mimeType: 'text/plain', buffer: Buffer.from('3 4\r\n') });
    await nextInput(before);
    const chosen = await sources();
    before = await taken();
    await exampleMenu.selectOption('kesmo/kesmo.in');
    await nextInput(before);
    const picked = await sources();
    check('typing clears the example and the file', typed.example === '' && typed.file === '' &&
      /^train_step and train_segments will run on train\.in: 8 bytes, typed/.test(typed.summary), JSON.stringify(typed));
    check('choosing a file clears the example and the box', chosen.example === '' && chosen.box === '' &&
      /chosen\.in$/.test(chosen.file) && /chosen file chosen\.in/.test(chosen.summary), JSON.stringify(chosen));
    check('taking an example clears the file and the box', picked.file === '' && picked.box === '' &&
      /^kesmo_flood and kesmo_front will run on kesmo\.in: .*example examples\/kesmo\/kesmo\.in/.test(picked.summary),
      JSON.stringify(picked));
  }

  // A failed run: words and colour apart from a good run's, the README's
  // cause of its number, and the place its error line names marked in the input.
  {
    const panel = (program) => page.getByRole('article', { name: program });
    const look = async (program) => ({
      state: await panel(program).locator('[data-field="state"]').textContent(),
      error: await panel(program).locator('[data-field="error"]').evaluate((e) => (e.hidden ? null : e.textContent)),
      colour: await panel(program).evaluate((e) => getComputedStyle(e).borderLeftColor),
    });
    await page.getByRole('radio', { name: /^train:/ }).check();
    await page.getByLabel('Convert line ends to CR LF').check();
    await box.fill('10\n2\n5 4\n5 2\n');
    await runAndCollect(page);
    const good = await look('train_step');
    await box.fill('10\n2\n5 4x\n5 2\n');
    await runAndCollect(page);
    const cause = readmeCause(106);
    for (const program of tasks.train.programs) {
      const failed = await look(program);
      check(`${program} failed: said in words and colour, not as a good run`,
        /^Ended normally/.test(good.state) && good.error === null && /^Failed with run-time error 106/.test(failed.state) &&
          failed.colour !== good.colour, JSON.stringify({ good, failed }));
      check(`${program} failed: error 106 explained by the README's table, its place named`,
        cause && failed.error?.includes(`Run-time error 106: ${cause}`) && failed.error.includes('line 3, column 3'),
        JSON.stringify({ cause, error: failed.error }));
    }
    const marks = await inputView.locator('mark').evaluateAll((all) => all.map((m) => ({ text: m.textContent, title: m.title })));
    check('the error\'s line and column are marked in the input', marks.length === 1 && marks[0].text === '4x' &&
      tasks.train.programs.every((p) => marks[0].title.includes(`${p}'s run-time error 106 at line 3, column 3`)),
      JSON.stringify(marks));
    // An error with no place in the file: kesmo_flood's grid is too short.
    await giveFile(page, 'kesmo', 'short.in', Buffer.from('123\r\n'));
    await runAndCollect(page);
    const flood = await look('kesmo_flood');
    check('an error without a place: explained, nothing marked',
      flood.error?.includes(`Run-time error 100: ${readmeCause(100)}`) && (await inputView.locator('mark').count()) === 0,
      JSON.stringify(flood));
  }

  // The kesmo grids show the cells that decide each answer.
  {
    const cases = [
      // Steps right and down only: colour 4 reaches the corner region's five cells and (2,1).
      ['one-way reach', kesmoGrid(6, { '1,1': 1, '1,2': 1, '1,3': 1, '2,1': 4, '2,2': 6, '2,3': 1, '3,1': 3, '3,2': 3, '3,3': 1 }),
        /Its answer 4: painted over the corner region \(the 5 cells of colour 1 .*colour 4 reaches 6 cells/,
        new RegExp(/Its answer 4: stage 1 \(rows 1 and 2, columns 1 to 2, outlined\) .*\(1 at the top left, 6 at the bottom/.source +
          / right\); the last such cell it examines, \(2, 1\) \(ringed\), holds 4\./.source)],
      ['one colour', kesmoGrid(1), /Its answer 2: .*the 1845 cells of colour 1 .*colour 2 reaches 1845 cells/,
        /No cell that its 44 stages examine .* \(1 at the top left, 1 at the bottom right\), so it falls back on 2,/],
    ];
    for (const [name, grid, flood, front] of cases) {
      await giveFile(page, 'kesmo', `${name}.in`, grid);
      await runAndCollect(page);
      const named = async (program, pattern) =>
        page.getByRole('img', { name: new RegExp(`^The grid as ${program} reads it: .*${pattern.source}`) }).count();
      check(`kesmo, ${name}: each grid shows what decides its answer`,
        (await named('kesmo_flood', flood)) === 1 && (await named('kesmo_front', front)) === 1,
        JSON.stringify(await page.locator('#picture canvas').evaluateAll((all) => all.map((c) => c.getAttribute('aria-label')))));
    }
  }

  // No sideways scrolling on a phone, with results, an error and pictures shown.
  {
    await page.setViewportSize({ width: 390, height: 844 });
    const widths = [];
    for (const [task, bytes] of [['vorta', '60 200\r\n'], ['train', '10\r\n2\r\n5 4x\r\n'], ['kesmo', null]]) {
      if (bytes) await giveFile(page, task, `narrow-${task}.in`, Buffer.from(bytes));
      else await exampleMenu.selectOption('kesmo/kesmo.in');
      await runAndCollect(page);
      widths.push(await page.evaluate(() => document.documentElement.scrollWidth));
      if (options.shots) fs.mkdirSync(options.shots, { recursive: true });
      if (options.shots) await page.screenshot({ path: path.join(options.shots, `narrow-${task}.png`), fullPage: true });
    }
    check('the page is no wider than 390 px on a phone', widths.every((w) => w <= 390), JSON.stringify(widths));
    await page.setViewportSize({ width: 1200, height: 900 });
  }
}

async function main() {
  const started = Date.now();
  const reference = readReference(options.source);
  const generated = generatedInputLines(options.inputsCommand);
  const shared = sharedInputs(options.source, generated, tasks);
  const chosen = chooseInputs(shared, options.perTask);
  const setInputs = chooseInputs(shared, options.setSize);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'textio-sets-'));

  const server = await serve(options.site);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'textio-chromium-'));
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  const context = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: options.browser,
    headless: true,
    chromiumSandbox: !asRoot, // the sandbox refuses to start as root
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 1200, height: 900 },
    timeout: 60000,
  });
  const consoleErrors = [];
  try {
    const page = context.pages()[0] || (await context.newPage());
    page.setDefaultTimeout(runLimitMs);
    page.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => consoleErrors.push(String(error)));
    page.on('worker', (worker) => worker.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(`worker: ${message.text()}`);
    }));
    await page.goto(url);
    await page.waitForSelector('body[data-loaded]', { timeout: 60000 });
    check('the six programs load', (await page.getAttribute('body', 'data-loaded')) === 'yes',
      await page.textContent('#load-state'));

    // Every form control is named for assistive technology.
    const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select, textarea, button')]
      .filter((c) => c.labels?.length === 0 && !c.getAttribute('aria-label') && !(c.tagName === 'BUTTON' && c.textContent.trim()))
      .map((c) => c.id || c.name || c.tagName));
    check('every form control has a label', unlabelled.length === 0, unlabelled.join(', '));

    // With the keyboard alone: Tab to the examples, take the first, Tab to Run, Enter.
    {
      const tabTo = async (id) => {
        for (let presses = 0; presses < 20; ++presses) {
          await page.keyboard.press('Tab');
          if (await page.evaluate((want) => document.activeElement?.id === want, id)) return true;
        }
        return false;
      };
      const before = await page.evaluate(() => Number(document.body.dataset.inputsTaken || 0));
      let ok = await tabTo('example-choice');
      if (ok) {
        await page.keyboard.press('ArrowDown');
        await page.waitForFunction((n) => Number(document.body.dataset.inputsTaken || 0) > n, before);
        ok = await tabTo('run');
      }
      if (ok) {
        await page.keyboard.press('Enter');
        const runs = await collectRun(page);
        ok = Object.values(runs).length === 2 && Object.values(runs).every((run) => run.state === 'done');
      }
      check('a run with the keyboard alone', ok);
    }

    // Every example, picked from the list, against its expected answers and the reference.
    const offered = await page.$$eval('#example-choice option', (all) => all.map((o) => o.value).filter(Boolean));
    for (const task of Object.keys(tasks)) {
      const folder = path.join(options.source, 'examples', task);
      for (const file of fs.readdirSync(folder).filter((f) => f.endsWith('.in')).sort()) {
        const example = `${task}/${file}`;
        if (!check(`example ${example} is offered`, offered.includes(example), offered.join(' '))) continue;
        const before = await page.evaluate(() => Number(document.body.dataset.inputsTaken || 0));
        await page.selectOption('#example-choice', example);
        await page.waitForFunction((n) => Number(document.body.dataset.inputsTaken || 0) > n, before);
        const runs = await runAndCollect(page);
        const bytes = fs.readFileSync(path.join(folder, file));
        const key = textHash(encodeInput({ task, files: new Map([[tasks[task].input, bytes.toString('latin1')]]) }));
        let ok = compareWithReference(reference, key, task, runs, `example ${example}`);
        for (const program of tasks[task].programs) {
          const expected = path.join(folder, `${program}.out`);
          if (!fs.existsSync(expected)) continue;
          const got = decoded(runs[program]).files.get(tasks[task].output);
          ok = check(`example ${example}: ${program} writes ${program}.out`, got && got.equals(fs.readFileSync(expected))) && ok;
          const said = await page.locator(`.result[data-program="${program}"] [data-field="check"]`).textContent();
          ok = check(`example ${example}: the page holds ${program} to ${program}.out`,
            said === `Matches the expected answer in examples/${task}.`, said) && ok;
        }
        if (ok) check(`example ${example} gives the native bytes`, true);
        if (file === tasks[task].input) {
          // The picture of the task, drawn from this input and its answers.
          const shot = await page.locator('#picture').screenshot();
          if (options.shots) {
            fs.mkdirSync(options.shots, { recursive: true });
            fs.writeFileSync(path.join(options.shots, `${task}.png`), shot);
          }
          const colours = await distinctColours(context, shot);
          check(`the ${task} picture is drawn (${colours} colours)`, colours >= 4);
        }
      }
    }

    // A file dropped on the drop zone is taken as it is.
    {
      const bytes = fs.readFileSync(path.join(options.source, 'examples/vorta', tasks.vorta.input));
      await page.check('input[name="task"][value="vorta"]');
      const before = await page.evaluate(() => Number(document.body.dataset.inputsTaken || 0));
      const transfer = await page.evaluateHandle((b64) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'ring.txt'));
        return transfer;
      }, bytes.toString('base64'));
      await page.dispatchEvent('#drop-zone', 'drop', { dataTransfer: transfer });
      await page.waitForFunction((n) => Number(document.body.dataset.inputsTaken || 0) > n, before);
      const runs = await runAndCollect(page);
      const given = decoded(runs.vorta_ring).files.get(tasks.vorta.input);
      check('a dropped file reaches the programs byte for byte', given && given.equals(bytes));
      const shown = await page.getByLabel('Choose a file (its bytes are used exactly)').evaluate((c) => c.files[0]?.name);
      check('the file control shows the dropped file', shown === 'ring.txt', shown);
    }

    // The text box: LF line ends become CR LF unless unticked, as the note says.
    {
      const typed = '10\n2\n5 4\n5 2\n';
      await page.check('input[name="task"][value="train"]');
      const note = await page.textContent('#line-end-note');
      check('the note beside the box tells of the LF line ends', /LF/.test(note) && /CR LF/.test(note));
      for (const convert of [true, false]) {
        await page.fill('#typed-input', '');
        await page.setChecked('#convert-line-ends', convert);
        await page.locator('#typed-input').pressSequentially(typed);
        const runs = await runAndCollect(page);
        const want = convert ? typed.replace(/\n/g, '\r\n') : typed;
        const given = decoded(runs.train_segments).files.get(tasks.train.input);
        check(`the box ${convert ? 'ticked gives CR LF' : 'unticked keeps LF'} line ends`,
          given && given.toString('latin1') === want, given && JSON.stringify(given.toString('latin1')));
        const answer = decoded(runs.train_segments).files.get(tasks.train.output)?.toString('latin1');
        const warned = decoded(runs.train_segments).err.toString('latin1').includes('an LF alone is no line end');
        check(`the box ${convert ? 'ticked' : 'unticked'}: train_segments reads it as the README says`,
          convert ? answer === ' 7.50000000000000E+0000\r\n' && !warned : answer === ' 0.00000000000000E+0000\r\n' && warned,
          JSON.stringify(answer));
      }
    }

    // A ring is drawn up to 100 nodes and listed beyond.
    for (const [nodes, drawn] of [[60, true], [101, false]]) {
      await giveFile(page, 'vorta', 'big-ring.in', Buffer.from(`${nodes} ${4 * nodes}\r\n`));
      const runs = await runAndCollect(page);
      const lines = decoded(runs.vorta_ring).files.get(tasks.vorta.output)?.toString('latin1').split('\r\n').filter(Boolean);
      const ring = page.getByRole('img', { name: new RegExp(`^vorta_ring: ${nodes} nodes around the ring`) });
      const circles = (await ring.count()) ? await ring.locator('circle').count() : 0;
      const table = page.getByRole('table', { name: new RegExp(`^vorta_ring: ${nodes} nodes \\(more than 100 are listed`) });
      const rows = (await table.count()) ? (await table.locator('tr').count()) - 1 : 0;
      check(`a ring of ${nodes} nodes is ${drawn ? 'drawn as a ring' : 'a table'}`,
        lines?.length === nodes && (drawn ? circles === nodes && rows === 0 : circles === 0 && rows === nodes),
        JSON.stringify({ lines: lines?.length, circles, rows }));
    }

    await oneInputExplained(page, context);

    // Once loaded, the page needs no network.
    {
      await context.setOffline(true);
      await page.selectOption('#example-choice', '');
      await page.selectOption('#example-choice', `kesmo/${tasks.kesmo.input}`);
      const runs = await runAndCollect(page);
      const flood = decoded(runs.kesmo_flood).files.get(tasks.kesmo.output);
      check('runs offline once loaded', flood && flood.equals(fs.readFileSync(path.join(options.source, 'examples/kesmo/kesmo_flood.out'))));
      await context.setOffline(false);
    }

    // The agreement inputs, each given as a chosen file.
    const agreementStart = Date.now();
    const failures = new Map(Object.keys(tasks).map((t) => [t, 0]));
    for (const input of chosen) {
      await giveFile(page, input.task, `input-${input.key}`, Buffer.from(input.bytes, 'latin1'));
      const runs = await runAndCollect(page);
      if (!compareWithReference(reference, input.key, input.task, runs, `agreement input ${input.key} (${input.task})`))
        failures.set(input.task, failures.get(input.task) + 1);
    }
    for (const [task, failed] of failures)
      check(`${options.perTask} agreement inputs of ${task} give the native bytes`, failed === 0, `${failed} differ`);
    console.log(`agreement inputs: ${chosen.length} in ${((Date.now() - agreementStart) / 1000).toFixed(1)} s`);

    // A set of each task through "Input folder", held to batch_run's results, and checked.
    {
      const setsStart = Date.now();
      const timings = await setsOnThePage(page, { tasks, chosen: setInputs, work, batchRunPath: options.batchRun, check });
      console.log(`sets: ${timings.join(', ')}; all with batch_run and the checks in ` +
        `${((Date.now() - setsStart) / 1000).toFixed(1)} s`);
    }

    // Stop ends a run that would never end: the page is loaded again with a
    // train_step that loops for ever, and its partner still answers.
    {
      await page.route('**/wasm/train_step.wasm', (route) =>
        route.fulfill({ body: endlessProgram, contentType: 'application/wasm' }));
      await page.reload();
      await page.waitForSelector('body[data-loaded]', { timeout: 60000 });
      await giveFile(page, 'train', tasks.train.input, fs.readFileSync(path.join(options.source, 'examples/train', tasks.train.input)));
      await page.click('#run');
      await page.waitForSelector('.result[data-program="train_segments"][data-state="done"]');
      const stillRunning = await page.getAttribute('.result[data-program="train_step"]', 'data-state');
      await page.click('#stop');
      const runs = await collectRun(page);
      const step = runs.train_step;
      check('Stop ends a run as ended by the user, with no answer',
        stillRunning === 'running' && step.state === 'stopped' && /ended by the user/i.test(step.stateText) &&
          Object.keys(step.files).length === 0 && runs.train_segments.state === 'done',
        JSON.stringify({ stillRunning, step }));
      check('after Stop the page can run again', await page.isEnabled('#run'));
      const stopStart = Date.now();
      await stopASet(page, { tasks, chosen: setInputs, work, check });
      console.log(`Stop in a set: ${((Date.now() - stopStart) / 1000).toFixed(1)} s`);
      await page.unroute('**/wasm/train_step.wasm');
    }

    check('no errors in the console', consoleErrors.length === 0, consoleErrors.join(' | '));
  } finally {
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`browser tests took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exit(results.failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
