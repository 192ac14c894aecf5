// The two-level run: ListRule group 1 on each list page (or what a css:/xpath: ListRule selects)
// names a content page; every ContentRule match of a content page becomes one row, or, with
// [字段规则], the page gives one row of its fields.

#include "collect/RunSteps.h"
#include "http/ScopedCancel.h"
#include "text/CharacterReferences.h"

namespace gleaner {

using namespace detail;

namespace {

const Text& ThirtyTwoBlanks() {
    static const Text blanks(32, ' ');
    return blanks;
}

} // namespace

RunOutcome RunTwoLevel(const RunContext& context) {
    if (!context.results)
        return RunOutcome::Refused;
    ResultList& results = *context.results;
    RunEnv env(context);
    RegexObject listMatcher;
    RegexObject contentMatcher;

    if (const Text problem = RulesFileProblem(env.rules); !problem.empty())
        return env.Refuse(problem);
    const std::int32_t startPage = env.LoadInt(&CollectionValues::StartPage, "起始页");
    const std::int32_t endPage = env.LoadInt(&CollectionValues::EndPage, "结束页");
    const Text urlSuffix = env.LoadText(&CollectionValues::UrlSuffix, "采集网址结尾");
    const Text urlPrefix = env.LoadText(&CollectionValues::UrlPrefix, "采集网址前面");
    const Text siteRoot = env.ReadText("首页网址");
    const Text listRule = env.LoadText(&CollectionValues::ListRule, "二级页面规则");
    const Text contentRule = env.LoadText(&CollectionValues::ContentRule, "内容页面规则");
    const Text folderName = env.LoadText(&CollectionValues::FolderName, "目录名");
    const std::int64_t waitMs = WaitMilliseconds(env.LoadInt(&CollectionValues::DelaySeconds, "延迟时间"));
    const BrowseMode mode = ModeOf(env.LoadInt(&CollectionValues::BrowseMode, "模拟人工"));
    const bool readPictures = env.LoadInt(&CollectionValues::ReadPictures, "识别图片") == 1;
    const bool savePages = env.ReadInt("是否保存网页") == 1;
    RunOptions options;
    const Text optionsProblem = LoadRunOptions(env, options, true);

    const Text usedContentRule = options.fields.Active() ? Text() : contentRule;
    if (const Text refusal = RefusalOf(folderName, optionsProblem, &listRule, usedContentRule, urlPrefix, options);
        !refusal.empty())
        return env.Refuse(refusal);
    if (const Text refusal = SetUpRequests(options, startPage, urlPrefix, urlSuffix); !refusal.empty())
        return env.Refuse(refusal);
    for (const Text& warning : options.cleaningWarnings)
        env.Status(warning);

    PageRule listSelector, contentSelector;
    Text unused;
    listSelector.Compile(listRule, unused); // refused above when they cannot work
    contentSelector.Compile(contentRule, unused);

    const PageTaker taker(context, env.settings, env.automation, options.taking);
    // Every other download of the run (pictures) ends on a stop too.
    const ScopedCancel cancelDownloads([&taker] { return taker.Cancelled(); });
    taker.Navigate(ListPageAddress(options, urlPrefix, NumberText(startPage), urlSuffix, 1));
    RunFiles files(context.programDir, context.programDir, folderName, env.clock);
    files.OnSaveFailure([&env](const Text& status) { env.Status(status); });
    files.RemoveLeftTemporaryFiles();
    files.StartBackup();
    files.CreatePageFolder();
    RunHistory history(options.skipCollected, context.programDir, folderName,
                       [&env](const Text& status) { env.Status(status); });

    const std::int64_t count = PageStepCount(startPage, endPage);
    ListPagesAhead listAhead(taker, options, startPage, urlPrefix, urlSuffix, count);
    for (std::int64_t i = 1; i <= count; ++i) {
        env.Progress((i - 1) * kStepUnits, count * kStepUnits);
        if (env.settings.StopRequested()) {
            files.FlushSaves();
            env.End("采集已停止"_t);
            return RunOutcome::Stopped;
        }
        if (i == 1)
            listAhead.AskFrom(1);
        const Text page = PageNumberText(startPage, i);
        const Text address = ListPageAddress(options, urlPrefix, page, urlSuffix, i);
        TakenPage listPage;
        if (mode == BrowseMode::ViaBrowser) {
            listPage = taker.ViaBrowser(address, waitMs);
        } else {
            WaitPumping(waitMs);
            listPage = taker.Download(address);
        }
        const bool listUsable = ReportTaken(env, listPage, page);
        if (listUsable && savePages)
            files.SavePage(NumberText(i + 1), listPage.bytes);

        const std::vector<Text> captures =
            listUsable ? ListRuleCaptures(env, listMatcher, listSelector, listRule, listPage, page) : std::vector<Text>();
        const int items = static_cast<int>(captures.size());
        if (listUsable) {
            env.Status(PageCountStatus(page, items));
            if (items == 0)
                env.Status(ListMismatchStatus(page));
        }

        // The content pages this list page names, then the list pages after it, are fetched ahead.
        std::vector<Text> itemAddresses(items);
        // Items collected before are not fetched at all.
        std::vector<bool> skip(items, false);
        for (int j = 1; j <= items; ++j) {
            itemAddresses[j - 1] = ItemAddress(listPage, captures[j - 1]);
            skip[j - 1] = !itemAddresses[j - 1].empty() && history.Seen(itemAddresses[j - 1]);
            if (mode == BrowseMode::Direct && !itemAddresses[j - 1].empty() && !skip[j - 1])
                taker.Ahead(itemAddresses[j - 1], DownloadsAhead::Lane::Next);
        }
        listAhead.AskFrom(i + 1);

        for (int j = 1; j <= items; ++j) {
            const Text jText = NumberText(j);
            const Text& itemAddress = itemAddresses[j - 1];
            TakenPage contentPage;
            if (skip[j - 1]) {
                history.Skipped();
                continue;
            }
            if (itemAddress.empty()) {
                // Nothing to fetch (no address, or javascript:, mailto: ...): as a page without a match.
                env.Status(ContentMismatchStatus(jText));
                continue;
            }
            switch (mode) {
            case BrowseMode::Direct:
                contentPage = taker.Download(itemAddress);
                break;
            case BrowseMode::ViaBrowser:
            // ClickNext leaves the list pages to plain downloads, so the pane shows no list whose
            // links could be clicked; the content page goes through the pane as in ViaBrowser,
            // which keeps the browser's cookies and referrers in play for a site that needs them.
            case BrowseMode::ClickNext:
                contentPage = taker.ViaBrowser(itemAddress, waitMs);
                break;
            }
            // Progress moves within a step as its items are taken.
            env.Progress((i - 1) * kStepUnits + j * kStepUnits / items, count * kStepUnits);
            if (!ReportTaken(env, contentPage, jText))
                continue;
            if (savePages)
                files.SavePage(jText + jText, contentPage.bytes);

            // With fields, the page gives one row (none when every field is empty); a content rule
            // of a selector kind gives one a value.
            const bool byRows = options.fields.Active() || contentSelector.Kind() != RuleKind::Regex;
            std::vector<std::vector<Text>> pageRows;
            int matches = 0;
            if (options.fields.Active()) {
                std::vector<Text> row = FieldRow(options.fields, PageSubject(contentPage.text));
                if (!AllEmpty(row))
                    pageRows.push_back(std::move(row));
            } else if (byRows) {
                pageRows = ValueRows(contentSelector, PageSubject(contentPage.text));
            } else {
                matches = ApplyRule(contentMatcher, contentRule, contentPage.text);
                ReportGiveUp(env, contentMatcher, jText, matches);
            }
            if (byRows)
                matches = static_cast<int>(pageRows.size());
            if (matches == 0)
                env.Status(ContentMismatchStatus(jText));
            else
                history.Collected(itemAddress); // failed or empty items are tried again next time
            if (!readPictures) {
                if (byRows) {
                    for (std::vector<Text>& row : pageRows)
                        AppendRow(env, options, std::move(row), contentPage, nullptr);
                } else {
                    AppendMatchRows(env, options, contentMatcher, matches, contentPage);
                }
                continue;
            }
            env.Summary().rows += matches;
            for (int k = 1; k <= matches; ++k) {
                const int row = results.AppendResultRow();
                // With [首页网址] the picture address is joined to it as written; without, it is
                // read as the content page's links are. With fields, column 1 names the picture.
                const Text captured = byRows ? pageRows[k - 1][0] : contentMatcher.GetSubMatch(k, 1);
                const Text pictureAddress = siteRoot.empty() ? ItemAddress(contentPage, captured)
                                                             : siteRoot + Trim(DecodeCharacterReferences(captured));
                Text read;
                if (context.pictures) {
                    read = context.pictures->ReadPictureText(pictureAddress);
                } else {
                    // No reader at all is a recognition library that could not be loaded.
                    if (context.view)
                        context.view->ShowMessage("识别库加载失败"_t);
                    read = ThirtyTwoBlanks();
                }
                results.SetCell(row, 1, read);
            }
        }

        if (listUsable)
            EndHistoryPage(env, history, page);
        if (env.ReadInt("即时保存") == 1)
            files.ImmediateSave(results, SaveForm::TwoLevel);
    }

    env.Progress(count * kStepUnits, count * kStepUnits);
    return env.Complete(files);
}

} // namespace gleaner
