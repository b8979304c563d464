// The agreement records read from JavaScript: an input as one line
//   TASK NAME "CONTENTS" NAME "CONTENTS" ...
// (contents quoted, \\ \" \r \n \t \xHH escaped; strings hold one byte a
// character), its key, the digest of a run, field by field as the native
// reference was written, and the shared inputs put together as the
// agreement puts them.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// The tasks as the page has them: the table the build writes into the site.
function siteTasks(site) {
  return require(path.resolve(site, 'tasks.js'));
}

const fnvOffset = 0xcbf29ce484222325n, fnvPrime = 0x100000001b3n, mask64 = (1n << 64n) - 1n;

// A 64-bit FNV-1a hash of bytes (a Buffer, or a string of one byte a character).
function hashBytes(bytes, hash = fnvOffset) {
  const data = typeof bytes === 'string' ? Buffer.from(bytes, 'latin1') : bytes;
  for (const b of data) hash = ((hash ^ BigInt(b)) * fnvPrime) & mask64;
  return hash;
}

function hex64(value) {
  return value.toString(16).toUpperCase().padStart(16, '0');
}

function textHash(text) {
  return hex64(hashBytes(text));
}

function quote(text) {
  let line = '"';
  for (const c of text) {
    const code = c.charCodeAt(0);
    if (c === '\\') line += '\\\\';
    else if (c === '"') line += '\\"';
    else if (c === '\r') line += '\\r';
    else if (c === '\n') line += '\\n';
    else if (c === '\t') line += '\\t';
    else if (code >= 32 && code < 127) line += c;
    else line += `\\x${code.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return line + '"';
}

// input: { task, files: Map name -> contents }; names in byte order, as a std::map keeps them.
function encodeInput(input) {
  let line = input.task;
  for (const name of [...input.files.keys()].sort()) line += ` ${name} ${quote(input.files.get(name))}`;
  return line;
}

const escapes = { '\\': '\\', '"': '"', r: '\r', n: '\n', t: '\t' };

// null for a malformed line.
function decodeInput(line) {
  let at = line.indexOf(' ');
  if (at < 0) at = line.length;
  const input = { task: line.slice(0, at), files: new Map() };
  if (input.task === '') return null;
  while (at < line.length) {
    if (line[at++] !== ' ') return null;
    const end = line.indexOf(' ', at);
    if (end <= at) return null;
    const name = line.slice(at, end);
    at = end + 1;
    if (line[at++] !== '"') return null;
    let text = '';
    for (;;) {
      if (at >= line.length) return null;
      const c = line[at++];
      if (c === '"') break;
      if (c !== '\\') {
        text += c;
        continue;
      }
      const e = line[at++];
      if (e in escapes) {
        text += escapes[e];
      } else if (e === 'x' && /^[0-9A-Fa-f]{2}$/.test(line.slice(at, at + 2))) {
        text += String.fromCharCode(parseInt(line.slice(at, at + 2), 16));
        at += 2;
      } else {
        return null;
      }
    }
    input.files.set(name, text);
  }
  return input;
}

// run: { status, out, err, files: Map name -> Buffer } with every file the
// folder held after the run. Each field with its length, so that no two
// outcomes run together alike.
function outcomeDigest(run) {
  let hash = fnvOffset;
  const add = (field) => {
    const bytes = typeof field === 'string' ? Buffer.from(field, 'latin1') : field;
    hash = hashBytes(`${bytes.length}:`, hash);
    hash = hashBytes(bytes, hash);
  };
  add(String(run.status));
  add(run.out);
  add(run.err);
  for (const name of [...run.files.keys()].sort()) {
    add(name);
    add(run.files.get(name));
  }
  return hex64(hash);
}

function readReference(source) {
  const entries = new Map();
  for (const line of fs.readFileSync(path.join(source, 'tests/agreement/reference.txt'), 'latin1').split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const last = line.lastIndexOf(' ');
    entries.set(line.slice(0, last), line.slice(last + 1).trim());
  }
  return entries;
}

// The generated inputs, as the command (argv) prints them, one line each.
function generatedInputLines(command) {
  const [program, ...args] = command;
  const listed = spawnSync(program, args, { encoding: 'latin1', maxBuffer: 1 << 28, timeout: 120000 });
  if (listed.status !== 0)
    throw new Error(`${command.join(' ')} failed (${listed.error || listed.status}): ${listed.stderr}`);
  return listed.stdout.split('\n').filter((l) => l !== '');
}

// The agreement's shared inputs as it puts them together: the examples, the
// inputs the test suite gave the programs, the generated ones; each once.
function sharedInputs(source, generatedLines, tasks) {
  const inputs = [];
  for (const task of Object.keys(tasks)) {
    const folder = path.join(source, 'examples', task);
    for (const file of fs.readdirSync(folder).filter((f) => f.endsWith('.in')).sort())
      inputs.push({ task, files: new Map([[tasks[task].input, fs.readFileSync(path.join(folder, file), 'latin1')]]) });
  }
  const suite = fs.readFileSync(path.join(source, 'tests/agreement/suite_inputs.txt'), 'latin1').split('\n');
  for (const line of [...suite.filter((l) => l !== '' && !l.startsWith('#')), ...generatedLines]) {
    const input = decodeInput(line.replace(/\r$/, ''));
    if (!input) throw new Error(`malformed input line: ${line.slice(0, 80)}`);
    inputs.push(input);
  }
  const seen = new Set();
  return inputs.map((input) => ({ ...input, key: textHash(encodeInput(input)) }))
    .filter((input) => !seen.has(input.key) && seen.add(input.key));
}

module.exports = {
  siteTasks, decodeInput, encodeInput, textHash, outcomeDigest, readReference, generatedInputLines, sharedInputs,
};
