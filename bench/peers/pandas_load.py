#!/usr/bin/python3
"""The pandas peer of the load benchmark: reads the generated file as Windows-1252 texts, then
applies, vectorised, what the load makes of every column (bench/run lists the rules): codes fitted
and upper-cased, the consumer type translated, implied decimals, amounts as two-decimal texts,
DDMMYYYY dates, flag defaults, texts cut to their field's size. A value that does not convert
fails the run, as it fails the load.

    pandas_load.py FILE fixed|delimited PEER_JSON
PEER_JSON holds "columns" (`gen_consumers.py --columns`), "types" (the branch's consumer-type
translation) and "client" (the client code stamped on every row). Prints the rows and the seconds.
"""
import json
import os
import sys
import time

import pandas as pd

path, kind, config_file = sys.argv[1], sys.argv[2], sys.argv[3]
with open(config_file) as f:
    config = json.load(f)
columns = config["columns"]
names = [c["field"] for c in columns]
start = time.monotonic()
if kind == "delimited":
    # Delimited fields are taken as they stand: no blanks removed.
    df = pd.read_csv(path, sep=";", header=None, names=names, dtype=str, encoding="cp1252",
                     keep_default_na=False, quoting=3)
else:
    # Fixed-width fields lose the blanks at both ends.
    df = pd.read_fwf(path, widths=[c["width"] for c in columns], header=None, names=names, dtype=str,
                     encoding="cp1252", keep_default_na=False)


def blank(s):
    return s.str.strip() == ""


def fit(s, size):
    # The host's Ajusta: trimmed, cut to the size, a text of digits padded with leading zeros.
    t = s.str.strip(" ").str.slice(0, size)
    return t.where(~t.str.fullmatch("[0-9]+"), t.str.zfill(size))


def amount(s, decimals):
    # Implied decimals when the text has no comma; a comma is the decimal separator.
    has_comma = s.str.contains(",", regex=False)
    value = pd.to_numeric(s.str.replace(",", ".", regex=False), errors="raise")
    return value.where(has_comma, value / 10 ** decimals) if decimals else value


for c in columns:
    f, rule, s = c["field"], c["rule"], df[c["field"]]
    if rule == "code":
        df[f] = fit(s, c["size"]).str.upper()
    elif rule == "fit":
        df[f] = fit(s, c["size"])
    elif rule == "upper":
        df[f] = s.str.upper()
    elif rule == "type":
        df[f] = s.map(config["types"]).fillna(fit(s, c["size"]))
    elif rule == "money":
        empty = blank(s)
        text = amount(s.where(~empty, "0"), c["decimals"]).map("{:.2f}".format)
        df[f] = text.str.replace(".", ",", regex=False).where(~empty, "")
    elif rule == "number":
        df[f] = amount(s.where(~blank(s), "0"), c["decimals"]).astype(float)
    elif rule == "date":
        df[f] = pd.to_datetime(s, format="%d%m%Y", errors="raise")
    elif rule == "flag_n":
        df[f] = s.str.upper().where(~blank(s), "N")
    elif rule == "flag_7":
        df[f] = s.str.upper().where(~blank(s), "7")
    elif rule == "meal":
        df[f] = s.where(s == "S", "N")
    elif rule == "text":
        if c["width"] > c["size"]:
            df[f] = s.str.slice(0, c["size"])
    else:
        sys.exit(f"pandas peer: unknown rule {rule} for {f}")
df["CDCLIENTE"] = config["client"]
df["NMARQLAYIMP"] = os.path.basename(path)
print(f"pandas: {len(df)} rows in {time.monotonic() - start:.3f} s")
if os.environ.get("BENCH_PEER_SHOW"):
    print(df.head(int(os.environ["BENCH_PEER_SHOW"])).to_string())
