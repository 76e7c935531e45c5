#!/usr/bin/env python3
"""Writes a realistic consumer import file for the load benchmark, deterministic for a seed.

    gen_consumers.py --lines N --format fixed|delimited --out FILE [--seed S]
    gen_consumers.py --columns        (the column list, for the layouts and the peers)

Thirty columns, about 250 bytes a fixed-width line: codes, Windows-1252 names with accents,
punctuated registration numbers, amounts with implied decimals, DDMMYYYY dates, lower-case
codes and flags to upper-case, and a few percent of repeated consumer codes and badges.
Exactly N lines, each ended by CR LF.
"""
import argparse
import json
import random
import sys

# field, width in the fixed-width file, type ("text", "number", "date"), implied decimals, what
# the load makes of it (the peers apply the same rule, bench/run lists them) and the size of the
# field in the consumer table, which cuts longer texts.
COLUMNS = [
    ("CDCONSUMIDOR", 10, "text", 0, "code", 21),
    ("NMCONSUMIDOR", 30, "text", 0, "text", 50),
    ("CDIDCONSUMID", 10, "text", 0, "upper", 21),
    ("CDTIPOCONS", 2, "text", 0, "type", 2),
    ("CDCCUSCLIE", 6, "text", 0, "fit", 10),
    ("NMCCUSCLIE", 14, "text", 0, "fit", 40),
    ("DTNASCCONS", 8, "date", 0, "date", 0),
    ("VRLIMDEBCONS", 8, "number", 2, "money", 20),
    ("VRLIMCREDCONS", 8, "number", 2, "money", 20),
    ("VRMESUBCONS", 7, "number", 2, "number", 0),
    ("VRPESUBCONS", 7, "number", 2, "number", 0),
    ("VRDIASUBCONS", 6, "number", 2, "number", 0),
    ("DSEMAILCONS", 26, "text", 0, "text", 50),
    ("NRTELECONS", 11, "text", 0, "text", 25),
    ("NRCELULARCONS", 11, "text", 0, "text", 25),
    ("DSENDECONS", 22, "text", 0, "text", 50),
    ("NRENDECONS", 5, "text", 0, "text", 5),
    ("NMBAIRCONS", 12, "text", 0, "text", 30),
    ("NRCEPCONS", 9, "text", 0, "text", 15),
    ("SGESTADO", 2, "text", 0, "text", 2),
    ("NRCPFRESPCON", 18, "text", 0, "text", 11),
    ("NRRGCONSUMID", 10, "text", 0, "text", 20),
    ("IDTPSELMANHA", 1, "text", 0, "meal", 1),
    ("IDTPSELTARDE", 1, "text", 0, "meal", 1),
    ("IDTPSEALMOCO", 1, "text", 0, "meal", 1),
    ("IDVERSALDCON", 1, "text", 0, "flag_n", 1),
    ("IDTPVENDACONS", 1, "text", 0, "flag_7", 1),
    ("CDEXCONSUMID", 8, "text", 0, "text", 21),
    ("NMLOGINCONS", 10, "text", 0, "text", 200),
    ("IDBLOQSALDFS", 1, "text", 0, "flag_n", 1),
]

FIRST = ["Jos\u00e9", "Maria", "Ana", "Jo\u00e3o", "Ant\u00f4nio", "Francisca", "Lu\u00eds",
         "C\u00e9lia", "Andr\u00e9", "Concei\u00e7\u00e3o", "Paulo", "In\u00eas", "M\u00e1rcio"]
LAST = ["Silva", "Souza", "Concei\u00e7\u00e3o", "Ara\u00fajo", "Gon\u00e7alves", "Lima",
        "Magalh\u00e3es", "Pereira", "Ribeiro", "Fran\u00e7a", "Brand\u00e3o", "Ferreira"]
CENTRES = [("ADM", "Administra\u00e7\u00e3o"), ("PROD", "Produ\u00e7\u00e3o"),
           ("MANUT", "Manuten\u00e7\u00e3o"), ("LOG", "Log\u00edstica")]
STREETS = ["Rua S\u00e3o Jo\u00e3o", "Av. Paulista", "Rua Bar\u00e3o de Itapetininga",
           "Travessa Concei\u00e7\u00e3o", "Alameda Santos"]
DISTRICTS = ["Centro", "S\u00e9", "Consola\u00e7\u00e3o", "Jardins", "Mooca", "Bel\u00e9m"]
STATES = ["SP", "RJ", "MG", "PR", "RS"]


def values(rnd, i):
    # A few percent of the lines repeat an earlier consumer code and badge.
    n = rnd.randrange(max(i, 1)) if i > 0 and rnd.random() < 0.03 else i
    first, last = rnd.choice(FIRST), rnd.choice(LAST)
    centre = rnd.choice(CENTRES)
    cpf = f"{rnd.randrange(10**11):011d}"
    return [
        f"{100000 + n}",
        f"{first} {last} {rnd.choice(LAST)}",
        f"b{n * 7 % 10000000:07d}",
        "FU" if rnd.random() < 0.7 else "TE",
        centre[0],
        centre[1],
        f"{rnd.randint(1, 28):02d}{rnd.randint(1, 12):02d}{rnd.randint(1950, 2004)}",
        f"{rnd.randrange(10**7)}",
        f"{rnd.randrange(10**7)}",
        f"{rnd.randrange(10**6)}",
        f"{rnd.randrange(10**6)}",
        f"{rnd.randrange(10**5)}",
        f"pessoa{n}@empresa.com.br",
        f"11{rnd.randrange(10**8):08d}",
        f"119{rnd.randrange(10**8):08d}",
        rnd.choice(STREETS),
        f"{rnd.randint(1, 9999)}",
        rnd.choice(DISTRICTS),
        f"{rnd.randrange(10**5):05d}-{rnd.randrange(1000):03d}",
        rnd.choice(STATES),
        f"{cpf[0:3]}.{cpf[3:6]}.{cpf[6:9]}/{cpf[9:11]}-{rnd.randrange(100):02d}"[:18],
        f"{rnd.randrange(10**9)}",
        rnd.choice("SN"),
        rnd.choice("SNs"),
        rnd.choice("SN"),
        rnd.choice("sn "),
        rnd.choice("17 "),
        f"EX{n:06d}",
        f"{first[:3].lower()}{n}",
        rnd.choice("SN "),
    ]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lines", type=int)
    ap.add_argument("--format", choices=["fixed", "delimited"])
    ap.add_argument("--out")
    ap.add_argument("--seed", type=int, default=20240611)
    ap.add_argument("--columns", action="store_true")
    a = ap.parse_args()
    if a.columns:
        json.dump([{"field": f, "width": w, "type": t, "decimals": d, "rule": r, "size": z}
                   for f, w, t, d, r, z in COLUMNS], sys.stdout)
        return
    rnd = random.Random(a.seed)
    widths = [c[1] for c in COLUMNS]
    with open(a.out, "wb") as out:
        chunk = []
        for i in range(a.lines):
            v = values(rnd, i)
            if a.format == "fixed":
                line = "".join(x[:w].ljust(w) for x, w in zip(v, widths))
            else:
                line = ";".join(v)
            chunk.append(line)
            if len(chunk) == 10000:
                out.write(("\r\n".join(chunk) + "\r\n").encode("cp1252"))
                chunk = []
        if chunk:
            out.write(("\r\n".join(chunk) + "\r\n").encode("cp1252"))


if __name__ == "__main__":
    main()
