// The pictures: each is drawn from the input file by the reading rules of
// the README and marks the answers as the output files give them. Nothing
// here computes an answer; given one, the kesmo grids show the cells that
// decide it by the program's rules.
'use strict';

const pictures = (() => {
  const svgNs = 'http://www.w3.org/2000/svg';
  const colours = { 1: '#e69f00', 2: '#56b4e9', 3: '#009e73', 4: '#f0e442', 5: '#0072b2', 6: '#cc79a7' };
  const otherColour = '#d9d9d9';
  const kesmoRows = 41, kesmoColumns = 45;
  const ctrlZ = 26;

  function svg(tag, attributes = {}, text) {
    const node = document.createElementNS(svgNs, tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function html(tag, text, attributes = {}) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    return node;
  }

  function figure(caption, ...content) {
    const node = html('figure');
    node.append(...content, html('figcaption', caption));
    return node;
  }

  // The first token of an output file as a number, or null.
  function firstNumber(bytes) {
    if (!bytes) return null;
    const token = new TextDecoder().decode(bytes).trim().split(/\s+/)[0];
    const value = Number(token);
    return token !== '' && Number.isFinite(value) ? value : null;
  }

  // ---- kesmo: the grid as each program reads it

  // The first 1845 bytes "1" to "6" wherever they stand, row by row.
  function kesmoFloodCells(bytes) {
    const cells = [];
    for (const b of bytes) {
      if (cells.length === kesmoRows * kesmoColumns) break;
      if (b >= 0x31 && b <= 0x36) cells.push(b - 0x30);
    }
    return cells;
  }

  // Line r, position c: a digit gives its value, anything else 0. Lines end
  // with CR LF or CR alone; an LF alone is a character of the line.
  function kesmoFrontCells(bytes) {
    const cells = new Array(kesmoRows * kesmoColumns).fill(0);
    let row = 0, column = 0;
    for (let i = 0; i < bytes.length && row < kesmoRows; ++i) {
      const b = bytes[i];
      if (b === ctrlZ) break;
      if (b === 13) {
        if (bytes[i + 1] === 10) ++i;
        ++row;
        column = 0;
        continue;
      }
      if (column < kesmoColumns) cells[row * kesmoColumns + column] = b >= 0x30 && b <= 0x39 ? b - 0x30 : 0;
      ++column;
    }
    return cells;
  }

  // The cells that decide kesmo_flood's answer k: the corner region (cells
  // of the top-left cell's colour reached from it by steps right and down),
  // which k is painted over, and the cells that k then reaches from the
  // top-left cell by steps right and down, the answer's score.
  function floodRegion(cells, answer) {
    const count = kesmoRows * kesmoColumns, corner = cells[0];
    const repainted = new Array(count).fill(false), reached = new Array(count).fill(false);
    for (let i = 0; i < count; ++i) {
      const r = Math.floor(i / kesmoColumns), c = i % kesmoColumns;
      const from = (marks) => i === 0 || (r > 0 && marks[i - kesmoColumns]) || (c > 0 && marks[i - 1]);
      repainted[i] = cells[i] === corner && from(repainted);
      reached[i] = (repainted[i] || cells[i] === answer) && from(reached);
    }
    const size = (marks) => marks.filter(Boolean).length;
    return { corner, repainted, reached, repaintedSize: size(repainted), reachedSize: size(reached) };
  }

  // The stages of kesmo_front's diagonal scan up to the one that decides: a
  // band of two rows, one down and one right a stage, wider to the left as
  // the stages go on. The deciding stage is the first with a cell of neither
  // corner's colour; its last such cell gives the answer. Without one, the
  // answer is the smallest of 1, 2 and 3 that no corner has.
  function frontScan(cells) {
    const corner = cells[0], far = cells[kesmoRows * kesmoColumns - 1];
    const examined = new Array(kesmoRows * kesmoColumns).fill(false);
    for (let stage = 1; stage < 45; ++stage) {
      const firstRow = Math.min(stage, 40);
      let firstColumn = stage;
      [10, 15, 20, 25, 30, 35].forEach((above, k) => {
        if (stage > above) firstColumn -= k + 1;
      });
      const band = new Array(kesmoRows * kesmoColumns).fill(false);
      let chosen = -1;
      for (const row of [firstRow, firstRow + 1])
        for (let column = firstColumn; column <= stage + 1; ++column) {
          const i = (row - 1) * kesmoColumns + column - 1;
          band[i] = examined[i] = true;
          if (cells[i] !== corner && cells[i] !== far) chosen = i;
        }
      const rows = [firstRow, firstRow + 1], columns = [firstColumn, stage + 1];
      if (chosen >= 0) return { corner, far, examined, stage, band, rows, columns, chosen };
    }
    const fallback = [1, 2, 3].find((k) => k !== corner && k !== far);
    return { corner, far, examined, stage: null, fallback };
  }

  // A canvas: 1845 cells are many nodes for a drawing made at every run.
  // view: { lit, striped, outlined (arrays of cells), ringed (a cell), paint }:
  // cells not lit are pale, striped ones are painted in `paint`.
  function kesmoGrid(cells, view, title) {
    const size = 10, scale = 2, margin = 4; // the margin holds a ring round a cell of the edge
    const canvas = html('canvas', undefined, { role: 'img', 'aria-label': title });
    canvas.width = (kesmoColumns * size + 2 * margin) * scale;
    canvas.height = (kesmoRows * size + 2 * margin) * scale;
    const draw = canvas.getContext('2d');
    draw.scale(scale, scale);
    draw.fillStyle = '#ffffff';
    draw.fillRect(0, 0, canvas.width, canvas.height);
    draw.translate(margin, margin);
    const at = (i) => [(i % kesmoColumns) * size, Math.floor(i / kesmoColumns) * size];
    for (let i = 0; i < kesmoRows * kesmoColumns; ++i) {
      const value = cells[i];
      if (value === undefined) continue;
      const [x, y] = at(i);
      const striped = view.striped?.[i];
      draw.fillStyle = colours[striped ? view.paint : value] || otherColour;
      draw.globalAlpha = view.lit && !view.lit[i] ? 0.3 : 1;
      draw.fillRect(x + 0.25, y + 0.25, size - 0.5, size - 0.5);
      draw.globalAlpha = 1;
      if (striped) {
        draw.strokeStyle = '#ffffff';
        draw.lineWidth = 1;
        draw.beginPath();
        for (const d of [2.5, 6.5]) {
          draw.moveTo(x + d, y + 0.5);
          draw.lineTo(x + 0.5, y + d);
          draw.moveTo(x + size - 0.5, y + size - d);
          draw.lineTo(x + size - d, y + size - 0.5);
        }
        draw.stroke();
      }
    }
    if (view.outlined) {
      // The region's edge: each side of a cell of it that no cell of it shares.
      draw.strokeStyle = '#000000';
      draw.lineWidth = 2;
      draw.beginPath();
      const inside = (r, c) => r >= 0 && r < kesmoRows && c >= 0 && c < kesmoColumns && view.outlined[r * kesmoColumns + c];
      for (let i = 0; i < kesmoRows * kesmoColumns; ++i) {
        if (!view.outlined[i]) continue;
        const r = Math.floor(i / kesmoColumns), c = i % kesmoColumns, [x, y] = at(i);
        if (!inside(r - 1, c)) draw.moveTo(x, y), draw.lineTo(x + size, y);
        if (!inside(r + 1, c)) draw.moveTo(x, y + size), draw.lineTo(x + size, y + size);
        if (!inside(r, c - 1)) draw.moveTo(x, y), draw.lineTo(x, y + size);
        if (!inside(r, c + 1)) draw.moveTo(x + size, y), draw.lineTo(x + size, y + size);
      }
      draw.stroke();
    }
    if (view.ringed !== undefined) {
      const [x, y] = at(view.ringed);
      for (const [colour, width, radius] of [['#ffffff', 4, 8], ['#000000', 2, 8]]) {
        draw.strokeStyle = colour;
        draw.lineWidth = width;
        draw.beginPath();
        draw.arc(x + size / 2, y + size / 2, radius, 0, 2 * Math.PI);
        draw.stroke();
      }
    }
    return canvas;
  }

  function kesmoLegend(answer, program) {
    const legend = html('p', undefined, { class: 'legend' });
    for (let value = 0; value <= 6; ++value) {
      const item = html('span');
      const swatch = html('span', undefined, { class: 'swatch' });
      swatch.style.background = colours[value] || otherColour;
      item.append(swatch, ` ${value === 0 ? 'no colour' : value}${value === answer ? ` ← ${program}'s answer` : ''}`);
      legend.append(item);
    }
    if (answer !== null && !(answer >= 0 && answer <= 6))
      legend.append(html('span', `${program}'s answer: ${answer}`));
    return legend;
  }

  const cell = (i) => `(${Math.floor(i / kesmoColumns) + 1}, ${(i % kesmoColumns) + 1})`;
  const cells_ = (n) => `${n} cell${n === 1 ? '' : 's'}`;

  // What decides kesmo_flood's answer, drawn and told.
  function floodView(cells, answer) {
    if (answer === null || cells.length < kesmoRows * kesmoColumns) return { view: {}, told: '' };
    const region = floodRegion(cells, answer);
    return {
      view: { lit: region.reached, outlined: region.reached, striped: region.repainted, paint: answer },
      told: `. Its answer ${answer}: painted over the corner region (the ${cells_(region.repaintedSize)} of colour ` +
        `${region.corner} reached from the top-left cell by steps right and down, striped), colour ${answer} reaches ` +
        `${cells_(region.reachedSize)} by steps right and down (outlined), and no other colour it may choose reaches more; ` +
        'the other cells are pale',
    };
  }

  // What decides kesmo_front's answer, drawn and told.
  function frontView(cells, answer) {
    if (answer === null) return { view: {}, told: '' };
    const scan = frontScan(cells);
    const corners = `${scan.corner} at the top left, ${scan.far} at the bottom right`;
    if (scan.stage === null) {
      return {
        view: { lit: scan.examined },
        told: `. No cell that its 44 stages examine (the cells not pale) has a colour other than the corners' ` +
          `(${corners}), so it falls back on ${scan.fallback}, the smallest of 1, 2 and 3 that no corner has` +
          (scan.fallback === answer ? '' : `; its answer ${answer} is not that fallback`),
      };
    }
    const found = cells[scan.chosen];
    return {
      view: { lit: scan.examined, outlined: scan.band, ringed: scan.chosen },
      told: `. Its answer ${answer}: stage ${scan.stage} (rows ${scan.rows.join(' and ')}, columns ` +
        `${scan.columns.join(' to ')}, outlined) is the first stage of the diagonal scan with a cell of neither ` +
        `corner's colour (${corners}); the last such cell it examines, ${cell(scan.chosen)} (ringed), holds ${found}` +
        (found === answer ? '' : `, not the answer`) + '. The cells no stage up to it examines are pale',
    };
  }

  function drawKesmo(target, bytes, answers) {
    const readers = { kesmo_flood: kesmoFloodCells, kesmo_front: kesmoFrontCells };
    const views = { kesmo_flood: floodView, kesmo_front: frontView };
    const reading = {
      kesmo_flood: 'the first 1845 characters 1 to 6 wherever they stand, row by row',
      kesmo_front: 'line r, position c as cell (r, c)',
    };
    const figures = [];
    for (const program of ['kesmo_flood', 'kesmo_front']) {
      const cells = readers[program](bytes);
      const answer = firstNumber(answers.get(program));
      const { view, told } = views[program](cells, answer);
      const title = `The grid as ${program} reads it: ${reading[program]}` +
        (program === 'kesmo_flood' && cells.length < 1845 ? ` (only ${cells.length} found; white: none)` : '') + told + '.';
      figures.push(figure(title, kesmoGrid(cells, view, title), kesmoLegend(answer, program)));
    }
    target.replaceChildren(...figures);
    return 'Each grid is the 41 × 45 cells as that program reads the input file, with the cells that decide its ' +
      'answer; the answers come from the output files.';
  }

  // ---- train: distance covered over time

  // The numbers of the file as one stream, as train_step reads it: tokens
  // between bytes up to 32, at most 32 characters each, ending at Ctrl-Z or
  // at the first token that is no whole number. Missing numbers read as 0.
  function numberStream(bytes) {
    const numbers = [];
    let token = '';
    const flush = () => {
      if (token === '') return true;
      const match = /^([+-]?)(?:(\d+)|\$([0-9a-fA-F]+))$/.exec(token);
      token = '';
      if (!match) return false;
      const magnitude = match[2] !== undefined ? Number(match[2]) : parseInt(match[3], 16);
      numbers.push(match[1] === '-' ? -magnitude : magnitude);
      return true;
    };
    for (const b of bytes) {
      if (b === ctrlZ) break;
      if (b <= 32) {
        if (!flush()) return { numbers, stopped: true };
        continue;
      }
      token += String.fromCharCode(b);
      if (token.length === 32 && !flush()) return { numbers, stopped: true };
    }
    return { numbers, stopped: !flush() };
  }

  function drawTrain(target, bytes, answers) {
    const { numbers, stopped } = numberStream(bytes);
    const at = (i) => numbers[i] ?? 0;
    const distance = at(0);
    const count = Math.max(0, Math.min(at(1), 1000));
    const points = [[0, 0]];
    for (let s = 0; s < count; ++s) {
      const [time, covered] = points[points.length - 1];
      const duration = at(2 + 2 * s), speed = at(3 + 2 * s);
      points.push([time + duration, covered + duration * speed]);
    }
    const clocks = new Map();
    for (const program of ['train_step', 'train_segments']) {
      const clock = firstNumber(answers.get(program));
      if (clock !== null) clocks.set(program, clock);
    }
    const times = [...points.map((p) => p[0]), ...clocks.values()];
    const distances = [...points.map((p) => p[1]), distance];
    const [t0, t1] = [Math.min(...times), Math.max(...times, 1e-9)];
    const [d0, d1] = [Math.min(...distances), Math.max(...distances, 1e-9)];
    const width = 640, height = 360, left = 70, right = 20, top = 20, bottom = 50;
    const x = (t) => left + ((t - t0) / (t1 - t0 || 1)) * (width - left - right);
    const y = (d) => height - bottom - ((d - d0) / (d1 - d0 || 1)) * (height - top - bottom);
    const picture = svg('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img' });
    picture.append(svg('rect', { x: 0, y: 0, width, height, fill: '#ffffff' }));
    picture.append(svg('line', { x1: left, y1: height - bottom, x2: width - right, y2: height - bottom, stroke: '#000000' }));
    picture.append(svg('line', { x1: left, y1: top, x2: left, y2: height - bottom, stroke: '#000000' }));
    picture.append(svg('text', { x: width / 2, y: height - 10, 'text-anchor': 'middle', 'font-size': 13 }, 'time'));
    picture.append(svg('text', { x: left, y: height - bottom + 16, 'text-anchor': 'middle', 'font-size': 11 }, String(t0)));
    picture.append(svg('text', { x: width - right, y: height - bottom + 16, 'text-anchor': 'end', 'font-size': 11 }, String(t1)));
    picture.append(svg('text', { x: left - 6, y: y(d0), 'text-anchor': 'end', 'font-size': 11 }, String(d0)));
    picture.append(svg('text', { x: left - 6, y: y(d1) + 10, 'text-anchor': 'end', 'font-size': 11 }, String(d1)));
    // The distance to cover.
    picture.append(svg('line', {
      x1: left, y1: y(distance), x2: width - right, y2: y(distance), stroke: '#d55e00', 'stroke-dasharray': '6 4',
    }));
    picture.append(svg('text', { x: width - right, y: y(distance) - 4, 'text-anchor': 'end', 'font-size': 12, fill: '#d55e00' },
      `distance ${distance}`));
    // Each segment its own stroke, alternating, so that they can be told apart.
    for (let s = 1; s < points.length; ++s) {
      const [ta, da] = points[s - 1], [tb, db] = points[s];
      picture.append(svg('line', {
        x1: x(ta), y1: y(da), x2: x(tb), y2: y(db), stroke: s % 2 ? '#0072b2' : '#009e73', 'stroke-width': 3,
      }));
      if (points.length <= 200) picture.append(svg('circle', { cx: x(tb), cy: y(db), r: 2.5, fill: '#000000' }));
    }
    const clockColours = { train_step: '#cc79a7', train_segments: '#e69f00' };
    let labelRow = 0;
    for (const [program, clock] of clocks) {
      picture.append(svg('line', {
        x1: x(clock), y1: top, x2: x(clock), y2: height - bottom, stroke: clockColours[program], 'stroke-width': 2,
      }));
      picture.append(svg('text', {
        x: x(clock) + 4, y: top + 14 + 16 * labelRow++, 'font-size': 12, fill: clockColours[program],
      }, `${program}: ${clock}`));
    }
    const summary = `Distance covered over time, ${count} segment${count === 1 ? '' : 's'}, ` +
      `as train_step reads train.in (the numbers as one stream)` +
      (stopped ? ', up to the first token that is no whole number' : '') +
      `; dashed: the distance ${distance}` +
      (clocks.size ? `; upright lines: ${[...clocks].map(([p, c]) => `${p} answers ${c}`).join(', ')}` : '');
    picture.setAttribute('aria-label', summary);
    target.replaceChildren(figure(summary, picture));
    return 'train_segments reads lines 1 and 2 by its own rules and keeps numbers to 16 bits, so its schedule may differ from the one drawn.';
  }

  // ---- vorta: the ring of the output file

  // "units mark" a line, or null for an answer that is no ring (NO, no).
  function ringOf(bytes) {
    if (!bytes) return null;
    const lines = new TextDecoder().decode(bytes).split(/\r\n|\r|\n/).filter((line) => line.trim() !== '');
    const nodes = lines.map((line) => line.trim().split(/\s+/).map(Number));
    if (nodes.length === 0 || nodes.some((n) => n.length < 2 || n.some((v) => !Number.isFinite(v)))) return null;
    return nodes;
  }

  // Up to this many nodes a ring is drawn as a ring; its labels then still
  // read at the width of a desktop page. A larger one is a table.
  const ringLimit = 100;

  function ringPicture(nodes, program) {
    const count = nodes.length;
    const nodeRadius = count > 30 ? 10 : 13, fontSize = count > 30 ? 10 : 12;
    // The ring grows with its nodes, so that neighbours and their labels stay apart.
    const radius = Math.max(200, (count * (2 * nodeRadius + 10)) / (2 * Math.PI));
    const size = 2 * (radius + 50), centre = size / 2;
    const picture = svg('svg', { viewBox: `0 0 ${size} ${size}`, role: 'img' });
    picture.append(svg('rect', { x: 0, y: 0, width: size, height: size, fill: '#ffffff' }));
    const spot = (i, r = radius) => {
      const angle = (2 * Math.PI * i) / count - Math.PI / 2;
      return [centre + r * Math.cos(angle), centre + r * Math.sin(angle)];
    };
    for (let i = 0; i < count; ++i) {
      const [xa, ya] = spot(i), [xb, yb] = spot(i + 1), [xm, ym] = spot(i + 0.5, radius + 24);
      picture.append(svg('line', { x1: xa, y1: ya, x2: xb, y2: yb, stroke: '#0072b2', 'stroke-width': 2 }));
      picture.append(svg('text', { x: xm, y: ym + 4, 'text-anchor': 'middle', 'font-size': fontSize, fill: '#0072b2' },
        String(nodes[i][1])));
    }
    // Beyond 30 nodes only every fifth is numbered, inside the ring.
    const numbered = (i) => count <= 30 || (i + 1) % 5 === 0 || i === 0;
    for (let i = 0; i < count; ++i) {
      const [xn, yn] = spot(i);
      picture.append(svg('circle', { cx: xn, cy: yn, r: nodeRadius, fill: '#e69f00', stroke: '#000000' }));
      picture.append(svg('text', { x: xn, y: yn + 4, 'text-anchor': 'middle', 'font-size': fontSize }, String(nodes[i][0])));
      if (!numbered(i)) continue;
      const [xi, yi] = spot(i, radius - 32);
      picture.append(svg('text', { x: xi, y: yi + 4, 'text-anchor': 'middle', 'font-size': 10, fill: '#555555' },
        count <= 30 ? `node ${i + 1}` : String(i + 1)));
    }
    const title = `${program}: ${count} nodes around the ring, clockwise from the top, each with its own ` +
      'units (in the circle) and the mark of the link after it (outside)' +
      (count > 30 ? '; every fifth node is numbered inside the ring' : '');
    picture.setAttribute('aria-label', title);
    const listed = html('details');
    listed.append(html('summary', `${program}'s ring as a table`), ringTable(nodes, program, ''));
    const drawn = figure(title, picture, listed);
    if (count > 50) drawn.classList.add('wide');
    return drawn;
  }

  function ringTable(nodes, program, why = ` (more than ${ringLimit} are listed, not drawn)`) {
    const table = html('table');
    table.append(html('caption', `${program}: ${nodes.length} nodes${why}`));
    const head = html('tr');
    for (const title of ['node', 'units', 'link after it']) head.append(html('th', title, { scope: 'col' }));
    table.append(head);
    nodes.forEach(([units, mark], i) => {
      const row = html('tr');
      row.append(html('td', String(i + 1)), html('td', String(units)), html('td', String(mark)));
      table.append(row);
    });
    return table;
  }

  function drawVorta(target, bytes, answers) {
    const parts = [];
    for (const program of ['vorta_ring', 'vorta_search']) {
      if (!answers.has(program)) continue;
      const output = answers.get(program);
      const nodes = ringOf(output);
      if (nodes === null)
        parts.push(html('p', output ? `${program} answers ${new TextDecoder().decode(output).trim()}: no ring to draw.`
          : `${program} wrote no vorta.out.`));
      else parts.push(nodes.length <= ringLimit ? ringPicture(nodes, program) : ringTable(nodes, program));
    }
    target.replaceChildren(...parts);
    return parts.length ? 'The rings are drawn from the output files.' : 'Run the programs to see their rings.';
  }

  const drawers = { train: drawTrain, vorta: drawVorta, kesmo: drawKesmo };

  return {
    // Draws the task's picture into target; answers maps each program that
    // ran to its output file (or null). Answers a note on what is drawn.
    draw: (task, target, bytes, answers) => drawers[task](target, bytes, answers),
    kesmoFloodCells,
    kesmoFrontCells,
    numberStream,
  };
})();
