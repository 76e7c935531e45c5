#!/usr/bin/python3
"""The pandas peer of the load benchmark: reads the generated file as texts, then applies the
conversions the import applies, vectorised: implied decimals and decimal comma on the amounts,
DDMMYYYY dates, upper-cased codes and flags, ".", "/" and "-" removed from the registration.

    pandas_load.py FILE fixed|delimited COLUMNS_JSON
COLUMNS_JSON is `gen_consumers.py --columns`. Prints the rows and the seconds.
"""
import json
import sys
import time

import pandas as pd

path, kind, columns_file = sys.argv[1], sys.argv[2], sys.argv[3]
with open(columns_file) as f:
    columns = json.load(f)
names = [c["field"] for c in columns]
start = time.monotonic()
if kind == "delimited":
    df = pd.read_csv(path, sep=";", header=None, names=names, dtype=str, encoding="cp1252",
                     keep_default_na=False, quoting=3)
else:
    df = pd.read_fwf(path, widths=[c["width"] for c in columns], header=None, names=names, dtype=str,
                     encoding="cp1252", keep_default_na=False)
for c in columns:
    s = df[c["field"]]
    if c["type"] == "number":
        has_comma = s.str.contains(",", regex=False)
        value = pd.to_numeric(s.str.replace(",", ".", regex=False), errors="coerce")
        if c["decimals"]:
            value = value.where(has_comma, value / 10 ** c["decimals"])
        df[c["field"]] = value
    elif c["type"] == "date":
        df[c["field"]] = pd.to_datetime(s, format="%d%m%Y", errors="coerce")
for f in ["CDCONSUMIDOR", "CDIDCONSUMID", "IDVERSALDCON", "IDTPVENDACONS", "IDBLOQSALDFS"]:
    df[f] = df[f].str.upper()
df["NRCPFRESPCON"] = df["NRCPFRESPCON"].str.replace(r"[./-]", "", regex=True)
print(f"pandas: {len(df)} rows in {time.monotonic() - start:.3f} s")
