#!/usr/bin/env python3
"""Reads every CSV file of an export back with Python's csv module and holds it
against the SQLite database of the same run: the same rows in the same order, value
for value. Prints "rows N" and exits 0 when they agree; prints each difference and
exits 1 otherwise. (The csv module reads NULL and an empty text alike as an empty
field; the C++ tests tell them apart.)"""
import csv
import os
import sqlite3
import struct
import sys


def same(want, have, sql_type):
    if want is None:
        return have == ''
    if isinstance(want, bytes):
        return have == want.hex()
    if isinstance(want, int):
        return have == str(want)
    if isinstance(want, float):
        got = float(have)
        if sql_type == 'real':
            return struct.pack('<f', got) == struct.pack('<f', want)
        return got == want
    return have == want


def main(db_path, folder):
    db = sqlite3.connect(db_path)
    problems = []
    rows = 0
    tables = db.execute('SELECT table_name, exported_as FROM recovery_info').fetchall()
    for source, exported in tables:
        cols = db.execute('SELECT sql_type FROM recovery_columns WHERE table_name = ? ORDER BY position',
                          (source,)).fetchall()
        types = [c[0] for c in cols]
        for suffix in ('', '__deleted', '__damaged'):
            name = exported + suffix
            path = os.path.join(folder, name + '.csv')
            exists = db.execute("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                                (name,)).fetchone()[0]
            if not exists:
                if suffix == '' or not os.path.exists(path):
                    if suffix == '' and not os.path.exists(path):
                        problems.append('%s: no CSV file' % name)
                    continue
                problems.append('%s: a CSV file without a table' % name)
                continue
            want = db.execute('SELECT * FROM "%s" ORDER BY rowid' % name.replace('"', '""')).fetchall()
            with open(path, newline='', encoding='utf-8') as f:
                have = list(csv.reader(f))
            header, body = have[0], have[1:]
            width = len(types) + (1 if suffix == '__damaged' else 0)
            if len(header) != width:
                problems.append('%s: header of %d fields, %d expected' % (name, len(header), width))
            if len(body) != len(want):
                problems.append('%s: %d rows in the CSV file, %d in the database' % (name, len(body), len(want)))
                continue
            for i, (w, h) in enumerate(zip(want, body)):
                if len(h) != len(w):
                    problems.append('%s row %d: %d fields, %d expected' % (name, i, len(h), len(w)))
                    continue
                for k, (wv, hv) in enumerate(zip(w, h)):
                    sql_type = types[k] if k < len(types) else 'text'
                    if not same(wv, hv, sql_type):
                        problems.append('%s row %d column %d: %r in the CSV file, %r in the database'
                                        % (name, i, k, hv[:80], wv if not isinstance(wv, (str, bytes)) else wv[:40]))
                rows += 1
    for p in problems[:20]:
        print(p)
    print('rows %d' % rows)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
