// The DuckDB peer of the load benchmark, on one thread or on DuckDB's default threads (one per
// core of the machine): the generated file read into a table of
// texts (DuckDB decodes it as Latin-1, which agrees with Windows-1252 on every byte the generator
// writes), then what the load makes of every column (bench/run lists the rules): codes fitted and
// upper-cased, the consumer type translated, implied decimals, amounts as two-decimal texts,
// DDMMYYYY dates, flag defaults, texts cut to their field's size. A value that does not convert
// fails the run (CAST, not TRY_CAST), as it fails the load.
//
//   node duckdb_load.mjs FILE fixed|delimited PEER_JSON [1|all]   (threads; default 1)
// PEER_JSON as for pandas_load.py. Run with NODE_PATH pointing at the node_modules that holds
// @duckdb/node-api.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(process.env.NODE_PATH + '/');
const { DuckDBInstance } = require('@duckdb/node-api');

const [file, kind, configFile, threads = '1'] = process.argv.slice(2);
const config = JSON.parse(readFileSync(configFile, 'utf8'));
const columns = config.columns;
const quote = (s) => "'" + String(s).replaceAll("'", "''") + "'";
const start = performance.now();
const db = await DuckDBInstance.create(':memory:', threads === 'all' ? {} : { threads });
const con = await db.connect();

let raw;
if (kind === 'delimited') {
  // Delimited fields are taken as they stand: no blanks removed.
  const cols = columns.map((c) => `${quote(c.field)}: 'VARCHAR'`).join(', ');
  raw = `read_csv(${quote(file)}, delim=';', header=false, quote='', escape='', encoding='latin-1',
                  columns={${cols}})`;
} else {
  // Fixed-width fields lose the blanks at both ends.
  let pos = 1;
  const pieces = columns.map((c) => {
    const e = `trim(substr(line, ${pos}, ${c.width})) AS ${c.field}`;
    pos += c.width;
    return e;
  });
  raw = `(SELECT ${pieces.join(', ')} FROM read_csv(${quote(file)}, delim='\x01', header=false,
          quote='', escape='', encoding='latin-1', columns={'line': 'VARCHAR'}))`;
}

// The host's Ajusta: trimmed, cut to the size, a text of digits padded with leading zeros.
const fit = (f, size) => {
  const t = `left(trim(${f}, ' '), ${size})`;
  return `CASE WHEN regexp_full_match(${t}, '[0-9]+') THEN lpad(${t}, ${size}, '0') ELSE ${t} END`;
};
// Implied decimals when the text has no comma; a comma is the decimal separator.
const amount = (f, decimals) => {
  const plain = decimals ? `CAST(${f} AS DOUBLE) / ${10 ** decimals}` : `CAST(${f} AS DOUBLE)`;
  return `CASE WHEN contains(${f}, ',') THEN CAST(replace(${f}, ',', '.') AS DOUBLE) ELSE ${plain} END`;
};
const blank = (f) => `trim(${f}) = ''`;
const types = Object.entries(config.types)
  .map(([from, to]) => `WHEN ${quote(from)} THEN ${quote(to)}`)
  .join(' ');

const select = columns.map((c) => {
  const f = c.field;
  switch (c.rule) {
    case 'code':
      return `upper(${fit(f, c.size)}) AS ${f}`;
    case 'fit':
      return `${fit(f, c.size)} AS ${f}`;
    case 'upper':
      return `upper(${f}) AS ${f}`;
    case 'type':
      return `CASE ${f} ${types} ELSE ${fit(f, c.size)} END AS ${f}`;
    case 'money':
      return `CASE WHEN ${blank(f)} THEN '' ELSE replace(printf('%.2f', ${amount(f, c.decimals)}), '.', ',') END AS ${f}`;
    case 'number':
      return `CASE WHEN ${blank(f)} THEN 0 ELSE ${amount(f, c.decimals)} END AS ${f}`;
    case 'date':
      return `strptime(${f}, '%d%m%Y') AS ${f}`;
    case 'flag_n':
      return `CASE WHEN ${blank(f)} THEN 'N' ELSE upper(${f}) END AS ${f}`;
    case 'flag_7':
      return `CASE WHEN ${blank(f)} THEN '7' ELSE upper(${f}) END AS ${f}`;
    case 'meal':
      return `CASE WHEN ${f} = 'S' THEN 'S' ELSE 'N' END AS ${f}`;
    case 'text':
      return c.width > c.size ? `left(${f}, ${c.size}) AS ${f}` : f;
    default:
      throw new Error(`duckdb peer: unknown rule ${c.rule} for ${f}`);
  }
});
select.push(`${quote(config.client)} AS CDCLIENTE`, `${quote(basename(file))} AS NMARQLAYIMP`);
await con.run(`CREATE TABLE consumers AS SELECT ${select.join(', ')} FROM ${raw}`);
const count = await con.runAndReadAll('SELECT count(*) FROM consumers');
console.log(`duckdb: ${count.getRows()[0][0]} rows in ${((performance.now() - start) / 1000).toFixed(3)} s`);
const show = Number(process.env.BENCH_PEER_SHOW || 0);
if (show > 0) {
  const rows = await con.runAndReadAll(`SELECT * FROM consumers LIMIT ${show}`);
  for (const r of rows.getRowObjectsJson()) console.log(JSON.stringify(r));
}
