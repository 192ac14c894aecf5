#pragma once
// PublishTarget: where a publishing pass sends its articles. The pass (ArticlePublisher) reads
// the rows, skips what was published before, remembers what was accepted and says how each post
// went; a target only logs in and posts.

#include "text/Text.h"

#include <memory>

namespace gleaner {

struct PublishContext;
struct PublishSettings;

/// One row of the result list as an article.
struct Article {
    int row = 0;  // 1-based position in the list
    Text title;
    Text body;
    Text time;    // the cell of the time column; empty when there is none
    Text tags;    // the cell of the tags column (comma-separated); empty when there is none
};

struct PostOutcome {
    bool accepted = false;
    bool unreachable = false; // no answer at all: the site is down, the rest of the pass waits
    Text answer;              // what the history keeps of an accepted post
    Text note;                // said after the row's status text (why it failed, pictures left out)
};

class PublishTarget {
public:
    virtual ~PublishTarget() = default;
    /// What comes before the pass says "正在准备发布，请等待……" (DedeCMS: the pane goes to the back end).
    virtual void Begin() {}
    /// Logs in and checks what every post needs. The empty text when posts can follow; else why
    /// not, and the pass posts nothing.
    virtual Text Prepare() = 0;
    virtual PostOutcome Post(const Article& article) = 0;
    /// The history's keys: the back end and the column or category the articles go to.
    virtual Text HistoryBackend() const = 0;
    virtual Text HistoryColumn() const = 0;
};

/// The target the settings name.
std::unique_ptr<PublishTarget> MakePublishTarget(const PublishSettings& settings, const PublishContext& context);

} // namespace gleaner
