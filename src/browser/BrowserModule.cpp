// The entry point of libgleaner-browser.so, the only symbol it exports.

#include "browser/BrowserModule.h"
#include "browser/OffscreenBrowser.h"

namespace {

// A missing run, cookie store or work function gives 2, the same status as a browser that cannot
// start. Otherwise, the work gets the pane together with the host's context pointer.
int RunBeside(const GleanerBrowserRun* run) {
    if (!run || !run->cookies || !run->work)
        return 2;
    return gleaner::RunWithOffscreenBrowser(run->argc, run->argv, *run->cookies, [run](gleaner::BrowserPane& pane) {
        return run->work(run->context, &pane);
    });
}

} // namespace

extern "C" __attribute__((visibility("default"))) const GleanerBrowserModule* gleaner_browser_module(void) {
    static const GleanerBrowserModule module{GLEANER_BROWSER_INTERFACE, GLEANER_VERSION_TEXT, &RunBeside};
    return &module;
}
