#pragma once
// The RunView port: what a run or a publishing pass shows the user. Calls come from worker
// threads; an adapter keeps their order.

#include "text/Text.h"

#include <cstdint>

namespace gleaner {

class RunView {
public:
    virtual ~RunView() = default;
    /// The StatusLabel ("标签2") text.
    virtual void SetStatus(const Text& status) = 0;
    /// The StartStopButton ("采集") caption.
    virtual void SetButtonCaption(const Text& caption) = 0;
    /// Makes the PicturePreview ("图片框1") visible.
    virtual void ShowPreview() = 0;
    /// Gives the PicturePreview a new picture (a BMP file image).
    virtual void SetPreviewPicture(const Bytes& bmp) = 0;
    /// A modal message; returns when the user closed it (a headless view returns at once).
    virtual void ShowMessage(const Text& message) = 0;
    /// How far a run has come: done out of total (any unit). A view without a progress bar ignores it.
    virtual void SetProgress(std::int64_t /*done*/, std::int64_t /*total*/) {}
    /// A run went through all its page steps (its last status and caption are already set); not
    /// called for a stopped or refused run.
    virtual void RunCompleted() {}
};

} // namespace gleaner
