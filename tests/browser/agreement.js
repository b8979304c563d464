// The agreement records read from JavaScript: an input as one line
//   TASK NAME "CONTENTS" NAME "CONTENTS" ...
// (contents quoted, \\ \" \r \n \t \xHH escaped; strings hold one byte a
// character), its key, and the digest of a run, field by field as the native
// reference was written.
'use strict';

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

module.exports = { decodeInput, encodeInput, textHash, outcomeDigest };
