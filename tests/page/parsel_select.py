# What parsel selects: reads cases (one JSON object a line: {"doc": ..., "css": ...}) on stdin and
# prints, one JSON line a case, each selected element's path or each selected string.
import json
import sys

from parsel import Selector

for line in sys.stdin:
    case = json.loads(line)
    out = []
    for s in Selector(text=case["doc"]).css(case["css"]):
        root = s.root
        out.append(root.getroottree().getpath(root) if hasattr(root, "getroottree") else root)
    print(json.dumps(out))
