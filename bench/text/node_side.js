// node's side of bench/text/compare: the same commands as `velmora_text_bench --serve DIR`, on the
// same files, each answered with "COUNT CPU WALL": the process's CPU seconds (every thread,
// the collector's included) and the elapsed seconds over the N runs.
//   regex SITE MB N   the site's pattern as a RegExp with the flags RegexObject runs it with (g,
//                     i, m) over the page decoded from GBK (decoded once, not timed), N times;
//                     every group of every match read
//   json MB N         JSON.parse of the answer, N times. The answer is plain ASCII (its Chinese
//                     is written in \u escapes), so GBK and node's strings hold the same text
//                     and neither side has decoding of any weight to do; read once, not timed
'use strict';
const fs = require('fs');
const path = require('path');
const readline = require('readline');

const dir = process.argv[2];
const gbk = new TextDecoder('gbk');
const patterns = new Map();
for (const line of fs.readFileSync(path.join(dir, 'patterns.tsv'), 'utf8').split('\n')) {
  const tab = line.indexOf('\t');
  if (tab > 0) patterns.set(line.slice(0, tab), line.slice(tab + 1));
}
const pages = new Map();
const page = (name) => {
  if (!pages.has(name)) pages.set(name, gbk.decode(fs.readFileSync(path.join(dir, name))));
  return pages.get(name);
};

let sink = 0;
const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  const words = line.trim().split(/\s+/);
  let count = 0;
  let start;
  let cpuStart;
  if (words[0] === 'regex') {
    const [, site, mb, n] = words;
    const text = page(`regex_${site}_${mb}.gbk`);
    const source = patterns.get(site);
    cpuStart = process.cpuUsage();
    start = process.hrtime.bigint();
    for (let i = 0; i < Number(n); i++) {
      const re = new RegExp(source, 'gim');
      let m;
      count = 0;
      while ((m = re.exec(text)) !== null) {
        count++;
        for (let g = 1; g < m.length; g++) sink += m[g].length;
        if (m[0] === '') re.lastIndex++;
      }
    }
  } else if (words[0] === 'json') {
    const [, mb, n] = words;
    const text = page(`json_${mb}.gbk`);
    cpuStart = process.cpuUsage();
    start = process.hrtime.bigint();
    for (let i = 0; i < Number(n); i++) {
      count = JSON.parse(text).data.videos.length;
    }
  } else {
    process.stdout.write('error unknown command\n');
    return;
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const used = process.cpuUsage(cpuStart);
  process.stdout.write(`${count} ${(used.user + used.system) / 1e6} ${seconds}\n`);
});
