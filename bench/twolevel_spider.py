# The two-level run of whole_process.py as a Scrapy spider: the same list pages, the same two
# regular expressions (ignore case and multi-line, as gleaner applies its rules), each content
# page's matches yielded as items. Scrapy's default settings otherwise (concurrency included).
#
#   scrapy runspider bench/twolevel_spider.py -a site=http://127.0.0.1:PORT -a pages=50 -O items.jsonl
import re

import scrapy

LIST_RULE = re.compile(r'<a href="([^"]+)">([^<]+)</a>', re.I | re.M)
CONTENT_RULE = re.compile(r'<h1 class="title">([^<]+)</h1>\s*<div class="body">([^<]+)</div>', re.I | re.M)


class TwoLevelSpider(scrapy.Spider):
    name = 'twolevel'

    def start_requests(self):
        for page in range(1, int(self.pages) + 1):
            yield scrapy.Request(f'{self.site}/list_{page}.html', callback=self.parse_list)

    def parse_list(self, response):
        for match in LIST_RULE.finditer(response.text):
            yield response.follow(match.group(1), callback=self.parse_content)

    def parse_content(self, response):
        for match in CONTENT_RULE.finditer(response.text):
            yield {'1': match.group(1), '2': match.group(2)}
