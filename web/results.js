// batch_run's results folder as the page writes and reads it: the names a
// result takes, a run's record, the report, and the check against a folder
// of expected answers with its first difference, so that a set run here and
// one run by batch_run compare with either's check.
//
// Texts that come from the programs are "byte strings" here, one character
// a byte, so that the report holds their bytes exactly; paths and names are
// JavaScript strings, written as UTF-8.
'use strict';

const results = (() => {
  const reportHeader = 'input,sha256,status,report,stderr,output,wall_ms,outcome,name,stdout_cut,check';
  const reportNames = ['report.csv', 'report.jsonl'];
  const shownBytes = 80; // of a line in a message

  function byteString(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192) text += String.fromCharCode(...bytes.subarray(at, at + 8192));
    return text;
  }
  function bytesOf(text) {
    return Uint8Array.from(text, (c) => c.charCodeAt(0));
  }
  function utf8(text) {
    return byteString(new TextEncoder().encode(text));
  }

  // "01/train.in" -> "01/train"; a name whose only dot is its first
  // character is kept whole.
  function resultStem(name) {
    const base = name.lastIndexOf('/') + 1;
    const dot = name.lastIndexOf('.');
    return dot <= base ? name : name.slice(0, dot);
  }

  // What a folder gives: the task's input name or any name ending in .in,
  // hidden entries (at any depth) left out.
  function takenFromFolder(task, name) {
    const parts = name.split('/');
    if (parts.some((part) => part.startsWith('.'))) return false;
    const base = parts[parts.length - 1];
    return base === task.input || (base.length > 3 && base.endsWith('.in'));
  }

  // Paths in the order of their UTF-8 bytes, as batch_run sorts a folder:
  // the order of their code points, which UTF-16 keeps but for surrogates.
  function byteOrder(a, b) {
    if (/[\ud800-\udfff]/.test(a + b)) {
      const x = [...a].map((c) => c.codePointAt(0)), y = [...b].map((c) => c.codePointAt(0));
      for (let i = 0; i < x.length && i < y.length; ++i) if (x[i] !== y[i]) return x[i] - y[i];
      return x.length - y.length;
    }
    return a < b ? -1 : a > b ? 1 : 0;
  }

  // The inputs of a batch from what was given ({ path, name, direct }), in
  // byte order of their paths; or the line that refuses the batch.
  function batchInputs(task, given) {
    const inputs = given.filter((g) => g.direct || takenFromFolder(task, g.name))
      .map((g) => ({ ...g, stem: resultStem(g.name) }))
      .sort((a, b) => byteOrder(a.path, b.path));
    const taken = new Map();
    for (const input of inputs) {
      const parts = input.stem.split('/');
      if (parts.some((part) => part === '' || part === '.' || part === '..'))
        return { refused: `the input "${input.path}" has no name to give its results` };
      const other = taken.get(input.stem);
      if (other !== undefined)
        return { refused: `the inputs "${other}" and "${input.path}" would both write ${input.stem}.out; ` +
          'rename one or run them in separate batches' };
      taken.set(input.stem, input.path);
    }
    return { inputs };
  }

  function firstLine(bytes) {
    let end = bytes.indexOf(10);
    if (end < 0) end = bytes.length;
    if (end > 0 && bytes[end - 1] === 13) --end;
    return byteString(bytes.subarray(0, end));
  }

  // A run's record from what the worker answered: a trap is how abort()
  // ends a WebAssembly program, so it counts as a native abort does.
  function runRecord(answer, stem, timedOut = false) {
    const record = {
      outcome: 'ok', code: 0, sha256: answer.sha256 ?? '', wallMs: answer.milliseconds ?? 0,
      reportLine: '', firstErrorLine: '', stdoutCut: Boolean(answer.stdoutCut),
      output: null, stdout: new Uint8Array(0), stderr: new Uint8Array(0), fault: '',
    };
    if (timedOut) {
      record.outcome = 'timed_out';
      return record;
    }
    if (answer.notStarted !== null && answer.notStarted !== undefined) {
      record.outcome = 'not_started';
      record.fault = answer.notStarted;
      return record;
    }
    if (answer.trap !== null) {
      record.outcome = 'crashed';
      record.code = 6;
      record.fault = answer.trap;
    } else {
      record.outcome = answer.status === 0 ? 'ok' : 'failed';
      record.code = answer.status;
    }
    record.stdout = answer.stdout;
    record.stderr = answer.stderr;
    record.reportLine = firstLine(answer.stdout);
    record.firstErrorLine = firstLine(answer.stderr);
    record.output = answer.output ?? null;
    record.outputName = record.output ? `${stem}.out` : '';
    return record;
  }

  function gaveAnswer(record) {
    return record.outcome === 'ok' || record.outcome === 'failed';
  }

  function outcomeText(record) {
    switch (record.outcome) {
    case 'ok': return 'ok';
    case 'failed': return `run-time error ${record.code}`;
    case 'timed_out': return 'time-out';
    case 'not_started': return 'not started';
    case 'crashed': return `crashed by signal ${record.code}`;
    default: return 'batch_run failure';
    }
  }

  function statusText(record) {
    return gaveAnswer(record) ? String(record.code) : '';
  }

  function csvField(text) {
    return /[,"\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
  }

  // report.csv of the finished runs ({ input, record, verdict }), in input order.
  function csvReport(rows) {
    let text = `${reportHeader}\n`;
    for (const { input, record: r, verdict } of rows) {
      text += [csvField(utf8(input.path)), r.sha256, statusText(r), csvField(r.reportLine), csvField(r.firstErrorLine),
        csvField(utf8(r.outputName || '')), r.wallMs.toFixed(3), outcomeText(r), csvField(utf8(input.name)),
        r.stdoutCut ? 'true' : 'false', verdict ?? ''].join(',') + '\n';
    }
    return bytesOf(text);
  }

  // The files of one program's results folder: name -> bytes.
  function resultFiles(rows) {
    const files = new Map([['report.csv', csvReport(rows)]]);
    for (const { input, record } of rows) {
      if (record.output) files.set(`${input.stem}.out`, record.output);
      if (record.stdout.length) files.set(`${input.stem}.stdout`, record.stdout);
      if (record.stderr.length) files.set(`${input.stem}.stderr`, record.stderr);
    }
    return files;
  }

  // ---- the check

  // A line of a message: from `begin` to the line end (CR LF left out), in
  // quotes, quotes, backslashes and unprintable bytes escaped.
  function shownLine(bytes, begin) {
    let end = bytes.indexOf(10, begin);
    if (end < 0) end = bytes.length;
    if (end > begin && bytes[end - 1] === 13) --end;
    let shown = '"';
    for (let i = begin; i < end && i < begin + shownBytes; ++i) {
      const c = bytes[i];
      if (c === 0x22 || c === 0x5c) shown += `\\${String.fromCharCode(c)}`;
      else if (c < 0x20 || c >= 0x7f) shown += `\\x${c.toString(16).toUpperCase().padStart(2, '0')}`;
      else shown += String.fromCharCode(c);
    }
    return shown + (end > begin + shownBytes ? '"...' : '"');
  }

  function side(bytes, at, lineStart) {
    return at >= bytes.length && lineStart >= bytes.length ? 'end of file' : shownLine(bytes, lineStart);
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // "differs at byte 10 (line 1): expected "  2.500", got "  2.501"", or "".
  function firstDifference(expected, got) {
    if (sameBytes(expected, got)) return '';
    let at = 0;
    while (at < expected.length && at < got.length && expected[at] === got[at]) ++at;
    let line = 1, lineStart = 0;
    for (let i = 0; i < at; ++i)
      if (expected[i] === 10) {
        ++line;
        lineStart = i + 1;
      }
    return `differs at byte ${at + 1} (line ${line}): expected ${side(expected, at, lineStart)}, ` +
      `got ${side(got, at, lineStart)}`;
  }

  // CSV as batch_run writes it: fields quoted where needed, rows ending in LF.
  function parseCsv(text) {
    const rows = [];
    let row = [], field = '', quoted = false, at = 0, fresh = true;
    while (at < text.length) {
      const c = text[at++];
      if (quoted) {
        if (c !== '"') field += c;
        else if (text[at] === '"') field += text[at++];
        else quoted = false;
      } else if (c === '"' && fresh) {
        quoted = true;
        fresh = false;
      } else if (c === ',') {
        row.push(field);
        field = '';
        fresh = true;
      } else if (c === '\n') {
        row.push(field);
        rows.push(row);
        row = [];
        field = '';
        fresh = true;
      } else {
        field += c;
        fresh = false;
      }
    }
    if (quoted || field !== '' || row.length) return null; // cut short
    return rows;
  }

  // The runs a report names: result stem -> { status, outcome, stdoutCut, outputLeft }.
  function readReport(name, bytes) {
    const text = new TextDecoder().decode(bytes);
    const runs = new Map();
    const stemOf = (input, named) => resultStem(named || input.slice(input.lastIndexOf('/') + 1));
    if (name === 'report.jsonl') {
      for (const line of text.split('\n')) {
        if (line === '') continue;
        let row;
        try {
          row = JSON.parse(line);
        } catch {
          return { problem: 'a line is no JSON object' };
        }
        runs.set(stemOf(row.input ?? '', row.name ?? ''), {
          status: row.status === null || row.status === undefined ? '' : String(row.status), outcome: row.outcome ?? '',
          stdoutCut: row.stdout_cut === true, outputLeft: 'output' in row ? Boolean(row.output) : undefined,
        });
      }
      return { runs };
    }
    const rows = parseCsv(text);
    if (!rows || rows.length === 0) return { problem: 'it is cut short' };
    const header = rows[0];
    const column = (wanted) => header.indexOf(wanted);
    if (column('input') < 0 || column('status') < 0 || column('outcome') < 0) return { problem: 'its header is not a report\'s' };
    for (const row of rows.slice(1)) {
      if (row.length !== header.length) return { problem: `a row has ${row.length} fields, not ${header.length}` };
      const field = (wanted) => (column(wanted) < 0 ? undefined : row[column(wanted)]);
      runs.set(stemOf(field('input'), field('name')), {
        status: field('status'), outcome: field('outcome'), stdoutCut: field('stdout_cut') === 'true',
        outputLeft: field('output') === undefined ? undefined : field('output') !== '',
      });
    }
    return { runs };
  }

  const folderOf = (path) => path.slice(0, path.lastIndexOf('/') + 1);

  // The expected answers of each program from a set of files (path -> bytes)
  // named `label`: a results folder (with its report), one per program as
  // the page's ZIP holds them, or a folder of NAME.out files, such as a test
  // set with its answers beside its inputs (and PROGRAM.out beside an
  // input, as the examples have them). Answers program -> the expected
  // answers, or { problem }.
  function expectedAnswers(label, entries, programs, allPrograms) {
    const roots = [...entries.keys()].filter((p) => reportNames.includes(p.slice(p.lastIndexOf('/') + 1))).sort(byteOrder);
    const sets = new Map();
    if (roots.length) {
      const named = (root) => {
        const folder = root.slice(0, root.lastIndexOf('/') + 1).replace(/\/$/, '');
        return folder.slice(folder.lastIndexOf('/') + 1);
      };
      for (const program of programs) {
        const root = roots.find((r) => named(r) === program) ?? roots.find((r) => !allPrograms.includes(named(r)));
        if (!root) continue;
        const prefix = folderOf(root);
        const report = readReport(root.slice(prefix.length), entries.get(root));
        if (report.problem) return { problem: `the report ${label}/${root} cannot be read: ${report.problem}` };
        const where = `${label}${prefix ? `/${prefix.replace(/\/$/, '')}` : ''}`;
        sets.set(program, {
          label: where, runs: report.runs, folder: () => prefix,
          answer: (stem) => entries.get(`${prefix}${stem}.out`),
          stdout: (stem) => entries.get(`${prefix}${stem}.stdout`),
        });
      }
      return { sets };
    }
    // Plain answers: the folder in the files that holds the most of them.
    const prefixes = new Set(['']);
    for (const path of entries.keys()) {
      const parts = path.split('/');
      for (let i = 1; i < parts.length; ++i) prefixes.add(`${parts.slice(0, i).join('/')}/`);
    }
    for (const program of programs) {
      const lookup = (prefix, stem) => entries.get(`${prefix}${folderOf(stem)}${program}.out`) ?? entries.get(`${prefix}${stem}.out`);
      let best = null;
      sets.set(program, {
        label, runs: null,
        folder: (stems) => {
          if (best === null) {
            let most = -1;
            for (const prefix of [...prefixes].sort((a, b) => a.length - b.length)) {
              const found = stems.filter((stem) => lookup(prefix, stem) !== undefined).length;
              if (found > most) [best, most] = [prefix, found];
            }
          }
          return best;
        },
        answer: (stem) => lookup(best ?? '', stem),
        stdout: () => undefined,
      });
    }
    return { sets };
  }

  // One run held to the expected answers, as batch_run's check holds it:
  // { verdict, lines, fault }.
  function checkRun(input, record, task, expected) {
    const prefix = `${input.path}: `;
    const checked = { verdict: 'match', lines: [], fault: '' };
    let listed = null;
    if (expected.runs) {
      listed = expected.runs.get(input.stem);
      if (!listed) return { verdict: 'missing', lines: [`${prefix}not in the report of ${expected.label}`], fault: '' };
    }
    if (!gaveAnswer(record) || (listed && listed.status === '')) {
      return { verdict: 'no answer', fault: '', lines: [prefix + (gaveAnswer(record)
        ? `no answer in ${expected.label} (${listed.outcome})` : `no answer (${outcomeText(record)})`)] };
    }
    if (listed && listed.status !== statusText(record))
      checked.lines.push(`${prefix}status ${statusText(record)}, expected ${listed.status}`);
    const want = expected.answer(input.stem);
    if (listed && listed.outputLeft !== undefined && (want !== undefined) !== listed.outputLeft) {
      const path = `${expected.label}/${input.stem}.out`;
      checked.fault = `cannot check against ${expected.label}: its report ` +
        (listed.outputLeft ? `names ${path}, which is missing` : `names no output file, but ${path} is there`);
      checked.verdict = 'not checked';
      return checked;
    }
    const compare = (label, wanted, got, absentIsEmpty) => {
      if (!absentIsEmpty && wanted && !got) checked.lines.push(`${prefix}${label} missing`);
      else if (!absentIsEmpty && !wanted && got) checked.lines.push(`${prefix}${label} written, expected none`);
      else if (wanted || got) {
        const difference = firstDifference(wanted ?? new Uint8Array(0), got ?? new Uint8Array(0));
        if (difference) checked.lines.push(`${prefix}${label} ${difference}`);
      }
    };
    compare(task.output, want, record.output, false);
    if (listed) {
      if (record.stdoutCut || listed.stdoutCut)
        checked.lines.push(`${prefix}stdout ${record.stdoutCut ? '' : `in ${expected.label} `}cut at what a run keeps, not compared`);
      else
        compare('stdout', expected.stdout(input.stem), record.stdout, true);
    }
    if (checked.lines.length) checked.verdict = 'differs';
    return checked;
  }

  return {
    byteString, bytesOf, resultStem, takenFromFolder, byteOrder, batchInputs, runRecord, gaveAnswer, outcomeText, statusText,
    csvReport, resultFiles, firstDifference, readReport, expectedAnswers, checkRun,
  };
})();
