#pragma once
// What the main window's tests share: rules over the test site's list pages, a gate that holds a
// page's answer, and finding a control by its name.

#include "fixtures/TestSite.h"
#include "text/Text.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace gleaner::test {

/// Single-level rules over the site's list pages 1 .. endPage - 1, taken by plain HTTP one page at
/// a time, so a gate holds the page the run is taking.
inline std::string SiteRules(const TestSite& site, int endPage) {
    return "[起始页]1[/起始页][结束页]"_t + std::to_string(endPage) + "[/结束页]\r\n[采集网址前面]"_t +
           site.Url("/list_") + "[/采集网址前面][采集网址结尾].html[/采集网址结尾]\r\n"_t +
           "[内容页面规则]<li><a href=\"(.*?)\">(.*?)</a></li>[/内容页面规则]\r\n"_t +
           "[目录名]site[/目录名][模拟人工]0[/模拟人工][延迟时间]0[/延迟时间][采集二级页面]0[/采集二级页面]\r\n"_t +
           "[同时下载]1[/同时下载]\r\n"_t;
}

/// Holds answers until opened (bounded, so a fault cannot hang a test); says when one waits.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false, open = false;
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    }
    bool Reached() {
        std::lock_guard<std::mutex> lock(mutex);
        return reached;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

/// The control of that objectName below root; null (with a warning naming it) when there is none.
template <class T> T* FindControl(QObject* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromUtf8(name));
    if (!found)
        qWarning("no control %s", name);
    return found;
}

} // namespace gleaner::test
