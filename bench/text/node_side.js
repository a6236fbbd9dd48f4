// node's side of bench/text/compare: one measurement per process, of the same work on the same
// files as `velmora_text_bench --run DIR WORK SECONDS WARMUP`, printed the same way:
// "COUNT ITERATIONS CPU WALL", CPU being the process's CPU seconds (every thread, the collector's
// and the compiler's included) and WALL the elapsed seconds of the timed iterations.
//   regex SITE MB          the site's pattern as a RegExp with the flags RegexObject runs it with
//                          (g, i, m) over the page decoded from GBK (decoded once, not timed),
//                          exec to the end, every group of every match read
//   json MB                JSON.parse of the answer and the list's length. The answer is plain
//                          ASCII (its Chinese is written in \u escapes), so GBK and node's strings
//                          hold the same text and neither side has decoding of any weight to do
//   json-flat SMALL BIG    "COUNT CPU-PER-MB WALL-PER-MB" for each size, SMALL first: one BIG
//                          parse, then SMALL parses for as long, in turn, until each size had
//                          SECONDS
// usage: node node_side.js DIR WORK SECONDS WARMUP
'use strict';
const fs = require('fs');
const path = require('path');

const [dir, work, secondsText, warmupText] = process.argv.slice(2);
const seconds = Number(secondsText);
const warmup = Number(warmupText);
const words = work.trim().split(/\s+/);

const cpuSeconds = () => {
  const used = process.cpuUsage();
  return (used.user + used.system) / 1e6;
};
const wallSeconds = () => Number(process.hrtime.bigint()) / 1e9;

// Untimed until `warmup` CPU seconds have passed (at least once), then timed until `seconds`.
function measure(once) {
  const warmupStart = cpuSeconds();
  do {
    once();
  } while (cpuSeconds() - warmupStart < warmup);
  let iterations = 0;
  let cpu = 0;
  const cpuStart = cpuSeconds();
  const wallStart = wallSeconds();
  do {
    once();
    iterations++;
    cpu = cpuSeconds() - cpuStart;
  } while (cpu < seconds);
  return { iterations, cpu, wall: wallSeconds() - wallStart };
}

let sink = 0;
const readText = (name) => new TextDecoder('gbk').decode(fs.readFileSync(path.join(dir, name)));
const parseList = (text) => JSON.parse(text).data.videos.length;

if (words[0] === 'regex') {
  const [, site, mb] = words;
  const text = readText(`regex_${site}_${mb}.gbk`);
  let source = null;
  for (const line of fs.readFileSync(path.join(dir, 'patterns.tsv'), 'utf8').split('\n')) {
    const tab = line.indexOf('\t');
    if (tab > 0 && line.slice(0, tab) === site) source = line.slice(tab + 1);
  }
  let count = 0;
  const tally = measure(() => {
    const re = new RegExp(source, 'gim');
    let m;
    count = 0;
    while ((m = re.exec(text)) !== null) {
      count++;
      for (let g = 1; g < m.length; g++) sink += m[g].length;
      if (m[0] === '') re.lastIndex++;
    }
  });
  console.log(`${count} ${tally.iterations} ${tally.cpu} ${tally.wall}`);
} else if (words[0] === 'json') {
  const text = readText(`json_${words[1]}.gbk`);
  let count = 0;
  const tally = measure(() => {
    count = parseList(text);
  });
  console.log(`${count} ${tally.iterations} ${tally.cpu} ${tally.wall}`);
} else if (words[0] === 'json-flat') {
  const [, smallMb, bigMb] = words.map(Number);
  const small = readText(`json_${smallMb}.gbk`);
  const big = readText(`json_${bigMb}.gbk`);
  const tallies = { small: { iterations: 0, cpu: 0, wall: 0 }, big: { iterations: 0, cpu: 0, wall: 0 } };
  const counts = { small: parseList(small), big: parseList(big) };
  const timed = (name, text) => {
    const cpu = cpuSeconds();
    const wall = wallSeconds();
    counts[name] = parseList(text);
    tallies[name].cpu += cpuSeconds() - cpu;
    tallies[name].wall += wallSeconds() - wall;
    tallies[name].iterations++;
  };
  while (tallies.small.cpu < seconds || tallies.big.cpu < seconds) {
    const before = tallies.big.cpu;
    timed('big', big);
    const until = tallies.small.cpu + (tallies.big.cpu - before);
    do {
      timed('small', small);
    } while (tallies.small.cpu < until);
  }
  const perMb = (t, mb) => `${t.cpu / (t.iterations * mb)} ${t.wall / (t.iterations * mb)}`;
  console.log(`${counts.small} ${perMb(tallies.small, smallMb)} ${counts.big} ${perMb(tallies.big, bigMb)}`);
} else {
  console.error(`unknown work ${work}`);
  process.exit(2);
}
if (sink < 0) console.log(sink);
