#!/usr/bin/python3
"""Body F1 of `gleaner-cli extract` output against a ground truth.

The metric of the public article-extraction benchmarks: each text is cut into tokens (runs of word
characters; each CJK character a token of its own), then into 4-token shingles; per page true
positives, false positives and false negatives are counted over shingles and normalised to sum 1;
precision and recall are averaged over the pages, and F1 is taken from the two averages.

usage: article_f1.py GROUND_TRUTH.json EXTRACT_OUTPUT.jsonl
The ground truth maps an id to {"articleBody": ...}; the page of id X is the file X.html.
"""
import json
import os
import re
import sys
from collections import Counter

CJK = r'\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af\uf900-\ufaff'
TOKEN = re.compile(r'[' + CJK + r']|[^\W' + CJK + r']+')


def shingles(text, n=4):
    tokens = TOKEN.findall(text or '')
    out = Counter()
    for i in range(max(1, len(tokens) - n + 1)):
        s = tuple(tokens[i:i + n])
        if s:
            out[s] += 1
    return out


def page_counts(true, pred):
    t, p = shingles(true), shingles(pred)
    tp = sum(min(t[k], p[k]) for k in t.keys() & p.keys())
    fp = sum(p.values()) - tp
    fn = sum(t.values()) - tp
    total = tp + fp + fn
    return (tp / total, fp / total, fn / total) if total else (0.0, 0.0, 0.0)


def precision(tp, fp, fn):
    if fp == fn == 0:
        return 1.0
    return 0.0 if tp == fp == 0 else tp / (tp + fp)


def recall(tp, fp, fn):
    if fp == fn == 0:
        return 1.0
    return 0.0 if tp == fn == 0 else tp / (tp + fn)


def main():
    truth = json.load(open(sys.argv[1], encoding='utf-8'))
    pred = {}
    for line in open(sys.argv[2], encoding='utf-8'):
        row = json.loads(line)
        pred[os.path.basename(row['file']).split('.')[0]] = row.get('articleBody', '')
    counts = [page_counts(v.get('articleBody', ''), pred.get(k, '')) for k, v in truth.items()]
    ps = [precision(*c) for c in counts if c[0] + c[1] > 0]
    rs = [recall(*c) for c in counts if c[0] + c[2] > 0]
    p = sum(ps) / len(ps)
    r = sum(rs) / len(rs)
    f1 = 2 * p * r / (p + r) if p + r else 0.0
    print(f'pages {len(counts)}  F1 {f1:.3f}  precision {p:.3f}  recall {r:.3f}')
    if len(sys.argv) > 3:
        worst = sorted(zip(truth.keys(), counts), key=lambda kc: 2 * kc[1][0] / (2 * kc[1][0] + kc[1][1] + kc[1][2] or 1))
        for k, c in worst[:int(sys.argv[3])]:
            print(f'{k[:12]} tp {c[0]:.2f} fp {c[1]:.2f} fn {c[2]:.2f}')


if __name__ == '__main__':
    main()
