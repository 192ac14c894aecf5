#pragma once
// WordPressTarget: posts articles through WordPress's REST API with an application password; no
// browser is involved. With [下载远程图片] 1 a body's pictures are carried into the media library.

#include "output/ArticlePublisher.h"
#include "output/PublishSettings.h"
#include "output/PublishTarget.h"
#include "output/WordPressClient.h"

#include <map>
#include <string>

namespace gleaner {

/// Pictures larger than this are left where they are (WordPress sites rarely take more).
inline constexpr std::size_t kMaxCarriedPictureBytes = 20u << 20;

/// The picture kind of a file's first bytes ("image/jpeg", "image/png", "image/gif",
/// "image/webp", "image/bmp"), or empty when it is none of them.
std::string PictureType(std::string_view bytes);

/// An <img> picture address in a UTF-8 body: where its value stands and what it says (character
/// references undone).
struct PictureSource {
    std::size_t at = 0;
    std::size_t size = 0;
    std::string address;
};
/// Every src value of an <img> tag, in order.
std::vector<PictureSource> FindPictureSources(const std::string& html);

class WordPressTarget final : public PublishTarget {
public:
    WordPressTarget(const PublishSettings& settings, const PublishContext& context);

    Text Prepare() override;
    PostOutcome Post(const Article& article) override;
    Text HistoryBackend() const override { return BackendKey(settings_.wpAddress); }
    Text HistoryColumn() const override { return Trim(settings_.category); }

private:
    /// The category's id; creates it when missing and allowed. Empty text on success, else why not.
    Text ResolveCategory();
    /// The tag's id, created when missing; 0 when neither works.
    long long TagId(const std::string& name, Text& problem);
    /// Uploads the body's pictures and points their src at the copies; returns the first one's id.
    long long CarryPictures(std::string& body, Text& note);

    PublishSettings settings_;
    std::string programDir_;
    WordPressClient client_;
    std::string status_;
    long long categoryId_ = 0;
    std::map<std::string, long long> tagIds_;
    std::map<std::string, std::pair<long long, std::string>> uploaded_; // address → id, new address
};

/// What 测试连接 says: logs in, reads the user and the categories and says what is wrong, or that
/// all is well (with the user's name and the categories). Creates nothing.
Text TestWordPressConnection(const PublishSettings& settings);

} // namespace gleaner
