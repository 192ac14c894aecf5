#!/usr/bin/python3
"""Many tasks: `gleaner-cli run --all` beside one `gleaner-cli run` process per task, one after another.

    /usr/bin/python3 bench/tasks_all.py --build build [--tasks 50] [--pages 20] [--limit 4]
                                        [--delay-ms 20] [--repeat 3]

Each side gets a fresh program folder with the same TASKS tasks under 采集任务/, each a Direct
single-level run over PAGES list pages of 20 rows of one bench-site process (127.0.0.1 only, every
answer DELAY_MS late, as a site across a network). `--all` runs them through the run queue with
[同时运行任务] LIMIT; the other side runs `gleaner-cli run --task NAME` for each task in turn, as a cron
line per site would. Target: `--all` no slower. Figures are medians of wall time, CPU time beside.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_process import Site, timed, write_rules  # noqa: E402


def make_program(root, site_url, tasks, pages, limit):
    os.makedirs(root)
    with open(os.path.join(root, '程序设置.txt'), 'wb') as f:
        f.write(f'[同时运行任务]{limit}[/同时运行任务]'.encode('gb18030'))
    names = []
    for i in range(tasks):
        name = f'站点{i + 1:03d}'
        folder = os.path.join(root, '采集任务', name)
        os.makedirs(folder)
        write_rules(folder, site_url, pages, two_level=False, saves=1)
        names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default='build')
    parser.add_argument('--tasks', type=int, default=50)
    parser.add_argument('--pages', type=int, default=20)
    parser.add_argument('--limit', type=int, default=4)
    parser.add_argument('--delay-ms', type=int, default=20)
    parser.add_argument('--repeat', type=int, default=3)
    args = parser.parse_args()
    cli = os.path.join(os.path.abspath(args.build), 'bin', 'gleaner-cli')
    site = Site(os.path.abspath(args.build), args.delay_ms)
    work = tempfile.mkdtemp(prefix='gleaner-tasks-bench.')
    figures = {'all': [], 'sequential': []}
    try:
        for turn in range(args.repeat):
            for side in ('all', 'sequential'):
                root = os.path.join(work, f'{side}-{turn}')
                names = make_program(root, site.url, args.tasks, args.pages, args.limit)
                out = os.path.join(work, f'{side}-{turn}.out')
                if side == 'all':
                    wall, cpu = timed([cli, 'run', '--dir', root, '--all'], out)
                else:
                    wall = cpu = 0.0
                    for name in names:
                        w, c = timed([cli, 'run', '--dir', root, '--task', name], out)
                        wall += w
                        cpu += c
                figures[side].append((wall, cpu))
                print(f'{side:10s} turn {turn + 1}: {wall:7.2f} s wall, {cpu:6.2f} s CPU, load {os.getloadavg()[0]:.1f}',
                      flush=True)
                shutil.rmtree(root)
    finally:
        print('site:', site.close())
        shutil.rmtree(work, ignore_errors=True)
    rows = args.tasks * args.pages * 20
    for side, runs in figures.items():
        wall = statistics.median(w for w, _ in runs)
        cpu = statistics.median(c for _, c in runs)
        print(f'{side:10s} median {wall:7.2f} s wall ({rows / wall:,.0f} rows/s), {cpu:6.2f} s CPU')
    ratio = statistics.median(w for w, _ in figures['all']) / statistics.median(w for w, _ in figures['sequential'])
    print(f'--all / sequential: {ratio:.2f} (target: at most 1)')


if __name__ == '__main__':
    main()
