#!/usr/bin/python3
"""readability-lxml on the same saved pages: one JSON object a line with the page's body text, as
`gleaner-cli extract` prints them, then the processor time per page on stderr (reading the file,
parsing and extracting; the interpreter's start and imports left out).

usage: readability_pages.py PAGE_FILE...
"""
import json
import sys
import time

import lxml.html
from readability import Document


def body_text(html):
    summary = Document(html).summary(html_partial=True)
    tree = lxml.html.fromstring(summary)
    blocks = []
    for el in tree.iter('p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'li', 'pre', 'blockquote', 'td'):
        text = ' '.join(el.text_content().split())
        if text:
            blocks.append(text)
    return '\n'.join(blocks) if blocks else ' '.join(tree.text_content().split())


def main():
    spent = 0.0
    out = sys.stdout
    for path in sys.argv[1:]:
        start = time.process_time()
        with open(path, 'rb') as f:
            raw = f.read()
        try:
            text = body_text(raw.decode('utf-8', errors='replace'))
        except Exception:  # readability refuses some pages; they count as empty
            text = ''
        spent += time.process_time() - start
        out.write(json.dumps({'file': path, 'articleBody': text}, ensure_ascii=False) + '\n')
    pages = max(1, len(sys.argv) - 1)
    print(f'readability-lxml: {pages} pages, {spent * 1000 / pages:.2f} ms processor time a page', file=sys.stderr)


if __name__ == '__main__':
    main()
