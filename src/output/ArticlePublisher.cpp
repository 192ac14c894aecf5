/*
 * Publishes the rows of the results table to the back end that the settings choose.
 * RunArticlePublisher reads each row's title, body, time and tags from the configured columns.
 * With [只发布新内容] on, it skips rows whose fingerprint the history store already holds for this back
 * end and column. It posts the remaining rows and records the accepted ones. The helpers move text
 * between the program's GB18030 code page and a site's charset and build a percent-encoded form
 * body.
 */
#include "output/ArticlePublisher.h"

#include "output/DedeCmsTarget.h"
#include "output/PublishSettings.h"
#include "output/PublishTarget.h"
#include "output/WordPressTarget.h"
#include "text/Charset.h"

#include <mutex>
#include <thread>

namespace gleaner {
namespace {

bool IsGbFamily(const Text& charset) {
    const Text c = ToLowerAscii(Trim(charset));
    return c.empty() || c == "gbk" || c == "gb2312" || c == "gb18030" || c == "x-gbk" || c == "cp936";
}

bool IsUtf8(const Text& charset) {
    const Text c = ToLowerAscii(Trim(charset));
    return c == "utf-8" || c == "utf8";
}

} // namespace

// Checks each header line that starts with "Content-Type:", in any case, for "charset=". A later
// line overrides an earlier one, so the last charset found wins. Example: `content-type:
// text/html; charset="utf-8"` gives utf-8. The result is empty when no line has a charset.
Text AnswerCharset(const Text& headers) {
    Text charset;
    for (const Text& line : Split(headers, "\r\n")) {
        if (Find(line, "content-type:", 1, true) != 1)
            continue;
        const int at = Find(line, "charset=", 1, true);
        if (at < 0)
            continue;
        // Find is 1-based, so at - 1 is where "charset=" begins, and adding 8 skips past it.
        Text value = Trim(line.substr(static_cast<std::size_t>(at - 1) + 8));
        if (!value.empty() && (value[0] == '"' || value[0] == '\''))
            value.erase(0, 1);
        const std::size_t end = value.find_first_of("; \"'");
        charset = end == Text::npos ? value : value.substr(0, end);
    }
    return charset;
}

// No field is zero-padded, so minute 7 appears as ":7" and not ":07".
Text PublicationTime(const LocalTime& t) {
    return NumberText(t.year) + "-" + NumberText(t.month) + "-" + NumberText(t.day) + " " + NumberText(t.hour) + ":" +
           NumberText(t.minute);
}

// Only unreserved bytes stay as they are. Every other byte becomes %XX in upper case, so a space
// gives %20, not "+", and byte 0xD6 gives %D6.
Text PercentEncode(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    Text out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// An empty charset counts as GB, so the code-page text passes through unchanged. If conversion
// fails, the text falls back to its unconverted bytes.
Bytes ToCharset(const Text& text, const Text& charset) {
    if (IsGbFamily(charset))
        return text;
    if (IsUtf8(charset))
        return ToUtf8(text);
    std::string out;
    if (ConvertCharset("GB18030", Trim(charset), text, out))
        return out;
    return text;
}

// This is the mirror of ToCharset, with the same fallback to the bytes unchanged.
Text FromCharset(const Bytes& bytes, const Text& charset) {
    if (IsGbFamily(charset))
        return bytes;
    if (IsUtf8(charset))
        return FromUtf8(bytes);
    std::string out;
    if (ConvertCharset(Trim(charset), "GB18030", bytes, out))
        return out;
    return bytes;
}

Text ArticleFormBody(const Text& title, const Text& body, const Text& tags, const Text& columnId, const Text& keywords,
                     const Text& publicationTime, const Text& charset, bool remotePictures) {
    // Each value is first converted to the site's charset and then percent-encoded, so a
    // multi-byte character becomes one %XX per byte.
    auto value = [&](const Text& v) { return PercentEncode(ToCharset(v, charset)); };
    Text form;
    form += "&channelid=1&dopost=save&title=";
    form += value(title);
    form += "&shorttitle=&redirecturl=&tags=";
    form += value(tags);
    form += "&weight=8&picname=&litpic=; filename===Content-Type: application/octet-stream&source=&writer=&typeid=";
    form += value(columnId);
    form += "&typeid2=&keywords=";
    form += value(keywords);
    form += "&autokey=1&description=";
    form += value(Text()); // the description stays empty
    // Unasked, the field is left out, as the back end's own form sends an unticked box.
    form += remotePictures ? "&dede_addonfields=&remote=1&autolitpic=1" : "&dede_addonfields=&autolitpic=1";
    form += "&needwatermark=1&sptype=hand&spsize=5&body=";
    form += value(body);
    form += "&notpost=0&click=170&sortup=0&color=&arcrank=0&money=0&pubdate=";
    form += value(publicationTime);
    form += "&ishtml=1&filename=&templet=&imageField.x=13&imageField.y=7";
    return form;
}

void RunArticlePublisher(const PublishContext& context) {
    // One pass at a time: two would drive the one pane together, and both could post an article
    // before either remembered it (a monitoring tick's pass and a click).
    static std::mutex passes;
    // The lock is held for the whole pass, including every post, so a second caller blocks until
    // the first pass has finished.
    const std::lock_guard<std::mutex> onePass(passes);
    const PublishSettings settings = LoadPublishSettings(context.programDir);
    const bool onlyNew = SwitchOn(settings.onlyNew);
    const ArticleColumns columns = ArticleColumnsOf(settings);
    const std::unique_ptr<PublishTarget> target = MakePublishTarget(settings, context);
    auto say = [&](const Text& status) {
        if (context.view)
            context.view->SetStatus(status);
    };

    // Accepted articles are remembered whether or not this pass skips, so that switching
    // [只发布新内容] on later knows them.
    HistoryStore ownStore;
    // The caller's store is used when given. Otherwise the pass opens its own, and if that fails,
    // store stays null: nothing is skipped or remembered.
    HistoryStore* store = context.history;
    Text storeError;
    if (!store) {
        storeError = ownStore.Open(HistoryStorePath(context.programDir));
        if (storeError.empty())
            store = &ownStore;
    }
    const Text backend = target->HistoryBackend();
    const Text column = target->HistoryColumn();
    int skipped = 0;

    target->Begin();
    say("正在准备发布，请等待……"_t);
    // A non-empty answer from Prepare is the failure reason, and the pass ends before any row is
    // posted.
    if (const Text why = target->Prepare(); !why.empty()) {
        say("发布失败了！"_t + why);
        return;
    }

    const int rows = context.results ? context.results->RowCount() : 0;
    // A column number of 0 or less means the field is not configured, and it yields empty text.
    // With no results table there are no rows at all.
    auto cell = [&](int row, int column) { return column > 0 ? context.results->Cell(row, column) : Text(); };
    for (int row = 0; row < rows; ++row) {
        Article article;
        article.row = row + 1;
        article.title = cell(row, columns.title);
        article.body = cell(row, columns.body);
        article.time = cell(row, columns.time);
        article.tags = cell(row, columns.tags);
        // The fingerprint uses only the title and body, so a row that differs only in time or tags
        // still counts as already published.
        const Text fingerprint = ArticleFingerprint(article.title, article.body);
        if (onlyNew && store && store->WasPublished(backend, column, fingerprint)) {
            ++skipped;
            continue;
        }
        const PostOutcome outcome = target->Post(article);
        // Only an accepted article is remembered: a failed one is tried again by the next pass.
        if (outcome.accepted && store) {
            const StoreResult remembered = store->RememberPublished(backend, column, fingerprint, outcome.answer);
            // Only the first store error is kept for the final message.
            if (!remembered && storeError.empty())
                storeError = remembered.error;
        }
        Text status = (outcome.accepted ? "发布成功"_t : "发布失败了！"_t) + NumberText(row + 1) + "条"_t;
        if (!outcome.note.empty())
            status += "："_t + outcome.note;
        say(status);
        if (outcome.unreachable) {
            // The site is gone: the rest would only wait for it in turn. They go next pass.
            say("网站无法连接，其余"_t + NumberText(rows - row - 1) + "条留待下次发布"_t);
            break;
        }
    }
    if (skipped > 0)
        say("跳过已发布"_t + NumberText(skipped) + "条"_t);
    // Said once, at the end where it stays in view: nothing was skipped for want of the store.
    if (onlyNew && !storeError.empty())
        say("采集记录不可用："_t + storeError);
}

std::unique_ptr<PublishTarget> MakePublishTarget(const PublishSettings& settings, const PublishContext& context) {
    if (TargetOf(settings) == PublishTargetKind::WordPress)
        return std::make_unique<WordPressTarget>(settings, context);
    return std::make_unique<DedeCmsTarget>(settings, context);
}

void StartArticlePublisher(PublishContext context) {
    // The context is copied into the thread so it outlives the caller. The thread is detached, so
    // the caller gets no signal when it finishes. Overlapping starts queue on the mutex inside
    // RunArticlePublisher.
    std::thread([context] { RunArticlePublisher(context); }).detach();
}

} // namespace gleaner
