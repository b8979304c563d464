// How long the page takes over a set of train inputs, by hand (no test:
// speed is measured, not asserted): N inputs given through "Input files",
// from "Run all" to "Download results" being offered, in headless Chromium
// on the cores this is started on, and the ZIP's train_step/ against
// batch_run's results when BATCH_RUN is given.
//
//   taskset -c 2,3 node set_speed.js --site SITE --source SOURCE [--inputs 1000] [--batch-run BATCH_RUN]
//                                    [--browser PATH] -- COMMAND...
// COMMAND prints the generated inputs of the agreement, one encoded line each.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const playwright = require('playwright-core');
const { serve } = require('./serve.js');
const { siteTasks, sharedInputs, generatedInputLines } = require('./agreement.js');
const { folderFiles, withoutWallTimes, offeredZip } = require('./sets.js');

const options = { inputs: 1000, browser: '/usr/bin/chromium' };
const separator = process.argv.indexOf('--');
for (let i = 2; i < separator; i += 2)
  options[process.argv[i].replace(/^--/, '').replace(/-(.)/g, (_, c) => c.toUpperCase())] = process.argv[i + 1];
if (!options.site || !options.source || separator < 0) {
  console.error('usage: node set_speed.js --site SITE --source SOURCE [--inputs N] [--batch-run BATCH_RUN] -- COMMAND...');
  process.exit(2);
}

async function main() {
  const tasks = siteTasks(options.site);
  const train = sharedInputs(options.source, generatedInputLines(process.argv.slice(separator + 1)), tasks)
    .filter((input) => input.task === 'train' && input.files.size === 1 && input.files.has(tasks.train.input));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'textio-set-speed-'));
  const files = [];
  for (let i = 0; i < Number(options.inputs); ++i) {
    files.push(path.join(work, 'set', `${String(i).padStart(4, '0')}.in`));
    fs.mkdirSync(path.dirname(files[i]), { recursive: true });
    fs.writeFileSync(files[i], Buffer.from(train[i % train.length].files.get(tasks.train.input), 'latin1'));
  }
  const server = await serve(options.site);
  const context = await playwright.chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: options.browser, headless: true, chromiumSandbox: !(process.getuid?.() === 0),
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const page = context.pages()[0] || (await context.newPage());
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector('body[data-loaded]', { timeout: 60000 });
    await page.getByRole('radio', { name: /^train:/ }).check();
    await page.getByLabel('Input files', { exact: true }).setInputFiles(files);
    const cores = await page.evaluate(() => navigator.hardwareConcurrency);
    const started = Date.now();
    await page.getByRole('button', { name: 'Run all' }).click();
    await page.getByRole('link', { name: 'Download results' }).waitFor({ timeout: 120000 });
    const seconds = (Date.now() - started) / 1000;
    const { files: zipped } = await offeredZip(page, 0);
    console.log(`${files.length} train inputs, both programs, ${cores} workers: "Download results" offered ` +
      `${seconds.toFixed(1)} s after "Run all"; ${await page.textContent('#batch-state')}`);
    for (const program of tasks.train.programs) {
      const rows = zipped.get(`${program}/report.csv`).toString('latin1').split('\n').slice(1).filter(Boolean);
      const wall = rows.reduce((sum, row) => sum + Number(row.match(/("([^"]|"")*"|[^,]*)(,|$)/g)[6].replace(',', '')), 0);
      console.log(`${program}: ${rows.length} runs, ${(wall / rows.length).toFixed(2)} ms each in its worker`);
    }
    if (options.batchRun) {
      const native = path.join(work, 'native');
      const ran = spawnSync(path.resolve(options.batchRun), ['train_step', 'set', '-q', '-o', native], { cwd: work, encoding: 'utf8' });
      if (ran.status !== 0 && ran.status !== 1) console.log(`batch_run: exit ${ran.status}: ${ran.stderr}`);
      const want = folderFiles(native);
      const differing = [...want].filter(([name, bytes]) => {
        const got = zipped.get(`train_step/${name}`);
        // The page names the inputs given on their own by their names, batch_run by the folder's path.
        const report = (b) => withoutWallTimes(b).replace(/^set\//gm, '');
        return !got || (name === 'report.csv' ? report(got) !== report(bytes) : !got.equals(bytes));
      }).length;
      const extra = [...zipped.keys()].filter((name) => name.startsWith('train_step/') && !want.has(name.slice(11))).length;
      console.log(`the ZIP's train_step/ against batch_run's results: ${differing + extra} of ${want.size} files differ`);
    }
  } finally {
    await context.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
