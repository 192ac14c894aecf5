# The field-by-field two-level run of whole_process.py as a Scrapy spider: item links and four
# fields taken with response.css(), as the gleaner run's css: rules take them. Scrapy's default
# settings otherwise (eight requests at once to one site).
#
#   scrapy runspider bench/fields_spider.py -a site=http://127.0.0.1:PORT -a pages=50 -O items.jsonl
import scrapy


class FieldsSpider(scrapy.Spider):
    name = 'fields'

    def start_requests(self):
        for page in range(1, int(self.pages) + 1):
            yield scrapy.Request(f'{self.site}/list_{page}.html', callback=self.parse_list)

    def parse_list(self, response):
        for href in response.css('ul.list a::attr(href)').getall():
            yield response.follow(href, callback=self.parse_content)

    def parse_content(self, response):
        yield {
            '1': response.css('h1.title::text').get(),
            '2': response.css('div.body::text').get(),
            '3': response.css('title::text').get(),
            '4': response.css('meta::attr(charset)').get(),
        }
