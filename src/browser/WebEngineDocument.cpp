// The document calls as page scripts. Every script first checks our mark on the document, so a
// Document bound before a navigation never reads or acts on the page that replaced it.

#include "browser/WebEngineDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

#include <algorithm>
#include <atomic>

namespace gleaner {

namespace {

// Turns the tag into the name the scripts pass to getElementsByTagName; a value outside the three
// cases gives an empty name.
const char* TagName(ElementTag tag) {
    switch (tag) {
    case ElementTag::Input:
        return "input";
    case ElementTag::Button:
        return "button";
    case ElementTag::Link:
        return "a";
    }
    return "";
}

// Shared by the scripts: the mark test and reading a property as text (an SVG link's href and
// class are objects with a baseVal).
const QString kPrelude = QStringLiteral(
    "if (window.__gleanerMark !== a.mark) return null;\n"
    "function s(v) { if (typeof v === 'string') return v;"
    " if (v && typeof v.baseVal === 'string') return v.baseVal;"
    " return v === undefined || v === null ? '' : String(v); }\n");

// Marks the document only when it has no mark yet and returns the mark in place, so Bind keeps
// what comes back: if the document already holds 3 and Bind proposes 7, the answer is "3" and
// every Document bound to it shares mark 3.
const QString kBindScript = QStringLiteral(
    "if (window.__gleanerMark === undefined) window.__gleanerMark = a.mark;\n"
    "return String(window.__gleanerMark);");

const QString kLocationScript = QStringLiteral("return String(document.location.href);");

// Each row is seven strings in a fixed order that Elements reads by position: type, name, id,
// title, href, innerText, className. A document without a body gives "[]".
const QString kElementsScript = QStringLiteral(
    "var b = document.body;\n"
    "if (!b) return '[]';\n"
    "var list = b.getElementsByTagName(a.tag), out = new Array(list.length);\n"
    "for (var i = 0; i < list.length; ++i) {\n"
    "  var e = list[i];\n"
    "  out[i] = [s(e.type), s(e.name), s(e.id), s(e.title), s(e.href), s(e.innerText), s(e.className)];\n"
    "}\n"
    "return JSON.stringify(out);");

// Finds the element by its index among the tag's elements; when a.seen is given, the element's
// type, name, id and href must still match the snapshot, so an index that now names another
// element is left untouched. Only a performed action returns 'ok'.
const QString kActionScript = QStringLiteral(
    "var b = document.body;\n"
    "if (!b) return null;\n"
    "var e = b.getElementsByTagName(a.tag)[a.index];\n"
    "if (!e) return null;\n"
    "var w = a.seen;\n"
    "if (w && (s(e.type) !== w.type || s(e.name) !== w.name || s(e.id) !== w.id || s(e.href) !== w.href))"
    " return null;\n"
    "if (a.action === 'value') e.value = a.value;\n"
    "else if (a.action === 'target') e.target = a.value;\n"
    "else e.click();\n"
    "return 'ok';");

// Reading the markup: the first call takes a snapshot of it (cut to a.max units, never inside a
// surrogate pair); the following calls hand it over in slices, so no one answer is huge.
const QString kSnapshotScript = QStringLiteral(
    "if (window.__gleanerMark !== a.mark) return 'gone';\n"
    "var e = document.documentElement, h = '';\n"
    "try { h = e ? e.outerHTML : ''; } catch (x) { return null; }\n"
    "var cut = h.length > a.max;\n"
    "if (cut) { var n = a.max, c = h.charCodeAt(n - 1); if (c >= 0xD800 && c <= 0xDBFF) --n; h = h.slice(0, n); }\n"
    "window.__gleanerHtml = h;\n"
    "return JSON.stringify({length: h.length, cut: cut, location: String(document.location.href),"
    " base: String(document.baseURI), charset: String(document.characterSet)});");

// The '+' prefix keeps an empty slice apart from the '-' that means the mark changed or the copy
// is gone. The last slice frees the copy: with 4 << 20 = 4194304 units per slice, a 10000000-unit
// snapshot is read at 0, 4194304 and 8388608, and the third call clears it.
const QString kSliceScript = QStringLiteral(
    "var h = window.__gleanerHtml;\n"
    "if (window.__gleanerMark !== a.mark || typeof h !== 'string') return '-';\n"
    "var part = h.substr(a.from, a.size);\n"
    "if (a.from + a.size >= h.length) window.__gleanerHtml = undefined;\n"
    "return '+' + part;");

const QString kScrollScript = QStringLiteral(
    "var d = document.scrollingElement || document.documentElement;\n"
    "window.scrollTo(0, d ? d.scrollHeight : 0);\n"
    "return 'ok';");

// Resource entries are the page's finished loads; an observer in our world sees them without the
// page's buffer limit and without the page being able to clear them.
const QString kActivityScript = QStringLiteral(
    "var w = window.__gleanerActivity;\n"
    "if (!w) {\n"
    "  w = window.__gleanerActivity = {responses: 0, data: 0};\n"
    "  try {\n"
    "    new PerformanceObserver(function (list) {\n"
    "      var es = list.getEntries();\n"
    "      for (var i = 0; i < es.length; ++i) {\n"
    "        ++w.responses;\n"
    "        if (es[i].initiatorType === 'xmlhttprequest' || es[i].initiatorType === 'fetch') ++w.data;\n"
    "      }\n"
    "    }).observe({type: 'resource'});\n"
    "  } catch (x) {}\n"
    "}\n"
    "var d = document.scrollingElement || document.documentElement;\n"
    "return JSON.stringify([w.responses, w.data, d ? d.scrollHeight : 0]);");

// A large document's markup takes a while to serialise and hand over; a hung page still ends here.
constexpr int kRenderCallTimeoutMs = 10000;
// UTF-16 units per slice of the markup handed over.
constexpr qsizetype kSliceChars = 4 << 20;

// Process-wide and atomic, so Binds from any threads propose distinct marks; as doubles they stay
// exact up to 2^53.
std::atomic<long long> nextMark{1};

} // namespace

WebEngineDocument::WebEngineDocument(QPointer<QWebEnginePage> page, double mark, int timeoutMs,
                                     std::shared_ptr<const RequestCounts> counts)
    : page_(std::move(page)), mark_(mark), timeoutMs_(timeoutMs), counts_(std::move(counts)) {}

// Null when no answer comes back or the answer does not parse as a number.
std::shared_ptr<WebEngineDocument> WebEngineDocument::Bind(const QPointer<QWebEnginePage>& page, int timeoutMs,
                                                           std::shared_ptr<const RequestCounts> counts) {
    QJsonObject args{{"mark", static_cast<double>(nextMark++)}};
    // No prelude here: this is the script that sets the mark the prelude tests.
    std::optional<QString> answer = RunPageScript(page, ScriptWithArguments(kBindScript, args), timeoutMs);
    if (!answer)
        return nullptr;
    bool ok = false;
    const double mark = answer->toDouble(&ok);
    if (!ok)
        return nullptr;
    return std::make_shared<WebEngineDocument>(page, mark, timeoutMs, std::move(counts));
}

Text WebEngineDocument::Location() {
    QJsonObject args{{"mark", mark_}};
    std::optional<QString> answer = RunPageScript(page_, ScriptWithArguments(kPrelude + kLocationScript, args),
                                                  timeoutMs_);
    // Empty when no answer comes back, which includes a page that has moved to another document.
    return answer ? FromQString(*answer) : Text();
}

// Besides the snapshots, records what each element looked like under this tag, replacing the
// previous record, so a later action checks against the latest snapshot. With no answer an empty
// record is stored, and actions on that tag then go unchecked.
std::vector<ElementSnapshot> WebEngineDocument::Elements(ElementTag tag) {
    QJsonObject args{{"mark", mark_}, {"tag", TagName(tag)}};
    std::optional<QString> answer = RunPageScript(page_, ScriptWithArguments(kPrelude + kElementsScript, args),
                                                  timeoutMs_);
    std::vector<ElementSnapshot> result;
    std::vector<Seen> seen;
    if (answer) {
        const QJsonArray rows = QJsonDocument::fromJson(answer->toUtf8()).array();
        result.reserve(rows.size());
        seen.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QJsonArray row = rows[i].toArray();
            // A short row reads its missing entries as empty strings.
            const QString type = row[0].toString(), name = row[1].toString(), id = row[2].toString(),
                          href = row[4].toString();
            ElementSnapshot e;
            e.index = static_cast<int>(i);
            e.type = FromQString(type);
            e.name = FromQString(name);
            e.id = FromQString(id);
            e.title = FromQString(row[3].toString());
            e.href = FromQString(href);
            e.innerText = FromQString(row[5].toString());
            e.className = FromQString(row[6].toString());
            result.push_back(std::move(e));
            seen.push_back({type, name, id, href});
        }
    }
    // The mutex guards seen_ and dataBefore_, since the document may be used from several threads.
    std::lock_guard lock(mutex_);
    seen_[tag] = std::move(seen);
    return result;
}

