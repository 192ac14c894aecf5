// Cleaning a captured article body: about 1 MiB of GBK HTML the way news sites send it — text
// paragraphs with links, pictures with relative addresses, "&nbsp;", inline scripts, styles, an
// iframe and comments — built the same way on every run.

#include "page/FieldCleaning.h"
#include "page/HtmlCleaning.h"
#include "text/CharacterReferences.h"
#include "text/Text.h"

#include <benchmark/benchmark.h>

#include <gumbo.h>

#include <cstdint>
#include <string>

namespace {

using namespace gleaner;

// A fixed seed and fixed constants give the same sequence, and so the same body, on every run;
// Next returns the state's top 24 bits.
struct Lcg {
    std::uint32_t state = 20240601u;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

Text BuildBody(std::size_t size) {
    const Text pool = "新闻中心本地要闻经济社会文化教育科技体育健康旅游城市发展建设项目工作会议召开全面推进"
                      "重点改革服务企业市场消费增长政策发布通知关于公告年度报告活动举行开幕成功顺利完成"_t;
    // The pool is taken in 2-byte steps: chars counts them, and every offset picked below is even,
    // so no character is split.
    const std::size_t chars = pool.size() / 2;
    Lcg rng;
    Text body = "<div class=\"article\" id=\"content\">\n";
    // The size is checked only before each paragraph, so the body ends a little past size, by at
    // most one paragraph with its extras and the closing div.
    for (int i = 0; body.size() < size; ++i) {
        body += "<p style=\"text-indent:2em\">&nbsp;&nbsp;";
        // Each paragraph has 3 to 7 sentences of 20 to 59 pool characters each, and about one
        // sentence in four also carries a link.
        const int sentences = 3 + static_cast<int>(rng.Next() % 5);
        for (int s = 0; s < sentences; ++s) {
            const int length = 20 + static_cast<int>(rng.Next() % 40);
            for (int k = 0; k < length; ++k)
                body.append(pool, (rng.Next() % chars) * 2, 2);
            if (rng.Next() % 4 == 0)
                body += "<a href=\"/news/2024/" + std::to_string(rng.Next() % 100000) +
                        ".html\" target=\"_blank\" onclick=\"track(this)\">" + "相关报道"_t + "</a>";
            body += "。"_t;
        }
        body += "</p>\n";
        // Paragraphs 7, 15, 23 and so on get a picture with a relative address; 15, 31 and so on
        // get a script and a comment; 63, 127 and so on get a style and an iframe.
        if (i % 8 == 7)
            body += "<p align=\"center\"><img src=\"../images/2024/" + std::to_string(i) +
                    ".jpg\" width=\"600\" alt=\"" + "图片"_t + "\" onerror=\"this.src='/blank.gif'\"></p>\n";
        if (i % 16 == 15)
            body += "<script type=\"text/javascript\">var _hmt = _hmt || []; (function() { var hm = "
                    "document.createElement(\"script\"); hm.src = \"//stat.example/h.js?" +
                    std::to_string(i) + "\"; })();</script>\n<!-- ad " + std::to_string(i) + " -->\n";
        if (i % 64 == 63)
            body += "<style>.ad{display:none}</style><iframe src=\"//ads.example/" + std::to_string(i) +
                    "\" width=\"300\"></iframe>\n";
    }
    body += "</div>\n";
    return body;
}

const Text& Body() {
    // Built on the first call and shared by every benchmark after it.
    static const Text body = BuildBody(1024 * 1024);
    return body;
}

// A resolver of the same cost class as the real one: one string built per address.
std::string JoinResolve(std::string_view base, const Text& captured) {
    std::string out(base.substr(0, base.rfind('/') + 1));
    out += captured;
    return out;
}

void SetBytes(benchmark::State& state) {
    // Rates use the GBK body's size even where the UTF-8 form is parsed, so all benchmarks compare
    // on one input size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Body().size()));
}

void BM_CleanBody(benchmark::State& state) {
    const AddressResolver resolve = JoinResolve;
    // state.range(0) is 0 or 1, from the two Arg calls below, and is passed to CleanBodyHtml as
    // its last argument.
    for (auto _ : state)
        benchmark::DoNotOptimize(CleanBodyHtml(Body(), "http://news.example/a/b/c.html", resolve, state.range(0)));
    SetBytes(state);
}
BENCHMARK(BM_CleanBody)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// gumbo's parse alone (on the UTF-8 form, without freeing), the floor of the above.
void BM_GumboParse(benchmark::State& state) {
    // Converted once, outside the loop, so only the parse is timed.
    const std::string utf8 = ToUtf8(Body());
    for (auto _ : state) {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        options.fragment_context = GUMBO_TAG_BODY;
        GumboOutput* out = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        gumbo_destroy_output(&options, out);
        state.ResumeTiming();
    }
    SetBytes(state);
}
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);

void BM_StripTags(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StripTags(Body()));
    SetBytes(state);
}
BENCHMARK(BM_StripTags)->Unit(benchmark::kMillisecond);

void BM_DecodeReferences(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeCharacterReferences(Body(), true));
    SetBytes(state);
}
BENCHMARK(BM_DecodeReferences)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
