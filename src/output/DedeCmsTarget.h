#pragma once
// DedeCmsTarget: logs in by filling the back end's login form in the browser pane, then posts
// DedeCMS's article form over HTTP; the login cookie goes along through the shared cookie store.

#include "output/ArticlePublisher.h"
#include "output/PublishSettings.h"
#include "output/PublishTarget.h"

namespace gleaner {

class DedeCmsTarget final : public PublishTarget {
public:
    DedeCmsTarget(const PublishSettings& settings, const PublishContext& context);

    void Begin() override;
    Text Prepare() override;
    PostOutcome Post(const Article& article) override;
    Text HistoryBackend() const override { return BackendKey(settings_.backendAddress); }
    Text HistoryColumn() const override { return Trim(settings_.columnId); }

private:
    PublishSettings settings_;
    const PublishContext& context_;
    const Clock& clock_;
    Text charset_;
};

} // namespace gleaner
