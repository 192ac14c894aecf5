#!/usr/bin/python3
"""Whole-process benchmarks: gleaner-cli beside another program doing the same work, timed in turns.

    /usr/bin/python3 bench/whole_process.py --build build [--repeat 5] [FIGURE ...]

FIGURE (default all of them):
  twolevel  gleaner-cli run, two-level Direct, 50 list pages x 20 content pages, every answer 20 ms late,
            beside Scrapy (bench/twolevel_spider.py) on the same pages with the same two expressions,
            items to a JSON lines file. Target: gleaner <= Scrapy.
  direct    gleaner-cli run, Direct, 1,000 list pages of 20 rows, beside one curl process fetching the
            same pages over one kept-open connection (-K config file). Target: gleaner <= 2x curl.
  undeclared  the direct figure with pages that declare no charset (no Content-Type charset, no
            <meta>), so that the charset has to be detected. Target: gleaner <= 2x curl.
  match     gleaner-cli match on the 1 MiB list page of regex_bench beside node (bench/regex_bench.js
            --print): the same pattern, one JSON array per match. Target: gleaner <= 1/3 of node.
  saving    the direct run with [即时保存] 1 and [是否保存网页] 1 beside the same run with both 0.
            Target: within 2x.
  fields    gleaner-cli run, two-level Direct, 50 list pages x 20 content pages, every answer 20 ms late,
            eight downloads at once: the item links by css:ul.list a and four css: fields ([字段规则])
            beside the same run with one regular expression for the same four columns, and beside
            Scrapy taking the same with response.css() (bench/fields_spider.py, eight requests at once).
            Targets: fields <= 1.3x the regex run, and <= 0.6x Scrapy.

Both sides of a figure run against one bench-site process (127.0.0.1 only, kept-open connections
allowed any number of answers), alternately, each run in a fresh folder. Figures are medians of wall
time; CPU time (user + system of the process and its children) and the load average are shown beside.
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LINK_RULE = '<a href="([^"]+)">([^<]+)</a>'
CONTENT_RULE = r'<h1 class="title">([^<]+)</h1>\s*<div class="body">([^<]+)</div>'
# The four columns of the fields figure, as selectors and as one regular expression.
FIELD_RULES = '\r\n1=css:h1.title\r\n2=css:div.body\r\n3=css:title\r\n4=css:meta::attr(charset)\r\n'
FOUR_COLUMN_RULE = (r'<meta charset="([^"]+)"><title>([^<]+)</title>[\s\S]*?<h1 class="title">([^<]+)</h1>\s*'
                    r'<div class="body">([^<]+)</div>')
MATCH_PATTERN = '<a href="([^"]+)"[^>]*>(.*?)</a>'


class Site:
    """A bench-site process: the test site's pages, every answer delay_ms late."""

    def __init__(self, build, delay_ms, items=20, undeclared=False):
        self.process = subprocess.Popen(
            [os.path.join(build, 'bin', 'bench-site'), '--delay-ms', str(delay_ms), '--items', str(items)] +
            (['--undeclared'] if undeclared else []),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.url = 'http://127.0.0.1:' + self.process.stdout.readline().strip()

    def close(self):
        _, err = self.process.communicate(timeout=30)  # closing its stdin ends it
        return err.strip()


def write_rules(folder, site_url, pages, two_level, saves, content_keys=None):
    keys = [('起始页', '1'), ('结束页', str(pages + 1)), ('采集网址前面', site_url + '/list_'),
            ('采集网址结尾', '.html'), ('目录名', 'bench'), ('延迟时间', '0'), ('模拟人工', '0'),
            ('是否保存网页', str(saves)), ('即时保存', str(saves))]
    if content_keys:
        keys += [('采集二级页面', '1')] + content_keys
    elif two_level:
        keys += [('采集二级页面', '1'), ('二级页面规则', LINK_RULE), ('内容页面规则', CONTENT_RULE)]
    else:
        keys += [('内容页面规则', LINK_RULE)]
    text = ''.join(f'[{k}]{v}[/{k}]' for k, v in keys)
    with open(os.path.join(folder, '采集配置.txt'), 'wb') as f:
        f.write(text.encode('gb18030'))


def timed(command, stdout_path, cwd=None, env=None):
    """Runs command to its end; returns (wall seconds, CPU seconds), failing loudly on a bad exit."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(stdout_path, 'wb') as out, open(stdout_path + '.err', 'wb') as err:
        start = time.perf_counter()
        code = subprocess.call(command, stdout=out, stderr=err, cwd=cwd, env=env)
        wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if code != 0:
        with open(stdout_path + '.err', 'rb') as err:
            tail = err.read()[-2000:].decode('utf-8', 'replace')
        sys.exit(f'{command[0]} exited with {code}:\n{tail}')
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def line_count(path):
    with open(path, 'rb') as f:
        return sum(1 for _ in f)


class Side:
    """One program of a figure: prepare() makes a fresh folder and returns the command; check() the output."""

    def __init__(self, name, prepare, check):
        self.name, self.prepare, self.check = name, prepare, check
        self.walls, self.cpus = [], []

    def run_once(self, work):
        folder = tempfile.mkdtemp(dir=work)
        command = self.prepare(folder)
        out = os.path.join(folder, 'stdout')
        wall, cpu = timed(command, out, cwd=folder)
        self.check(out)
        self.walls.append(wall)
        self.cpus.append(cpu)
        shutil.rmtree(folder)

    def summary(self):
        runs = ', '.join(f'{w:.3f}' for w in self.walls)
        return (f'  {self.name}: median {statistics.median(self.walls):.3f} s wall, '
                f'{statistics.median(self.cpus):.3f} s CPU (runs: {runs})')


def expect_lines(count):
    def check(path):
        found = line_count(path)
        if found != count:
            sys.exit(f'expected {count} lines in {path}, found {found}')
    return check


def compare(title, ours, anchor, repeat, work, target, target_text):
    load_before = os.getloadavg()
    for r in range(repeat):
        for side in (ours, anchor) if r % 2 == 0 else (anchor, ours):
            side.run_once(work)
    load_after = os.getloadavg()
    ratio = statistics.median(ours.walls) / statistics.median(anchor.walls)
    print(title)
    print(ours.summary())
    print(anchor.summary())
    verdict = 'met' if ratio <= target else 'MISSED'
    print(f'  ratio {ratio:.2f} (target {target_text}: {verdict}); load average '
          f'{load_before[0]:.2f} before, {load_after[0]:.2f} after')
    sys.stdout.flush()
    return ratio <= target


def gleaner_run(cli, site, pages, two_level, saves, content_keys=None):
    def prepare(folder):
        write_rules(folder, site.url, pages, two_level, saves, content_keys)
        return [cli, 'run', '--dir', folder]
    return prepare


def figure_twolevel(args, cli, work):
    site = Site(args.build, delay_ms=20)
    try:
        ours = Side('gleaner-cli run', gleaner_run(cli, site, 50, True, 0), expect_lines(1000))

        def scrapy(folder):
            return ['/usr/bin/scrapy', 'runspider', os.path.join(HERE, 'twolevel_spider.py'), '-a',
                    f'site={site.url}', '-a', 'pages=50', '-s', 'LOG_LEVEL=INFO', '-O',
                    os.path.join(folder, 'items.jsonl')]

        def scrapy_check(out):
            expect_lines(1000)(os.path.join(os.path.dirname(out), 'items.jsonl'))

        anchor = Side('scrapy runspider', scrapy, scrapy_check)
        return compare('Two-level Direct run, 50 list pages x 20 content pages, every answer 20 ms late',
                       ours, anchor, args.repeat, work, 1.0, 'gleaner <= Scrapy')
    finally:
        print('  ' + site.close())


def figure_direct(args, cli, work, undeclared=False):
    site = Site(args.build, delay_ms=0, undeclared=undeclared)
    try:
        ours = Side('gleaner-cli run', gleaner_run(cli, site, 1000, False, 0), expect_lines(20000))

        def curl(folder):
            config = os.path.join(folder, 'curl.config')
            with open(config, 'w') as f:
                for page in range(1, 1001):
                    f.write(f'url = "{site.url}/list_{page}.html"\noutput = "/dev/null"\n')
            return ['curl', '-s', '-f', '--noproxy', '*', '-K', config]

        anchor = Side('curl -K (1,000 URLs)', curl, lambda out: None)
        title = 'Direct run, 1,000 list pages of 20 rows, no delay'
        if undeclared:
            title += ', pages that declare no charset'
        return compare(title, ours, anchor, args.repeat, work, 2.0, 'gleaner <= 2x curl')
    finally:
        print('  ' + site.close())


def figure_saving(args, cli, work):
    site = Site(args.build, delay_ms=0)
    try:
        saving = Side('with [即时保存] 1, [是否保存网页] 1', gleaner_run(cli, site, 1000, False, 1), expect_lines(20000))
        plain = Side('with both 0', gleaner_run(cli, site, 1000, False, 0), expect_lines(20000))
        return compare('Direct run of 1,000 pages saving every page and the result file', saving, plain,
                       args.repeat, work, 2.0, 'saving <= 2x without')
    finally:
        print('  ' + site.close())


def figure_match(args, cli, work):
    page = os.path.join(work, 'page.html')
    subprocess.run([os.path.join(args.build, 'bin', 'regex_bench'), f'--page={page}',
                    '--benchmark_filter=^$'], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    outputs = {}

    def keep(name):
        def check(out):
            if name not in outputs:
                with open(out, encoding='utf-8') as f:
                    outputs[name] = [json.loads(line) for line in f]
        return check

    ours = Side('gleaner-cli match', lambda folder: [cli, 'match', '--pattern', MATCH_PATTERN, page], keep('ours'))
    anchor = Side('node regex_bench.js --print',
                  lambda folder: ['node', os.path.join(HERE, 'regex_bench.js'), page, '--print'], keep('node'))
    met = compare(f'gleaner-cli match on the {os.path.getsize(page) / 2**20:.2f} MiB list page', ours, anchor,
                  args.repeat, work, 1 / 3, 'gleaner <= 1/3 of node')
    if outputs['ours'] != outputs['node']:
        sys.exit('gleaner-cli match and node printed different matches')
    print(f'  both printed the same {len(outputs["ours"])} matches')
    return met


def figure_undeclared(args, cli, work):
    return figure_direct(args, cli, work, undeclared=True)


def figure_fields(args, cli, work):
    site = Site(args.build, delay_ms=20)
    try:
        rows = {}

        def same_rows(name):
            def check(out):
                expect_lines(1000)(out)
                with open(out, encoding='utf-8') as f:
                    rows.setdefault(name, sorted(line for line in f))
            return check

        fields = Side('gleaner-cli run, four css: fields',
                      gleaner_run(cli, site, 50, True, 0,
                                  [('二级页面规则', 'css:ul.list a'), ('字段规则', FIELD_RULES), ('同时下载', '8')]),
                      same_rows('fields'))
        regex = Side('gleaner-cli run, one regular expression',
                     gleaner_run(cli, site, 50, True, 0,
                                 [('二级页面规则', LINK_RULE), ('内容页面规则', FOUR_COLUMN_RULE), ('同时下载', '8')]),
                     same_rows('regex'))

        def scrapy(folder):
            return ['/usr/bin/scrapy', 'runspider', os.path.join(HERE, 'fields_spider.py'), '-a',
                    f'site={site.url}', '-a', 'pages=50', '-s', 'LOG_LEVEL=INFO', '-s',
                    'CONCURRENT_REQUESTS_PER_DOMAIN=8', '-O', os.path.join(folder, 'items.jsonl')]

        anchor = Side('scrapy runspider, response.css()', scrapy,
                      lambda out: expect_lines(1000)(os.path.join(os.path.dirname(out), 'items.jsonl')))
        load_before = os.getloadavg()
        sides = (fields, regex, anchor)
        for r in range(args.repeat):
            for side in sides[r % 3:] + sides[:r % 3]:
                side.run_once(work)
        load_after = os.getloadavg()
        print('Two-level Direct run, 50 list pages x 20 content pages, every answer 20 ms late, 8 at once')
        for side in sides:
            print(side.summary())
        # The fields come out in another column order than the regex's groups; the rows hold the same cells.
        if sorted(sorted(json.loads(r)) for r in rows['fields']) != sorted(sorted(json.loads(r)) for r in rows['regex']):
            sys.exit('the fields run and the regex run collected different cells')
        to_regex = statistics.median(fields.walls) / statistics.median(regex.walls)
        to_scrapy = statistics.median(fields.walls) / statistics.median(anchor.walls)
        met = to_regex <= 1.3 and to_scrapy <= 0.6
        print(f'  fields / regex {to_regex:.2f} (target <= 1.3), fields / Scrapy {to_scrapy:.2f} (target <= 0.6): '
              f'{"met" if met else "MISSED"}; load average {load_before[0]:.2f} before, {load_after[0]:.2f} after')
        sys.stdout.flush()
        return met
    finally:
        print('  ' + site.close())


FIGURES = {'fields': figure_fields, 'twolevel': figure_twolevel, 'direct': figure_direct,
           'undeclared': figure_undeclared, 'match': figure_match, 'saving': figure_saving}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(HERE, '..', 'build'))
    parser.add_argument('--repeat', type=int, default=5)
    parser.add_argument('figures', nargs='*', metavar='FIGURE')
    args = parser.parse_args()
    for name in args.figures:
        if name not in FIGURES:
            parser.error(f'no figure {name!r} (one of {", ".join(FIGURES)})')
    args.build = os.path.abspath(args.build)
    cli = os.path.join(args.build, 'bin', 'gleaner-cli')
    print(f'{os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}; {args.repeat} runs of each side, '
          f'taken in turns')
    work = tempfile.mkdtemp(prefix='gleaner-whole-')
    try:
        met = [FIGURES[name](args, cli, work) for name in (args.figures or list(FIGURES))]
    finally:
        shutil.rmtree(work)
    return 0 if all(met) else 1


if __name__ == '__main__':
    sys.exit(main())
