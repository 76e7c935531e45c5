// The DuckDB peer of the load benchmark, on one thread: the generated file read into a table of
// texts, then the conversions the import applies (implied decimals and decimal comma, DDMMYYYY
// dates, upper-cased codes and flags, ".", "/" and "-" removed from the registration).
//
//   node duckdb_load.mjs FILE fixed|delimited COLUMNS_JSON
// Run with NODE_PATH pointing at the node_modules that holds @duckdb/node-api.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(process.env.NODE_PATH + '/');
const { DuckDBInstance } = require('@duckdb/node-api');

const [file, kind, columnsFile] = process.argv.slice(2);
const columns = JSON.parse(readFileSync(columnsFile, 'utf8'));
const quote = (s) => "'" + s.replaceAll("'", "''") + "'";
const start = performance.now();
const db = await DuckDBInstance.create(':memory:', { threads: '1' });
const con = await db.connect();

let raw;
if (kind === 'delimited') {
  const cols = columns.map((c) => `${quote(c.field)}: 'VARCHAR'`).join(', ');
  raw = `read_csv(${quote(file)}, delim=';', header=false, quote='', escape='', encoding='latin-1',
                  columns={${cols}})`;
} else {
  let pos = 1;
  const pieces = columns.map((c) => {
    const e = `trim(substr(line, ${pos}, ${c.width})) AS ${c.field}`;
    pos += c.width;
    return e;
  });
  raw = `(SELECT ${pieces.join(', ')} FROM read_csv(${quote(file)}, delim='\x01', header=false,
          quote='', escape='', encoding='latin-1', columns={'line': 'VARCHAR'}))`;
}
const upper = new Set(['CDCONSUMIDOR', 'CDIDCONSUMID', 'IDVERSALDCON', 'IDTPVENDACONS', 'IDBLOQSALDFS']);
const select = columns.map((c) => {
  const f = c.field;
  if (c.type === 'number') {
    const scaled = c.decimals ? `TRY_CAST(${f} AS DOUBLE) / ${10 ** c.decimals}` : `TRY_CAST(${f} AS DOUBLE)`;
    return `CASE WHEN contains(${f}, ',') THEN TRY_CAST(replace(${f}, ',', '.') AS DOUBLE) ELSE ${scaled} END AS ${f}`;
  }
  if (c.type === 'date') return `try_strptime(${f}, '%d%m%Y') AS ${f}`;
  if (upper.has(f)) return `upper(${f}) AS ${f}`;
  if (f === 'NRCPFRESPCON') return `regexp_replace(${f}, '[./-]', '', 'g') AS ${f}`;
  return f;
});
await con.run(`CREATE TABLE consumers AS SELECT ${select.join(', ')} FROM ${raw}`);
const count = await con.runAndReadAll('SELECT count(*) FROM consumers');
console.log(`duckdb: ${count.getRows()[0][0]} rows in ${((performance.now() - start) / 1000).toFixed(3)} s`);
