#include "output/DedeCmsTarget.h"

#include "http/HttpRequest.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace gleaner {
namespace {

using SteadyClock = std::chrono::steady_clock;

void Sleep(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int MsLeft(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// After the login click: waits until the document that was clicked has been replaced (it then
// answers no address, even when the answer page has the same one) and the new page has loaded.
// Bounded by timeoutMs; a click that starts no navigation costs the whole bound.
void WaitForNextPage(BrowserPane& pane, Document& clicked, int timeoutMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (SteadyClock::now() < deadline) {
        if (clicked.Location().empty()) {
            pane.WaitForLoad(MsLeft(deadline));
            return;
        }
        Sleep(100);
    }
}

} // namespace

DedeCmsTarget::DedeCmsTarget(const PublishSettings& settings, const PublishContext& context)
    : settings_(settings), context_(context), clock_(context.clock ? *context.clock : CurrentClock()) {}

void DedeCmsTarget::Begin() {
    if (context_.pane)
        context_.pane->Navigate(settings_.backendAddress);
}

Text DedeCmsTarget::Prepare() {
    // The fixed pause stays as the least wait; then the login page must also have finished loading.
    Sleep(context_.leastWaitMs);
    if (!context_.pane)
        return {};
    PageAutomation& automation = context_.automation ? *context_.automation : ProcessPageAutomation();
    context_.pane->WaitForLoad(context_.loadTimeoutMs);
    automation.BindToWindow(context_.pane);
    const std::shared_ptr<Document> loginPage = automation.BoundDocument();
    // The form body goes out in the charset the back end's pages declare.
    charset_ = context_.pane->DocumentCharset();
    automation.SetInputValue("userid", settings_.account);
    automation.SetInputValue("pwd", settings_.password);
    if (automation.ClickButton("sm1") && loginPage)
        WaitForNextPage(*context_.pane, *loginPage, context_.loadTimeoutMs);
    if (charset_.empty())
        charset_ = context_.pane->DocumentCharset();
    // Whether the login worked shows in the posts' answers: each row is reported.
    return {};
}

PostOutcome DedeCmsTarget::Post(const Article& article) {
    // Blanks and final "/"s typed around the address would make another, broken, form address.
    const Text formAddress = HistoryBackend() + "/article_add.php";
    const Text time = PublicationTime(clock_.Now());
    Text headers = "Referer: " + formAddress;
    Text responseHeaders;
    HttpRequestArgs args;
    args.method = 1;
    args.postText = ArticleFormBody(article.title, article.body, settings_.tags, settings_.columnId,
                                    settings_.keywords, time, charset_, SwitchOn(settings_.remotePictures));
    args.headers = &headers;
    args.responseHeaders = &responseHeaders;
    const Bytes answer = HttpRequest(formAddress, args);
    Text answerCharset = AnswerCharset(responseHeaders);
    if (answerCharset.empty())
        answerCharset = charset_;
    if (charset_.empty())
        charset_ = answerCharset; // later posts go in the charset the back end answered in
    PostOutcome outcome;
    outcome.answer = FromCharset(answer, answerCharset);
    outcome.accepted = Contains(outcome.answer, "成功发布文章"_t);
    return outcome;
}

} // namespace gleaner