bool WebEngineDocument::Act(ElementTag tag, int index, const char* action, const QString& value) {
    if (index < 0)
        return false;
    // Refusing negative indexes first keeps the size_t comparison below meaningful.
    QJsonObject args{{"mark", mark_}, {"tag", TagName(tag)}, {"index", index}, {"action", action}, {"value", value}};
    {
        std::lock_guard lock(mutex_);
        auto it = seen_.find(tag);
        // The check is sent only for an index inside the latest snapshot; otherwise the script
        // acts unchecked.
        if (it != seen_.end() && static_cast<std::size_t>(index) < it->second.size()) {
            const Seen& s = it->second[index];
            args.insert("seen", QJsonObject{{"type", s.type}, {"name", s.name}, {"id", s.id}, {"href", s.href}});
        }
    }
    std::optional<QString> answer = RunPageScript(page_, ScriptWithArguments(kPrelude + kActionScript, args),
                                                  timeoutMs_);
    return answer && *answer == QStringLiteral("ok");
}

bool WebEngineDocument::SetValue(ElementTag tag, int index, const Text& value) {
    return Act(tag, index, "value", ToQString(value));
}

bool WebEngineDocument::SetTarget(ElementTag tag, int index, const Text& target) {
    return Act(tag, index, "target", ToQString(target));
}

