// The single-level run: every ContentRule match of a list page becomes one row; with [字段规则],
// each [列表项规则] item of a list page (or the page itself) does.

#include "collect/RunSteps.h"
#include "http/ScopedCancel.h"

namespace gleaner {

using namespace detail;

RunOutcome RunSingleLevel(const RunContext& context) {
    if (!context.results)
        return RunOutcome::Refused;
    ResultList& results = *context.results;
    RunEnv env(context);
    RegexObject contentMatcher;

    if (const Text problem = RulesFileProblem(env.rules); !problem.empty())
        return env.Refuse(problem);
    // Each key is its own read of the rules file, in this order.
    const std::int32_t startPage = env.LoadInt(&CollectionValues::StartPage, "起始页");
    const std::int32_t endPage = env.LoadInt(&CollectionValues::EndPage, "结束页");
    const Text urlSuffix = env.LoadText(&CollectionValues::UrlSuffix, "采集网址结尾");
    const Text urlPrefix = env.LoadText(&CollectionValues::UrlPrefix, "采集网址前面");
    const Text contentRule = env.LoadText(&CollectionValues::ContentRule, "内容页面规则");
    const Text folderName = env.LoadText(&CollectionValues::FolderName, "目录名");
    const std::int64_t waitMs = WaitMilliseconds(env.LoadInt(&CollectionValues::DelaySeconds, "延迟时间"));
    const BrowseMode mode = ModeOf(env.LoadInt(&CollectionValues::BrowseMode, "模拟人工"));
    const bool savePages = env.ReadInt("是否保存网页") == 1;
    RunOptions options;
    const Text optionsProblem = LoadRunOptions(env, options, false);

    // With fields the content rule is not used, so a fault in it stops nothing.
    const Text usedContentRule = options.fields.Active() ? Text() : contentRule;
    if (const Text refusal = RefusalOf(folderName, optionsProblem, nullptr, usedContentRule, urlPrefix, options);
        !refusal.empty())
        return env.Refuse(refusal);
    if (const Text refusal = SetUpRequests(options, startPage, urlPrefix, urlSuffix); !refusal.empty())
        return env.Refuse(refusal);
    for (const Text& warning : options.cleaningWarnings)
        env.Status(warning);

    // A content rule of a selector kind gives a row per value.
    PageRule contentSelector;
    Text unused;
    contentSelector.Compile(contentRule, unused); // refused above when it cannot work

    const PageTaker taker(context, env.settings, env.automation, options.taking);
    // Every other download of the run (pictures) ends on a stop too.
    const ScopedCancel cancelDownloads([&taker] { return taker.Cancelled(); });
    RunFiles files(context.programDir, context.programDir, folderName, env.clock);
    files.OnSaveFailure([&env](const Text& status) { env.Status(status); });
    files.RemoveLeftTemporaryFiles();
    files.StartBackup();
    files.CreatePageFolder();
    RunHistory history(options.skipCollected, context.programDir, folderName,
                       [&env](const Text& status) { env.Status(status); });

    taker.Navigate(ListPageAddress(options, urlPrefix, NumberText(startPage), urlSuffix, 1));

    const std::int64_t count = PageStepCount(startPage, endPage);
    ListPagesAhead listAhead(taker, options, startPage, urlPrefix, urlSuffix, count);
    for (std::int64_t i = 1; i <= count; ++i) {
        env.Progress((i - 1) * kStepUnits, count * kStepUnits);
        if (env.settings.StopRequested()) {
            files.FlushSaves();
            env.End("采集已停止"_t);
            return RunOutcome::Stopped;
        }
        listAhead.AskFrom(i);
        const Text page = PageNumberText(startPage, i);
        const Text address = ListPageAddress(options, urlPrefix, page, urlSuffix, i);
        TakenPage listPage;
        switch (mode) {
        case BrowseMode::ViaBrowser:
            listPage = taker.ViaBrowser(address, waitMs);
            break;
        case BrowseMode::ClickNext: {
            // The pane shows this step's page: the start page, then whatever the last click led to.
            const Text nextPageKey = env.ReadText("翻页关键字");
            listPage = taker.Shown(waitMs);
            env.automation.ClickLink(nextPageKey);
            break;
        }
        case BrowseMode::Direct:
            WaitPumping(waitMs);
            listPage = taker.Download(address);
            break;
        }
        if (ReportTaken(env, listPage, page)) {
            if (savePages)
                files.SavePage(page, listPage.bytes);

            if (options.fields.Active() || contentSelector.Kind() != RuleKind::Regex) {
                const PageSubject subject(listPage.text);
                std::vector<std::vector<Text>> rows = options.fields.Active()
                                                          ? FieldRows(options.fields, subject)
                                                          : ValueRows(contentSelector, subject);
                env.Status(PageCountStatus(page, static_cast<int>(rows.size())));
                if (rows.empty())
                    env.Status(ContentMismatchStatus(page));
                for (std::vector<Text>& row : rows)
                    AppendRow(env, options, std::move(row), listPage, &history);
            } else {
                const int matches = ApplyRule(contentMatcher, contentRule, listPage.text);
                ReportGiveUp(env, contentMatcher, page, matches);
                env.Status(PageCountStatus(page, matches));
                if (matches == 0)
                    env.Status(ContentMismatchStatus(page));
                AppendMatchRows(env, options, contentMatcher, matches, listPage, &history);
            }
            EndHistoryPage(env, history, page);
        }

        if (env.ReadInt("即时保存") == 1)
            files.ImmediateSave(results, SaveForm::SingleLevel);
    }

    env.Progress(count * kStepUnits, count * kStepUnits);
    return env.Complete(files);
}

} // namespace gleaner