bool WebEngineDocument::Click(ElementTag tag, int index) { return Act(tag, index, "click", QString()); }

// Two phases: one call snapshots the markup and reports its facts, then slice calls collect it.
// Any failure returns the result as constructed; only a changed mark gives Gone.
RenderedDocument WebEngineDocument::Rendered(std::int64_t maxChars) {
    RenderedDocument rendered;
    // A negative limit is taken as 0.
    QJsonObject args{{"mark", mark_}, {"max", static_cast<double>(std::max<std::int64_t>(maxChars, 0))}};
    const std::optional<QString> head =
        RunPageScript(page_, ScriptWithArguments(kSnapshotScript, args), kRenderCallTimeoutMs);
    if (!head)
        return rendered;
    if (*head == QStringLiteral("gone")) {
        rendered.outcome = RenderedDocument::Outcome::Gone;
        return rendered;
    }
    const QJsonObject facts = QJsonDocument::fromJson(head->toUtf8()).object();
    // A missing or unreadable length becomes -1 and ends the read as a failure.
    const qsizetype length = static_cast<qsizetype>(facts.value("length").toDouble(-1));
    if (length < 0)
        return rendered;
    QString html;
    html.reserve(length);
    for (qsizetype from = 0; from < length; from += kSliceChars) {
        QJsonObject slice{
            {"mark", mark_}, {"from", static_cast<double>(from)}, {"size", static_cast<double>(kSliceChars)}};
        const std::optional<QString> part =
            RunPageScript(page_, ScriptWithArguments(kSliceScript, slice), kRenderCallTimeoutMs);
        if (!part)
            return rendered;
        // '-' from a slice means the mark changed or the copy disappeared between calls.
        if (!part->startsWith(QLatin1Char('+'))) {
            rendered.outcome = RenderedDocument::Outcome::Gone;
            return rendered;
        }
        html.append(QStringView(*part).mid(1));
    }
    // Slices that do not add up to the reported length are not handed out.
    if (html.size() != length)
        return rendered;
    rendered.outcome = RenderedDocument::Outcome::Read;
    rendered.html = FromQString(html);
    rendered.location = FromQString(facts.value("location").toString());
    rendered.base = FromQString(facts.value("base").toString());
    rendered.charset = FromQString(facts.value("charset").toString());
    // True when the snapshot was cut at maxChars.
    rendered.truncated = facts.value("cut").toBool();
    return rendered;
}

bool WebEngineDocument::ScrollToBottom() {
    QJsonObject args{{"mark", mark_}};
    const std::optional<QString> answer =
        RunPageScript(page_, ScriptWithArguments(kPrelude + kScrollScript, args), timeoutMs_);
    return answer && *answer == QStringLiteral("ok");
}

std::optional<PageActivity> WebEngineDocument::Activity() {
    // Read before the script runs, so requests the page sends during the call are not part of the
    // first base.
    const std::int64_t dataBefore = counts_ ? counts_->data.load() : 0;
    QJsonObject args{{"mark", mark_}};
    const std::optional<QString> answer =
        RunPageScript(page_, ScriptWithArguments(kPrelude + kActivityScript, args), timeoutMs_);
    if (!answer)
        return std::nullopt;
    const QJsonArray seen = QJsonDocument::fromJson(answer->toUtf8()).array();
    if (seen.size() != 3)
        return std::nullopt;
    PageActivity activity;
    activity.responses = static_cast<std::int64_t>(seen[0].toDouble());
    activity.height = static_cast<std::int64_t>(seen[2].toDouble());
    std::int64_t base = 0;
    {
        // Data requests started before the first look are not waited for: their ends may have
        // been seen already, or never will be.
        std::lock_guard lock(mutex_);
        // Only the first call sets the base; later calls reuse it.
        if (!dataBefore_)
            dataBefore_ = dataBefore;
        base = *dataBefore_;
    }
    // Without counts, requests and pending keep their PageActivity defaults.
    if (counts_) {
        activity.requests = counts_->all.load();
        const auto finished = static_cast<std::int64_t>(seen[1].toDouble());
        // Data requests sent since the first look minus the data loads the observer saw finish,
        // floored at 0: base 12, counter now 17 and 3 finished gives 2 pending.
        activity.pending = std::max<std::int64_t>(0, counts_->data.load() - base - finished);
    }
    return activity;
}

} // namespace gleaner
